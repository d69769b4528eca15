// The paper tape in memory, for the tests, and the in-memory end with a message: what the
// program appended, with failures to order and a clock set by the test.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/tape.h"

namespace platform::memory {

struct Tape {
    bool opened = false;
    std::string path;
    std::string contents;                   // the file as it was before, then what was appended
    bool isFile = true;                     // false: a pipe or a device, whose bytes cannot be looked at
    bool readable = true;                   // false: a file this user may only write
    std::size_t appends = 0;                // appendToTape calls that succeeded
    std::size_t syncs = 0;                  // syncTape calls that found something to sync
    bool failOpen = false;
    std::string missingFolder;              // not empty: the open fails, as the tape's folder is missing
    std::optional<std::size_t> failAppend;  // the append with this number (from 0) fails
    bool failSync = false;
    LocalTime time{2026, 12, 22, 9, 44, 5, 60};
    // What exitProcessWithMessage wrote, and where.
    std::string exitMessage;
    std::optional<StandardStream> exitStream;
};

extern Tape tape;

// An unopened tape, an empty file and no message; the clock as above.
void resetTape();

}  // namespace platform::memory
