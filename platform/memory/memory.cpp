// The in-memory platform: the screen's cells, the scripted keyboard, the observed calls (memory.h).
#include "platform/memory/memory.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace memory {

State state;

void reset() {
    state = State{};
    // State{} leaves the cells zeroed, so the fill has to come after it.
    for (auto& line : state.cells) std::fill(std::begin(line), std::end(line), Cell{'?', 0x1F});
}

void typeKeys(std::string_view keys) {
    for (char c : keys) state.keys.push_back(static_cast<std::uint8_t>(c));
}

std::string row(int r) {
    std::string text;
    for (const Cell& cell : state.cells[r]) text.push_back(static_cast<char>(cell.code));
    return text;
}

std::string rowTrimmed(int r) {
    std::string text = row(r);
    // For "AB" and 78 blanks the last non-blank is at 1, so erasing starts at 2. In a blank row
    // the search gives npos, and npos + 1 wraps to 0, which empties the text.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace memory

using memory::state;

void putCell(int row, int column, std::uint8_t code, std::uint8_t attribute) {
    if (state.observer.onPutCell) state.observer.onPutCell(row, column, code, attribute);
    state.cells[row][column] = {code, attribute};
}

void showCursor(int row, int column) {
    state.cursorShown = true;
    state.cursorRow = row;
    state.cursorColumn = column;
}

void hideCursor() { state.cursorShown = false; }

void scrollUp(std::uint8_t attribute) {
    // Source and target overlap, hence memmove: 24 rows of 80 two-byte cells, 3840 bytes, move up
    // one row.
    std::memmove(state.cells[0], state.cells[1], sizeof state.cells - sizeof state.cells[0]);
    std::fill(std::begin(state.cells[screenRows - 1]), std::end(state.cells[screenRows - 1]),
              Cell{' ', attribute});
}

void blankScreen(std::uint8_t attribute) {
    for (auto& line : state.cells) std::fill(std::begin(line), std::end(line), Cell{' ', attribute});
}

std::uint8_t readKey() {
    if (state.observer.onReadKey) state.observer.onReadKey();
    // An unset breakAtKey equals no count. With 2, the break comes as the third key is awaited,
    // after two were taken; it is reset before the hook runs, so it fires once.
    if (state.breakAtKey == state.keysRead && state.hooks.onBreak) {
        state.breakAtKey.reset();
        state.hooks.onBreak();
    }
    // The hook runs before `arrivals` is looked at, so it can still add a batch. An empty batch
    // brings no key and the loop counts another wait.
    while (state.keys.empty()) {
        ++state.waits;
        if (state.hooks.beforeWait) state.hooks.beforeWait();
        if (state.arrivals.empty()) throw memory::KeyboardWaiting{};
        memory::typeKeys(state.arrivals.front());
        state.arrivals.pop_front();
    }
    std::uint8_t code = state.keys.front();
    state.keys.pop_front();
    ++state.keysRead;
    if (state.observer.onKeyRead) state.observer.onKeyRead(code);
    return code;
}

bool peekKey(std::uint8_t& code) {
    if (state.keys.empty()) return false;
    code = state.keys.front();
    return true;
}

// Call only after peekKey returned true: popping an empty queue is undefined. The key counts
// towards breakAtKey, but no observer is told.
void takeKey() {
    state.keys.pop_front();
    ++state.keysRead;
}

void checkConsole() {}

void startConsole() { ++state.consoleStarts; }

std::size_t reserveStorage(std::size_t bytes) {
    // Nothing is deducted, so each request is measured against the same limit.
    return bytes <= state.storageAvailable ? bytes : 0;
}

void writeStandardOutput(std::string_view text) { state.standardOutput += text; }

void takeOverBreak(const Hooks& hooks) {
    state.hooks = hooks;
    ++state.breakTakeOvers;
}

void giveBackBreak() {
    // Only onBreak is cleared; beforeWait keeps running at later waits.
    state.hooks.onBreak = nullptr;
    ++state.breakGiveBacks;
}

void exitProcess(int status) { throw memory::ProgramExit{status}; }

}  // namespace platform
