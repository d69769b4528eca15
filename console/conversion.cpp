#include "console/conversion.h"

#include <bit>
#include <cstdint>

namespace console {

namespace {

__extension__ typedef unsigned __int128 Uint128;

// A positive number significand x 2^exponent, the significand with its top bit set: the format
// in which the scale factor and the final product are carried. The exponent has room far
// beyond the double range, so nothing over- or underflows before the last rounding.
struct WideReal {
    std::uint64_t significand;
    int exponent;
};

constexpr WideReal widen(double power) {
    const auto bits = std::bit_cast<std::uint64_t>(power);
    const auto fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int biased = static_cast<int>(bits >> 52);   // every tabled power is positive and normal
    return {(fraction | std::uint64_t{1} << 52) << 11, biased - 1075 - 11};
}

// The double nearest to each power of ten the scale factor is built from, by decimal digit of
// the power's magnitude: units, tens, hundreds. Index 0 of each row is never used.
constexpr double powersUp[3][10] = {
    {1.0, 0x1.4p+3, 0x1.9p+6, 0x1.f4p+9, 0x1.388p+13, 0x1.86ap+16, 0x1.e848p+19, 0x1.312dp+23,
     0x1.7d784p+26, 0x1.dcd65p+29},
    {1.0, 0x1.2a05f2p+33, 0x1.5af1d78b58c4p+66, 0x1.93e5939a08ceap+99, 0x1.d6329f1c35ca5p+132,
     0x1.11b0ec57e649ap+166, 0x1.3e9e4e4c2f344p+199, 0x1.72ebad6ddc73dp+232,
     0x1.afcef51f0fb5fp+265, 0x1.f6b0f092959c7p+298},
    {1.0, 0x1.249ad2594c37dp+332, 0x1.4e718d7d7625ap+664, 0x1.7e43c8800759cp+996},
};
constexpr double powersDown[3][10] = {
    {1.0, 0x1.999999999999ap-4, 0x1.47ae147ae147bp-7, 0x1.0624dd2f1a9fcp-10,
     0x1.a36e2eb1c432dp-14, 0x1.4f8b588e368f1p-17, 0x1.0c6f7a0b5ed8dp-20,
     0x1.ad7f29abcaf48p-24, 0x1.5798ee2308c3ap-27, 0x1.12e0be826d695p-30},
    {1.0, 0x1.b7cdfd9d7bdbbp-34, 0x1.79ca10c924223p-67, 0x1.4484bfeebc2ap-100,
     0x1.16c262777579cp-133, 0x1.dee7a4ad4b81fp-167, 0x1.9b604aaaca626p-200,
     0x1.615e91d8f359dp-233, 0x1.2f8ac174d6123p-266, 0x1.04bd984990e6fp-299},
    {1.0, 0x1.bff2ee48e053p-333, 0x1.87e92154ef7acp-665, 0x1.56e1fc2f8f359p-997},
};

struct PowerTable {
    WideReal up[3][10];
    WideReal down[3][10];
};

constexpr PowerTable makePowerTable() {
    PowerTable table{};
    for (int digit = 0; digit < 3; ++digit) {
        for (int i = 0; i < 10; ++i) {
            table.up[digit][i] = widen(powersUp[digit][i]);
            table.down[digit][i] = widen(powersDown[digit][i]);
        }
    }
    return table;
}

constexpr PowerTable powerTable = makePowerTable();

// The exact product rounded to a 64-bit significand, to nearest with ties to even. Both
// significands have their top bit set, so the full product has 127 or 128 bits.
WideReal multiply(WideReal a, WideReal b) {
    const Uint128 product = static_cast<Uint128>(a.significand) * b.significand;
    const int shift = 63 + static_cast<int>(product >> 127);
    auto significand = static_cast<std::uint64_t>(product >> shift);
    const Uint128 rest = product & ((Uint128{1} << shift) - 1);
    const Uint128 half = Uint128{1} << (shift - 1);
    int exponent = a.exponent + b.exponent + shift;
    if (rest > half || (rest == half && (significand & 1) != 0)) {
        if (++significand == 0) {
            significand = std::uint64_t{1} << 63;
            ++exponent;
        }
    }
    return {significand, exponent};
}

// Rounds to a double, to nearest with ties to even, with gradual underflow. Returns the bit
// pattern of the magnitude, or the pattern of infinity when the range is exceeded.
std::uint64_t roundToDouble(WideReal value) {
    constexpr std::uint64_t infinity = 0x7ffULL << 52;
    const int topExponent = value.exponent + 63;   // value lies in [2^top, 2^(top+1))
    if (topExponent > 1023) {
        return infinity;
    }
    if (topExponent >= -1022) {
        std::uint64_t kept = value.significand >> 11;
        const std::uint64_t rest = value.significand & 0x7ff;
        if (rest > 0x400 || (rest == 0x400 && (kept & 1) != 0)) {
            ++kept;
        }
        // Adding the significand with its leading bit carries into the exponent field, which
        // also takes care of a rounding that reaches the next power of two; past the largest
        // double that carry gives exactly the pattern of infinity.
        return (static_cast<std::uint64_t>(topExponent + 1022) << 52) + kept;
    }
    // Subnormal: the result is a whole multiple of 2^-1074, whose count is the bit pattern
    // itself (a count of 2^52 is the smallest normal double).
    const int shift = -1074 - value.exponent;
    if (shift > 64) {
        return 0;   // below half of 2^-1074
    }
    const std::uint64_t kept = shift == 64 ? 0 : value.significand >> shift;
    const Uint128 rest = value.significand & ((Uint128{1} << shift) - 1);
    const Uint128 half = Uint128{1} << (shift - 1);
    return rest > half || (rest == half && (kept & 1) != 0) ? kept + 1 : kept;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

unsigned digitValue(char c) { return static_cast<unsigned>(c - '0'); }

// The lowest 16 bits of the digits after "&", read as a signed number.
Conversion convertBased(const char* p, const char* end) {
    unsigned base = 8;
    if (p != end) {
        switch (*p) {
            case 'H': case 'h': base = 16; ++p; break;
            case 'O': case 'o': base = 8; ++p; break;
            case 'B': case 'b': base = 2; ++p; break;
            default: break;
        }
    }
    unsigned value = 0;
    for (; p != end; ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = digitValue(c);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A') + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a') + 10;
        } else {
            return {ConversionStatus::unusable, 0};
        }
        if (digit >= base) {
            return {ConversionStatus::unusable, 0};
        }
        value = (value * base + digit) & 0xffff;
    }
    return {ConversionStatus::usable,
            static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)))};
}

// Blanks and signs in any mixture; true when the count of "-" is odd.
bool skipLead(const char*& p, const char* end) {
    bool negative = false;
    for (; p != end && (*p == ' ' || *p == '+' || *p == '-'); ++p) {
        negative ^= *p == '-';
    }
    return negative;
}

// Appends one digit to `m`; false when the collected number would reach 2^64.
bool collect(std::uint64_t& m, unsigned digit) {
    return !__builtin_mul_overflow(m, 10u, &m) && !__builtin_add_overflow(m, digit, &m);
}

Conversion convertDecimal(const char* p, const char* end) {
    constexpr Conversion unusable{ConversionStatus::unusable, 0};

    const bool negative = skipLead(p, end);

    std::uint64_t m = 0;
    std::uint64_t fractionDigits = 0;
    bool anyDigit = false;
    for (; p != end && isDigit(*p); ++p) {
        anyDigit = true;
        if (!collect(m, digitValue(*p))) {
            return unusable;
        }
    }
    if (p != end && *p == '.') {
        ++p;
        // Zeros right behind the point count only when a nonzero digit follows them; a
        // fraction of zeros alone is passed over, so "12.000" is exactly the whole number 12.
        const char* zeros = p;
        while (p != end && *p == '0') {
            ++p;
        }
        anyDigit = anyDigit || p != zeros;
        if (p != end && isDigit(*p)) {
            anyDigit = true;
            const auto zeroCount = static_cast<std::uint64_t>(p - zeros);
            if (m != 0) {
                for (std::uint64_t i = 0; i < zeroCount; ++i) {
                    if (!collect(m, 0)) {
                        return unusable;
                    }
                }
            }
            fractionDigits = zeroCount;
            for (; p != end && isDigit(*p); ++p) {
                if (!collect(m, digitValue(*p))) {
                    return unusable;
                }
                ++fractionDigits;
            }
        }
    }

    bool exponentNegative = false;
    std::uint64_t x = 0;   // saturates at 2^64 - 1, which is out of range whatever F is
    if (anyDigit) {
        // A letter that ends the field starts no exponent; the blanks before it then fall to
        // the check below like any text behind the number.
        const char* letter = p;
        while (letter != end && *letter == ' ') {
            ++letter;
        }
        if (letter != end && (*letter == 'E' || *letter == 'e') && end - letter > 1) {
            p = letter + 1;
            exponentNegative = skipLead(p, end);
            for (; p != end && isDigit(*p); ++p) {
                if (!collect(x, digitValue(*p))) {
                    x = UINT64_MAX;
                }
            }
        }
    }

    // The number must end the field, blanks aside: text behind it, even after a blank, makes
    // the field unusable rather than being dropped silently.
    while (p != end && *p == ' ') {
        ++p;
    }
    if (p != end) {
        return unusable;
    }

    // k = X - F, without overflow for any length of digits.
    bool scaleDown;
    std::uint64_t magnitude;
    if (exponentNegative) {
        scaleDown = true;
        magnitude = x > 309 ? 310 : x + fractionDigits;   // F is bounded by the field length
    } else if (x >= fractionDigits) {
        scaleDown = false;
        magnitude = x - fractionDigits;
    } else {
        scaleDown = true;
        magnitude = fractionDigits - x;
    }
    if (magnitude > (scaleDown ? 309u : 308u)) {
        return unusable;
    }

    if (m == 0) {
        return {ConversionStatus::usable, 0.0};
    }
    if (m >= std::uint64_t{1} << 53) {
        m &= ~std::uint64_t{0x7ff};
    }
    if (magnitude == 0) {
        const auto value = static_cast<double>(m);
        return {ConversionStatus::usable, negative ? -value : value};
    }

    const auto& powers = scaleDown ? powerTable.down : powerTable.up;
    const unsigned k = static_cast<unsigned>(magnitude);
    const unsigned digits[3] = {k / 100, k / 10 % 10, k % 10};
    WideReal scale{};
    bool started = false;
    for (int place = 0; place < 3; ++place) {
        const unsigned digit = digits[place];
        if (digit == 0) {
            continue;
        }
        const WideReal power = powers[2 - place][digit];
        // The first step multiplies 1 by a double, which is exact.
        scale = started ? multiply(scale, power) : power;
        started = true;
    }
    const int leadingZeros = std::countl_zero(m);
    const WideReal product = multiply(scale, {m << leadingZeros, -leadingZeros});
    const std::uint64_t bits = roundToDouble(product);
    if (bits == 0x7ffULL << 52) {
        return {ConversionStatus::overflow, 0};
    }
    return {ConversionStatus::usable,
            std::bit_cast<double>(bits | (negative ? std::uint64_t{1} << 63 : 0))};
}

}  // namespace

Conversion convertNumber(std::string_view field) {
    const char* p = field.data();
    const char* end = p + field.size();
    if (p == end) {
        return {ConversionStatus::usable, 0.0};
    }
    if (*p == '&') {
        return convertBased(p + 1, end);
    }
    return convertDecimal(p, end);
}

}  // namespace console
