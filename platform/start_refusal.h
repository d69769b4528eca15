// The start-up's refusals in the words every edition uses, with no call of the system: the line
// that says which step could not be taken and why, the names of the standard streams, and
// whether NO_COLOR asks for the terminal's own colours.
#pragma once

#include <cstddef>

namespace platform {

// The standard streams by number, as a refusal names the one that is closed or missing.
inline constexpr const char* standardNames[] = {"standard input", "standard output", "standard error"};

// The refusal's line, "belvanter: cannot start: <what>: <reason>" and a line end, in `line`
// (cut short to fit `size`, still with its line end, and ended by a zero); returns its length.
std::size_t startRefusalLine(char* line, std::size_t size, const char* what, const char* reason);

// NO_COLOR's value (null when it is not set) asks for the terminal's own colours: set and not
// empty.
bool wantsNoColour(const char* value);

}  // namespace platform
