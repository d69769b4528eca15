// The glyph table: code page 437 to UTF-8 and back, PC colours to ANSI colours (glyphs.h).
#include "platform/codec/glyphs.h"

#include <algorithm>
#include <array>

#include "base/digits.h"

namespace platform {

namespace {

// The glyphs of the PC text screen, by code. Codes 32 to 126 are ASCII.
constexpr char32_t glyphs[256] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',  U'!',  U'"',  U'#',  U'$',  U'%',  U'&',  U'\'', U'(',  U')',  U'*',  U'+',
    U',',  U'-',  U'.',  U'/',  U'0',  U'1',  U'2',  U'3',  U'4',  U'5',  U'6',  U'7',
    U'8',  U'9',  U':',  U';',  U'<',  U'=',  U'>',  U'?',  U'@',  U'A',  U'B',  U'C',
    U'D',  U'E',  U'F',  U'G',  U'H',  U'I',  U'J',  U'K',  U'L',  U'M',  U'N',  U'O',
    U'P',  U'Q',  U'R',  U'S',  U'T',  U'U',  U'V',  U'W',  U'X',  U'Y',  U'Z',  U'[',
    U'\\', U']',  U'^',  U'_',  U'`',  U'a',  U'b',  U'c',  U'd',  U'e',  U'f',  U'g',
    U'h',  U'i',  U'j',  U'k',  U'l',  U'm',  U'n',  U'o',  U'p',  U'q',  U'r',  U's',
    U't',  U'u',  U'v',  U'w',  U'x',  U'y',  U'z',  U'{',  U'|',  U'}',  U'~',  U'\u2302',
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The bytes carry no terminating zero, so `length` must travel with them. Three bytes are enough
// because no entry in the glyph table lies above U+FFFF; a glyph beyond that would need a fourth
// byte and another branch in `encode`.
struct Utf8Glyph {
    char bytes[3];
    std::uint8_t length;
};

constexpr Utf8Glyph encode(char32_t c) {
    // Zeroed first, since the shorter forms leave bytes unset and a compile-time table cannot hold
    // indeterminate values.
    Utf8Glyph g{};
    if (c < 0x80) {
        g.bytes[0] = static_cast<char>(c);
        g.length = 1;
    } else if (c < 0x800) {
        // Two bytes carry 5 + 6 bits: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        g.length = 2;
    } else {  // every glyph lies in the basic multilingual plane
        // Three bytes carry 4 + 6 + 6 bits: U+2588 splits into 2, 0x16 and 8, giving E2 96 88.
        g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        g.length = 3;
    }
    return g;
}

// Static storage matters here: `glyphUtf8` hands out views straight into this table, so they stay
// valid for the whole run.
constexpr std::array<Utf8Glyph, 256> utf8Glyphs = [] {
    std::array<Utf8Glyph, 256> table{};
    for (int code = 0; code < 256; ++code) table[static_cast<std::size_t>(code)] = encode(glyphs[code]);
    return table;
}();

struct Reverse {
    char32_t codePoint;
    std::uint8_t code;
};

// Codes 1 to 255 ordered by code point, for the way back.
constexpr std::array<Reverse, 255> byCodePoint = [] {
    // Code 0 is left out because it shares the space with code 32; with both in, the distinctness
    // check below would fail. Hence entry `code - 1` before sorting.
    std::array<Reverse, 255> table{};
    for (int code = 1; code < 256; ++code)
        table[static_cast<std::size_t>(code - 1)] = {glyphs[code], static_cast<std::uint8_t>(code)};
    // The binary search in `codeForCodePoint` depends on this order.
    std::sort(table.begin(), table.end(),
              [](const Reverse& a, const Reverse& b) { return a.codePoint < b.codePoint; });
    return table;
}();

// Comparing neighbours is enough, because sorting has put equal code points side by side.
constexpr bool codePointsDistinct() {
    for (std::size_t i = 1; i < byCodePoint.size(); ++i)
        if (byCodePoint[i - 1].codePoint == byCodePoint[i].codePoint) return false;
    return true;
}
static_assert(codePointsDistinct(), "two codes share a glyph");

// Swaps bits 0 and 2, the blue and red of the PC's number, and keeps green: 3 (011) becomes 6
// (110), while 0, 2, 5 and 7 stay as they are.
constexpr int pcToTerminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

char32_t glyphCodePoint(std::uint8_t code) { return glyphs[code]; }

std::string_view glyphUtf8(std::uint8_t code) {
    const Utf8Glyph& g = utf8Glyphs[code];
    return {g.bytes, g.length};
}

// A binary search finds the first entry not below `codePoint`, which must then match exactly.
// U+20AC lands on U+2190 (code 27), differs, and gives -1.
int codeForCodePoint(char32_t codePoint) {
    auto it = std::lower_bound(byCodePoint.begin(), byCodePoint.end(), codePoint,
                               [](const Reverse& r, char32_t c) { return r.codePoint < c; });
    // The end test comes first: past the highest glyph there is no entry to look at.
    if (it == byCodePoint.end() || it->codePoint != codePoint) return -1;
    return it->code;
}

// The mask keeps the index inside the table for any argument, so a bright colour such as 12 gives
// the same answer as 4.
int terminalColour(int pcColour) { return pcToTerminal[pcColour & 7]; }

// No terminating zero is written, so the caller must use the returned count and supply room for
// `attributeSequenceMaximum` bytes. For 0x1E the foreground is 14, giving 90 + 3 = 93, and the
// background 1, giving 40 + 4 = 44.
std::size_t attributeSequence(std::uint8_t attribute, char* out) {
    char* p = out;
    *p++ = '\x1b';
    *p++ = '[';
    *p++ = '0';
    *p++ = ';';
    // Bit 3 is brightness: it picks the base 30 or 90, and the low three bits pick the colour.
    int foreground = attribute & 0x0F;
    p = base::putDigits(p, static_cast<unsigned>((foreground < 8 ? 30 : 90) + terminalColour(foreground & 7)));
    *p++ = ';';
    // Bit 7 is masked off, as it means blinking and not a bright background: 0x9E gets the same 44
    // as 0x1E, plus the 5 below.
    p = base::putDigits(p, static_cast<unsigned>(40 + terminalColour((attribute >> 4) & 7)));
    if (attribute & 0x80) {
        *p++ = ';';
        *p++ = '5';
    }
    *p++ = 'm';
    return static_cast<std::size_t>(p - out);
}

}  // namespace platform
