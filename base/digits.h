// The decimal digits of a number, the one writer of them for every layer: the screen's whole
// numbers, the exponent of a picture, the tape's time, the numbers in the terminal's control
// sequences and the division report.
#pragma once

namespace base {

// The widest a 32-bit number's digits can be.
inline constexpr int mostDigits = 10;

// Writes the decimal digits of `value` at `out`, most significant first, at least `minimum` of
// them (zeros in front, `minimum` at most mostDigits); returns the position after the last one. Nothing else is written.
constexpr char* putDigits(char* out, unsigned value, int minimum = 1) {
    char reversed[mostDigits];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || count < minimum);
    while (count > 0) *out++ = reversed[--count];
    return out;
}

}  // namespace base
