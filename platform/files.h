// Whole files for the counter's books: a tape read in one piece for its totals or its void, a
// receipt written in one piece. posix/files.cpp and windows/files.cpp keep them in the
// system's files (a printer's device too); memory/files_memory.cpp keeps them in memory for
// the tests.
//
// A failed operation returns false, and fileFailure() then says why in the system's words
// ("No such file or directory").
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Reads everything the file at `path` holds into `contents`.
bool readWholeFile(std::string_view path, std::string& contents);

// Writes `contents` as the whole of the file at `path`, creating it when it is missing and
// replacing what it held; a device (a printer) is written as it is, in one piece.
bool writeWholeFile(std::string_view path, std::string_view contents);

std::string_view fileFailure();

}  // namespace platform
