// Real: every amount and percentage. Variables hold single-precision numbers; every step works
// on doubles, and a result is rounded to single precision, to nearest with ties to even, when
// it is stored (lifecycle::storeSingle, which ends the program through the floating-point
// failure when the value is too large to store). A value too small becomes a subnormal number
// or a zero of its own sign.
#pragma once

#include <cmath>

namespace base {

using Real = double;

// 2^128 - 2^103: the smallest magnitude that rounds past the largest single-precision number.
inline constexpr Real singleOverflow = 340282356779733661637539395458142568448.0;

// Comparisons of a stored value with 0: by sign first, so negative zero is less than 0.
inline bool lessThanZero(float v) { return std::signbit(v); }
inline bool equalsZero(float v) { return v == 0.0f && !std::signbit(v); }
inline bool atMostZero(float v) { return std::signbit(v) || v == 0.0f; }

}  // namespace base
