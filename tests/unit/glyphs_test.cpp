#include "platform/codec/glyphs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/codec/keydecoder.h"

namespace {

using platform::attributeSequence;
using platform::codeForCodePoint;
using platform::glyphCodePoint;
using platform::glyphUtf8;

TEST(Glyphs, EveryCodeHasItsOwnGlyphAndComesBack) {
    std::set<std::string> seen;
    for (int code = 1; code < 256; ++code) {
        auto c = static_cast<std::uint8_t>(code);
        EXPECT_EQ(codeForCodePoint(glyphCodePoint(c)), code) << "code " << code;
        EXPECT_TRUE(seen.insert(std::string(glyphUtf8(c))).second) << "code " << code << " shares its glyph";
    }
    EXPECT_EQ(glyphUtf8(0), " ");  // code 0 shows as a blank, and a blank is code 32
    EXPECT_EQ(codeForCodePoint(U' '), 32);
}

// What is drawn for the codes from 127 up, typed back at the keyboard, is the same code.
TEST(Glyphs, DrawnGlyphTypedBackIsTheSameCode) {
    for (int code = 127; code < 256; ++code) {
        platform::KeyDecoder decoder;
        platform::DecodedKeys last;
        for (char byte : glyphUtf8(static_cast<std::uint8_t>(code)))
            last = platform::decodeByte(decoder, static_cast<std::uint8_t>(byte));
        ASSERT_EQ(last.count, 1) << "code " << code;
        EXPECT_EQ(last.codes[0], code);
    }
}

TEST(Glyphs, KnownGlyphs) {
    struct Known {
        int code;
        const char* utf8;
    };
    for (Known k : {Known{'A', "A"}, Known{1, "\u263A"}, Known{13, "\u266A"}, Known{127, "\u2302"},
                    Known{0x82, "\u00E9"}, Known{0x9E, "\u20A7"}, Known{0xB3, "\u2502"},
                    Known{0xC9, "\u2554"}, Known{0xDB, "\u2588"}, Known{0xE1, "\u00DF"},
                    Known{0xE6, "\u00B5"}, Known{0xF9, "\u2219"}, Known{0xFA, "\u00B7"},
                    Known{0xFF, "\u00A0"}})
        EXPECT_EQ(glyphUtf8(static_cast<std::uint8_t>(k.code)), k.utf8) << "code " << k.code;
}

TEST(Glyphs, CharactersOutsideTheSetHaveNoCode) {
    for (char32_t c : {U'\u0000', U'\u20AC', U'\uFFFD', U'\u00C0', U'\U0001F600'})
        EXPECT_EQ(codeForCodePoint(c), -1) << static_cast<unsigned>(c);
}

TEST(Glyphs, AttributesBecomeExplicitTerminalColours) {
    struct Expected {
        std::uint8_t attribute;
        const char* sequence;
    };
    for (Expected e : {
             Expected{0x07, "\x1b[0;37;40m"},    // light grey on black, never the defaults
             Expected{0x01, "\x1b[0;34;40m"},    // PC blue is the terminal's 4
             Expected{0x04, "\x1b[0;31;40m"},    // PC red is the terminal's 1
             Expected{0x03, "\x1b[0;36;40m"},    // cyan
             Expected{0x06, "\x1b[0;33;40m"},    // brown
             Expected{0x08, "\x1b[0;90;40m"},    // dark grey, the first bright colour
             Expected{0x0E, "\x1b[0;93;40m"},    // yellow, a bright colour
             Expected{0x1F, "\x1b[0;97;44m"},    // white on blue
             Expected{0x70, "\x1b[0;30;47m"},    // black on light grey
             Expected{0x8C, "\x1b[0;91;40;5m"},  // blinking light red
             Expected{0xFF, "\x1b[0;97;47;5m"},
         }) {
        char out[platform::attributeSequenceMaximum];
        EXPECT_EQ(std::string(out, attributeSequence(e.attribute, out)), e.sequence)
            << "attribute " << int(e.attribute);
    }
}

}  // namespace
