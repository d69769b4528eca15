#include "console/screen.h"

#include "base/digits.h"
#include "lifecycle/lifecycle.h"
#include "platform/platform.h"

namespace console {

ScreenState screenState;

namespace {

constexpr std::uint8_t lastRow = platform::screenRows - 1;
constexpr std::uint8_t lastColumn = platform::screenColumns - 1;

// The cursor follows the output position while it is shown.
void placeCursor() {
    if (screenState.cursorVisible) platform::showCursor(screenState.cursorRow, screenState.cursorColumn);
}

// A Ctrl-C waiting in front of the keyboard queue ends the program before the next character.
// Any other waiting key stays where it is for the line editor. The look costs no write: the
// platform looks at its own queue, and at the system's input at most once between two waits.
void checkCtrlC() {
    std::uint8_t code;
    if (platform::peekKey(code) && code == platform::keyCtrlC) {
        platform::takeKey();
        lifecycle::endProgram();
    }
}

void moveToNextRow() {
    if (screenState.cursorRow == lastRow) {
        platform::scrollUp(screenState.attribute);
    } else {
        ++screenState.cursorRow;
    }
    screenState.cursorColumn = 0;
}

void moveBack() {
    if (screenState.cursorColumn > 0) {
        --screenState.cursorColumn;
    } else if (screenState.cursorRow > 0) {
        --screenState.cursorRow;
        screenState.cursorColumn = lastColumn;
    }
}

void putCharUnchecked(std::uint8_t code) {
    if (code == stepBack) {
        moveBack();
        return;
    }
    platform::putCell(screenState.cursorRow, screenState.cursorColumn, code, screenState.attribute);
    if (screenState.cursorColumn < lastColumn) {
        ++screenState.cursorColumn;
    } else {
        moveToNextRow();
    }
}

// writeChar, for the operations built on it.
void putChar(std::uint8_t code) {
    checkCtrlC();
    putCharUnchecked(code);
}

// Every operation ends with the cursor where it belongs. When its output reaches the terminal
// is the platform's business: no later than the next wait for a key or the end of the program.
void finish() { placeCursor(); }

}  // namespace

void resetScreen() {
    screenState = ScreenState{};
    platform::hideCursor();
}

void clearScreen() {
    platform::blankScreen(screenState.attribute);
    screenState.cursorRow = 0;
    screenState.cursorColumn = 0;
    finish();
}

void writeChar(std::uint8_t code) {
    putChar(code);
    finish();
}

void printText(std::string_view text) {
    if (text.empty()) return;
    for (char c : text) putChar(static_cast<std::uint8_t>(c));
    finish();
}

void printChar(std::uint8_t code) {
    switch (code) {
    case lineEnd:
        moveToNextRow();
        break;
    case stepBack:
        moveBack();
        break;
    case tab: {
        // The next multiple of 8 past the column; from column 72 on there is none before
        // the last column, and the tab ends the line instead.
        int stop = (screenState.cursorColumn / 8 + 1) * 8;
        if (stop < lastColumn) {
            while (screenState.cursorColumn < stop) putChar(' ');
        } else {
            moveToNextRow();
        }
        break;
    }
    default:
        putChar(code);
        break;
    }
    finish();
}

void newLine() {
    moveToNextRow();
    finish();
}

void cursorBack() {
    moveBack();
    finish();
}

void eraseBack() {
    moveBack();
    putChar(' ');
    moveBack();
    finish();
}

void printInteger(std::int16_t value) {
    char digits[base::mostDigits];
    // The magnitude as an unsigned 16-bit number, so that -32768 has one too.
    const auto magnitude = static_cast<std::uint16_t>(value < 0 ? -static_cast<std::int32_t>(value) : value);
    const char* end = base::putDigits(digits, magnitude);
    if (value < 0) putChar('-');
    for (const char* digit = digits; digit != end; ++digit) putChar(static_cast<std::uint8_t>(*digit));
    finish();
}

void setCursorVisible(bool visible) {
    screenState.cursorVisible = visible;
    if (visible) {
        placeCursor();
    } else {
        platform::hideCursor();
    }
}

void printTextUnchecked(std::string_view text) {
    for (char c : text) putCharUnchecked(static_cast<std::uint8_t>(c));
    finish();
}

void outputPosition(int& row, int& column, std::uint8_t& attribute) {
    row = screenState.cursorRow;
    column = screenState.cursorColumn;
    attribute = screenState.attribute;
}

}  // namespace console
