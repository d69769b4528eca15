// The console's key events and cells as the program's codes (codec.h).
#include "platform/windows/codec.h"

#include "platform/codec/glyphs.h"
#include "platform/platform.h"

namespace platform::windows {

namespace {

// The virtual-key codes of the keys that change others and send nothing themselves.
constexpr std::uint16_t vkShift = 0x10, vkControl = 0x11, vkAlt = 0x12, vkPause = 0x13, vkCapsLock = 0x14,
                        vkLeftWindows = 0x5B, vkRightWindows = 0x5C, vkNumLock = 0x90, vkScrollLock = 0x91,
                        vkLeftShift = 0xA0, vkRightAlt = 0xA5;

bool isModifier(std::uint16_t key) {
    return key == vkShift || key == vkControl || key == vkAlt || key == vkCapsLock || key == vkLeftWindows ||
           key == vkRightWindows || key == vkNumLock || key == vkScrollLock || key == vkPause ||
           (key >= vkLeftShift && key <= vkRightAlt);
}

std::uint8_t characterCode(char16_t character) {
    switch (character) {
    case u'\r':
    case u'\n':
        return keyEnter;
    case 8:
    case 127:
        return keyBackspace;
    default:
        break;
    }
    if (character < 32) return static_cast<std::uint8_t>(character);
    if (character < 127) return static_cast<std::uint8_t>(character);
    // The first half of a pair is a character beyond the BMP, which code page 437 lacks.
    if (character >= 0xD800 && character <= 0xDBFF) return keyNone;
    const int code = codeForCodePoint(character);
    return code >= 127 ? static_cast<std::uint8_t>(code) : keyNone;
}

}  // namespace

EventKeys keysOf(const KeyEvent& event) {
    EventKeys keys;
    const bool lowSurrogate = event.character >= 0xDC00 && event.character <= 0xDFFF;
    if (!event.down) {
        // Alt and a number typed on the keypad: the character comes with the release of Alt.
        if (event.virtualKey == vkAlt && event.character != 0 && !lowSurrogate) {
            keys.count = 1;
            keys.code = characterCode(event.character);
        }
        return keys;
    }
    if (lowSurrogate) return keys;  // the second half of a pair whose first gave the key
    if (event.character == 0 && isModifier(event.virtualKey)) return keys;
    keys.count = event.repeat == 0 ? 1 : event.repeat;
    keys.code = event.character == 0 ? keyNone : characterCode(event.character);
    return keys;
}

std::uint16_t consoleAttribute(std::uint8_t attribute, bool plain, std::uint16_t found) {
    if (plain) return found;
    return static_cast<std::uint16_t>(attribute & 0x7F);
}

char16_t consoleCharacter(std::uint8_t code) { return static_cast<char16_t>(glyphCodePoint(code)); }

}  // namespace platform::windows
