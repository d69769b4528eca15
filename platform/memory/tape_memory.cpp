// The tape and the end with a message, in memory, for the tests (tape_memory.h). The tape is
// begun and kept up as every edition's is (tape_rules.h).
#include "platform/memory/tape_memory.h"

#include "platform/memory/memory.h"
#include "platform/tape_rules.h"

namespace platform {

namespace memory {

Tape tape;

void resetTape() { tape = Tape{}; }

}  // namespace memory

using memory::tape;

namespace {

bool unsynced = false;
bool endUnknown = false;
std::string header;
std::string failure;
std::string missingFolder;

bool fail(std::string_view reason) {
    failure = reason;
    return false;
}

}  // namespace

bool openTape(std::string_view path, std::string_view tapeHeader) {
    missingFolder.clear();
    if (!tape.missingFolder.empty()) {
        missingFolder = tape.missingFolder;
        return fail("No such file or directory");
    }
    if (tape.failOpen) return fail("Permission denied");
    tape.path = path;
    header = tapeHeader;
    unsynced = false;
    taperules::Found found;
    found.isFile = tape.isFile;
    found.readable = tape.readable;
    found.size = tape.contents.size();
    if (found.isFile && found.readable && found.size > 0) {
        found.head = std::string_view(tape.contents).substr(0, taperules::headLength(header));
        found.last = tape.contents.back();
    }
    const taperules::Start start = taperules::startTape(found, header);
    if (!start.refusal.empty()) return fail(start.refusal);
    tape.opened = true;
    endUnknown = start.endUnknown;
    if (!start.write.empty()) {
        tape.contents += start.write;
        unsynced = true;
    }
    return true;
}

bool appendToTape(std::string_view record) {
    if (tape.failAppend == tape.appends) return fail("No space left on device");
    tape.contents += taperules::recordWrite(tape.isFile && tape.contents.empty(), endUnknown, header, record);
    endUnknown = false;
    ++tape.appends;
    unsynced = true;
    return true;
}

void tapeItemBegun() {}

bool syncTape() {
    if (!unsynced) return true;
    unsynced = false;
    if (tape.failSync) return fail("Input/output error");
    ++tape.syncs;
    return true;
}

std::string_view tapeFailure() { return failure; }

std::string_view tapeMissingFolder() { return missingFolder; }

LocalTime localTimeNow() { return tape.time; }

void exitProcessWithMessage(int status, StandardStream stream, std::string_view message) {
    tape.exitStream = stream;
    tape.exitMessage = message;
    throw memory::ProgramExit{status};
}

}  // namespace platform
