// The one writer of decimal digits, which the screen, the picture's exponent, the tape's time
// and the terminal's control sequences share.
#include "base/digits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string digitsOf(unsigned value, int minimum = 1) {
    char text[base::mostDigits];
    return {text, base::putDigits(text, value, minimum)};
}

TEST(Digits, WritesTheFewestDigitsOrTheMinimumWithZerosInFront) {
    struct Case {
        unsigned value;
        int minimum;
        const char* digits;
    };
    for (const Case& c : {Case{0, 1, "0"}, Case{7, 1, "7"}, Case{10, 1, "10"}, Case{32768, 1, "32768"},
                          Case{0, 2, "00"}, Case{5, 2, "05"}, Case{99, 2, "99"}, Case{308, 2, "308"},
                          Case{4294967295u, 1, "4294967295"}, Case{42, base::mostDigits, "0000000042"}})
        EXPECT_EQ(digitsOf(c.value, c.minimum), c.digits) << c.value << " at least " << c.minimum;
}

}  // namespace
