// Whole files in memory, for the tests: what each path holds, with failures to order.
#pragma once

#include <map>
#include <string>

#include "platform/files.h"

namespace platform::memory {

struct Files {
    std::map<std::string, std::string, std::less<>> contents;  // a path missing here is a missing file
    std::size_t writes = 0;                                   // writeWholeFile calls that succeeded
    bool failWrite = false;
};

extern Files files;

// No files, no failures.
void resetFiles();

}  // namespace platform::memory
