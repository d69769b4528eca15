// Amounts printed through a picture: the decimal form of a value, the money picture, other
// pictures with every kind of field, the picture faults, and a sweep over many stored values
// against a reference built from the exact decimal expansion.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "console/picture.h"
#include "console/screen.h"
#include "support/program.h"

namespace {

using namespace testing_support;

// What printUsing leaves on a fresh screen: the characters from row 0, column 0 up to the
// output position.
std::string printed(std::string_view picture, double value) {
    EXPECT_EQ(runStarted([&] { console::printUsing(picture, value); }), waiting());
    const auto& s = console::screenState;
    std::string text;
    for (int r = 0; r < s.cursorRow; ++r) text += memory::row(r);
    return text + memory::row(s.cursorRow).substr(0, s.cursorColumn);
}

std::string digitsOf(const std::uint8_t* digits, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + digits[i]);
    return text;
}

// ---------------------------------------------------------------------------------------------

struct DecimalCase {
    double value;
    const char* nineteen;
    int expansionExponent;
    const char* fourteen;
    int exponent;
};

TEST(DecimalForm, TruncatedStepsThenRoundingByTheFifteenthDigit) {
    const DecimalCase cases[] = {
        {13.300000190734863, "1330000019073486327", 2, "13300000190735", 2},
        {1.125, "1124999999999999999", 1, "11250000000000", 1},
        {100000, "9999999999999999991", 5, "10000000000000", 6},   // a carry out of d1
        {0.5, "5000000000000000000", 0, "50000000000000", 0},
        // The exact expansion has a 5 in 15th place; the truncated steps do not.
        {12345.6748046875, "1234567480468749998", 5, "12345674804687", 5},
        {-13.300000190734863, "1330000019073486327", 2, "13300000190735", 2},
        // The steps for small and large magnitudes, down to the smallest stored value.
        {0.02500000037252903, "2500000037252902984", -1, "25000000372529", -1},
        {9.999999682655225e-21, "9999999682655225373", -20, "99999996826552", -20},
        {1.401298464324817e-45, "1401298464324817056", -44, "14012984643248", -44},
        {3.3999999521443642e38, "3399999952144364219", 39, "33999999521444", 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const console::DecimalExpansion x = console::expandDecimal(c.value);
        EXPECT_EQ(digitsOf(x.digits.data(), 19), c.nineteen);
        EXPECT_EQ(x.exponent, c.expansionExponent);
        const console::DecimalForm form = console::toDecimalForm(c.value);
        EXPECT_EQ(digitsOf(form.digits.data(), 14), c.fourteen);
        EXPECT_EQ(form.exponent, c.exponent);
        EXPECT_EQ(form.negative, c.value < 0);
    }
}

// ---------------------------------------------------------------------------------------------

struct MoneyCase {
    float amount;
    double stored;
    const char* shown;
};

TEST(MoneyPicture, EveryAmountInEightCharactersAfterTheDollar) {
    const MoneyCase cases[] = {
        {13.3f, 13.300000190734863, " $   13.30"},
        {0.5f, 0.5, " $    0.50"},
        {0.0f, 0, " $    0.00"},
        {-0.0f, -0.0, " $    0.00"},
        {0.005f, 0.004999999888241291, " $    0.00"},
        {2.675f, 2.674999952316284, " $    2.67"},
        {2.6750002f, 2.6750001907348633, " $    2.67"},
        {2.6751f, 2.675100088119507, " $    2.68"},
        {0.025f, 0.02500000037252903, " $    0.02"},
        {1.125f, 1.125, " $    1.12"},
        {0.996f, 0.9959999918937683, " $    1.00"},
        {33.0f, 33, " $   33.00"},
        {14.098f, 14.097999572753906, " $   14.10"},
        {99999.995f, 99999.9921875, " $99999.99"},
        {100000.0f, 100000, " $%%%%%.00"},
        {123456.78f, 123456.78125, " $%%%%%.78"},
        {1e13f, 9999999827968, " $%%%%%.00"},
        {3.4e38f, 3.3999999521443642e38, " $%%%%%.00"},
        {-12.34f, -12.34000015258789, " $  -12.34"},
        {-1234.5f, -1234.5, " $-1234.50"},
        {-12345.67f, -12345.669921875, " $%2345.67"},
        {-9999.996f, -9999.99609375, " $%0000.00"},
        {-0.001f, -0.0010000000474974513, " $   -0.00"},
        {1e-20f, 9.999999682655225e-21, " $    0.00"},
        {-1e-20f, -9.999999682655225e-21, " $   -0.00"},
        {FLT_MAX, 3.4028234663852886e38, " $%%%%%.00"},
        {-FLT_MAX, -3.4028234663852886e38, " $%%%%%.00"},
        {FLT_TRUE_MIN, 1.401298464324817e-45, " $    0.00"},
        {-FLT_TRUE_MIN, -1.401298464324817e-45, " $   -0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_EQ(static_cast<double>(c.amount), c.stored);
        ASSERT_EQ(std::signbit(static_cast<double>(c.amount)), std::signbit(c.stored));
        EXPECT_EQ(printed(console::moneyPicture, c.stored), c.shown);
    }
}

// ---------------------------------------------------------------------------------------------

struct PictureCase {
    std::string picture;
    double value;
    std::string shown;
};

TEST(Pictures, LiteralTextAndEveryKindOfNumberField) {
    const PictureCase cases[] = {
        {"## each", 5, " 5 each"},
        {"_###", 5, "# 5"},
        {"**$##.##", 5, "***$5.00"},
        {"#,###.##", 1234.5, "1,234.50"},
        {"##.##-", -5, " 5.00-"},
        {"+##.##", 5, " +5.00"},
        {"$$##.##", -5, " $-5.00"},
        {"#", 12, "%"},
        // Signs: a trailing one holds a blank or "+" for positive values; a "-" before any
        // digit place is only a position.
        {"##.##-", 5, " 5.00 "},
        {"+##.##-", 5, "  5.00+"},
        {"+##.##", -5, " -5.00"},
        {"-##", -5, " -5"},
        // No room for the sign or the dollar: the field's first character becomes "%".
        {"#.#", -0.04, "%.0"},
        {"$$#", 123, "%23"},
        {"**##", -5, "**-5"},
        // Commas only when they fit; a carry can bring the first one.
        {"#,###", 999.6, "1,000"},
        {"#,###", 12345, "12345"},
        {"##,###,###", 1234567, " 1,234,567"},
        {"**,###", 1234.5, "*1,234"},
        // A 5 is rounded up only when a digit other than 0 follows it; the digits after
        // that one do not count.
        {"#.#", 0.25, "0.2"},
        {"#.#", 0.2501, "0.2"},
        {"#.#", 0.251, "0.3"},
        {"###", 999.6, "%%%"},
        {"###", 999.4, "999"},
        // Digits beyond the 14 significant ones are zeros; so is every place before them.
        {"#####################", 1e20f, "100000002004090000000"},
        {"#.###############", 0.1f, "0.100000001490120"},
        {".##", 0.5, ".50"},
        {"#.########", 1e-5f, "0.00001000"},
        // Literal text: "_" escapes, a "." or "$" that begins no field, text after the field
        // up to the next field.
        {"Price: $##.## each.", 2.5, "Price: $ 2.50 each."},
        {"_!##_", 7, "! 7"},
        {"a.b#", 3, "a.b3"},
        {"#& more", 1, "1"},
        {"## for $$#", 4, " 4 for "},
        // A lone "*" or "^" is a field of no positions.
        {"x*y", 5, "x"},
        {"A^^^B", -5, "A"},
        // The exponent form.
        {"##.##^^^^", 1234.5, " 1.23E+03"},
        {"+#.#^^^^", -0.05, "-5.0E-02"},
        {"##.##^^^^", 0, " 0.00E+00"},
        {"###.#^^^^", 9.96, " 99.6E-01"},
        {"##^^^^", 9.6, " 1E+01"},
        {"##.##^^^^-", -1234.5, "12.34E+02-"},
        {"##.##^^^^-", 1234.51, "12.35E+02 "},
        {std::string(50, '#') + "^^^^", 1e-60, " 1" + std::string(48, '0') + "-108"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        EXPECT_EQ(printed(c.picture, c.value), c.shown);
    }
}

TEST(Pictures, TheLongestPictureIsPrintedInFull) {
    const std::string picture = std::string(254, 'x') + "#";
    EXPECT_EQ(printed(picture, 5), std::string(254, 'x') + "5");
}

struct FaultCase {
    std::string picture;
    const char* shown;
};

TEST(Pictures, FaultsAreRunTimeErrorsAtTheRightMoment) {
    const FaultCase cases[] = {
        {"", "Run-time error #20 in line 35."},
        {"$", "Run-time error #20 in line 35."},
        {"Total: $_#.", "Run-time error #20 in line 35."},
        {"abc_", "Run-time error #20 in line 35."},
        {std::string(255, 'x') + "#", "Run-time error #20 in line 35."},
        {"Name: &", "Name: Run-time error #14 in line 35."},
        {"_#!##", "#Run-time error #14 in line 35."},
        {"\\  \\ ##", "Run-time error #14 in line 35."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        const Outcome outcome = runStarted([&] {
            lifecycle::currentLine = 35;
            console::printUsing(c.picture, 5);
        });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(memory::rowTrimmed(0), c.shown);
    }
}

// ---------------------------------------------------------------------------------------------

// A field as "width integerPlaces.fractionPlaces", then a word for each flag and the fill.
std::string describe(const console::NumberField& f) {
    std::string text = std::to_string(f.width) + " " + std::to_string(f.integerPlaces) + "." +
                       std::to_string(f.fractionPlaces);
    if (f.plusSign) text += " plus";
    if (f.trailingSign) text += " trailing";
    if (f.thousands) text += " thousands";
    if (f.floatingDollar) text += " dollar";
    if (f.exponentForm) text += " exponent";
    if (f.fillChar != ' ') text += std::string(" fill") + f.fillChar;
    return text;
}

struct ReadingCase {
    const char* picture;
    const char* field;
    std::size_t end;
};

TEST(Pictures, ReadingANumberField) {
    const ReadingCase cases[] = {
        {"#####.##", "8 5.2", 8},
        {"**$##.##", "8 5.2 dollar fill*", 8},
        {"$$##.##", "7 4.2 dollar", 7},
        {"**$$#", "3 3.0 dollar fill*", 3},
        {"-##", "3 2.0", 3},
        {"#-", "2 1.0 trailing", 2},
        {".#-", "3 0.1 trailing", 3},
        {"+#.#.#", "6 1.2 plus", 6},
        {"#,##.#,#", "6 4.1 thousands", 6},
        {"##^^^^x", "6 2.0 exponent", 6},
        {"#^^^", "1 1.0", 1},
        {"*x", "0 0.0", 0},
        {"*$##", "0 0.0", 0},
        {"#$#", "1 1.0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        std::size_t position = 0;
        EXPECT_EQ(describe(console::readNumberField(c.picture, position)), c.field);
        EXPECT_EQ(position, c.end);
    }
}

// ---------------------------------------------------------------------------------------------
// The reference for the sweeps works from the float itself: its exact value m x 2^e written
// out in decimal with big integers, the first 19 digits of that, rounded to 14 by the 15th,
// then the amount in whole cents, rounded by the two digits after them.

struct BigDecimal {
    std::array<std::uint32_t, 16> limbs{};   // base 10^9, lowest first
    std::size_t used = 1;

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < used; ++i) {
            const std::uint64_t v = std::uint64_t{limbs[i]} * factor + carry;
            limbs[i] = static_cast<std::uint32_t>(v % 1000000000);
            carry = v / 1000000000;
        }
        for (; carry != 0; carry /= 1000000000) {
            limbs[used++] = static_cast<std::uint32_t>(carry % 1000000000);
        }
    }
    std::uint32_t limbFromTop(std::size_t i) const { return i < used ? limbs[used - 1 - i] : 0; }
};

struct Reference {
    bool negative;
    std::uint64_t digits;   // 14 significant digits as a whole number
    int exponent;           // the value is about digits x 10^(exponent - 14)
    bool halfway;           // the exact 15th and 16th digits are 5 and 0
};

Reference referenceDecimal(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint32_t m = biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
    int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;

    BigDecimal big;
    big.limbs[0] = m;   // below 10^9
    int k = 0;          // where the point stands, counted from the right end of `big`
    if (e >= 0) {
        for (; e >= 28; e -= 28) big.multiply(1u << 28);
        big.multiply(1u << e);
    } else {
        k = e;
        for (int fives = -e; fives > 0; fives -= 12) {
            std::uint32_t factor = 1;
            for (int i = 0; i < fives && i < 12; ++i) factor *= 5;
            big.multiply(factor);
        }
    }
    int topDigits = 0;
    for (std::uint32_t t = big.limbFromTop(0); t != 0; t /= 10) ++topDigits;
    k += topDigits + 9 * static_cast<int>(big.used - 1);

    // The first 19 digits: the top limb's own digits, then the next limbs' nine each.
    std::string leading = std::to_string(big.limbFromTop(0));
    for (std::size_t i = 1; i <= 2; ++i) {
        const std::string limb = std::to_string(big.limbFromTop(i));
        leading += std::string(9 - limb.size(), '0') + limb;
    }
    const std::uint64_t nineteen = std::stoull(leading.substr(0, 19));

    std::uint64_t d = nineteen / 100000;
    if (nineteen / 10000 % 10 >= 5) ++d;
    if (d == 100000000000000) {
        d = 10000000000000;
        ++k;
    }
    return {std::signbit(f), d, k, nineteen % 100000 / 1000 == 50};
}

// The eight characters of the money field.
void referenceMoney(float f, char* out) {
    std::uint64_t cents = 0;
    bool tooWide = false;
    const Reference r = f == 0 ? Reference{false, 0, 0, false} : referenceDecimal(f);
    if (f == 0) {
    } else if (r.exponent > 12) {
        tooWide = true;
        cents = r.exponent == 13 ? r.digits % 10 * 10 : 0;
    } else if (r.exponent >= -2) {
        const int shift = 12 - r.exponent;   // 0 to 14 places below the cents
        std::uint64_t power = 1;
        for (int i = 0; i < shift; ++i) power *= 10;
        cents = r.digits / power;
        const std::uint64_t rest = r.digits % power;
        const std::uint64_t a = shift >= 1 ? rest / (power / 10) : 0;
        const std::uint64_t b = shift >= 2 ? rest / (power / 100) % 10 : 0;
        if (a > 5 || (a == 5 && b != 0)) ++cents;
    }
    std::uint64_t units = cents / 100;
    tooWide = tooWide || units > 99999;
    out[7] = static_cast<char>('0' + cents % 10);
    out[6] = static_cast<char>('0' + cents / 10 % 10);
    out[5] = '.';
    int at = 4;
    if (tooWide) {
        for (; at >= 0; --at) out[at] = '%';
        return;
    }
    do {
        out[at--] = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units != 0 && at >= 0);
    if (r.negative) {
        if (at >= 0) {
            out[at--] = '-';
        } else {
            out[0] = '%';
        }
    }
    for (; at >= 0; --at) out[at] = ' ';
}

TEST(MoneyReference, AgreesWithTheWorkedExamples) {
    const std::pair<float, const char*> cases[] = {
        {13.3f, "   13.30"}, {-12345.67f, "%2345.67"}, {123456.78f, "%%%%%.78"},
        {-0.001f, "   -0.00"}, {0.0f, "    0.00"},   {1.125f, "    1.12"},
    };
    for (const auto& [f, shown] : cases) {
        char out[8];
        referenceMoney(f, out);
        EXPECT_EQ(std::string(out, 8), shown);
    }
}

class MoneySweep : public ::testing::Test {
protected:
    void SetUp() override {
        std::size_t end = 0;
        field = console::readNumberField("#####.##", end);
    }

    // The field for one stored value, with a guard on each side that must stay untouched.
    void checkField(float f) {
        char buffer[12];
        char expected[12];
        std::memset(buffer, '~', sizeof buffer);
        std::memset(expected, '~', sizeof expected);
        const double value = f;
        if (value != 0) {
            const console::DecimalForm form = console::toDecimalForm(value);
            console::formatNumberField(&form, field, buffer + 2);
        } else {
            console::formatNumberField(nullptr, field, buffer + 2);
        }
        referenceMoney(f, expected + 2);
        if (std::memcmp(buffer, expected, sizeof buffer) != 0 && failures++ < 10) {
            ADD_FAILURE() << "value " << value << ": \"" << std::string(buffer, sizeof buffer)
                          << "\" instead of \"" << std::string(expected, sizeof expected) << "\"";
        }
    }

    // The 14 digits agree with the exact ones, or fall one short in the last place where the
    // exact digits after them begin with 5 and 0, which the truncating steps can undershoot.
    void checkDigits(float f) {
        const console::DecimalForm form = console::toDecimalForm(f);
        std::uint64_t digits = 0;
        for (const auto d : form.digits) digits = digits * 10 + d;
        const Reference r = referenceDecimal(f);
        const bool same = digits == r.digits && form.exponent == r.exponent;
        const bool oneShort = (digits + 1 == r.digits && form.exponent == r.exponent) ||
                              (r.digits == 10000000000000 && digits == 99999999999999 &&
                               form.exponent + 1 == r.exponent);
        if (!(same || (r.halfway && oneShort)) && failures++ < 10) {
            ADD_FAILURE() << "value " << static_cast<double>(f) << ": " << digits << " E"
                          << form.exponent << " instead of " << r.digits << " E" << r.exponent;
        }
        if (form.negative != r.negative && failures++ < 10) ADD_FAILURE() << "sign of " << f;
    }

    console::NumberField field;
    int failures = 0;
};

// Every cent and half-cent below 1000.00; above, every 61st, a stride that walks through
// every ending of the cents. (A stride of 1 checks all ten million amounts; it takes too
// long under the sanitizers for every run.)
TEST_F(MoneySweep, CentsAndHalfCentsUpToTheWidestAmount) {
    constexpr std::int64_t stride = 61;
    for (std::int64_t c = 0; c <= 10000000; c += c < 100000 ? 1 : stride) {
        const double cents = static_cast<double>(c);
        checkField(static_cast<float>(cents / 100));
        checkField(static_cast<float>((cents + 0.5) / 100));
        if (c % 4 == 0) checkField(-static_cast<float>(cents / 100));
    }
}

TEST_F(MoneySweep, RandomStoredValuesOfEveryMagnitude) {
    std::mt19937 random(20240611);
    for (int i = 0; i < 100000; ++i) {
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        if (i % 2 == 1) {
            // exponents from 2^-30 to 2^24: the amounts around the field's own range
            bits = (bits & 0x807FFFFF) | ((97 + bits % 55) << 23);
        }
        if (((bits >> 23) & 0xFF) == 0xFF) continue;   // no infinity or NaN is ever stored
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        if (f != 0) checkDigits(f);
        checkField(f);
    }
}

}  // namespace
