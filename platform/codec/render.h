// The console operations as the bytes a terminal needs, for a terminal of any size.
//
// A Display keeps the 25 x 80 cells in memory (so that the screen can be drawn again after a
// resize or a stop), what the program wants of the cursor, and what the terminal is known to
// show: where its cursor stands, which colours its pen has, whether its cursor is visible.
// From that it sends only what changes: writing the character under the terminal's cursor
// costs that one glyph, with no cursor-position and no colour sequence.
//
// The screen's top-left cell is the terminal's top-left cell. A terminal with more rows or
// columns shows the screen there; the rest is blanked in the terminal's default colours when
// the terminal is taken over (at the start, after a resize or a stop) and never written else. A terminal with fewer rows or columns shows the part of the screen
// (the view) that holds the cursor, or, while it is hidden, the cell written last; the view
// moves when that leaves it.
//
// Bytes gather in a fixed buffer across any number of operations and leave through the sink
// at flush() and leave(), and on their own only when the next piece would not fit into the
// buffer any more (bufferSize: a whole redraw fits). A piece (a glyph, a control sequence) is
// never cut: the terminal receives every byte in the order of the operations, only in fewer
// pieces. Cursor moves that no flush needs never leave the buffer: the terminal's cursor is
// put where the program's is only at flush() and leave().
//
// Only sequences that every terminal in use carries out are sent: no cursor-next-line, no
// scroll sequence (a line feed on the scrolling region's last row scrolls), no erase where the
// terminal erases in its own colours (erasesWithPen false). The sequences are listed at the
// top of posix/output.cpp, which sends nothing else.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/codec/keydecoder.h"

#include "platform/platform.h"

namespace platform::render {

using Sink = void (*)(const char* bytes, std::size_t count, void* context);

// The cap on gathered bytes: a redraw of 2000 cells of any glyphs and colours fits.
inline constexpr std::size_t bufferSize = 40960;
inline constexpr int penUnknown = -1;
inline constexpr int penDefault = 256;

using platform::Cell;

struct Display {
    Cell cells[screenRows][screenColumns];

    int terminalRows = screenRows, terminalColumns = screenColumns;
    int viewRows = screenRows, viewColumns = screenColumns;  // the part of the screen shown
    int viewTop = 0, viewLeft = 0;                           // its top-left cell

    bool cursorShown = false;  // the program's cursor, in screen cells
    int cursorRow = 0, cursorColumn = 0;
    int focusRow = 0, focusColumn = 0;  // the cell the view follows while the cursor is hidden

    // What the terminal is known to show; -1 where it is not known.
    int pen = penUnknown;               // an attribute, penDefault or penUnknown
    int atRow = -1, atColumn = -1;      // its cursor, in terminal cells from 0
    int cursorState = -1;               // 1 shown, 0 hidden
    int blankIn = -1;  // the attribute whose blanks the whole terminal shows, nothing drawn since
    // The terminal's view shows the view's cells: true from the first whole picture after a
    // take-over (a clear, a redraw) until the terminal is given back or taken over again.
    bool viewShown = false;

    char buffer[bufferSize];
    // Bytes gathered and not yet handed to the sink. Atomic, with a signal fence behind every
    // piece, so that a signal handler that interrupted the operations (never the sink) can
    // send buffer[0, used) itself: see gathered().
    std::atomic<std::size_t> used{0};
    Sink sink = nullptr;
    void* sinkContext = nullptr;
    // False: the pen leaves the colours to the terminal (CSI 0 m, CSI 0 ; 5 m when blinking),
    // for a user who asked for no colour (NO_COLOR); everything else is drawn the same.
    bool colour = true;

    // What the terminal carries out beyond what every terminal does, decided at the start from
    // the terminal's name (posix/capabilities.h).
    // True: erasing (CSI X, CSI 2J) and a scroll fill with the pen's background. False (GNU
    // screen, dvtm, ... by default): they fill with the terminal's own background, and blanks
    // of the screen are written as blanks.
    bool erasesWithPen = true;
    // True: the terminal paints its cursor in its own default foreground, which may be the
    // screen's black: its cursor is given the screen's foreground for the run (cursorColourSet
    // at the take-over, after cursorColourQuery while its own colour is not known; the teardown
    // gives back the colour the terminal answered with, or cursorColourReset without an answer).
    bool cursorColour = false;
    // The question for the terminal's own cursor colour has gone into the buffer: it is asked
    // once a run, at the first take-over, before the grey is set.
    bool cursorColourAsked = false;
    // The terminal's own cursor colour, as it answered (keepCursorColour); 0: no answer yet.
    std::uint8_t foundCursorColourLength = 0;
    char foundCursorColour[cursorColourReplyLimit] = {};
};

// The cursor's colour: colour 7 of the terminal's palette, the screen's light grey; and the
// terminal's own cursor colour back.
inline constexpr char cursorColourSet[] = "\x1b]12;7\x07";
inline constexpr char cursorColourReset[] = "\x1b]112\x07";
// The question for the terminal's cursor colour; the answer comes with the keys
// (ESC ] 12 ; colour BEL, keydecoder.h).
inline constexpr char cursorColourQuery[] = "\x1b]12;?\x07";

// Keeps the terminal's cursor colour from its answer (at most cursorColourReplyLimit bytes of
// letters, digits and : / # ., as keydecoder.h takes them), for every teardown from now on.
void keepCursorColour(Display& d, const char* colour, std::size_t length);

// Takes over a terminal of `rows` x `columns`: auto-wrap off, the scrolling region set to the
// screen's rows, the cells outside the screen blanked. The cells on the screen are left as
// they are; the model starts as blanks of attribute 7 with the cursor hidden at row 0, column 0.
//   start(d, 25, 80, ...) gathers  CSI ?7l CSI 1;25r (with cursorColour: CSI ?7l OSC 12;? BEL
//                                  OSC 12;7 BEL CSI 1;25r; OSC 12;? BEL only at the first
//                                  take-over, while the terminal's own colour is not known)
//   start(d, 30, 100, ...) also    CSI 0m, CSI r;81H CSI K for r = 1..25, CSI 26;1H CSI J
void start(Display& d, int rows, int columns, Sink sink, void* context);

// The console operations; what they send waits in the buffer (see above).
//   putCell at the terminal's cursor with the pen right: just the glyph
//   putCell elsewhere: CSI r;cH first; with another attribute: the pen sequence first
void putCell(Display& d, int row, int column, std::uint8_t code, std::uint8_t attribute);
void showCursor(Display& d, int row, int column);
void hideCursor(Display& d);
// The screen's rows move up one, the new bottom row is blanks in `attribute`:
//   the cursor to the first column of the view's last row (CR, or CSI 25H) and LF there, then
//   the bottom row erased with the pen set (pen, CSI 80X), or written as 80 blanks where the
//   terminal erases in its own colours
void scrollUp(Display& d, std::uint8_t attribute);
// Every row erased with the pen set: CSI r;1H CSI 80X for r = 1..25, or CSI 2J when the screen
// is the whole terminal. Where the terminal erases in its own colours, blanks are written over
// the cells that are not such blanks already (every cell at the first clear after a take-over).
// Nothing when the terminal shows just those blanks already.
void blankScreen(Display& d, std::uint8_t attribute);

// Brings the terminal up to date: moves the view if it has to, puts the terminal's cursor where
// the program's is (or hides it), and hands every gathered byte to the sink in one piece.
void flush(Display& d);

// The bytes gathered so far, for a signal handler that must send them before it gives the
// terminal back; async-signal-safe, and right whenever the handler did not interrupt the sink.
std::size_t gathered(const Display& d, const char*& bytes);

// Draws everything again, for a terminal that may have changed its size or its contents
// (after a resize or after the program was stopped): the take-over of start() and every row
// of the view. Nothing is assumed about what the terminal showed. Sent at the next flush().
void redraw(Display& d, int rows, int columns);

// Gives the terminal back: the view moved to the cursor if it has to, the teardown sequence
// below behind everything gathered, all of it handed to the sink in one piece. Afterwards
// nothing is known about the terminal any more (redraw() takes it over again).
void leave(Display& d, bool showCursorAnyway);

// The teardown: scrolling region back to the whole terminal (this homes the terminal's
// cursor, so it comes first), the cursor to the program's cursor position and shown or hidden
// as the program last had it (or shown in any case, when the terminal goes back to a shell
// that the program did not end for), the pen reset, auto-wrap on. At most
// leaveSequenceMaximum bytes.
// With cursorColour, the terminal's own cursor colour behind it: OSC 12 ; colour BEL with the
// colour it answered, or OSC 112 BEL while no answer has come.
//   cursor shown at row 24, column 0 on 80 x 25:  CSI r CSI 25;1H CSI ?25h CSI 0m CSI ?7h
inline constexpr std::size_t leaveSequenceMaximum = 40 + cursorColourReplyLimit;
std::size_t leaveSequence(const Display& d, bool showCursorAnyway, char* out);

}  // namespace platform::render
