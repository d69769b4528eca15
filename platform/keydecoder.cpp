#include "platform/keydecoder.h"

#include "platform/glyphs.h"

namespace platform {

namespace {

enum Phase : std::uint8_t {
    ground,        // between keys
    escape,        // ESC seen
    controlSeq,    // ESC [
    controlSeqBody,  // ESC [ and parameter or intermediate bytes
    consoleFkey,   // ESC [ [ : one more byte names the function key
    singleShift,   // ESC O and perhaps parameter bytes
    utf8,          // a UTF-8 lead byte and perhaps some continuation bytes
};

constexpr std::uint8_t esc = 0x1B;

DecodedKeys none() { return {}; }

DecodedKeys one(std::uint8_t code) {
    DecodedKeys keys;
    keys.count = 1;
    keys.codes[0] = code;
    return keys;
}

// A finished sequence's key in front of whatever the byte that broke it gives.
DecodedKeys prefixed(std::uint8_t first, DecodedKeys rest) {
    DecodedKeys keys;
    keys.codes[0] = first;
    keys.codes[1] = rest.codes[0];
    keys.count = static_cast<std::uint8_t>(1 + rest.count);
    return keys;
}

// The code of a complete character. Only the glyphs of codes 127 to 255 count: a glyph of a
// control code (a note for 13, a heart for 3) typed as a character must not act as Enter or
// Ctrl-C, and it is not a character the line editor would keep anyway.
std::uint8_t characterCode(char32_t codePoint) {
    int code = codeForCodePoint(codePoint);
    return code >= 127 ? static_cast<std::uint8_t>(code) : 0;
}

DecodedKeys startUtf8(KeyDecoder& d, std::uint8_t byte) {
    d.lowestNext = 0x80;
    d.highestNext = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        d.continuationsLeft = 1;
        d.codePoint = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        d.continuationsLeft = 2;
        d.codePoint = byte & 0x0Fu;
        if (byte == 0xE0) d.lowestNext = 0xA0;   // shorter forms of smaller code points
        if (byte == 0xED) d.highestNext = 0x9F;  // the surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        d.continuationsLeft = 3;
        d.codePoint = byte & 0x07u;
        if (byte == 0xF0) d.lowestNext = 0x90;
        if (byte == 0xF4) d.highestNext = 0x8F;  // nothing above U+10FFFF
    } else {
        return one(0);  // a continuation byte with no lead, C0, C1, F5 to FF
    }
    d.phase = utf8;
    return none();
}

DecodedKeys fromGround(KeyDecoder& d, std::uint8_t byte);

// A key sequence ends at a final byte; any other byte breaks it off, and then it is still one
// key, and the byte counts on its own.
DecodedKeys endSequence(KeyDecoder& d, std::uint8_t byte) {
    d.phase = ground;
    if (byte >= 0x40 && byte <= 0x7E) return one(0);
    return prefixed(0, fromGround(d, byte));
}

DecodedKeys fromGround(KeyDecoder& d, std::uint8_t byte) {
    bool afterCr = d.afterCarriageReturn;
    d.afterCarriageReturn = false;
    switch (byte) {
    case '\r':
        d.afterCarriageReturn = true;
        return one(13);
    case '\n':
        return afterCr ? none() : one(13);
    case 0x7F:
        return one(8);
    case esc:
        d.phase = escape;
        return none();
    default:
        if (byte < 0x80) return one(byte);
        return startUtf8(d, byte);
    }
}

}  // namespace

DecodedKeys decodeByte(KeyDecoder& d, std::uint8_t byte) {
    switch (d.phase) {
    case ground:
        return fromGround(d, byte);
    case escape:
        if (byte == '[') {
            d.phase = controlSeq;
            return none();
        }
        if (byte == 'O') {
            d.phase = singleShift;
            return none();
        }
        d.phase = ground;
        return prefixed(27, fromGround(d, byte));
    case controlSeq:
        if (byte == '[') {
            // Only right after ESC [ : ESC [ [ A is a function key of some consoles.
            d.phase = consoleFkey;
            return none();
        }
        [[fallthrough]];
    case controlSeqBody:
    case singleShift:
        if (byte >= 0x20 && byte <= 0x3F) {  // parameters and intermediates
            if (d.phase == controlSeq) d.phase = controlSeqBody;
            return none();
        }
        return endSequence(d, byte);
    case consoleFkey:
        return endSequence(d, byte);
    case utf8:
        if (byte < d.lowestNext || byte > d.highestNext) {
            d.phase = ground;
            return prefixed(0, fromGround(d, byte));
        }
        d.codePoint = (d.codePoint << 6) | (byte & 0x3Fu);
        d.lowestNext = 0x80;
        d.highestNext = 0xBF;
        if (--d.continuationsLeft > 0) return none();
        d.phase = ground;
        return one(characterCode(d.codePoint));
    default:
        d.phase = ground;
        return fromGround(d, byte);
    }
}

DecodedKeys decodeSilence(KeyDecoder& d) {
    std::uint8_t phase = d.phase;
    d.phase = ground;
    if (phase == ground) return none();
    return one(phase == escape ? 27 : 0);
}

bool decoderPending(const KeyDecoder& d) { return d.phase != ground; }

}  // namespace platform
