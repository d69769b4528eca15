// The paper tape's file and clock: one file, opened for appending for the whole run, each
// record written in one piece and brought to the disk on request. posix/tape.cpp keeps it in
// a POSIX file; memory/tape_memory.cpp keeps it in memory for the tests.
//
// A failed operation returns false, and tapeFailure() then says why in the system's words
// ("No space left on device").
#pragma once

#include <string_view>

namespace platform {

// Opens the tape at `path` for appending, creating it when it is missing. When the tape is
// empty (or is a pipe or a device rather than a file) `header` is written first; when it
// holds text that does not end with a line end (a record cut short by a crash) a line end
// is written first, so that no record runs into it. Programs that open the same tape at
// once write one header between them.
bool openTape(std::string_view path, std::string_view header);

// Appends one record in one write, so that records of programs appending at once never mix.
// A write that the system cuts short is taken back where no one has written behind it.
bool appendToTape(std::string_view record);

// The first answer of an item is taken: a record that holds it is to follow (appendToTape)
// unless the run ends first. A platform whose tape can be left behind with an item half
// answered (a page that can be closed) warns until then; the others do nothing.
void tapeItemBegun();

// Brings everything appended to the disk (for a tape that is a file).
bool syncTape();

std::string_view tapeFailure();

struct LocalTime {
    int year, month, day, hour, minute, second;
    int utcOffsetMinutes;  // east of UTC positive
};

LocalTime localTimeNow();

}  // namespace platform
