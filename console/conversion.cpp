#include "console/conversion.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/digits.h"
#include "base/real.h"
#include "console/picture.h"
#include "console/wide.h"

namespace console {

namespace {

// The double's layout (base/real.h).
using base::doubleExponentBias;
using base::doubleFractionBits;
using base::doubleFractionMask;
using base::doubleInfinityBits;
using base::doubleMinNormalExponent;
using base::doubleMinSubnormalExponent;
using base::doubleSignBit;
using base::doubleSignificandBits;

// The bits of a 64-bit significand below the 53 a double keeps.
constexpr int droppedBits = 64 - doubleSignificandBits;
constexpr std::uint64_t droppedMask = (std::uint64_t{1} << droppedBits) - 1;
constexpr std::uint64_t droppedHalf = std::uint64_t{1} << (droppedBits - 1);

// The collected whole number is exact below 2^53; from there on its lowest bits are cut, down
// to a multiple of 2048: the bits of a 64-bit significand that a double does not keep.
constexpr std::uint64_t exactDigitsLimit = std::uint64_t{1} << doubleSignificandBits;
constexpr std::uint64_t cutBits = droppedMask;

// The scale 10^k a field may ask for.
constexpr std::uint64_t largestScaleUp = 308;
constexpr std::uint64_t largestScaleDown = 309;

// The based forms keep the lowest 16 bits of their digits.
constexpr unsigned basedMask = 0xffff;

// A positive number significand x 2^exponent, the significand with its top bit set: the format
// in which the scale factor and the final product are carried. The exponent has room far
// beyond the double range, so nothing over- or underflows before the last rounding.
struct WideReal {
    std::uint64_t significand;
    int exponent;
};

constexpr WideReal widen(double power) {
    const auto bits = std::bit_cast<std::uint64_t>(power);
    const int biased = static_cast<int>(bits >> doubleFractionBits);   // every tabled power is positive and normal
    return {((bits & doubleFractionMask) | std::uint64_t{1} << doubleFractionBits) << droppedBits,
            biased - doubleExponentBias - doubleFractionBits - droppedBits};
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

// The places of the scale's magnitude, each with a row of the tables: hundreds, tens, units.
constexpr int scalePlaces = 3;

struct PowerTable {
    WideReal up[scalePlaces][10];
    WideReal down[scalePlaces][10];
};

constexpr PowerTable makePowerTable() {
    PowerTable table{};
    for (int digit = 0; digit < scalePlaces; ++digit) {
        for (int i = 0; i < 10; ++i) {
            table.up[digit][i] = widen(powersUp[digit][i]);
            table.down[digit][i] = widen(powersDown[digit][i]);
        }
    }
    return table;
}

constexpr PowerTable powerTable = makePowerTable();

// True when the part of a number below its kept bits, `rest`, rounds the kept part up: to
// nearest, ties to the even kept number.
constexpr bool roundsUp(Uint128 rest, Uint128 half, std::uint64_t kept) {
    return rest > half || (rest == half && (kept & 1) != 0);
}

// The exact product rounded to a 64-bit significand, to nearest with ties to even. Both
// significands have their top bit set, so the full product has 127 or 128 bits.
WideReal multiply(WideReal a, WideReal b) {
    const Uint128 product = multiplyWide(a.significand, b.significand);
    const int shift = 63 + static_cast<int>(product.high >> 63);
    auto significand = shiftRight(product, shift).low;
    int exponent = a.exponent + b.exponent + shift;
    if (roundsUp(lowBits(product, shift), powerOfTwo(shift - 1), significand)) {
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
    const int topExponent = value.exponent + 63;   // value lies in [2^top, 2^(top+1))
    if (topExponent > doubleExponentBias) {
        return doubleInfinityBits;
    }
    if (topExponent >= doubleMinNormalExponent) {
        std::uint64_t kept = value.significand >> droppedBits;
        if (roundsUp(Uint128{0, value.significand & droppedMask}, Uint128{0, droppedHalf}, kept)) {
            ++kept;
        }
        // Adding the significand with its leading bit carries into the exponent field, which
        // also takes care of a rounding that reaches the next power of two; past the largest
        // double that carry gives exactly the pattern of infinity.
        return (static_cast<std::uint64_t>(topExponent + doubleExponentBias - 1) << doubleFractionBits) + kept;
    }
    // Subnormal: the result is a whole multiple of 2^-1074, whose count is the bit pattern
    // itself (a count of 2^52 is the smallest normal double).
    const int shift = doubleMinSubnormalExponent - value.exponent;
    if (shift > 64) {
        return 0;   // below half of 2^-1074
    }
    const std::uint64_t kept = shift == 64 ? 0 : value.significand >> shift;
    const Uint128 whole{0, value.significand};
    return roundsUp(lowBits(whole, shift), powerOfTwo(shift - 1), kept) ? kept + 1 : kept;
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
        value = (value * base + digit) & basedMask;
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

// The digits of a decimal field as one whole number M and the count F of its digits behind
// the point, M = 0 when every digit is 0.
struct Digits {
    std::uint64_t m = 0;
    std::uint64_t fractionDigits = 0;
    bool any = false;          // a digit stands before or behind the point
    bool tooLarge = false;     // M would reach 2^64
};

// Reads the digits and the point from `p` on and moves `p` past them.
Digits readDigits(const char*& p, const char* end) {
    Digits d;
    const auto append = [&d](unsigned digit) {
        d.tooLarge = d.tooLarge || !appendDecimalDigit(d.m, digit);
        return !d.tooLarge;
    };
    for (; p != end && isDigit(*p); ++p) {
        d.any = true;
        if (!append(digitValue(*p))) return d;
    }
    if (p == end || *p != '.') return d;
    ++p;
    // Zeros right behind the point count only when a nonzero digit follows them; a fraction
    // of zeros alone is passed over, so "12.000" is exactly the whole number 12.
    const char* zeros = p;
    while (p != end && *p == '0') {
        ++p;
    }
    d.any = d.any || p != zeros;
    if (p == end || !isDigit(*p)) return d;
    d.any = true;
    const auto zeroCount = static_cast<std::uint64_t>(p - zeros);
    if (d.m != 0) {
        for (std::uint64_t i = 0; i < zeroCount; ++i) {
            if (!append(0)) return d;
        }
    }
    d.fractionDigits = zeroCount;
    for (; p != end && isDigit(*p); ++p) {
        if (!append(digitValue(*p))) return d;
        ++d.fractionDigits;
    }
    return d;
}

// The exponent X after "E" or "e", with its sign; X saturates at 2^64 - 1, which is out of
// range whatever F is.
struct Exponent {
    bool negative = false;
    std::uint64_t x = 0;
};

// Reads an exponent when one stands at `p` (after blanks) and moves `p` past it. A letter that
// ends the field starts no exponent; the blanks before it then stay, to fall to the check of
// the field's end like any text behind the number.
Exponent readExponent(const char*& p, const char* end) {
    Exponent e;
    const char* letter = p;
    while (letter != end && *letter == ' ') {
        ++letter;
    }
    if (letter == end || (*letter != 'E' && *letter != 'e') || end - letter <= 1) return e;
    p = letter + 1;
    e.negative = skipLead(p, end);
    for (; p != end && isDigit(*p); ++p) {
        if (!appendDecimalDigit(e.x, digitValue(*p))) {
            e.x = UINT64_MAX;
        }
    }
    return e;
}

// The number must end the field, blanks aside: text behind it, even after a blank, makes
// the field unusable rather than being dropped silently.
bool onlyBlanksLeft(const char* p, const char* end) {
    while (p != end && *p == ' ') {
        ++p;
    }
    return p == end;
}

// The scale 10^k or 10^-k by which M is multiplied.
struct Scale {
    bool down = false;
    std::uint64_t magnitude = 0;
};

// k = X - F, without overflow for any length of digits.
Scale scaleOf(const Exponent& e, std::uint64_t fractionDigits) {
    if (e.negative) {
        // F is bounded by the field length; an X beyond the range is kept beyond it.
        return {true, e.x > largestScaleDown ? largestScaleDown + 1 : e.x + fractionDigits};
    }
    if (e.x >= fractionDigits) {
        return {false, e.x - fractionDigits};
    }
    return {true, fractionDigits - e.x};
}

bool inRange(const Scale& scale) {
    return scale.magnitude <= (scale.down ? largestScaleDown : largestScaleUp);
}

// 10^k (or 10^-k) as a product of tabled powers, one by decimal place of k from the hundreds
// down, each step rounded to a 64-bit significand. k is in range and not 0.
WideReal scaleFactor(const Scale& scale) {
    const auto& powers = scale.down ? powerTable.down : powerTable.up;
    const auto k = static_cast<unsigned>(scale.magnitude);
    const unsigned digits[scalePlaces] = {k / 100, k / 10 % 10, k % 10};
    WideReal factor{};
    bool started = false;
    for (int place = 0; place < scalePlaces; ++place) {
        const unsigned digit = digits[place];
        if (digit == 0) {
            continue;
        }
        const WideReal power = powers[scalePlaces - 1 - place][digit];
        // The first step multiplies 1 by a double, which is exact.
        factor = started ? multiply(factor, power) : power;
        started = true;
    }
    return factor;
}

// M x 10^k as a double with the given sign; M is not 0.
Conversion scaleToDouble(std::uint64_t m, const Scale& scale, bool negative) {
    if (m >= exactDigitsLimit) {
        m &= ~cutBits;
    }
    if (scale.magnitude == 0) {
        const auto value = static_cast<double>(m);
        return {ConversionStatus::usable, negative ? -value : value};
    }
    const int leadingZeros = std::countl_zero(m);
    const WideReal product = multiply(scaleFactor(scale), {m << leadingZeros, -leadingZeros});
    const std::uint64_t bits = roundToDouble(product);
    if (bits == doubleInfinityBits) {
        return {ConversionStatus::overflow, 0};
    }
    return {ConversionStatus::usable, std::bit_cast<double>(bits | (negative ? doubleSignBit : 0))};
}

Conversion convertDecimal(const char* p, const char* end) {
    constexpr Conversion unusable{ConversionStatus::unusable, 0};
    const bool negative = skipLead(p, end);
    const Digits digits = readDigits(p, end);
    if (digits.tooLarge) {
        return unusable;
    }
    const Exponent exponent = digits.any ? readExponent(p, end) : Exponent{};
    if (!onlyBlanksLeft(p, end)) {
        return unusable;
    }
    const Scale scale = scaleOf(exponent, digits.fractionDigits);
    if (!inRange(scale)) {
        return unusable;
    }
    if (digits.m == 0) {
        return {ConversionStatus::usable, 0.0};
    }
    return scaleToDouble(digits.m, scale, negative);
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

// --- A stored single back to its fewest digits --------------------------------------------

namespace {

// The most significant digits the search tries: nine always read back, the rest is margin.
constexpr std::size_t mostShortestDigits = 12;

// The first `count` digits of the expansion, rounded half up by the digit after them; returns
// the decimal exponent, one higher when the rounding carries past the first digit.
int roundedDigits(const DecimalExpansion& expansion, std::size_t count, char* digits) {
    int exponent = expansion.exponent;
    for (std::size_t i = 0; i < count; ++i) digits[i] = static_cast<char>('0' + expansion.digits[i]);
    if (expansion.digits[count] < 5) return exponent;
    std::size_t i = count;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i > 0) {
        ++digits[i - 1];
    } else {
        digits[0] = '1';   // all nines: one digit more in front, one zero fewer behind
        ++exponent;
    }
    return exponent;
}

// True when the digits, read the way a typed field is read, as the whole number they make
// times 10^(exponent - count), give `value` once stored.
bool readsBackAs(float value, bool negative, const char* digits, std::size_t count, int exponent) {
    char reading[1 + mostShortestDigits + 2 + base::mostDigits];
    char* out = reading;
    if (negative) *out++ = '-';
    for (std::size_t i = 0; i < count; ++i) *out++ = digits[i];
    *out++ = 'E';
    const int scale = exponent - static_cast<int>(count);
    if (scale < 0) *out++ = '-';
    out = base::putDigits(out, static_cast<unsigned>(scale < 0 ? -scale : scale));
    const Conversion back = convertNumber({reading, static_cast<std::size_t>(out - reading)});
    return back.status == ConversionStatus::usable && static_cast<float>(back.value) == value;
}

// The digits as a plain decimal: 0.d1...dcount x 10^exponent. The search's digits never end
// in 0 (the rounding to one digit fewer would have given the same value and read back
// already), so a fraction ends in a digit that is not 0.
ShortestDecimal plainDecimal(bool negative, const char* digits, std::size_t count, int exponent) {
    ShortestDecimal result;
    const auto put = [&result](char c) {
        if (result.length < result.text.size()) result.text[result.length++] = c;
    };
    if (negative) put('-');
    const auto places = static_cast<std::size_t>(exponent < 0 ? -exponent : exponent);
    if (exponent >= static_cast<int>(count)) {
        for (std::size_t i = 0; i < count; ++i) put(digits[i]);
        for (std::size_t i = count; i < places; ++i) put('0');
    } else if (exponent > 0) {
        for (std::size_t i = 0; i < count; ++i) {
            if (i == places) put('.');
            put(digits[i]);
        }
    } else {
        put('0');
        put('.');
        for (std::size_t i = 0; i < places; ++i) put('0');
        for (std::size_t i = 0; i < count; ++i) put(digits[i]);
    }
    return result;
}

}  // namespace

ShortestDecimal shortestDecimal(float value) {
    if (value == 0) {
        ShortestDecimal zero;
        const std::string_view text = std::signbit(value) ? "-0" : "0";
        for (char c : text) zero.text[zero.length++] = c;
        return zero;
    }
    const DecimalExpansion expansion = expandDecimal(value);
    char digits[mostShortestDigits];
    std::size_t count = 0;
    int exponent = 0;
    do {
        ++count;
        exponent = roundedDigits(expansion, count, digits);
    } while (count < mostShortestDigits && !readsBackAs(value, expansion.negative, digits, count, exponent));
    return plainDecimal(expansion.negative, digits, count, exponent);
}

}  // namespace console
