// The picture engine: the scan of a picture, the reading of a number field, the decimal form
// of a value and the layout of that form in a field. The layout is written from the field's
// right end towards its left, so that every part knows how many positions are still free.
#include "console/picture.h"

#include <bit>

#include "base/digits.h"
#include "base/real.h"
#include "console/screen.h"
#include "console/wide.h"
#include "lifecycle/lifecycle.h"

namespace console {

namespace {

constexpr std::size_t longestPicture = 255;

// The run-time errors of printUsing: a picture without a field, or too long to be one; a
// number given to a text field.
constexpr std::int16_t pictureWithoutField = 20;
constexpr std::int16_t numberForTextField = 14;

// The positions of "^^^^": "E", the sign and two digits, or the sign and three digits for an
// exponent beyond the largest of two.
constexpr int exponentPositions = 4;
constexpr int largestTwoDigitExponent = 99;
constexpr int exponentDigits = 2;   // at least; three beyond the largest of two

// The significant digits of a DecimalForm, as a count for position arithmetic.
constexpr int formDigits = static_cast<int>(significantDigits);

// The double's layout (base/real.h).
using base::doubleExponentBias;
using base::doubleExponentMask;
using base::doubleFractionBits;
using base::doubleFractionMask;
using base::doubleSignBit;
using base::doubleSignificandBits;

// The positions of a field, filled from the right. A write with no position left is dropped,
// so a field record that claims fewer positions than its parts need cannot overrun `out`.
struct FieldWriter {
    char* out;
    int free;   // positions 0 to free - 1 are not yet written

    void put(char c) {
        if (free > 0) out[--free] = c;
    }
    // A sign or "$" that must stand left of what is written: with no position left, the
    // field's first character is marked instead.
    void putOrMark(char c, int width) {
        if (free > 0) {
            out[--free] = c;
        } else if (width > 0) {
            out[0] = '%';
        }
    }
};

// The digits of a value as one run, integer digits first: `leadingZeros` zeros, d1 to d14,
// then zeros without end. Zero is a run of zeros with one integer digit.
struct Numeral {
    const std::uint8_t* digits = nullptr;   // nullptr for zero
    int leadingZeros = 1;
    int integerCount = 1;
    int length = 1;                         // digits that the numeral has, trailing zeros included

    int at(int i) const {
        const int j = i - leadingZeros;
        return (digits != nullptr && j >= 0 && j < formDigits) ? digits[j] : 0;
    }
};

Numeral numeralOf(const DecimalForm* form) {
    Numeral n;
    if (form == nullptr) return n;
    const int k = form->exponent;
    n.digits = form->digits.data();
    if (k >= 1) {
        n.leadingZeros = 0;
        n.integerCount = k;
        n.length = k > formDigits ? k : formDigits;
    } else {
        n.leadingZeros = 1 - k;
        n.integerCount = 1;
        n.length = 1 - k + formDigits;
    }
    return n;
}

// Rounding a run of digits to its first `kept` digits: up when the digit after them is above
// 5, or is 5 and followed by a digit other than 0. A run with no digit beyond `kept` is
// never rounded. When rounded up, the digit at `bumped` grows by 1 and every later kept
// digit becomes 0; `bumped` is -1 when all kept digits were 9, which carries a new leading 1.
struct Rounding {
    bool up = false;
    int bumped = 0;
};

template <typename DigitAt>
Rounding roundAt(const DigitAt& at, int length, int kept) {
    Rounding r;
    if (length <= kept) return r;
    const int a = at(kept);
    const int b = at(kept + 1);
    if (a < 5 || (a == 5 && b == 0)) return r;
    r.up = true;
    r.bumped = kept - 1;
    while (r.bumped >= 0 && at(r.bumped) == 9) --r.bumped;
    return r;
}

template <typename DigitAt>
char roundedDigit(const DigitAt& at, const Rounding& r, int i) {
    int d = at(i);
    if (r.up) {
        if (i > r.bumped) {
            d = 0;
        } else if (i == r.bumped) {
            ++d;
        }
    }
    return static_cast<char>('0' + d);
}

// `count` integer digits, right to left, with a carried leading 1 in front when `carry`; with
// `thousands`, a comma between groups of three when digits and commas fit into `places`.
template <typename DigitChar>
void putIntegerDigits(FieldWriter& w, const DigitChar& digitChar, int count, bool carry,
                      bool thousands, int places) {
    const int total = count + (carry ? 1 : 0);
    const bool commas = thousands && total + (total - 1) / 3 <= places;
    int written = 0;
    for (int i = count - 1; i >= 0; --i) {
        if (commas && written > 0 && written % 3 == 0) w.put(',');
        w.put(digitChar(i));
        ++written;
    }
    if (carry) {
        if (commas && written % 3 == 0) w.put(',');
        w.put('1');
    }
}

void putSignDollarAndFill(FieldWriter& w, const NumberField& field, bool negative) {
    const int width = field.width;
    if (!field.trailingSign) {
        if (negative) {
            w.putOrMark('-', width);
        } else if (field.plusSign) {
            w.putOrMark('+', width);
        }
    }
    if (field.floatingDollar) w.putOrMark('$', width);
    while (w.free > 0) w.put(field.fillChar);
}

void putTrailingSign(FieldWriter& w, const NumberField& field, bool negative) {
    if (field.trailingSign) w.put(negative ? '-' : field.plusSign ? '+' : ' ');
}

void formatPlain(const DecimalForm* form, const NumberField& field, char* out) {
    FieldWriter w{out, field.width};
    const bool negative = form != nullptr && form->negative;
    const Numeral n = numeralOf(form);
    const int p = field.fractionPlaces;
    const int places = field.integerPlaces;
    const auto at = [&n](int i) { return n.at(i); };
    const int kept = n.integerCount + p;
    const Rounding r = roundAt(at, n.length, kept);

    putTrailingSign(w, field, negative);
    if (p > 0) {
        for (int i = kept - 1; i >= n.integerCount; --i) w.put(roundedDigit(at, r, i));
        w.put('.');
    }
    const bool carry = r.up && r.bumped < 0;
    if (n.integerCount + (carry ? 1 : 0) > places) {
        for (int i = 0; i < places; ++i) w.put('%');
    } else {
        putIntegerDigits(w, [&](int i) { return roundedDigit(at, r, i); }, n.integerCount, carry,
                         field.thousands, places);
    }
    putSignDollarAndFill(w, field, negative);
}

// d1 to d14 as the digits of a mantissa in the integer and fraction places, the exponent in
// the four "^^^^" positions to their right, before a trailing sign.
void formatExponent(const DecimalForm* form, const NumberField& field, char* out) {
    FieldWriter w{out, field.width};
    const bool negative = form != nullptr && form->negative;
    // No more digits than positions, whatever the field claims: the mantissa is built first.
    const int p = field.fractionPlaces < field.width ? field.fractionPlaces : field.width;
    const int places = field.integerPlaces < field.width ? field.integerPlaces : field.width;
    const bool keepSignPlace = !field.plusSign && !field.trailingSign && places > 0;
    const int integers = places - (keepSignPlace ? 1 : 0);
    const int shown = integers + p;

    char mantissa[2 * longestPicture];
    int exponent = 0;
    int integerCount = integers;
    if (form != nullptr) {
        const auto at = [form](int i) { return i < formDigits ? form->digits[static_cast<std::size_t>(i)] : 0; };
        const Rounding r = shown > 0 ? roundAt(at, formDigits, shown) : Rounding{};
        exponent = form->exponent - integers;
        for (int i = 0; i < shown; ++i) mantissa[i] = roundedDigit(at, r, i);
        if (r.up && r.bumped < 0) {
            mantissa[0] = '1';   // 9...9 rounded up: 1 and zeros, one place further on
            ++exponent;
        }
    } else {
        for (int i = 0; i < shown; ++i) mantissa[i] = '0';
        if (integers > 0) integerCount = 1;   // zero shows its units digit only
    }

    putTrailingSign(w, field, negative);
    const int magnitude = exponent < 0 ? -exponent : exponent;
    char digits[base::mostDigits];
    const char* digit = base::putDigits(digits, static_cast<unsigned>(magnitude), exponentDigits);
    while (digit != digits) w.put(*--digit);
    w.put(exponent < 0 ? '-' : '+');
    if (magnitude <= largestTwoDigitExponent) w.put('E');
    if (p > 0) {
        for (int i = shown - 1; i >= integers; --i) w.put(mantissa[i]);
        w.put('.');
    }
    const char* integerDigits = mantissa + (integers - integerCount);
    putIntegerDigits(w, [integerDigits](int i) { return integerDigits[i]; }, integerCount, false,
                     field.thousands, places);
    putSignDollarAndFill(w, field, negative);
}

}  // namespace

namespace {

// A finite nonzero magnitude as m x 2^(b - 64), m with its top bit set.
struct BinaryForm {
    std::uint64_t m = 0;
    int b = 0;
};

// The magnitude of a finite double that is not zero.
BinaryForm binaryFormOf(std::uint64_t bits) {
    const int biased = static_cast<int>((bits >> doubleFractionBits) & doubleExponentMask);
    const std::uint64_t fraction = bits & doubleFractionMask;
    constexpr int spareBits = 64 - doubleSignificandBits;
    if (biased != 0) {
        return {(std::uint64_t{1} << 63) | (fraction << spareBits), biased - (doubleExponentBias - 1)};
    }
    // Never handed over by the system (a widened single is never subnormal as a double);
    // brought to the normal form so that the steps below see a full 64-bit number.
    BinaryForm form{fraction << spareBits, 1 - (doubleExponentBias - 1)};
    const int shift = std::countl_zero(form.m);
    form.m <<= shift;
    form.b -= shift;
    return form;
}

// Brings m x 2^(b - 64) to the fixed-point fraction m / 2^64 x 10^k and returns k: each step
// divides by 10 (or multiplies by 10/16), drops the remainder and shifts the top bit back to
// the top, until the binary exponent b is used up.
int toDecimalFraction(BinaryForm& form) {
    std::uint64_t& m = form.m;
    int& b = form.b;
    const auto normalize = [&] {
        const int shift = std::countl_zero(m);
        m <<= shift;
        b -= shift;
    };
    int k = 0;
    while (b != 0) {
        if (b > 0) {
            m /= 10;
            ++k;
            normalize();
        } else if (b < -3) {
            m = m / 16 * 10;
            b += 4;
            --k;
            normalize();
        } else {
            m /= 2;
            ++b;
        }
    }
    return k;
}

// The decimal digits of the fraction m / 2^64, each the part above 2^64 of ten times what is
// left; leading zeros lower the exponent `k` instead of being kept.
void takeDigits(std::uint64_t m, int& k, DecimalExpansion& x) {
    std::size_t count = 0;
    while (count < x.digits.size()) {
        const Uint128 product = multiplyWide(m, 10);
        const auto digit = static_cast<std::uint8_t>(product.high);
        m = product.low;
        if (count == 0 && digit == 0) {
            --k;
            continue;
        }
        x.digits[count++] = digit;
    }
}

}  // namespace

DecimalExpansion expandDecimal(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    DecimalExpansion x;
    x.negative = (bits & doubleSignBit) != 0;
    if ((bits & ~doubleSignBit) == 0) {
        return x;   // zero has no digits to find: all 0, exponent 0
    }
    BinaryForm form = binaryFormOf(bits);
    int k = toDecimalFraction(form);
    takeDigits(form.m, k, x);
    x.exponent = static_cast<std::int16_t>(k);
    return x;
}

DecimalForm toDecimalForm(double value) {
    const DecimalExpansion x = expandDecimal(value);
    DecimalForm form;
    form.negative = x.negative;
    form.exponent = x.exponent;
    for (std::size_t i = 0; i < form.digits.size(); ++i) form.digits[i] = x.digits[i];
    if (x.digits[significantDigits] >= 5) {   // the first digit dropped
        std::size_t i = form.digits.size();
        while (i > 0 && form.digits[i - 1] == 9) form.digits[--i] = 0;
        if (i > 0) {
            ++form.digits[i - 1];
        } else {
            form.digits[0] = 1;
            ++form.exponent;
        }
    }
    return form;
}

void formatNumberField(const DecimalForm* form, const NumberField& field, char* out) {
    if (field.exponentForm) {
        formatExponent(form, field, out);
    } else {
        formatPlain(form, field, out);
    }
}

PictureScan scanPicture(std::string_view picture, std::size_t start, char* literal) {
    PictureScan scan;
    const std::size_t size = picture.size();
    std::size_t i = start;
    while (i < size) {
        const char c = picture[i];
        const char next = i + 1 < size ? picture[i + 1] : '\0';
        switch (c) {
            case '#': case '+': case '-': case '*': case '^':
                scan.kind = FieldKind::number;
                break;
            case '.':
                if (next == '#') scan.kind = FieldKind::number;
                break;
            case '$':
                if (next == '$') scan.kind = FieldKind::number;
                break;
            case '!': case '&': case '\\':
                scan.kind = FieldKind::text;
                break;
            case '_':
                if (i + 1 >= size) {
                    i = size;   // a final "_" ends the picture
                    continue;
                }
                literal[scan.literalLength++] = next;
                i += 2;
                continue;
            default:
                break;
        }
        if (scan.kind != FieldKind::none) {
            scan.fieldStart = i;
            return scan;
        }
        literal[scan.literalLength++] = c;
        ++i;
    }
    scan.fieldStart = size;
    return scan;
}

NumberField readNumberField(std::string_view picture, std::size_t& position) {
    NumberField field;
    const std::size_t size = picture.size();
    std::size_t i = position;
    bool point = false;
    const auto is = [&](std::size_t at, char c) { return at < size && picture[at] == c; };
    const auto grow = [](std::uint16_t& count, int by) {
        count = static_cast<std::uint16_t>(count + by);
    };
    while (i < size) {
        const char c = picture[i];
        if (c == '#') {
            grow(point ? field.fractionPlaces : field.integerPlaces, 1);
            grow(field.width, 1);
            ++i;
        } else if (c == '.') {
            point = true;
            grow(field.width, 1);
            ++i;
        } else if (c == '+') {
            field.plusSign = true;
            grow(field.width, 1);
            ++i;
        } else if (c == '-') {
            if (point || field.integerPlaces > 0) field.trailingSign = true;
            grow(field.width, 1);
            ++i;
        } else if (c == '*' && is(i + 1, '*')) {
            field.fillChar = '*';
            grow(field.integerPlaces, 2);
            grow(field.width, 2);
            i += 2;
            if (is(i, '$')) {
                field.floatingDollar = true;
                grow(field.integerPlaces, 1);
                grow(field.width, 1);
                ++i;
            }
        } else if (c == '$' && is(i + 1, '$')) {
            field.floatingDollar = true;
            grow(field.integerPlaces, 2);
            grow(field.width, 2);
            i += 2;
        } else if (c == ',' && !point) {
            field.thousands = true;
            grow(field.integerPlaces, 1);
            grow(field.width, 1);
            ++i;
        } else if (c == '^' && is(i + 1, '^') && is(i + 2, '^') && is(i + 3, '^')) {
            field.exponentForm = true;
            grow(field.width, exponentPositions);
            i += exponentPositions;
        } else {
            break;
        }
    }
    position = i;
    return field;
}

void printUsing(std::string_view picture, double value) {
    if (picture.size() > longestPicture) lifecycle::raiseRunTimeError(pictureWithoutField);
    // The literal text, the field and the literal text after it leave in one piece; each part
    // is at most as long as the picture, or the field's width.
    char text[3 * longestPicture];
    PictureScan scan = scanPicture(picture, 0, text);
    if (scan.kind == FieldKind::none) lifecycle::raiseRunTimeError(pictureWithoutField);
    if (scan.kind == FieldKind::text) {
        printText({text, scan.literalLength});
        lifecycle::raiseRunTimeError(numberForTextField);
    }
    std::size_t length = scan.literalLength;

    std::size_t position = scan.fieldStart;
    const NumberField field = readNumberField(picture, position);
    if (value != 0.0) {
        const DecimalForm form = toDecimalForm(value);
        formatNumberField(&form, field, text + length);
    } else {
        formatNumberField(nullptr, field, text + length);
    }
    length += field.width;

    scan = scanPicture(picture, position, text + length);
    length += scan.literalLength;
    printText({text, length});
}

}  // namespace console
