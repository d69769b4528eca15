// Real: every amount and percentage. Variables hold single-precision numbers; every step works
// on doubles, and a result is rounded to single precision, to nearest with ties to even, when
// it is stored (lifecycle::storeSingle, which ends the program through the floating-point
// failure when the value is too large to store). A value too small becomes a subnormal number
// or a zero of its own sign.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace base {

using Real = double;

// 2^128 - 2^103: the smallest magnitude that rounds past the largest single-precision number.
inline constexpr Real singleOverflow = 340282356779733661637539395458142568448.0;

// Comparisons of a stored value with 0: by sign first, so negative zero is less than 0.
inline bool lessThanZero(float v) { return std::signbit(v); }
inline bool equalsZero(float v) { return v == 0.0f && !std::signbit(v); }
inline bool atMostZero(float v) { return std::signbit(v) || v == 0.0f; }

// --- The layout of a double, for the code that works on its bits ----------------------------
//
// From the top bit down: the sign, 11 bits of biased exponent e, 52 bits of fraction f. For e
// from 1 to 2046 the value is 1.f x 2^(e - 1023), a 53-bit significand whose leading 1 is not
// stored; e = 0 holds the zeros and the subnormals, 0.f x 2^-1022; e = 2047 holds the
// infinities (f = 0) and the NaNs.
//   1.0 -> 0x3ff0000000000000    -2.5 -> 0xc004000000000000    2^-1074 -> 0x0000000000000001
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "a double is an IEEE 754 binary64");

inline constexpr int doubleFractionBits = 52;
inline constexpr int doubleSignificandBits = doubleFractionBits + 1;
inline constexpr int doubleExponentBias = 1023;
inline constexpr std::uint64_t doubleSignBit = std::uint64_t{1} << 63;
inline constexpr std::uint64_t doubleExponentMask = 0x7ff;  // the exponent's 11 bits, shifted down
inline constexpr std::uint64_t doubleFractionMask = (std::uint64_t{1} << doubleFractionBits) - 1;
inline constexpr std::uint64_t doubleInfinityBits = doubleExponentMask << doubleFractionBits;
inline constexpr int doubleMinNormalExponent = 1 - doubleExponentBias;                        // 2^-1022
inline constexpr int doubleMinSubnormalExponent = doubleMinNormalExponent - doubleFractionBits;  // 2^-1074

}  // namespace base
