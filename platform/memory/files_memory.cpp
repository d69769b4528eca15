/*
 * Keeps whole files as strings in one map keyed by path, shared by reads and writes, with the
 * reason for the latest failure kept beside it.
 */
#include "platform/memory/files_memory.h"

namespace platform {

namespace memory {

Files files;

void resetFiles() { files = Files{}; }

}  // namespace memory

namespace {

std::string failure;

}  // namespace

bool readWholeFile(std::string_view path, std::string& contents) {
    const auto found = memory::files.contents.find(path);
    if (found == memory::files.contents.end()) {
        failure = "No such file or directory";
        return false;
    }
    contents = found->second;
    return true;
}

bool writeWholeFile(std::string_view path, std::string_view contents) {
    // Tested before the map is touched, so a refused write leaves the old contents and the count
    // as they were.
    if (memory::files.failWrite) {
        failure = "No space left on device";
        return false;
    }
    memory::files.contents[std::string(path)] = contents;
    ++memory::files.writes;
    return true;
}

std::string_view fileFailure() { return failure; }

}  // namespace platform
