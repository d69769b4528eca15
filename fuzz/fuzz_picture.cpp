// printUsing on arbitrary pictures and values.
//
// Input: one byte whose lowest two bits say how the value is made, the value's bytes, then the
// picture. 0: a double (8 bytes). 1: a single-precision number (4 bytes), widened. 2: a 32-bit
// whole number (4 bytes) divided by a power of two (1 byte), so that halves, quarters and
// eighths, whose digits end in 5 and zeros, come often. 3: a 32-bit whole number (4 bytes)
// divided by a power of ten (1 byte) and stored in single precision, as a typed amount is.
// Values that are not finite are skipped: printUsing is only ever given stored values.
//
// Checked: the run ends with run-time error 20 or 14 exactly when the picture asks for it
// (the report on the screen, exit status 1), and otherwise the screen shows exactly the
// characters the picture asks for: its literal text up to the field, the field of exactly
// `width` characters, the literal text after it. The pieces are worked out here from the
// rules for pictures, independently of printUsing: the scan, the reading of the field and the
// layout of the digits in it (a field with "^^^^", whose layout is the implementer's, is only
// checked for its width and its characters). The digits themselves come from toDecimalForm,
// whose 14 digits are checked against the exact value with big integers.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/picture.h"
#include "fuzz/harness.h"
#include "tests/support/decimal_oracle.h"

namespace {

using fuzzing::check;
using testing_support::printable;
using oracle::BigNat;

constexpr std::uint16_t reportLine = 34;

// --- The picture, read by its rules -----------------------------------------------------------

enum class Kind { none, number, text };

struct Scan {
    Kind kind = Kind::none;
    std::size_t fieldStart = 0;
    std::string literal;
};

Scan scanFrom(std::string_view picture, std::size_t i) {
    Scan scan;
    while (i < picture.size()) {
        const char c = picture[i];
        const bool more = i + 1 < picture.size();
        const char next = more ? picture[i + 1] : '\0';
        if (c != '\0' && std::strchr("#+-*^", c) != nullptr) scan.kind = Kind::number;
        if ((c == '.' && more && next == '#') || (c == '$' && more && next == '$')) scan.kind = Kind::number;
        if (c == '!' || c == '&' || c == '\\') scan.kind = Kind::text;
        if (scan.kind != Kind::none) {
            scan.fieldStart = i;
            return scan;
        }
        if (c == '_') {
            if (!more) break;
            scan.literal.push_back(next);
            i += 2;
            continue;
        }
        scan.literal.push_back(c);
        ++i;
    }
    scan.fieldStart = picture.size();
    return scan;
}

struct Field {
    unsigned width = 0, integerPlaces = 0, fractionPlaces = 0;
    bool plusSign = false, trailingSign = false, thousands = false, floatingDollar = false,
         exponentForm = false;
    char fillChar = ' ';
};

Field readField(std::string_view picture, std::size_t& i) {
    Field f;
    bool point = false;
    // A group that runs past the picture's end is no group: `at` answers with a character no
    // group holds.
    const auto at = [&](std::size_t j) { return j < picture.size() ? picture[j] : '\0'; };
    while (i < picture.size()) {
        const char c = picture[i];
        if (c == '#') {
            ++(point ? f.fractionPlaces : f.integerPlaces);
            ++f.width;
            ++i;
        } else if (c == '.') {
            point = true;
            ++f.width;
            ++i;
        } else if (c == '+') {
            f.plusSign = true;
            ++f.width;
            ++i;
        } else if (c == '-') {
            f.trailingSign = f.trailingSign || point || f.integerPlaces > 0;
            ++f.width;
            ++i;
        } else if (c == '*' && at(i + 1) == '*') {
            f.fillChar = '*';
            f.integerPlaces += 2;
            f.width += 2;
            i += 2;
            if (at(i) == '$') {
                f.floatingDollar = true;
                ++f.integerPlaces;
                ++f.width;
                ++i;
            }
        } else if (c == '$' && at(i + 1) == '$') {
            f.floatingDollar = true;
            f.integerPlaces += 2;
            f.width += 2;
            i += 2;
        } else if (c == ',' && !point) {
            f.thousands = true;
            ++f.integerPlaces;
            ++f.width;
            ++i;
        } else if (c == '^' && at(i + 1) == '^' && at(i + 2) == '^' && at(i + 3) == '^') {
            f.exponentForm = true;
            f.width += 4;
            i += 4;
        } else {
            break;
        }
    }
    return f;
}

std::string describe(const Field& f) {
    return "width " + std::to_string(f.width) + " integer " + std::to_string(f.integerPlaces) +
           " fraction " + std::to_string(f.fractionPlaces) + (f.plusSign ? " +" : "") +
           (f.trailingSign ? " trailing-" : "") + (f.thousands ? " ," : "") +
           (f.floatingDollar ? " $" : "") + (f.exponentForm ? " ^^^^" : "") + " fill '" +
           std::string(1, f.fillChar) + "'";
}

Field fromRecord(const console::NumberField& n) {
    Field f;
    f.width = n.width;
    f.integerPlaces = n.integerPlaces;
    f.fractionPlaces = n.fractionPlaces;
    f.plusSign = n.plusSign;
    f.trailingSign = n.trailingSign;
    f.thousands = n.thousands;
    f.floatingDollar = n.floatingDollar;
    f.exponentForm = n.exponentForm;
    f.fillChar = n.fillChar;
    return f;
}

bool operator==(const Field& a, const Field& b) {
    return a.width == b.width && a.integerPlaces == b.integerPlaces &&
           a.fractionPlaces == b.fractionPlaces && a.plusSign == b.plusSign &&
           a.trailingSign == b.trailingSign && a.thousands == b.thousands &&
           a.floatingDollar == b.floatingDollar && a.exponentForm == b.exponentForm &&
           a.fillChar == b.fillChar;
}

// --- The layout of a field without "^^^^", by its rules --------------------------------------

// Adds 1 in the last place of a run of decimal digits; a carry out of the first puts a 1 in front.
void increment(std::string& digits) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
        digits.insert(digits.begin(), '1');
    } else {
        ++digits[i - 1];
    }
}

std::string layout(const console::DecimalForm* form, const Field& f) {
    std::string integer, fraction;
    const bool negative = form != nullptr && form->negative;
    if (form == nullptr) {
        integer = "0";
    } else {
        std::string d;
        for (const std::uint8_t digit : form->digits) d.push_back(static_cast<char>('0' + digit));
        const int k = form->exponent;
        if (k >= 1 && k <= 14) {
            integer = d.substr(0, static_cast<std::size_t>(k));
            fraction = d.substr(static_cast<std::size_t>(k));
        } else if (k > 14) {
            integer = d + std::string(static_cast<std::size_t>(k - 14), '0');
        } else {
            integer = "0";
            fraction = std::string(static_cast<std::size_t>(-k), '0') + d;
        }
    }
    const std::size_t p = f.fractionPlaces;
    if (fraction.size() < p) {
        fraction.append(p - fraction.size(), '0');
    } else if (fraction.size() > p) {
        const char a = fraction[p];
        const char b = p + 1 < fraction.size() ? fraction[p + 1] : '0';
        std::string kept = integer + fraction.substr(0, p);
        if (a > '5' || (a == '5' && b != '0')) increment(kept);
        integer = kept.substr(0, kept.size() - p);
        fraction = kept.substr(kept.size() - p);
    }

    std::string out(f.width, '?');
    std::size_t free = f.width;
    const auto put = [&](char c) {
        check(free > 0, "(the layout model ran out of positions)");
        out[--free] = c;
    };
    const auto putOrMark = [&](char c) {
        if (free > 0) {
            out[--free] = c;
        } else if (!out.empty()) {
            out[0] = '%';
        }
    };
    if (f.trailingSign) put(negative ? '-' : f.plusSign ? '+' : ' ');
    if (p > 0) {
        for (std::size_t i = p; i-- > 0;) put(fraction[i]);
        put('.');
    }
    const std::size_t n = integer.size();
    if (n > f.integerPlaces) {
        for (unsigned i = 0; i < f.integerPlaces; ++i) put('%');
    } else {
        const bool commas = f.thousands && n + (n - 1) / 3 <= f.integerPlaces;
        for (std::size_t written = 0; written < n; ++written) {
            if (commas && written > 0 && written % 3 == 0) put(',');
            put(integer[n - 1 - written]);
        }
    }
    if (!f.trailingSign) {
        if (negative) {
            putOrMark('-');
        } else if (f.plusSign) {
            putOrMark('+');
        }
    }
    if (f.floatingDollar) putOrMark('$');
    while (free > 0) out[--free] = f.fillChar;
    return out;
}

// --- The 14 digits against the exact value ----------------------------------------------------

const BigNat& powerOfTen(int n) {
    static std::vector<BigNat> cache;
    if (cache.empty()) {
        cache.push_back(BigNat::of(1));
        for (int i = 1; i <= 400; ++i) cache.push_back(oracle::multiply(cache.back(), BigNat::of(10)));
    }
    return cache[static_cast<std::size_t>(n)];
}

// The sign of a x 10^q - b x 2^e, all exact.
int compareScaled(BigNat a, int q, BigNat b, int e) {
    if (q >= 0) {
        a = oracle::multiply(a, powerOfTen(q));
    } else {
        b = oracle::multiply(b, powerOfTen(-q));
    }
    if (e >= 0) {
        b = oracle::shiftLeft(b, e);
    } else {
        a = oracle::shiftLeft(a, -e);
    }
    return oracle::compare(a, b);
}

std::uint64_t digitsValue(const std::uint8_t* digits, std::size_t count) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) v = v * 10 + digits[i];
    return v;
}

// 0.d1...d14 x 10^K lies within 0.6 of a unit in its last place of the magnitude (the rounding
// at the 15th digit, and what the truncated steps before it lose), and the 19 unrounded
// digits never exceed the magnitude and fall short of it by little.
void checkDecimalForm(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const BigNat mantissa = BigNat::of(biased == 0 ? fraction : fraction | std::uint64_t{1} << 52);
    const int e = biased == 0 ? -1074 : biased - 1075;

    const auto buffer = [value] {
        char text[64];
        std::snprintf(text, sizeof text, "value %a", value);
        return std::string(text);
    };
    const console::DecimalForm form = console::toDecimalForm(value);
    check(form.negative == std::signbit(value), "the decimal form keeps the sign", buffer);
    check(form.digits[0] != 0, "the first of the 14 digits is never 0", buffer);
    for (const std::uint8_t d : form.digits) check(d <= 9, "every digit is a decimal digit", buffer);
    const std::uint64_t d14 = digitsValue(form.digits.data(), 14);
    const BigNat tenTimes = oracle::multiply(mantissa, BigNat::of(10));
    const int q = form.exponent - 14;
    check(compareScaled(BigNat::of(10 * d14 - 6), q, tenTimes, e) < 0 &&
              compareScaled(BigNat::of(10 * d14 + 6), q, tenTimes, e) > 0,
          "the 14 digits are the magnitude rounded",
          [&] { return buffer() + ", digits " + std::to_string(d14) + " E" + std::to_string(form.exponent); });

    const console::DecimalExpansion x = console::expandDecimal(value);
    const std::uint64_t d19 = digitsValue(x.digits.data(), 19);
    check(x.digits[0] != 0 && (form.exponent == x.exponent || form.exponent == x.exponent + 1),
          "the 19 digits lead to the 14", buffer);
    const int q19 = x.exponent - 19;
    const auto digits19 = [&] { return buffer() + ", digits " + std::to_string(d19) + " E" + std::to_string(x.exponent); };
    check(compareScaled(BigNat::of(d19), q19, mantissa, e) <= 0, "the 19 digits never exceed the magnitude", digits19);
    check(compareScaled(BigNat::of(d19 + 100000), q19, mantissa, e) > 0,
          "the 19 digits fall short of the magnitude by little", digits19);
}

// --- The screen -------------------------------------------------------------------------------

// The characters in the order printUsing hands them to writeChar, as they land on a cleared
// screen: code 8 moves back instead of taking a cell. `wildcards` are the cells of a field
// whose characters are only checked for their kind.
struct ScreenModel {
    static constexpr std::size_t size = platform::screenRows * platform::screenColumns;
    std::array<platform::memory::Cell, size> cells;
    std::vector<std::size_t> wildcards;
    std::size_t position = 0;

    ScreenModel() { cells.fill({' ', 7}); }

    void write(std::string_view text, bool anyCharacter = false) {
        for (const char c : text) {
            if (c == 8) {
                if (position > 0) --position;
                continue;
            }
            cells[position] = {static_cast<std::uint8_t>(c), 7};
            std::erase(wildcards, position);
            if (anyCharacter) wildcards.push_back(position);
            ++position;
        }
    }
};

bool fieldCharacter(std::uint8_t c) { return c != 0 && std::strchr("0123456789.,+-$*% E", c) != nullptr; }

std::string cellsText(const platform::memory::Cell* cells, std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < from + count && i < ScreenModel::size; ++i) text.push_back(static_cast<char>(cells[i].code));
    return printable(text);
}

template <typename Context>
void checkScreen(ScreenModel& model, const Context& context) {
    const platform::memory::Cell* screen = &platform::memory::state.cells[0][0];
    for (const std::size_t i : model.wildcards) {
        check(fieldCharacter(screen[i].code), "an exponent field holds digits, signs and marks only",
              [&] { return context() + ": cell " + std::to_string(i) + " holds \"" + cellsText(screen, i, 1) + "\""; });
        model.cells[i].code = screen[i].code;
    }
    if (std::memcmp(screen, model.cells.data(), sizeof model.cells) != 0) {
        std::size_t i = 0;
        while (screen[i].code == model.cells[i].code && screen[i].attribute == model.cells[i].attribute) ++i;
        const std::size_t from = i < 10 ? 0 : i - 10;
        fuzzing::fail("the screen shows what the picture asks for, every cell in attribute 7",
                      context() + ": cell " + std::to_string(i) + ", screen \"" + cellsText(screen, from, 40) +
                          "\", want \"" + cellsText(model.cells.data(), from, 40) + "\"");
    }
    const auto& s = console::screenState;
    check(s.cursorRow * platform::screenColumns + s.cursorColumn == model.position,
          "the output position is right behind the last character", context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0] & 3u;
    const std::size_t valueBytes = mode == 0 ? 8 : mode == 1 ? 4 : 5;
    if (size < 1 + valueBytes || size - 1 - valueBytes > 300) return 0;
    double value = 0;
    std::int32_t whole = 0;
    std::memcpy(&whole, data + 1, 4);
    if (mode == 0) {
        std::memcpy(&value, data + 1, 8);
    } else if (mode == 1) {
        float f;
        std::memcpy(&f, data + 1, 4);
        value = f;
    } else if (mode == 2) {
        value = std::ldexp(static_cast<double>(whole), -(data[5] % 64));
    } else {
        value = static_cast<float>(static_cast<double>(whole) / std::pow(10.0, data[5] % 12));
    }
    if (!std::isfinite(value)) return 0;
    const std::string_view picture(reinterpret_cast<const char*>(data + 1 + valueBytes), size - 1 - valueBytes);

    Field field;
    const auto context = [&] {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%a", value);
        return "picture \"" + printable(picture) + "\", value " + buffer + " (" + describe(field) + ")";
    };

    if (value != 0) checkDecimalForm(value);

    // What the picture asks for.
    ScreenModel model;
    int error = 0;
    const Scan first = scanFrom(picture, 0);
    if (picture.size() > 255 || first.kind == Kind::none) {
        error = 20;
    } else {
        model.write(first.literal);
        if (first.kind == Kind::text) {
            error = 14;
        } else {
            std::size_t position = first.fieldStart;
            field = readField(picture, position);

            std::size_t recordPosition = first.fieldStart;
            const Field record = fromRecord(console::readNumberField(picture, recordPosition));
            check(record == field && recordPosition == position, "readNumberField reads the field by the rules", [&] {
                return context() + ": got " + describe(record) + " to " + std::to_string(recordPosition) +
                       ", want to " + std::to_string(position);
            });

            if (field.exponentForm) {
                model.write(std::string(field.width, '?'), true);
            } else if (value == 0) {
                model.write(layout(nullptr, field));
            } else {
                const console::DecimalForm form = console::toDecimalForm(value);
                model.write(layout(&form, field));
            }
            model.write(scanFrom(picture, position).literal);
        }
    }
    if (error != 0) model.write("Run-time error #" + std::to_string(error) + " in line " + std::to_string(reportLine) + ".");

    const testing_support::Outcome outcome = testing_support::run(
        [&] {
            lifecycle::startProgram(calculator::program);
            lifecycle::currentLine = reportLine;
            console::printUsing(picture, value);
        },
        {});

    if (error != 0) {
        check(outcome.exited && outcome.status == 1, "a faulty picture ends the program with status 1",
              [&] { return context() + ": error " + std::to_string(error); });
    } else {
        check(!outcome.exited, "a picture with a number field prints without an error", context);
        check(!platform::memory::state.cursorShown, "printing leaves the cursor hidden", context);
    }
    checkScreen(model, context);
    return 0;
}
