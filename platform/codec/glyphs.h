// The screen's character set and colours as a Unicode terminal needs them.
//
// Every one of the 256 codes of code page 437 has a glyph, the control codes 1 to 31 and 127
// included (they are shown as the PC text screen shows them: 1 is a smiling face, 13 a note,
// 127 a house); code 0 is shown as a blank. The mapping is one to one for the codes 1 to 255,
// so a character typed as its Unicode glyph can be turned back into its code.
//
// The attribute byte is the PC's: bits 0-3 the character colour, bits 4-6 the background,
// bit 7 blinking. The PC numbers its colours blue-green-red (1 blue, 4 red), the terminal's
// colour numbers run red-green-blue (1 red, 4 blue), so every colour is translated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// The Unicode code point drawn for a code.
//   glyphCodePoint('A') == U'A'; glyphCodePoint(0) == U' '; glyphCodePoint(1) == U'\u263A';
//   glyphCodePoint(127) == U'\u2302'; glyphCodePoint(0xE1) == U'\u00DF'; glyphCodePoint(255) == U'\u00A0'
char32_t glyphCodePoint(std::uint8_t code);

// The same glyph as UTF-8, 1 to 3 bytes, from a table built at compile time.
//   glyphUtf8('A') == "A"; glyphUtf8(0x82) == "\xC3\xA9" (e acute); glyphUtf8(0xDB) == "\xE2\x96\x88"
std::string_view glyphUtf8(std::uint8_t code);

// The code whose glyph is `codePoint`, or -1 when code page 437 has no such glyph. The space
// is 32 (code 0 is never the answer).
//   codeForCodePoint(U'\u00E9') == 0x82; codeForCodePoint(U'\u2302') == 127;
//   codeForCodePoint(U'\u263A') == 1; codeForCodePoint(U'\u20AC') == -1 (no euro sign)
int codeForCodePoint(char32_t codePoint);

// The terminal's colour number (0-7: black red green yellow blue magenta cyan white) for a PC
// colour number (0-7: black blue green cyan red magenta brown light-grey).
//   terminalColour(1) == 4 (blue); terminalColour(4) == 1 (red); terminalColour(6) == 3
int terminalColour(int pcColour);

// The longest select-graphic-rendition sequence attributeSequence writes.
inline constexpr std::size_t attributeSequenceMaximum = 14;

// Writes the select-graphic-rendition sequence that sets the pen to `attribute` from any
// earlier state (it starts with a reset, so no rendition of the terminal's own is left on),
// with explicit colours, never the terminal's default ones. Returns the number of bytes.
//   7    -> ESC [0;37;40m     (light grey on black)
//   0x1F -> ESC [0;97;44m     (white on blue: bright colours use 90-97)
//   0x8C -> ESC [0;91;40;5m   (blinking light red on black)
std::size_t attributeSequence(std::uint8_t attribute, char* out);

}  // namespace platform
