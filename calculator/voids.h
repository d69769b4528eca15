// belvanter --void-last FILE: the tape's last item not already voided is taken back by a void
// record appended to the tape (books.h says its form); the voided record stays as it was.
#pragma once

#include <string>
#include <string_view>

#include "calculator/books.h"

namespace calculator::voids {

// The tape's last item not already voided, or null when none is left.
const books::Record* lastItem(const books::Tape& tape);
// What a void says of `item` on `tape` (its name as the user knows it): "Voided line 5 of
// 'day.csv': the item of 2026-12-22T11:02:40+01:00, price 13.30, sales tax 0.93, total 14.23".
std::string voidedText(const books::Record& item, std::string_view tape);

// Appends the void, says on the standard output what it voided and ends with status 0. A tape
// that cannot be read, is not a tape or cannot be opened for appending ends with status 2; one
// with no item left to void, or whose write fails, with status 1.
[[noreturn]] void voidLast(std::string_view path);

}  // namespace calculator::voids
