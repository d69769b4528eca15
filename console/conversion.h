// The conversion of one typed field into a number.
//
// Decimal form: a lead of blanks, "+" and "-" (each "-" flips the sign); digits with at most
// one point; then, after blanks, an exponent "E" or "e" with its own lead of blanks and signs
// and its digits. The digits are collected into one whole number M (below 2^64; from 2^53 on
// cut down to a multiple of 2048) and scaled by 10^k, k = exponent - fraction digits, which
// must lie in -309..308. The scale factor is a product of tabled powers of ten, each step and
// the final product rounded to a 64-bit significand; the result is then rounded to a double.
// Zeros behind the point count only when a nonzero digit follows them. Nothing but blanks may
// follow the number within the field.
//   "12.50" -> 12.5      "- 5" -> -5        "5 e 3" -> 5000     "5E+" -> 5    "12.000" -> 12
//   "-0" -> +0           "0.3" -> 0.30000000000000004 (the double just above 0.3)
//   "0.30" -> 0.3 (the double nearest 0.3: 30 x 10^-2 rounds differently from 3 x 10^-1)
//   "9007199254743039" -> 9007199254740992     "1E-309" -> the subnormal double nearest it
//   "-", "+", ".", "-." -> 0
//   unusable: "abc" "$12" "12x" "5-" "5E" "5D3" "1E309" "1E-310" "0E400" "1 200" "12 x"
//             "1.5.5" "1E2.5" "1E2.0" "18446744073709551616"
//   overflow: "9E308" "-9E308"
// Based form, after "&": "&H" hexadecimal, "&O" or "&" octal, "&B" binary; the lowest 16 bits
// of the digits, read as a signed number.
//   "&H10" -> 16   "&HFFFF" -> -1   "&H12345" -> 9029   "&17" -> 15   "&" -> 0
//   unusable: "&8" "&H1G" "&H:" "&H 1"
//
// And back: a stored single in the fewest significant digits that convertNumber reads as the
// same single again (the paper tape's typed numbers). The digits are the value's decimal
// expansion (console/picture.h) rounded at 1, 2, ... places, half up by the next digit alone;
// the first count whose digits, read as a whole number times a power of ten, come back as
// the value wins. Nine always do. The text is plain decimal, never an exponent: a point only
// before a fraction, no zeros behind it, "-" for a negative value, the zeros as "0" and "-0".
// A whole number of 2^64 or more is more than a typed field may hold, though its digits read back.
//   33 -> "33"     0.1 -> "0.1"     -10 -> "-10"     12.34 -> "12.34"     6.5 -> "6.5"
//   123456.789 (stored as 123456.7890625) -> "123456.79"
//   16777217 (stored as 16777216) -> "16777216"      -0 -> "-0"
//   3.4E38 -> "340000000000000000000000000000000000000"
//   1E-40 (stored as the subnormal 9.99994610111476E-41) -> "0.0000000000000000000000000000000000000001"
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace console {

enum class ConversionStatus { usable, unusable, overflow };

struct Conversion {
    ConversionStatus status = ConversionStatus::usable;
    double value = 0;   // meaningful when usable
};

// `field` is the field as found by the field search: for an unquoted field without the blanks
// at its end, for a quoted one what stands between the quotes. An empty field gives 0. Any
// length is accepted, however long the digit strings. Overflow means the value is beyond the
// double range; the caller ends the program for it. No allocation, no locale.
Conversion convertNumber(std::string_view field);

// The longest text: a sign, "0.", the 44 zeros in front of the smallest subnormal's digits and
// the digits, of which the search never needs more than 12.
inline constexpr std::size_t shortestDecimalMaximum = 64;

struct ShortestDecimal {
    std::array<char, shortestDecimalMaximum> text{};
    std::size_t length = 0;

    std::string_view view() const { return {text.data(), length}; }
};

// `value` is finite. No allocation, no locale.
ShortestDecimal shortestDecimal(float value);

}  // namespace console
