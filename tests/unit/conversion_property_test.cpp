// convertNumber against the exact reference on many generated fields, from a fixed seed so that
// a failure names a field that fails again.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "console/conversion.h"
#include "support/decimal_oracle.h"

namespace {

using Rng = std::mt19937_64;

// A whole number in [0, n); the library's distributions differ between standard libraries,
// and the cases should be the same everywhere.
unsigned below(Rng& rng, unsigned n) { return static_cast<unsigned>(rng() % n); }

bool chance(Rng& rng, unsigned percent) { return below(rng, 100) < percent; }

char pick(Rng& rng, std::string_view from) {
    return from[below(rng, static_cast<unsigned>(from.size()))];
}

std::string signsAndBlanks(Rng& rng, unsigned most) {
    std::string s;
    for (unsigned n = below(rng, most + 1); n > 0; --n) {
        s += pick(rng, " +-");
    }
    return s;
}

// Digits with many zeros, since zeros are where the counting rules differ.
std::string someDigits(Rng& rng, unsigned count) {
    std::string s;
    for (unsigned i = 0; i < count; ++i) {
        s += chance(rng, 35) ? '0' : static_cast<char>('0' + below(rng, 10));
    }
    return s;
}

// The digits of a number near 2^64 or 2^53, where M is refused or cut.
std::string edgeDigits(Rng& rng) {
    const std::uint64_t base = chance(rng, 50) ? UINT64_MAX : std::uint64_t{1} << 53;
    const std::uint64_t offset = rng() % 4096;
    if (base == UINT64_MAX && chance(rng, 20)) {
        return "1844674407370955161" + std::string(1, static_cast<char>('0' + below(rng, 10)));
    }
    return std::to_string(base - offset);
}

std::string decimalField(Rng& rng) {
    std::string field = signsAndBlanks(rng, 3);

    // Below 10^-308 only M up to 22 is left, so the subnormal range needs its own aim.
    const bool aimSubnormal = chance(rng, 15);
    std::string digits;
    if (aimSubnormal) {
        digits = someDigits(rng, 1 + below(rng, 2));
    } else if (chance(rng, 25)) {
        digits = edgeDigits(rng);
    } else {
        digits = someDigits(rng, below(rng, 21));
    }
    std::size_t fractionDigits = 0;
    if (chance(rng, 60)) {
        const std::size_t point = below(rng, static_cast<unsigned>(digits.size()) + 1);
        fractionDigits = digits.size() - point;
        if (chance(rng, 15)) {   // a fraction of zeros alone
            digits.replace(point, std::string::npos, fractionDigits, '0');
        }
        digits.insert(point, ".");
    }
    field += digits;

    if (aimSubnormal || chance(rng, 75)) {
        field += std::string(below(rng, 2), ' ');
        field += pick(rng, "Ee");
        // Aim the power of ten over the whole range and a little past both ends, often at
        // the edges where overflow and subnormals start.
        long long k;
        switch (aimSubnormal ? 1 : below(rng, 4)) {
            case 0: k = 285 + below(rng, 30); break;
            case 1: k = -310 + static_cast<long long>(below(rng, 4)); break;
            default: k = -320 + static_cast<long long>(below(rng, 641)); break;
        }
        const long long x = k + static_cast<long long>(fractionDigits);
        std::string lead = signsAndBlanks(rng, 2);
        const bool leadNegative = std::count(lead.begin(), lead.end(), '-') % 2 != 0;
        if ((x < 0) != leadNegative) {
            lead += '-';
        }
        field += lead;
        if (chance(rng, 10)) {
            field += std::string(below(rng, 30), '0');
        }
        if (chance(rng, 95)) {
            field += std::to_string(std::llabs(x));
        }
        if (chance(rng, 3)) {
            field += "18446744073709551616";   // a digit string past any machine word
        }
    }

    if (chance(rng, 10)) {
        static const char* const tails[] = {"x", ".", "E", "e", " 5", " x", "-", ".5", "E2", "  "};
        field += tails[below(rng, static_cast<unsigned>(std::size(tails)))];
    }
    return field;
}

std::string basedField(Rng& rng) {
    std::string field = "&";
    if (chance(rng, 80)) {
        field += pick(rng, "HhOoBb");
    }
    for (unsigned n = below(rng, 9); n > 0; --n) {
        field += chance(rng, 95) ? pick(rng, "0123456789abcdefABCDEF01") : pick(rng, "G:- .");
    }
    return field;
}

const char* statusName(console::ConversionStatus s) {
    switch (s) {
        case console::ConversionStatus::usable: return "usable";
        case console::ConversionStatus::unusable: return "unusable";
        case console::ConversionStatus::overflow: return "overflow";
    }
    return "?";
}

const char* outcomeName(oracle::Outcome o) {
    switch (o) {
        case oracle::Outcome::usable: return "usable";
        case oracle::Outcome::unusable: return "unusable";
        case oracle::Outcome::overflow: return "overflow";
    }
    return "?";
}

TEST(ConvertNumberProperty, AgreesWithTheExactReference) {
    Rng rng(20240611);
    int usable = 0;
    int subnormal = 0;
    int overflow = 0;
    int unusable = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::string field = chance(rng, 8) ? basedField(rng) : decimalField(rng);
        const console::Conversion got = console::convertNumber(field);
        const oracle::Result want = oracle::convertField(field);
        ASSERT_STREQ(statusName(got.status), outcomeName(want.outcome))
            << "field \"" << field << "\"";
        if (want.outcome == oracle::Outcome::usable) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got.value),
                      std::bit_cast<std::uint64_t>(want.value))
                << "field \"" << field << "\": " << std::hexfloat << got.value << " instead of "
                << want.value;
            ++usable;
            subnormal += std::fpclassify(want.value) == FP_SUBNORMAL;
        }
        overflow += want.outcome == oracle::Outcome::overflow;
        unusable += want.outcome == oracle::Outcome::unusable;
    }
    // The generator has to reach every kind of outcome, or the comparison proves little.
    EXPECT_GT(usable, 2000);
    EXPECT_GT(subnormal, 20);
    EXPECT_GT(overflow, 50);
    EXPECT_GT(unusable, 500);
}

// The reference itself, against correctly rounded conversion: the inexact tabled powers and
// the 64-bit steps may move the result a few units in the last place, never more. A mistake in
// how the reference derives a power or places a binary point would show up here by far more.
TEST(ConvertNumberProperty, ReferenceStaysWithinFourUlpsOfTheNearestDouble) {
    Rng rng(77);
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t m = rng() >> below(rng, 64);
        if (m == 0) {
            m = 1;
        }
        if (m >= std::uint64_t{1} << 53) {
            m &= ~std::uint64_t{0x7ff};   // what the rules keep of M, so both see the same digits
        }
        const int k = -309 + static_cast<int>(below(rng, 618));
        const std::string field = std::to_string(m) + "E" + std::to_string(k);
        const double nearest = std::strtod(field.c_str(), nullptr);
        const oracle::Result want = oracle::convertField(field);
        if (std::isinf(nearest)) {
            EXPECT_TRUE(want.outcome == oracle::Outcome::overflow ||
                        (want.outcome == oracle::Outcome::usable &&
                         want.value >= 0x1.ffffffffffffcp+1023))
                << field;
            continue;
        }
        if (want.outcome == oracle::Outcome::overflow) {
            EXPECT_GE(nearest, 0x1.ffffffffffffcp+1023) << field;
            continue;
        }
        ASSERT_EQ(want.outcome, oracle::Outcome::usable) << field;
        const auto distance = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(want.value)) -
                              static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(nearest));
        EXPECT_LE(std::llabs(distance), 4) << field << ": " << std::hexfloat << want.value
                                           << " against " << nearest;
    }
}

// shortestDecimal on seeded singles of every magnitude, subnormals included: a plain decimal
// of at most nine significant digits that convertNumber reads back as the very same single
// (as those digits times a power of ten: a plain whole number of 2^64 or more is beyond what
// a typed field may hold).
TEST(ShortestDecimalProperty, APlainDecimalThatReadsBackInNineDigitsAtMost) {
    Rng rng(4099);
    int subnormal = 0;
    for (int i = 0; i < 20000; ++i) {
        const auto bits = static_cast<std::uint32_t>(rng());
        const float value = std::bit_cast<float>(bits);
        if (!std::isfinite(value) || value == 0) continue;   // the zeros are in the table
        subnormal += std::fpclassify(value) == FP_SUBNORMAL;
        const std::string text(console::shortestDecimal(value).view());
        SCOPED_TRACE(text);
        std::string_view digits = text;
        if (value < 0) {
            ASSERT_TRUE(digits.starts_with('-'));
            digits.remove_prefix(1);
        }
        const std::size_t point = digits.find('.');
        ASSERT_EQ(digits.find_first_not_of("0123456789."), std::string_view::npos);
        if (point != std::string_view::npos) {
            EXPECT_NE(digits.back(), '0') << "no zeros end a fraction";
            EXPECT_GT(digits.size(), point + 1) << "no point ends the text";
            EXPECT_TRUE(point == 1 || digits.front() != '0') << "no zeros lead";
        } else {
            EXPECT_NE(digits.front(), '0');
        }
        // The digits without the point and the zeros around them, S, and the value as
        // S x 10^scale: a field of that form, unlike a long plain whole number, is readable.
        const int fraction = point == std::string_view::npos ? 0 : static_cast<int>(digits.size() - point - 1);
        std::string significant(digits);
        std::erase(significant, '.');
        significant = significant.substr(significant.find_first_not_of('0'));
        const std::size_t kept = significant.find_last_not_of('0') + 1;
        const int scale = static_cast<int>(significant.size() - kept) - fraction;
        significant.resize(kept);
        EXPECT_LE(significant.size(), 9u);
        const console::Conversion back =
            console::convertNumber((value < 0 ? "-" : "") + significant + "E" + std::to_string(scale));
        ASSERT_EQ(back.status, console::ConversionStatus::usable);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(back.value)), bits);
    }
    EXPECT_GT(subnormal, 20);
}

// The shortest form has the fewest digits: no decimal of one significant digit less reads
// back as the same single. Those candidates are the single rounded to that many digits by the
// C library and the decimals one unit in the last place either side of it (the single's
// interval of read-back is not centred on it at a power of two). On many seeded singles, and
// on the singles nearest to the decimals of one and two digits of every magnitude, whose
// shortest forms are short.
TEST(ShortestDecimalProperty, NoDecimalOfFewerDigitsReadsBackTheSame) {
    int nineDigits = 0;
    auto check = [&](float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        const std::string text(console::shortestDecimal(value).view());
        std::string significant = text;
        std::erase(significant, '-');
        std::erase(significant, '.');
        significant = significant.substr(significant.find_first_not_of('0'));
        significant.resize(significant.find_last_not_of('0') + 1);
        const int digits = static_cast<int>(significant.size());
        nineDigits += digits == 9;
        if (digits == 1) return;
        // The single in digits - 1 significant digits, d.ddd e X: the digits M, and M x 10^(X - digits + 2).
        char rounded[32];
        std::snprintf(rounded, sizeof rounded, "%.*e", digits - 2, static_cast<double>(std::fabs(value)));
        std::string mantissa(rounded, std::strchr(rounded, 'e'));
        std::erase(mantissa, '.');
        const int exponent = std::atoi(std::strchr(rounded, 'e') + 1) - (digits - 2);
        const long long nearest = std::stoll(mantissa);
        for (long long candidate : {nearest - 1, nearest, nearest + 1}) {
            if (candidate <= 0) continue;
            const std::string field = (value < 0 ? "-" : "") + std::to_string(candidate) + "E" + std::to_string(exponent);
            const console::Conversion back = console::convertNumber(field);
            if (back.status != console::ConversionStatus::usable) continue;
            EXPECT_NE(std::bit_cast<std::uint32_t>(static_cast<float>(back.value)), bits)
                << text << " is not the shortest: " << field << " reads back the same";
        }
    };
    Rng rng(65537);
    for (int i = 0; i < 400000; ++i) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(value) && value != 0) check(value);
    }
    EXPECT_GT(nineDigits, 1000);
    for (int exponent = -46; exponent <= 38; ++exponent)
        for (int digits = 1; digits <= 99; ++digits) {
            const float value = std::strtof((std::to_string(digits) + "e" + std::to_string(exponent)).c_str(), nullptr);
            if (!std::isfinite(value) || value == 0) continue;
            check(value);
            check(-value);
        }
}

}  // namespace
