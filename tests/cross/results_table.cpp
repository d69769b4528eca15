// Prints, one line a case, what the conversion and the picture engine give for cases drawn
// from a seeded generator of its own (splitmix64, the same sequence on every processor):
//   C|<field>|<status> <bits of the double>
//   X|<bits of the double>|<19 digits> <exponent>|<14 digits> <exponent>
//   P|<picture>|<bits of the double>|<what the field shows>
// Usage: results_table [cases [seed]]. The output of two processors must be identical.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/conversion.h"
#include "console/picture.h"

namespace {

struct Generator {
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    char pick(const char* from) { return from[below(static_cast<unsigned>(std::strlen(from)))]; }
};

void appendDigits(Generator& g, std::string& s, unsigned most) {
    for (unsigned n = g.below(most + 1); n > 0; --n) s += g.chance(30) ? '0' : static_cast<char>('0' + g.below(10));
}

void appendLead(Generator& g, std::string& s) {
    for (unsigned n = g.below(4); n > 0; --n) s += g.pick(" +-");
}

std::string someField(Generator& g) {
    std::string s;
    const unsigned form = g.below(100);
    if (form < 8) {   // based
        s += '&';
        if (!g.chance(20)) s += g.pick("HhOoBb");
        for (unsigned n = g.below(8); n > 0; --n) s += g.pick("0123456789ABCDEFabcdefG:");
        return s;
    }
    appendLead(g, s);
    if (form < 20) {   // near 2^53 and 2^64, where the digits are cut or refused
        const std::uint64_t base = g.chance(50) ? UINT64_MAX : std::uint64_t{1} << 53;
        s += std::to_string(base - g.next() % 4096);
    } else {
        appendDigits(g, s, 22);
    }
    if (g.chance(50)) {
        s += '.';
        appendDigits(g, s, 22);
    }
    if (g.chance(45)) {
        if (g.chance(15)) s += ' ';
        s += g.pick("Ee");
        appendLead(g, s);
        if (g.chance(40)) {
            s += std::to_string(280 + g.below(60));   // the ends of the range
        } else {
            appendDigits(g, s, 3);
        }
    }
    if (g.chance(10)) s += ' ';
    if (g.chance(4)) s += g.pick("x.5E-");
    return s;
}

double someValue(Generator& g) {
    for (;;) {
        const unsigned kind = g.below(4);
        double value;
        if (kind == 0) {   // every bit pattern
            value = std::bit_cast<double>(g.next());
        } else if (kind == 1) {   // a single, as the program stores its values
            value = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(g.next())));
        } else if (kind == 2) {   // cents and half cents of amounts the counter sees
            value = static_cast<double>(static_cast<float>(static_cast<double>(g.next() % 20000000) / 200.0));
        } else {   // powers of ten and their neighbours
            const double tens[] = {1e-300, 1e-20, 1e-5, 0.1, 1, 10, 1e5, 1e15, 1e20, 1e300};
            value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(tens[g.below(10)]) + g.below(5) - 2u);
        }
        if (value == value && value - value == 0 && value != 0) return g.chance(30) ? -value : value;
    }
}

std::string somePicture(Generator& g) {
    static const char* const parts[] = {"#", "#", "#", ".", ",", "+", "-", "**", "$$", "**$", "^^^^", "x"};
    std::string s;
    s += parts[g.below(11)];   // a field from the first character on
    for (unsigned n = g.below(10); n > 0; --n) s += parts[g.below(12)];
    return s;
}

void hex(std::string& line, double value) {
    char bits[20];
    std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    line += bits;
}

template <std::size_t n>
void digits(std::string& line, const std::array<std::uint8_t, n>& d, int exponent) {
    for (const auto digit : d) line += static_cast<char>('0' + digit);
    line += ' ' + std::to_string(exponent);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long cases = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300000;
    Generator g{argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 12};
    std::string line;
    for (unsigned long i = 0; i < cases; ++i) {
        line.clear();
        const unsigned kind = g.below(3);
        if (kind == 0) {
            const std::string field = someField(g);
            const console::Conversion c = console::convertNumber(field);
            line += "C|" + field + '|' + std::to_string(static_cast<int>(c.status)) + ' ';
            hex(line, c.value);
        } else if (kind == 1) {
            const double value = someValue(g);
            const console::DecimalExpansion x = console::expandDecimal(value);
            const console::DecimalForm form = console::toDecimalForm(value);
            line += "X|";
            hex(line, value);
            line += x.negative ? "|-" : "|+";
            digits(line, x.digits, x.exponent);
            line += form.negative ? "|-" : "|+";
            digits(line, form.digits, form.exponent);
        } else {
            const std::string picture = somePicture(g);
            const double value = g.chance(10) ? 0.0 : someValue(g);
            std::size_t position = 0;
            const console::NumberField field = console::readNumberField(picture, position);
            char out[256];
            if (value != 0) {
                const console::DecimalForm form = console::toDecimalForm(value);
                console::formatNumberField(&form, field, out);
            } else {
                console::formatNumberField(nullptr, field, out);
            }
            line += "P|" + picture + '|';
            hex(line, value);
            line += '|';
            line.append(out, field.width);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
