// The in-memory platform for tests: a 25 x 80 screen of cells, a scripted keyboard, a break
// signal delivered at a chosen key, and an exit that returns control to the test by throwing.
// Every console operation is on its screen at once, which keeps the output contract of
// platform.h trivially; a readKey that finds no key runs the beforeWait hook, then takes the
// next batch of `arrivals` as keys typed during the wait, or throws when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::memory {

using platform::Cell;

// Thrown by exitProcess: the program has ended with this status.
struct ProgramExit {
    int status;
};
// Thrown by readKey when the script has no key left: the program is waiting for one.
struct KeyboardWaiting {};

// Watches the program's calls of the platform, for checks made while it runs (the fuzz
// targets'). Each is called, when set, from within the operation it is named after.
struct Observer {
    // Before the cell is written.
    void (*onPutCell)(int row, int column, std::uint8_t code, std::uint8_t attribute) = nullptr;
    void (*onReadKey)() = nullptr;                   // as readKey begins, before any wait
    void (*onKeyRead)(std::uint8_t code) = nullptr;  // the key readKey is about to return
};

struct State {
    Cell cells[screenRows][screenColumns];
    bool cursorShown = false;
    int cursorRow = 0, cursorColumn = 0;
    std::deque<std::uint8_t> keys;          // the keyboard queue, first waiting key in front
    std::deque<std::string> arrivals;       // keys that arrive one batch at each wait
    std::size_t keysRead = 0;               // keys taken so far, by readKey or takeKey
    std::optional<std::size_t> breakAtKey;  // the break signal arrives as key N is awaited
    std::size_t storageAvailable = 1 << 20;
    std::string standardOutput;
    int consoleStarts = 0;                  // startConsole calls
    int breakTakeOvers = 0, breakGiveBacks = 0;
    int waits = 0;                          // readKey calls that found no key
    Hooks hooks{};
    Observer observer{};
};

extern State state;

// A fresh machine: every cell holds '?' with attribute 0x1F, so that untouched cells show.
void reset();
void typeKeys(std::string_view keys);

std::string row(int r);                      // the 80 codes of one row, as bytes
std::string rowTrimmed(int r);               // the same without blanks at its end

}  // namespace platform::memory
