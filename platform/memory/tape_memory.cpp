// The tape and the end with a message, in memory, for the tests (tape_memory.h).
#include "platform/memory/tape_memory.h"

#include "platform/memory/memory.h"

namespace platform {

namespace memory {

Tape tape;

void resetTape() { tape = Tape{}; }

}  // namespace memory

using memory::tape;

namespace {

bool unsynced = false;
const char* failure = "";

bool fail(const char* reason) {
    failure = reason;
    return false;
}

}  // namespace

bool openTape(std::string_view path, std::string_view header) {
    if (tape.failOpen) return fail("Permission denied");
    tape.opened = true;
    tape.path = path;
    unsynced = false;
    // An empty tape gets the header. One whose last line was left unfinished gets a line end
    // instead, so that the next record starts on its own line: "A" becomes "A\r\n".
    if (tape.contents.empty()) {
        tape.contents = header;
        unsynced = true;
    } else if (tape.contents.back() != '\n') {
        tape.contents += "\r\n";
        unsynced = true;
    }
    return true;
}

bool appendToTape(std::string_view record) {
    // Only successful appends are counted: with failAppend at 2, records 0 and 1 go in, and every
    // later append fails too, as the count stays at 2.
    if (tape.failAppend == tape.appends) return fail("No space left on device");
    tape.contents += record;
    ++tape.appends;
    unsynced = true;
    return true;
}

void tapeItemBegun() {}

bool syncTape() {
    if (!unsynced) return true;
    // Cleared before the failure test, so a failed sync is reported once, until something new is
    // appended.
    unsynced = false;
    if (tape.failSync) return fail("Input/output error");
    ++tape.syncs;
    return true;
}

std::string_view tapeFailure() { return failure; }

LocalTime localTimeNow() { return tape.time; }

void exitProcessWithMessage(int status, StandardStream stream, std::string_view message) {
    // Stored before the throw, as the test reads them after the stack has unwound.
    tape.exitStream = stream;
    tape.exitMessage = message;
    throw memory::ProgramExit{status};
}

}  // namespace platform
