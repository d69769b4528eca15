// The console's key events and cells as the program's codes: the same keys as the terminal's
// keyboard gives, and the screen's attributes as the console's colours.
#include <gtest/gtest.h>

#include "platform/windows/codec.h"

namespace {

using platform::windows::consoleAttribute;
using platform::windows::consoleCharacter;
using platform::windows::KeyEvent;
using platform::windows::keysOf;

// One row of the key table. The event is written in the order key down, repeat count, virtual-key
// code, character. A count of 0 means the event yields no key, which differs from a count of 1
// with code 0, a key that has no character of its own.
struct KeyCase {
    const char* what;
    KeyEvent event;
    std::uint16_t count;
    // Compared only when count is above 0, so the 0 in the rows without a key is a filler.
    std::uint8_t code;
};

// Virtual-key codes of the keys below.
constexpr std::uint16_t vkBack = 0x08, vkTab = 0x09, vkReturn = 0x0D, vkShift = 0x10, vkControl = 0x11,
                        vkAlt = 0x12, vkCapsLock = 0x14, vkEscape = 0x1B, vkLeft = 0x25, vkDelete = 0x2E,
                        vkF1 = 0x70, vkLeftWindows = 0x5B, vkNumLock = 0x90, vkRightControl = 0xA3;

// The character alone does not settle the code. 127 with the Backspace key gives 8, while U+2302
// with no virtual key gives 127. The note and the heart sit at 13 and 3 in code page 437, so
// passing their glyph numbers on would make them Enter and Ctrl-C; they give 0 instead. A key-up
// yields nothing, except Alt's release when it carries a character.
TEST(ConsoleKeys, AreTheTerminalsKeys) {
    const KeyCase cases[] = {
        {"a letter", {true, 1, 'A', u'a'}, 1, 'a'},
        {"Enter", {true, 1, vkReturn, u'\r'}, 1, 13},
        {"Ctrl-J", {true, 1, 'J', u'\n'}, 1, 13},
        {"Backspace", {true, 1, vkBack, 8}, 1, 8},
        {"Ctrl-Backspace", {true, 1, vkBack, 127}, 1, 8},
        {"Esc", {true, 1, vkEscape, 27}, 1, 27},
        {"Ctrl-C", {true, 1, 'C', 3}, 1, 3},
        {"Tab", {true, 1, vkTab, u'\t'}, 1, 9},
        {"Ctrl-Z", {true, 1, 'Z', 26}, 1, 26},
        {"Ctrl-Space gives NUL", {true, 1, ' ', 0}, 1, 0},
        {"a cursor key", {true, 1, vkLeft, 0}, 1, 0},
        {"Delete", {true, 1, vkDelete, 0}, 1, 0},
        {"F1", {true, 1, vkF1, 0}, 1, 0},
        {"e acute", {true, 1, 0, u'\u00E9'}, 1, 0x82},
        {"a box-drawing sign", {true, 1, 0, u'\u2588'}, 1, 0xDB},
        {"the house sign is 127, not Backspace", {true, 1, 0, u'\u2302'}, 1, 127},
        {"the note glyph is not Enter", {true, 1, 0, u'\u266A'}, 1, 0},
        {"the heart glyph is not Ctrl-C", {true, 1, 0, u'\u2665'}, 1, 0},
        {"a euro sign", {true, 1, 0, u'\u20AC'}, 1, 0},
        {"the first half of a pair", {true, 1, 0, 0xD83D}, 1, 0},
        {"the second half of a pair", {true, 1, 0, 0xDE00}, 0, 0},
        {"a repeated key", {true, 3, 'X', u'x'}, 3, 'x'},
        {"a repeat count of 0 is one key", {true, 0, 'X', u'x'}, 1, 'x'},
        {"a key-up", {false, 1, 'A', u'a'}, 0, 0},
        {"Shift", {true, 1, vkShift, 0}, 0, 0},
        {"Ctrl", {true, 1, vkControl, 0}, 0, 0},
        {"right Ctrl", {true, 1, vkRightControl, 0}, 0, 0},
        {"Alt", {true, 1, vkAlt, 0}, 0, 0},
        {"Caps Lock", {true, 1, vkCapsLock, 0}, 0, 0},
        {"Num Lock", {true, 1, vkNumLock, 0}, 0, 0},
        {"the Windows key", {true, 1, vkLeftWindows, 0}, 0, 0},
        {"Alt and the keypad's 130 on Alt's release", {false, 1, vkAlt, u'\u00E9'}, 1, 0x82},
        {"Alt's release alone", {false, 1, vkAlt, 0}, 0, 0},
    };
    for (const KeyCase& c : cases) {
        // Names the row in a failure message, since the expectations below are shared by all rows
        // and a failed one does not stop the loop.
        SCOPED_TRACE(c.what);
        const auto keys = keysOf(c.event);
        EXPECT_EQ(keys.count, c.count);
        if (c.count > 0) {
            EXPECT_EQ(keys.code, c.code);
        }
    }
}

TEST(ConsoleCells, AttributesAreTheConsolesColoursWithoutBlinking) {
    // The third argument differs from the result here and in the next three checks, which shows
    // that the colours found at the start play no part while the flag is false.
    EXPECT_EQ(consoleAttribute(0x07, false, 0x1F), 0x07);
    EXPECT_EQ(consoleAttribute(0x1F, false, 0x07), 0x1F);
    EXPECT_EQ(consoleAttribute(0x70, false, 0x07), 0x70);
    // 0x8C loses its top bit: 0x8C & 0x7F = 0x0C, bright red on black.
    EXPECT_EQ(consoleAttribute(0x8C, false, 0x07), 0x0C);  // no bright background for a blink
    EXPECT_EQ(consoleAttribute(0x4E, true, 0x1E), 0x1E);    // NO_COLOR: the colours as found
}

TEST(ConsoleCells, CharactersAreTheCodePage437Glyphs) {
    EXPECT_EQ(consoleCharacter('A'), u'A');
    // Code 0 has no glyph, so its cell is a plain space, while 255 below stays a no-break space.
    EXPECT_EQ(consoleCharacter(0), u' ');
    EXPECT_EQ(consoleCharacter(1), u'\u263A');
    EXPECT_EQ(consoleCharacter(127), u'\u2302');
    EXPECT_EQ(consoleCharacter(0xDB), u'\u2588');
    EXPECT_EQ(consoleCharacter(255), u'\u00A0');
}

}  // namespace
