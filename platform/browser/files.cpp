// Whole files in the browser: the page has no files of its own (its tape lives in the
// browser's storage), so every file operation is refused.
#include "platform/files.h"

namespace platform {

bool readWholeFile(std::string_view, std::string&) { return false; }

bool writeWholeFile(std::string_view, std::string_view) { return false; }

std::string_view fileFailure() { return "the page has no files"; }

}  // namespace platform
