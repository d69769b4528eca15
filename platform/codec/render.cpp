// The renderer: the console's operations as a terminal's bytes, gathered for the sink (render.h).
#include "platform/codec/render.h"

#include <algorithm>
#include <cstring>

#include "base/digits.h"
#include "platform/codec/glyphs.h"

namespace platform::render {

namespace {

// A run of blanks this long or longer at the end of a row is erased rather than written.
constexpr int eraseRunMinimum = 8;

void send(Display& d) {
    const std::size_t count = d.used.load(std::memory_order_relaxed);
    if (count == 0) return;
    d.sink(d.buffer, count, d.sinkContext);
    d.used.store(0, std::memory_order_relaxed);
}

void append(Display& d, const char* bytes, std::size_t count) {
    std::size_t used = d.used.load(std::memory_order_relaxed);
    if (used + count > bufferSize) {
        send(d);
        used = 0;
    }
    std::memcpy(d.buffer + used, bytes, count);
    // The piece is in the buffer before the count that a signal handler reads says so.
    std::atomic_signal_fence(std::memory_order_release);
    d.used.store(used + count, std::memory_order_relaxed);
}

void append(Display& d, const char* text) { append(d, text, std::strlen(text)); }

// CSI n <final>, or CSI a ; b <final>.
void appendControl(Display& d, int a, int b, char final) {
    char text[32];
    char* p = text;
    *p++ = '\x1b';
    *p++ = '[';
    p = base::putDigits(p, static_cast<unsigned>(a));
    if (b >= 0) {
        *p++ = ';';
        p = base::putDigits(p, static_cast<unsigned>(b));
    }
    *p++ = final;
    append(d, text, static_cast<std::size_t>(p - text));
}

void forgetTerminal(Display& d) {
    d.blankIn = -1;
    d.viewShown = false;
    d.pen = penUnknown;
    d.atRow = d.atColumn = -1;
    d.cursorState = -1;
}

int digitCount(int n) {
    int count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

void moveTo(Display& d, int terminalRow, int terminalColumn) {
    if (d.atRow == terminalRow && d.atColumn == terminalColumn) return;
    if (d.atRow == terminalRow && d.atColumn >= 0) {
        // Along the row: shorter than a full position, which matters for a rub-out on a slow
        // line ("CSI D", a blank, "CSI D"); back to the first column, a carriage return.
        const int distance = terminalColumn - d.atColumn;
        const char final = distance < 0 ? 'D' : 'C';
        if (terminalColumn == 0) {
            append(d, "\r", 1);
        } else if (distance == 1 || distance == -1) {
            const char text[] = {'\x1b', '[', final};
            append(d, text, sizeof text);
        } else {
            appendControl(d, distance < 0 ? -distance : distance, -1, final);
        }
    } else if (terminalColumn == 0 && d.atRow >= 0 && terminalRow > d.atRow &&
               (d.atColumn != 0) + (terminalRow - d.atRow) <= 3 + digitCount(terminalRow + 1)) {
        // The start of a row further down, as after a line end, where that is no longer than a
        // full position: the terminal's own line end. The rows lie inside the scrolling region
        // and below the cursor, so no line feed reaches the region's last row from there: none
        // scrolls.
        if (d.atColumn != 0) append(d, "\r", 1);
        for (int row = d.atRow; row < terminalRow; ++row) append(d, "\n", 1);
    } else if (terminalColumn == 0) {
        if (terminalRow == 0) {
            append(d, "\x1b[H");
        } else {
            appendControl(d, terminalRow + 1, -1, 'H');
        }
    } else {
        appendControl(d, terminalRow + 1, terminalColumn + 1, 'H');
    }
    d.atRow = terminalRow;
    d.atColumn = terminalColumn;
}

// Erasing fills with the pen's background on a terminal that erases with the pen; elsewhere
// with the terminal's own background, which is the pen's only while the colours are the
// terminal's (NO_COLOR).
bool erasesInPen(const Display& d) { return d.erasesWithPen || !d.colour; }

void setPen(Display& d, std::uint8_t attribute) {
    if (d.pen == attribute) return;
    if (!d.colour) {
        if (attribute & 0x80) {
            append(d, "\x1b[0;5m");
        } else {
            append(d, "\x1b[0m");
        }
    } else {
        char text[attributeSequenceMaximum];
        append(d, text, attributeSequence(attribute, text));
    }
    d.pen = attribute;
}

void setDefaultPen(Display& d) {
    if (d.pen == penDefault) return;
    append(d, "\x1b[0m");
    d.pen = penDefault;
}

bool inView(const Display& d, int row, int column) {
    return row >= d.viewTop && row < d.viewTop + d.viewRows && column >= d.viewLeft &&
           column < d.viewLeft + d.viewColumns;
}

void drawGlyph(Display& d, int terminalRow, int terminalColumn, Cell cell) {
    d.blankIn = -1;
    moveTo(d, terminalRow, terminalColumn);
    setPen(d, cell.attribute);
    std::string_view glyph = glyphUtf8(cell.code);
    append(d, glyph.data(), glyph.size());
    // Without auto-wrap the terminal's cursor stays on its last column; rather than rely on
    // that, its place is taken as unknown there.
    if (++d.atColumn >= d.terminalColumns) d.atRow = d.atColumn = -1;
}

bool isBlank(Cell cell) { return cell.code == ' ' || cell.code == 0; }

// One screen row as the view shows it: the glyphs, and a long run of blanks at its end erased
// with the pen set to their attribute, on a terminal that erases with the pen.
void drawRow(Display& d, int row) {
    if (row < d.viewTop || row >= d.viewTop + d.viewRows) return;
    const Cell* cells = d.cells[row];
    int terminalRow = row - d.viewTop;
    int first = d.viewLeft, end = d.viewLeft + d.viewColumns;
    std::uint8_t runAttribute = cells[end - 1].attribute;
    int runStart = end;
    while (runStart > first && isBlank(cells[runStart - 1]) && cells[runStart - 1].attribute == runAttribute)
        --runStart;
    if (end - runStart < eraseRunMinimum || !erasesInPen(d)) runStart = end;
    for (int column = first; column < runStart; ++column)
        drawGlyph(d, terminalRow, column - d.viewLeft, cells[column]);
    if (runStart < end) {
        moveTo(d, terminalRow, runStart - d.viewLeft);
        setPen(d, runAttribute);
        appendControl(d, end - runStart, -1, 'X');
    }
}

// Scrolls the terminal's region (the view's rows) up by n rows: n line feeds on the region's
// last row, which every terminal carries out (a scroll sequence is ignored by some). A wider
// terminal moves its columns beyond the screen too, and a terminal that erases with the pen
// fills the new rows with the pen's background all the way across: with the default pen those
// columns stay blank in the default colours. The new rows are drawn by the caller.
void scrollTerminal(Display& d, int n) {
    d.blankIn = -1;
    if (d.terminalColumns > screenColumns) setDefaultPen(d);
    moveTo(d, d.viewRows - 1, 0);
    for (int i = 0; i < n; ++i) append(d, "\n", 1);
}

// The view's size for the terminal's size, its place kept where it still fits.
void fitView(Display& d) {
    d.viewRows = std::min(d.terminalRows, screenRows);
    d.viewColumns = std::min(d.terminalColumns, screenColumns);
    d.viewTop = std::clamp(d.viewTop, 0, screenRows - d.viewRows);
    d.viewLeft = std::clamp(d.viewLeft, 0, screenColumns - d.viewColumns);
}

// Where the view must stand so that the cursor, or while it is hidden the focus, is in it.
// Rows move just enough; columns move by half a view at a time, so that a line being typed
// does not move the view at every character.
void chooseView(const Display& d, int& top, int& left) {
    int row = d.cursorShown ? d.cursorRow : d.focusRow;
    int column = d.cursorShown ? d.cursorColumn : d.focusColumn;
    top = d.viewTop;
    left = d.viewLeft;
    if (row < top) top = row;
    if (row >= top + d.viewRows) top = row - d.viewRows + 1;
    if (column < left || column >= left + d.viewColumns)
        left = std::clamp(column - d.viewColumns / 2, 0, screenColumns - d.viewColumns);
}

void takeOver(Display& d) {
    append(d, "\x1b[?7l");
    if (d.cursorColour) {
        if (d.foundCursorColourLength == 0 && !d.cursorColourAsked) append(d, cursorColourQuery);
        d.cursorColourAsked = true;
        append(d, cursorColourSet);
    }
    appendControl(d, 1, d.viewRows, 'r');
    d.atRow = d.atColumn = -1;
    if (d.terminalColumns > screenColumns) {
        setDefaultPen(d);
        for (int row = 0; row < d.viewRows; ++row) {
            moveTo(d, row, screenColumns);
            append(d, "\x1b[K");
        }
    }
    if (d.terminalRows > screenRows) {
        setDefaultPen(d);
        moveTo(d, screenRows, 0);
        append(d, "\x1b[J");
    }
}

void followFocus(Display& d) {
    int top, left;
    chooseView(d, top, left);
    int moved = top - d.viewTop;
    if (left == d.viewLeft && moved == 0) return;
    d.viewTop = top;
    // A view that moves down the screen keeps the rows it still shows by a scroll; one that
    // moves back up is drawn again whole, as a scroll down is not carried out by every terminal.
    if (left != d.viewLeft || moved >= d.viewRows || moved < 0) {
        d.viewLeft = left;
        for (int row = top; row < top + d.viewRows; ++row) drawRow(d, row);
        return;
    }
    scrollTerminal(d, moved);
    for (int row = top + d.viewRows - moved; row < top + d.viewRows; ++row) drawRow(d, row);
}

void placeCursor(Display& d) {
    if (d.cursorShown && inView(d, d.cursorRow, d.cursorColumn)) {
        moveTo(d, d.cursorRow - d.viewTop, d.cursorColumn - d.viewLeft);
        if (d.cursorState != 1) append(d, "\x1b[?25h");
        d.cursorState = 1;
    } else {
        if (d.cursorState != 0) append(d, "\x1b[?25l");
        d.cursorState = 0;
    }
}

void setSize(Display& d, int rows, int columns) {
    d.terminalRows = std::max(rows, 1);
    d.terminalColumns = std::max(columns, 1);
    fitView(d);
}

}  // namespace

void start(Display& d, int rows, int columns, Sink sink, void* context) {
    for (auto& line : d.cells) std::fill(std::begin(line), std::end(line), Cell{' ', 7});
    d.cursorShown = false;
    d.cursorRow = d.cursorColumn = d.focusRow = d.focusColumn = 0;
    d.viewTop = d.viewLeft = 0;
    d.used.store(0, std::memory_order_relaxed);
    d.sink = sink;
    d.sinkContext = context;
    forgetTerminal(d);
    setSize(d, rows, columns);
    takeOver(d);
}

void putCell(Display& d, int row, int column, std::uint8_t code, std::uint8_t attribute) {
    Cell cell{code, attribute};
    d.cells[row][column] = cell;
    d.focusRow = row;
    d.focusColumn = column;
    if (!inView(d, row, column)) return;
    const int terminalRow = row - d.viewTop, terminalColumn = column - d.viewLeft;
    // The common case, text written on along a row: a one-byte glyph at the terminal's cursor
    // in the pen's colours is just that byte (what drawGlyph would gather, without its steps).
    const std::string_view glyph = glyphUtf8(code);
    const std::size_t used = d.used.load(std::memory_order_relaxed);
    if (glyph.size() == 1 && d.pen == attribute && d.atRow == terminalRow && d.atColumn == terminalColumn &&
        used < bufferSize) {
        d.blankIn = -1;
        d.buffer[used] = glyph[0];
        std::atomic_signal_fence(std::memory_order_release);
        d.used.store(used + 1, std::memory_order_relaxed);
        if (++d.atColumn >= d.terminalColumns) d.atRow = d.atColumn = -1;
        return;
    }
    drawGlyph(d, terminalRow, terminalColumn, cell);
}

void showCursor(Display& d, int row, int column) {
    d.cursorShown = true;
    d.cursorRow = d.focusRow = row;
    d.cursorColumn = d.focusColumn = column;
}

void hideCursor(Display& d) { d.cursorShown = false; }

void scrollUp(Display& d, std::uint8_t attribute) {
    std::memmove(&d.cells[0][0], &d.cells[1][0], sizeof(Cell) * screenColumns * (screenRows - 1));
    std::fill(std::begin(d.cells[screenRows - 1]), std::end(d.cells[screenRows - 1]), Cell{' ', attribute});
    // The view's rows move with the screen's; the one that comes in at the bottom of the view
    // is the new blank row, or in a shorter view the row that was below it.
    scrollTerminal(d, 1);
    drawRow(d, d.viewTop + d.viewRows - 1);
}

void blankScreen(Display& d, std::uint8_t attribute) {
    d.focusRow = d.focusColumn = 0;
    if (d.blankIn == attribute) {  // a clear right behind a clear
        for (auto& line : d.cells) std::fill(std::begin(line), std::end(line), Cell{' ', attribute});
        return;
    }
    if (!erasesInPen(d) && d.viewShown) {
        // Erasing would leave the terminal's own colours: blanks are written, and only over the
        // cells of the view that are not such blanks already.
        for (int row = d.viewTop; row < d.viewTop + d.viewRows; ++row)
            for (int column = d.viewLeft; column < d.viewLeft + d.viewColumns; ++column)
                if (const Cell cell = d.cells[row][column]; !isBlank(cell) || cell.attribute != attribute)
                    drawGlyph(d, row - d.viewTop, column - d.viewLeft, Cell{' ', attribute});
        for (auto& line : d.cells) std::fill(std::begin(line), std::end(line), Cell{' ', attribute});
    } else if (d.terminalRows <= screenRows && d.terminalColumns <= screenColumns && erasesInPen(d)) {
        // The view is the whole terminal: one erase with the pen's background.
        for (auto& line : d.cells) std::fill(std::begin(line), std::end(line), Cell{' ', attribute});
        setPen(d, attribute);
        append(d, "\x1b[2J");
    } else {
        for (auto& line : d.cells) std::fill(std::begin(line), std::end(line), Cell{' ', attribute});
        for (int row = d.viewTop; row < d.viewTop + d.viewRows; ++row) drawRow(d, row);
    }
    d.blankIn = attribute;
    d.viewShown = true;
}

void flush(Display& d) {
    followFocus(d);
    placeCursor(d);
    send(d);
}

std::size_t gathered(const Display& d, const char*& bytes) {
    const std::size_t count = d.used.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    bytes = d.buffer;
    return count;
}

void redraw(Display& d, int rows, int columns) {
    forgetTerminal(d);
    setSize(d, rows, columns);
    chooseView(d, d.viewTop, d.viewLeft);
    takeOver(d);
    for (int row = d.viewTop; row < d.viewTop + d.viewRows; ++row) drawRow(d, row);
    d.viewShown = true;
}

void leave(Display& d, bool showCursorAnyway) {
    followFocus(d);
    char text[leaveSequenceMaximum];
    append(d, text, leaveSequence(d, showCursorAnyway, text));
    send(d);
    forgetTerminal(d);
}

void keepCursorColour(Display& d, const char* colour, std::size_t length) {
    if (length == 0 || length > cursorColourReplyLimit) return;
    std::memcpy(d.foundCursorColour, colour, length);
    d.foundCursorColourLength = static_cast<std::uint8_t>(length);
}

std::size_t leaveSequence(const Display& d, bool showCursorAnyway, char* out) {
    char* p = out;
    auto put = [&p](const char* text) {
        std::size_t n = std::strlen(text);
        std::memcpy(p, text, n);
        p += n;
    };
    put("\x1b[r\x1b[");
    int row = std::clamp(d.cursorRow - d.viewTop, 0, d.viewRows - 1);
    int column = std::clamp(d.cursorColumn - d.viewLeft, 0, d.viewColumns - 1);
    p = base::putDigits(p, static_cast<unsigned>(row + 1));
    *p++ = ';';
    p = base::putDigits(p, static_cast<unsigned>(column + 1));
    *p++ = 'H';
    put(d.cursorShown || showCursorAnyway ? "\x1b[?25h" : "\x1b[?25l");
    put("\x1b[0m\x1b[?7h");
    if (d.cursorColour && d.foundCursorColourLength > 0) {
        put("\x1b]12;");
        std::memcpy(p, d.foundCursorColour, d.foundCursorColourLength);
        p += d.foundCursorColourLength;
        *p++ = '\x07';
    } else if (d.cursorColour) {
        put(cursorColourReset);
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace platform::render
