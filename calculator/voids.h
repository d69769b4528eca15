// belvanter --void-last FILE: the tape's last item not already voided is taken back by a void
// record appended to the tape (books.h says its form); the voided record stays as it was.
#pragma once

#include <string_view>

namespace calculator::voids {

// Appends the void, says on the standard output what it voided and ends with status 0. A tape
// that cannot be read, is not a tape or cannot be opened for appending ends with status 2; one
// with no item left to void, or whose write fails, with status 1.
[[noreturn]] void voidLast(std::string_view path);

}  // namespace calculator::voids
