// The screen on the Windows console: the 25 x 80 cells kept here and written to the console's
// buffer with WriteConsoleOutputW, each code as its code page 437 glyph and each attribute as
// the console's colours (codec.h). On a standard output that is not a console (a file, a
// pipe) the screen is the terminal's byte stream instead, the same bytes the POSIX edition
// writes there (render.h), so that a piped run gives the same file on both.
//
// Output gathers here and leaves only when the program is about to wait for a key that has
// not arrived, and at every end (platform.h): then one WriteConsoleOutputW of the rows changed
// since the last time, the cursor's place if it moved, its visibility if it changed. A session
// typed ahead therefore costs one write for all its items; a key typed on its own one write
// of the row it changed.
//
// The screen's place: the console's window as it stands at the start, from its top row and
// the buffer's first column. A buffer narrower than 80 columns, or with fewer than 25 rows
// from there, is grown to hold the screen (never shrunk, at the start or the end: shrinking
// would cut off what it shows). A window smaller than the screen is moved by the console to
// keep the cursor in view; what it does not show the user can scroll to. A window larger than
// the screen is blanked outside it once, at the start, in the console's colours as found.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/codec/render.h"
#include "platform/windows/codec.h"
#include "platform/windows/console.h"

namespace platform::windows {

namespace {

struct Screen {
    HANDLE output = INVALID_HANDLE_VALUE;
    bool isConsole = false;
    bool plain = false;                 // NO_COLOR: the console's colours as found
    WORD foundAttribute = 7;
    CONSOLE_CURSOR_INFO foundCursor{25, TRUE};
    SHORT top = 0;                      // the buffer row of the screen's row 0

    CHAR_INFO cells[screenRows][screenColumns];
    int changedFirst = screenRows, changedLast = -1;  // the rows changed since the last write

    bool cursorShown = false;           // the program's cursor
    int cursorRow = 0, cursorColumn = 0;
    int shownState = -1;                // what the console shows: 1 shown, 0 hidden, -1 unknown
    int atRow = -1, atColumn = -1;      // the console's cursor, in screen cells

    render::Display display;            // the byte stream, when the output is not a console
    bool failed = false;
    std::size_t writes = 0;
};

Screen screen;

void sendBytes(const char* bytes, std::size_t count, void*) {
    if (screen.failed) return;
    ++screen.writes;
    if (writeWhole(screen.output, bytes, count)) return;
    screen.failed = true;
    endAfterFailure();
}

void noteChanged(int row) {
    screen.changedFirst = std::min(screen.changedFirst, row);
    screen.changedLast = std::max(screen.changedLast, row);
}

CHAR_INFO cellOf(std::uint8_t code, std::uint8_t attribute) {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = static_cast<WCHAR>(consoleCharacter(code));
    cell.Attributes = consoleAttribute(attribute, screen.plain, screen.foundAttribute);
    return cell;
}

void fillScreen(std::uint8_t attribute) {
    const CHAR_INFO blank = cellOf(' ', attribute);
    for (auto& line : screen.cells) std::fill(std::begin(line), std::end(line), blank);
}

// The buffer holds the screen from the window's top row on; the window's parts outside it
// are blanked. False when the console refuses.
bool placeScreen() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen.output, &info)) return false;
    screen.foundAttribute = info.wAttributes;
    screen.top = info.srWindow.Top;
    COORD size = info.dwSize;
    const SHORT neededRows = static_cast<SHORT>(screen.top + screenRows);
    if (size.X < screenColumns || size.Y < neededRows) {
        size.X = std::max<SHORT>(size.X, screenColumns);
        size.Y = std::max<SHORT>(size.Y, neededRows);
        if (!SetConsoleScreenBufferSize(screen.output, size)) {
            // A console that cannot grow its buffer (one bound to another terminal's size)
            // shows the screen from its top row, as far as it reaches.
            if (size.Y > info.dwSize.Y) screen.top = 0;
        }
    }
    DWORD done = 0;
    const WORD found = screen.foundAttribute;
    // Columns right of the screen, on the screen's rows.
    for (SHORT row = 0; row < screenRows && info.srWindow.Right >= screenColumns; ++row) {
        const COORD from{screenColumns, static_cast<SHORT>(screen.top + row)};
        const DWORD count = static_cast<DWORD>(info.srWindow.Right - screenColumns + 1);
        FillConsoleOutputCharacterW(screen.output, L' ', count, from, &done);
        FillConsoleOutputAttribute(screen.output, found, count, from, &done);
    }
    // Rows of the window below the screen.
    const SHORT below = static_cast<SHORT>(screen.top + screenRows);
    if (info.srWindow.Bottom >= below) {
        const COORD from{0, below};
        const DWORD count = static_cast<DWORD>(info.srWindow.Bottom - below + 1) * static_cast<DWORD>(size.X);
        FillConsoleOutputCharacterW(screen.output, L' ', count, from, &done);
        FillConsoleOutputAttribute(screen.output, found, count, from, &done);
    }
    return true;
}

bool writeChangedRows() {
    if (screen.changedLast < 0) return true;
    const SHORT first = static_cast<SHORT>(screen.changedFirst), last = static_cast<SHORT>(screen.changedLast);
    SMALL_RECT region{0, static_cast<SHORT>(screen.top + first), screenColumns - 1,
                      static_cast<SHORT>(screen.top + last)};
    ++screen.writes;
    const BOOL written = WriteConsoleOutputW(screen.output, &screen.cells[first][0],
                                             COORD{screenColumns, static_cast<SHORT>(last - first + 1)}, COORD{0, 0},
                                             &region);
    screen.changedFirst = screenRows;
    screen.changedLast = -1;
    return written != 0;
}

bool placeCursor(bool shown) {
    if (shown && (screen.atRow != screen.cursorRow || screen.atColumn != screen.cursorColumn)) {
        const COORD at{static_cast<SHORT>(screen.cursorColumn), static_cast<SHORT>(screen.top + screen.cursorRow)};
        if (!SetConsoleCursorPosition(screen.output, at)) return false;
        screen.atRow = screen.cursorRow;
        screen.atColumn = screen.cursorColumn;
    }
    if (screen.shownState != (shown ? 1 : 0)) {
        CONSOLE_CURSOR_INFO look = screen.foundCursor;
        look.bVisible = shown ? TRUE : FALSE;
        if (!SetConsoleCursorInfo(screen.output, &look)) return false;
        screen.shownState = shown ? 1 : 0;
    }
    return true;
}

}  // namespace

bool startScreen(HANDLE output, bool isConsole, bool colour) {
    screen.output = output;
    screen.isConsole = isConsole;
    screen.plain = !colour;
    if (!isConsole) {
        screen.display.colour = colour;
        render::start(screen.display, screenRows, screenColumns, sendBytes, nullptr);
        return true;
    }
    if (!GetConsoleCursorInfo(output, &screen.foundCursor) || !placeScreen()) return false;
    fillScreen(7);
    return true;
}

bool flushScreen() {
    if (screen.failed) return false;
    if (!screen.isConsole) {
        render::flush(screen.display);
        return !screen.failed;
    }
    if (!writeChangedRows() || !placeCursor(screen.cursorShown)) screen.failed = true;
    return !screen.failed;
}

void leaveScreen(bool showCursorAnyway) {
    if (screen.failed) return;
    if (!screen.isConsole) {
        render::leave(screen.display, showCursorAnyway);
        return;
    }
    if (!writeChangedRows() || !placeCursor(screen.cursorShown || showCursorAnyway)) screen.failed = true;
    // The cursor's size as found; its visibility is the program's last word.
    CONSOLE_CURSOR_INFO look = screen.foundCursor;
    look.bVisible = screen.shownState == 1 ? TRUE : FALSE;
    SetConsoleCursorInfo(screen.output, &look);
}

std::size_t screenWrites() { return screen.writes; }

int screenCursorColumn() { return screen.isConsole ? screen.cursorColumn : screen.display.cursorColumn; }

int screenRowBelow() { return screen.isConsole ? screen.top + screenRows : -1; }

}  // namespace platform::windows

namespace platform {

using windows::screen;

void putCell(int row, int column, std::uint8_t code, std::uint8_t attribute) {
    if (screen.isConsole) {
        screen.cells[row][column] = windows::cellOf(code, attribute);
        windows::noteChanged(row);
    } else {
        render::putCell(screen.display, row, column, code, attribute);
    }
    windows::actOnRequests();
}

void showCursor(int row, int column) {
    screen.cursorShown = true;
    screen.cursorRow = row;
    screen.cursorColumn = column;
    if (!screen.isConsole) render::showCursor(screen.display, row, column);
    windows::actOnRequests();
}

void hideCursor() {
    screen.cursorShown = false;
    if (!screen.isConsole) render::hideCursor(screen.display);
    windows::actOnRequests();
}

void scrollUp(std::uint8_t attribute) {
    if (screen.isConsole) {
        std::memmove(&screen.cells[0][0], &screen.cells[1][0], sizeof(CHAR_INFO) * screenColumns * (screenRows - 1));
        const CHAR_INFO blank = windows::cellOf(' ', attribute);
        std::fill(std::begin(screen.cells[screenRows - 1]), std::end(screen.cells[screenRows - 1]), blank);
        windows::noteChanged(0);
        windows::noteChanged(screenRows - 1);
    } else {
        render::scrollUp(screen.display, attribute);
    }
    windows::actOnRequests();
}

void blankScreen(std::uint8_t attribute) {
    if (screen.isConsole) {
        windows::fillScreen(attribute);
        windows::noteChanged(0);
        windows::noteChanged(screenRows - 1);
    } else {
        render::blankScreen(screen.display, attribute);
    }
    windows::actOnRequests();
}

}  // namespace platform
