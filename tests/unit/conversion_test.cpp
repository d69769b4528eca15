#include "console/conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "support/decimal_oracle.h"

namespace {

using console::ConversionStatus;
using console::convertNumber;

struct ValueCase {
    std::string field;
    double expected;
};

// Bit patterns, so that -0 and +0 differ and the last bit of every value counts.
void expectValues(const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        SCOPED_TRACE("field \"" + c.field + "\"");
        const console::Conversion result = convertNumber(c.field);
        ASSERT_EQ(result.status, ConversionStatus::usable);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(result.value),
                  std::bit_cast<std::uint64_t>(c.expected))
            << std::hexfloat << result.value << " instead of " << c.expected;
    }
}

void expectStatus(const std::vector<std::string>& fields, ConversionStatus status) {
    for (const std::string& field : fields) {
        EXPECT_EQ(convertNumber(field).status, status) << "field \"" << field << "\"";
    }
}

TEST(ConvertNumber, DecimalFieldsAndTheirLeads) {
    expectValues({
        {"12.50", 12.5},
        {"12", 12},
        {"- 5", -5},
        {"--5", 5},
        {"+-+5", -5},
        {"  +  7", 7},
        {".5", 0.5},
        {"5.", 5},
        {"1E3", 1000},
        {"1.5e3", 1500},
        {"5 E3", 5000},
        {"5 e 3", 5000},
        {"5E - - 3", 5000},
        {"5E-3", 0.005},
        {"5E+", 5},
        {"5E ", 5},      // a quoted field may keep a blank after the letter
        {"12  ", 12},    // and blanks behind the number
        {" 12", 12},
    });
}

TEST(ConvertNumber, ZeroIsAlwaysPositive) {
    expectValues({
        {"", 0.0},
        {"-", 0.0},
        {"+", 0.0},
        {".", 0.0},
        {"-.", 0.0},
        {" - ", 0.0},
        {"-0", 0.0},
        {"0E5", 0.0},
        {"-0.000", 0.0},
        {"-0E-309", 0.0},
    });
}

// Zeros behind the point are passed over only when nothing but zeros follows the point;
// otherwise they are collected and counted, and 30 x 10^-2 is not the same double as
// 3 x 10^-1.
TEST(ConvertNumber, FractionZerosCountOnlyBeforeANonzeroDigit) {
    expectValues({
        {"0012.5000", 12.5},
        {"12.000", 12},
        {"1.00000000000000000000", 1},   // twenty zeros, none of them collected
        {"0.3", 0x1.3333333333334p-2},   // the double just above the one nearest 0.3
        {"-0.3", -0x1.3333333333334p-2},
        {"0.30", 0x1.3333333333333p-2},
        {"0.1", 0.1},
    });
    // Collected zeros do take room in M.
    expectStatus({"1.00000000000000000001"}, ConversionStatus::unusable);
}

TEST(ConvertNumber, DigitsBeyondTheDoublePrecisionAreCutNotRounded) {
    expectValues({
        {"9007199254740993", 9007199254740992.0},
        {"-9007199254740993", -9007199254740992.0},
        {"9007199254743039", 9007199254740992.0},
        {"18446744073709551615", 18446744073709549568.0},
        {"9223372036854775808", 9223372036854775808.0},
        {"1844674407370955161.5", 0x1.9999999999999p+60},
    });
    expectStatus({"18446744073709551616", "99999999999999999999", "1844674407370955161.6",
                  "000018446744073709551616"},
                 ConversionStatus::unusable);
}

// Each product is rounded to 64 bits before the result is rounded to 53, so these land on the
// neighbour of the double nearest the typed value.
TEST(ConvertNumber, ProductsAreRoundedTwice) {
    expectValues({
        {"8501280680455709E5", 0x1.70af2cedba2aep+69},
        {"675434498048146.4", 0x1.3326eca9a0494p+49},
        {"2E-308", 0x0.e61acf033d1a5p-1022},
    });
}

TEST(ConvertNumber, EndsOfTheDoubleRange) {
    expectValues({
        {"1E308", 1e308},
        {"0.1E309", 1e308},
        {"-1E308", -1e308},
        {"1E-309", 1e-309},
        {"0.1E-308", 1e-309},
        {"22E-309", 0x0.fd1d7d505cd02p-1022},
        {"23E-309", 0x1.089ed476ecab1p-1022},
        {"17976931348623157E292", 0x1.ffffffffffc62p+1023},
        // M is cut to 17976931348623157248, the last multiple of 2048 below the overflow.
        {"17976931348623159295E289", 0x1.fffffffffffffp+1023},
    });
    expectStatus({"9E308", "-9E308", "10E308", "17976931348623159296E289",
                  "18446744073709551615E308"},
                 ConversionStatus::overflow);
    // The range of k is checked for every M, so a zero with a huge exponent is refused too.
    expectStatus({"1E309", "1E-310", "0.01E-308", "-1E309", "0E400"}, ConversionStatus::unusable);
}

// The power of ten is judged as X - F, however many digits X has: a digit string far longer
// than any machine word is out of range unless the fraction digits bring k back.
TEST(ConvertNumber, LongExponentsAndFractions) {
    const std::string zeros300(300, '0');
    expectValues({
        {"1E" + std::string(40, '0') + "5", 1e5},
        {"0." + zeros300 + "1E300", 0.1},
        {"0." + zeros300 + "5E-8", 5e-309},
        {"-0." + zeros300 + "1E+301", -1},
    });
    expectStatus({"1E99999999999999999999999", "1E-99999999999999999999999",
                  // 2^64 + 1 and 2^64 + 300: the exponent must not wrap around to 1 or 300.
                  "1E18446744073709551617", "0." + zeros300 + "1E18446744073709551916",
                  // 2^64 - 1 plus one fraction digit must not wrap around to k = 0.
                  "0.1E-18446744073709551615",
                  "0." + zeros300 + "1E-9"},
                 ConversionStatus::unusable);
}

TEST(ConvertNumber, FieldsThatAreNotNumbers) {
    expectStatus({"abc", "$12", "12x", "12%", "5-", "5E", "5 E", "5D3", "5E3E", "E5", ".E5",
                  "-.-", "..", "-&H10", "1,2", "1 200", "12 x", ". 5", "1E5 5", "1.5.5", "1.5.",
                  "1E2.5", "1E2.0", "1E2.", "5E3 E2"},
                 ConversionStatus::unusable);
}

TEST(ConvertNumber, BasedFieldsKeepTheLowestSixteenBitsAsSigned) {
    expectValues({
        {"&H10", 16},
        {"&hff", 255},
        {"&HFFFF", -1},
        {"&H7FFF", 32767},
        {"&H8000", -32768},
        {"&H12345", 9029},
        {"&HaBc", 2748},
        {"&17", 15},
        {"&O17", 15},
        {"&o17", 15},
        {"&177777", -1},
        {"&200000", 0},
        {"&B101", 5},
        {"&b101", 5},
        {"&B11111111111111111", -1},
        {"&", 0},
        {"&H", 0},
        {"&O", 0},
        {"&B", 0},
    });
    expectStatus({"&8", "&O8", "&B2", "&H1G", "&H:", "&H 1", "&H-1", "&H1 ", "& 1", "&1.0",
                  "&Z"},
                 ConversionStatus::unusable);
}

// "1En" and "1E-n" for a tabled n scale 1 by that power alone, which is exact, so they show
// each constant; the reference is the double nearest 10^n worked out from the integer 10^n.
TEST(ConvertNumber, EveryTabledPowerIsTheDoubleNearestIt) {
    for (const int weight : {1, 10, 100}) {
        for (int digit = 1; digit <= (weight == 100 ? 3 : 9); ++digit) {
            const int n = digit * weight;
            for (const int power : {n, -n}) {
                SCOPED_TRACE("10^" + std::to_string(power));
                const console::Conversion result = convertNumber("1E" + std::to_string(power));
                ASSERT_EQ(result.status, ConversionStatus::usable);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(result.value),
                          std::bit_cast<std::uint64_t>(oracle::nearestPowerOfTen(power)));
            }
        }
    }
}

// --- And back: a stored single in its fewest digits --------------------------------------------

TEST(ShortestDecimal, TheFewestDigitsThatReadBack) {
    const std::pair<float, std::string_view> numbers[] = {
        {33.0f, "33"}, {0.1f, "0.1"}, {6.5f, "6.5"}, {12.34f, "12.34"}, {-10.0f, "-10"}, {0.5f, "0.5"},
        {100000.0f, "100000"}, {16777217.0f, "16777216"}, {0.0f, "0"}, {-0.0f, "-0"},
        {1e-40f, "0.0000000000000000000000000000000000000001"},
        {3.4e38f, "340000000000000000000000000000000000000"}, {123456.789f, "123456.79"},
        // The ends of the range: the largest single, and the smallest subnormal, whose text
        // is the longest there is.
        {FLT_MAX, "340282350000000000000000000000000000000"},
        {-0x1p-149f, "-0.000000000000000000000000000000000000000000001"},
    };
    for (auto [value, text] : numbers) EXPECT_EQ(console::shortestDecimal(value).view(), text) << text;
}

}  // namespace
