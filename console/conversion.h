// The conversion of one typed field into a number.
//
// Decimal form: a lead of blanks, "+" and "-" (each "-" flips the sign); digits with at most
// one point; then, after blanks, an exponent "E" or "e" with its own lead of blanks and signs
// and its digits. The digits are collected into one whole number M (below 2^64), scaled by
// tabled powers of ten with 64-bit-significand products, and rounded to a double.
//   "12.50" -> 12.5      "- 5" -> -5        "5 e 3" -> 5000     "5E+" -> 5
//   "-0" -> +0           "0.3" -> 0.30000000000000004 (the double just above 0.3)
//   "-", "+", ".", "-." -> 0
//   unusable: "abc" "$12" "12x" "5-" "5E" "5D3" "1E309" "1E-310" "1 200" "1.5.5" "1E2.5"
//   overflow: "9E308"
// Based form, after "&": "&H" hexadecimal, "&O" or "&" octal, "&B" binary; the lowest 16 bits
// of the digits, read as a signed number.
//   "&H10" -> 16   "&HFFFF" -> -1   "&H12345" -> 9029   "&17" -> 15   "&" -> 0
//   unusable: "&8" "&H1G" "&H:"
#pragma once

#include <string_view>

namespace console {

enum class ConversionStatus { usable, unusable, overflow };

struct Conversion {
    ConversionStatus status = ConversionStatus::usable;
    double value = 0;   // meaningful when usable
};

// `field` is the field as found by the field search: for an unquoted field without the blanks
// at its end, for a quoted one what stands between the quotes. An empty field gives 0.
Conversion convertNumber(std::string_view field);

}  // namespace console
