// The platform on a web page (WebAssembly): the screen kept here and drawn by the page's script
// (web/page/), the keyboard a queue of key codes that the page fills, the break a call from
// the page, the end of the program a message on the page, the paper tape in the browser's
// storage.
//
// The program runs on the page's only thread and the page cannot paint or take a key while
// it runs, so the screen is handed to the page in one piece whenever the program is about to
// wait for a key that has not arrived, when it ends, and when the text written since the last
// hand-over fills its buffer. Waiting for a key suspends the program (Asyncify) until the page
// has one.
//
// What the page calls here, by the exported names below: belvanter_glyph (the character drawn
// for a code), belvanter_break (the break signal) and belvanter_division_fault (the machine
// stopped on an integer division).
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/codec/fault_report.h"
#include "platform/codec/glyphs.h"
#include "platform/platform.h"
#include "platform/tape.h"

namespace platform {

namespace {

// The console as the page reads it from this module's memory: the layout is the page's too
// (web/page/screen.js, `present`).
struct Console {
    std::uint8_t codes[screenRows][screenColumns];
    std::uint8_t attributes[screenRows][screenColumns];
    std::int32_t cursorRow;
    std::int32_t cursorColumn;
    std::int32_t cursorShown;
    std::uint32_t changedRows;  // one bit per row changed since the last hand-over
};
static_assert(screenRows <= 32, "a bit per row");
static_assert(sizeof(Console) == 2 * screenRows * screenColumns + 16, "the layout the page reads");

Console console{};

// The text written since the last hand-over, for the page to announce: the codes in the order
// they were put, a code 0 cell as a blank, and 0 where the output did not go on from the cell
// before (a new row, a jump of the cursor).
constexpr int writtenCapacity = 2048;
std::uint8_t written[writtenCapacity];
int writtenCount = 0;
int nextRow = -1, nextColumn = -1;  // where output that goes straight on puts its next cell

Hooks hooks{};
bool ended = false;

constexpr std::uint32_t allRows = (1u << screenRows) - 1;

// --- The page's side ------------------------------------------------------------------------

EM_JS(void, pagePresent, (const void* screen, const std::uint8_t* text, int textLength), {
    Module.belvanterPage.present(HEAPU8, screen, text, textLength);
});
// The first waiting key taken from the queue, or -1. The first call tells the page that the
// program has begun to read keys.
EM_JS(int, pageReadKey, (), { return Module.belvanterPage.readKey(); });
EM_JS(int, pagePeekKey, (), { return Module.belvanterPage.peekKey(); });
EM_JS(void, pageTakeKey, (), { Module.belvanterPage.takeKey(); });
// Suspends the program until a key is queued.
EM_ASYNC_JS(void, pageWaitForKey, (), { await Module.belvanterPage.waitForKey(); });
EM_JS(int, pageBreakBeforeStart, (), { return Module.belvanterPage.breakBeforeStart(); });
EM_JS(void, pageStandardOutput, (const char* text, int length), {
    Module.belvanterPage.standardOutput(HEAPU8.slice(text, text + length));
});
EM_JS(void, pageEnded, (int status), { Module.belvanterPage.ended(status); });
EM_JS(void, pageTapeOpen, (const char* header, int length), {
    Module.belvanterPage.tapeOpen(HEAPU8.slice(header, header + length));
});
EM_JS(void, pageTapeAppend, (const char* record, int length), {
    Module.belvanterPage.tapeAppend(HEAPU8.slice(record, record + length));
});
// An item's first answer is taken: the page asks before it is closed until the item's record
// is on the tape (pageTapeAppend) or the program has ended.
EM_JS(void, pageTapeItemBegun, (), { Module.belvanterPage.tapeItemBegun(); });
// The local time as year, month, day, hour, minute, second and minutes east of UTC.
EM_JS(void, pageLocalTime, (std::int32_t* fields), {
    HEAP32.set(Module.belvanterPage.localTime(), fields >> 2);
});
// A wait that never ends: what is left of the program once it has ended.
EM_ASYNC_JS(void, pageStayEnded, (), { await new Promise(() => {}); });

void handOver() {
    pagePresent(&console, written, writtenCount);
    console.changedRows = 0;
    writtenCount = 0;
    nextRow = -1;
}

void noteWritten(int row, int column, std::uint8_t code) {
    if (writtenCount + 2 > writtenCapacity) handOver();
    if (row != nextRow || column != nextColumn) written[writtenCount++] = 0;
    written[writtenCount++] = code == 0 ? ' ' : code;
    nextRow = row;
    nextColumn = column + 1;
}

}  // namespace

// --- Console --------------------------------------------------------------------------------

void putCell(int row, int column, std::uint8_t code, std::uint8_t attribute) {
    console.codes[row][column] = code;
    console.attributes[row][column] = attribute;
    console.changedRows |= 1u << row;
    noteWritten(row, column, code);
}

void showCursor(int row, int column) {
    console.cursorShown = 1;
    console.cursorRow = row;
    console.cursorColumn = column;
}

void hideCursor() { console.cursorShown = 0; }

void scrollUp(std::uint8_t attribute) {
    std::memmove(console.codes[0], console.codes[1], sizeof console.codes - sizeof console.codes[0]);
    std::memmove(console.attributes[0], console.attributes[1],
                 sizeof console.attributes - sizeof console.attributes[0]);
    std::memset(console.codes[screenRows - 1], ' ', screenColumns);
    std::memset(console.attributes[screenRows - 1], attribute, screenColumns);
    console.changedRows = allRows;
    --nextRow;
}

void blankScreen(std::uint8_t attribute) {
    std::memset(console.codes, ' ', sizeof console.codes);
    std::memset(console.attributes, attribute, sizeof console.attributes);
    console.changedRows = allRows;
    nextRow = -1;
}

// Nothing to check or take over on a page: the screen is this module's, the keys come from
// the page.
void checkConsole() {}
void startConsole() {}

// The run-time error report of a division fault, written as the console writes it: from the
// output position on, wrapping and scrolling, a Ctrl-C waiting in the queue ending it early.
[[noreturn]] void reportDivisionFault() {
    FaultReport report{};
    hooks.onDivisionFault(report);
    int row = 0, column = 0;
    const bool whole = walkFaultReport(
        report, row, column,
        [] {
            std::uint8_t waiting;
            if (!peekKey(waiting) || waiting != keyCtrlC) return false;
            takeKey();
            return true;
        },
        putCell, scrollUp);
    showCursor(row, column);
    exitProcess(whole ? 1 : 0);
}

// --- Keyboard -------------------------------------------------------------------------------

std::uint8_t readKey() {
    for (;;) {
        int code = pageReadKey();
        if (code >= 0) return static_cast<std::uint8_t>(code);
        // About to wait: everything written is on the page first.
        handOver();
        if (hooks.beforeWait != nullptr) hooks.beforeWait();
        pageWaitForKey();
    }
}

bool peekKey(std::uint8_t& code) {
    int waiting = pagePeekKey();
    if (waiting < 0) return false;
    code = static_cast<std::uint8_t>(waiting);
    return true;
}

void takeKey() { pageTakeKey(); }

// --- Process --------------------------------------------------------------------------------

void writeStandardOutput(std::string_view text) {
    pageStandardOutput(text.data(), static_cast<int>(text.size()));
}

void takeOverBreak(const Hooks& given) {
    hooks = given;
    // A break sent while the page was still loading is kept for the program until now.
    if (pageBreakBeforeStart() && hooks.onBreak != nullptr) hooks.onBreak();
}

void giveBackBreak() { hooks.onBreak = nullptr; }

void exitProcess(int status) {
    if (!ended) {
        ended = true;
        handOver();
        pageEnded(status);
    }
    pageStayEnded();
    std::abort();  // not reached
}

// A page has one stream for the program's words, the one "Not enough memory" goes to.
void exitProcessWithMessage(int status, StandardStream, std::string_view message) {
    if (!ended) writeStandardOutput(message);
    exitProcess(status);
}

// --- The paper tape -------------------------------------------------------------------------

// The page asks for a tape on the command line it gives the program, and keeps it in the
// browser's storage (web/page/tape.js): the records are the ones the terminal writes, made
// by the same code. The page never refuses a record: one the storage will not take is kept in
// the page, said on the page and still downloaded with the rest.
bool openTape(std::string_view, std::string_view header) {
    pageTapeOpen(header.data(), static_cast<int>(header.size()));
    return true;
}

bool appendToTape(std::string_view record) {
    pageTapeAppend(record.data(), static_cast<int>(record.size()));
    return true;
}

void tapeItemBegun() { pageTapeItemBegun(); }

bool syncTape() { return true; }
std::string_view tapeFailure() { return "the page's storage refused it"; }

LocalTime localTimeNow() {
    std::int32_t fields[7] = {};
    pageLocalTime(fields);
    return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}

}  // namespace platform

// --- What the page calls --------------------------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint32_t belvanter_glyph(std::uint8_t code) {
    return static_cast<std::uint32_t>(platform::glyphCodePoint(code));
}

EMSCRIPTEN_KEEPALIVE void belvanter_break() {
    if (platform::hooks.onBreak != nullptr) platform::hooks.onBreak();
}

EMSCRIPTEN_KEEPALIVE void belvanter_division_fault() {
    if (platform::hooks.onDivisionFault != nullptr) platform::reportDivisionFault();
}

}
