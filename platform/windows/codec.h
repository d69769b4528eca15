// The Windows console's keys and cells as the program's codes, with no call of the system:
// what one key event of the console input gives, and what a screen cell is as a cell of the
// console's buffer. Pure, so that every case is tested on any machine.
//
// Keys, as the terminal's keyboard gives them (docs/behaviour.md):
//   Enter (CR), Ctrl-J (LF)            13
//   Backspace (BS), Ctrl-Backspace     8
//   Esc                                27
//   Ctrl-C                             3   (the console's own Ctrl-C handling is off)
//   Ctrl with a letter, Tab            the control code (Tab 9)
//   a character of code page 437       its code; from 127 up only, as on the terminal, so a
//                                      glyph of a control code (the note, the heart) is 0
//   any other character                0   (a surrogate pair gives one 0, for its first half)
//   cursor, function, editing keys     0
//   Shift, Ctrl, Alt, the Windows and
//   lock keys alone, every key-up      nothing
//   Alt with a number on the keypad    the character, which arrives with the Alt key's release
// A key event repeated by the keyboard (wRepeatCount) gives its key that many times.
#pragma once

#include <cstdint>

namespace platform::windows {

// The fields of a KEY_EVENT_RECORD that decide the key.
struct KeyEvent {
    bool down;
    std::uint16_t repeat;
    std::uint16_t virtualKey;
    char16_t character;
};

struct EventKeys {
    std::uint16_t count = 0;  // how many times
    std::uint8_t code = 0;    // the key
};

//   keysOf({true, 1, 0x0D, u'\r'}) == {1, 13};  keysOf({true, 1, 0x25, 0}) == {1, 0} (Left)
//   keysOf({true, 1, 0x10, 0}) == {0, 0} (Shift);  keysOf({true, 2, 0x41, u'a'}) == {2, 'a'}
//   keysOf({true, 1, 0, u'\u00E9'}) == {1, 0x82};  keysOf({false, 1, 0x41, u'a'}) == {0, 0}
EventKeys keysOf(const KeyEvent& event);

// The console's attribute bits: the screen's attribute byte is the PC's, whose colour numbers
// the console shares (bit 0 blue, 1 green, 2 red, 3 bright; the same four bits above for the
// background). The console has no blinking: bit 7 is its bright background, so it is left
// out. `plain` (NO_COLOR) gives every cell the attribute the console had at the start.
//   consoleAttribute(0x1F, false, 7) == 0x1F;  consoleAttribute(0x8C, false, 7) == 0x0C
//   consoleAttribute(0x4E, true, 0x07) == 0x07
std::uint16_t consoleAttribute(std::uint8_t attribute, bool plain, std::uint16_t found);

// The UTF-16 character drawn for a code (every glyph of code page 437 lies in the BMP).
//   consoleCharacter('A') == u'A';  consoleCharacter(0) == u' ';  consoleCharacter(127) == u'\u2302'
char16_t consoleCharacter(std::uint8_t code);

}  // namespace platform::windows
