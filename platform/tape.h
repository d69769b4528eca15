// The paper tape's file and clock: one file, opened for appending for the whole run, each
// record written in one piece and brought to the disk on request. What the file must hold
// and what goes onto it first is decided in tape_rules.h for every edition; posix/tape.cpp
// and windows/tape.cpp keep it in a file, browser/browser.cpp in the page's storage,
// memory/tape_memory.cpp in memory for the tests.
//
// A failed operation returns false, and tapeFailure() then says why in the system's words
// ("No space left on device").
#pragma once

#include <string_view>

namespace platform {

// Opens the tape at `path` for appending, creating it when it is missing, and begins it as
// tape_rules.h says: refused when it is not a tape (a new one is removed again), else the
// header, the rest of a header cut short or a line end written first, so that no record runs
// into a line cut short. Programs that open the same tape at once write one header between
// them.
bool openTape(std::string_view path, std::string_view header);

// Appends one record in one write, so that records of programs appending at once never mix;
// a tape emptied since the last record gets the header in front of it. A write that the
// system cuts short is taken back where no one has written behind it.
bool appendToTape(std::string_view record);

// The first answer of an item is taken: a record that holds it is to follow (appendToTape)
// unless the run ends first. A platform whose tape can be left behind with an item half
// answered (a page that can be closed) warns until then; the others do nothing.
void tapeItemBegun();

// Brings everything appended to the disk (for a tape that is a file).
bool syncTape();

std::string_view tapeFailure();

// After a failed openTape: the folder that was to hold a new tape and does not exist, as the
// name gave it; empty when the failure is another.
std::string_view tapeMissingFolder();

struct LocalTime {
    int year, month, day, hour, minute, second;
    int utcOffsetMinutes;  // east of UTC positive
};

LocalTime localTimeNow();

}  // namespace platform
