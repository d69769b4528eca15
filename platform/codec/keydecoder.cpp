// The key decoder: a terminal's key bytes to key codes, one byte at a time (keydecoder.h).
#include "platform/codec/keydecoder.h"

#include <cstring>

#include "platform/codec/glyphs.h"

namespace platform {

namespace {

enum Phase : std::uint8_t {
    ground,          // between keys
    carriageReturn,  // a CR was the last byte: a LF now is the rest of its Enter
    escape,          // ESC seen
    controlSeq,      // ESC [
    controlSeqBody,  // ESC [ and parameter or intermediate bytes
    consoleFkey,     // ESC [ [ : one more byte names the function key
    mouseReport,     // ESC [ M : `bytesLeft` more bytes of button and position
    singleShift,     // ESC O and perhaps parameter bytes
    commandString,   // OSC, DCS, PM or APC: up to ST or BEL
    commandEscape,   // the same, and an ESC that may begin the ST
    characterString, // SOS: up to ST only
    characterEscape, // the same, and an ESC that may begin the ST
    utf8,            // a UTF-8 lead byte and perhaps some continuation bytes
};

constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t stringTerminator = '\\';  // ESC \ is ST
constexpr std::uint8_t mouseReportBytes = 3;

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
        d.bytesLeft = 1;
        d.codePoint = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        d.bytesLeft = 2;
        d.codePoint = byte & 0x0Fu;
        if (byte == 0xE0) d.lowestNext = 0xA0;   // shorter forms of smaller code points
        if (byte == 0xED) d.highestNext = 0x9F;  // the surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        d.bytesLeft = 3;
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
    switch (byte) {
    case '\r':
        d.phase = carriageReturn;
        return one(13);
    case '\n':
        return one(13);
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

// ESC and the byte after it: a key sequence, a control string, or Esc and that byte's key.
DecodedKeys afterEscape(KeyDecoder& d, std::uint8_t byte) {
    d.stringLength = 0;
    d.osc = false;
    switch (byte) {
    case '[':
        d.phase = controlSeq;
        return none();
    case 'O':
        d.phase = singleShift;
        return none();
    case ']':  // OSC
        d.phase = commandString;
        d.osc = true;
        d.replyLength = 0;
        return none();
    case 'P':  // DCS
    case '^':  // PM
    case '_':  // APC
        d.phase = commandString;
        return none();
    case 'X':  // SOS
        d.phase = characterString;
        return none();
    default:
        d.phase = ground;
        return prefixed(27, fromGround(d, byte));
    }
}

bool stringCut(const KeyDecoder& d) { return d.stringLength > controlStringLimit; }

constexpr char colourReplyPrefix[] = "12;";
constexpr std::uint8_t colourReplyPrefixLength = 3;

// An OSC that began as the awaited answer to the question for the cursor's colour.
bool colourReply(const KeyDecoder& d) {
    return d.answerAwaited && d.osc && d.replyLength >= colourReplyPrefixLength &&
           std::memcmp(d.reply, colourReplyPrefix, colourReplyPrefixLength) == 0;
}

// An OSC's byte, kept while there is room (a byte more than the longest answer: too long).
void keepOscByte(KeyDecoder& d, std::uint8_t byte) {
    if (d.osc && d.replyLength < sizeof d.reply) d.reply[d.replyLength++] = static_cast<char>(byte);
}

bool colourCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '/' ||
           c == '#' || c == '.';
}

// The answer's colour kept, when it is one: not empty, not too long, of the colour's
// characters only, and not cut at the control string's limit. It is the one answer.
void keepColourReply(KeyDecoder& d) {
    d.answerAwaited = false;
    const std::size_t length = d.replyLength - colourReplyPrefixLength;
    if (length == 0 || length > cursorColourReplyLimit || stringCut(d)) return;
    const char* colour = d.reply + colourReplyPrefixLength;
    for (std::size_t i = 0; i < length; ++i)
        if (!colourCharacter(colour[i])) return;
    std::memcpy(d.colour, colour, length);
    d.colourLength = static_cast<std::uint8_t>(length);
}

// `count` more bytes of a control string's content. The string's key comes when it ends, or
// here, when its content grows past the limit; after that it only waits for its end.
DecodedKeys stringContent(KeyDecoder& d, std::uint16_t count) {
    if (stringCut(d)) return none();
    d.stringLength = static_cast<std::uint16_t>(d.stringLength + count);
    if (!stringCut(d)) return none();
    d.stringLength = controlStringLimit + 1;
    return colourReply(d) ? none() : one(0);
}

// The end of a control string: its one key, unless it was given at the limit.
// An answer with the cursor's colour gives no key at all; its colour is kept.
DecodedKeys endString(KeyDecoder& d) {
    d.phase = ground;
    const bool reply = colourReply(d);
    if (reply) keepColourReply(d);
    d.osc = false;
    return stringCut(d) || reply ? none() : one(0);
}

// A byte inside a control string; `escapePhase` is the phase of the same string after an ESC.
DecodedKeys inString(KeyDecoder& d, std::uint8_t byte, bool belEnds, Phase escapePhase) {
    if (byte == bel && belEnds) return endString(d);
    if (byte == esc) {
        d.phase = escapePhase;
        return none();
    }
    keepOscByte(d, byte);
    return stringContent(d, 1);
}

// The byte after an ESC inside a control string: \ ends it, another ESC may begin the end,
// anything else makes the ESC and the byte part of the string.
DecodedKeys inStringEscape(KeyDecoder& d, std::uint8_t byte, bool belEnds, Phase stringPhase) {
    if (byte == stringTerminator || (byte == bel && belEnds)) return endString(d);
    keepOscByte(d, esc);
    if (byte == esc) return stringContent(d, 1);
    d.phase = stringPhase;
    keepOscByte(d, byte);
    return stringContent(d, 2);
}

}  // namespace

DecodedKeys decodeByte(KeyDecoder& d, std::uint8_t byte) {
    switch (d.phase) {
    case ground:
        return fromGround(d, byte);
    case carriageReturn:
        d.phase = ground;
        if (byte == '\n') return none();
        return fromGround(d, byte);
    case escape:
        return afterEscape(d, byte);
    case controlSeq:
        if (byte == '[') {
            // Only right after ESC [ : ESC [ [ A is a function key of some consoles.
            d.phase = consoleFkey;
            return none();
        }
        if (byte == 'M') {
            // Only right after ESC [ : with parameters, M ends a mouse report of the other forms.
            d.phase = mouseReport;
            d.bytesLeft = mouseReportBytes;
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
    case mouseReport:
        if (--d.bytesLeft > 0) return none();
        d.phase = ground;
        return one(0);
    case commandString:
        return inString(d, byte, true, commandEscape);
    case commandEscape:
        return inStringEscape(d, byte, true, commandString);
    case characterString:
        return inString(d, byte, false, characterEscape);
    case characterEscape:
        return inStringEscape(d, byte, false, characterString);
    case utf8:
        if (byte < d.lowestNext || byte > d.highestNext) {
            d.phase = ground;
            return prefixed(0, fromGround(d, byte));
        }
        d.codePoint = (d.codePoint << 6) | (byte & 0x3Fu);
        d.lowestNext = 0x80;
        d.highestNext = 0xBF;
        if (--d.bytesLeft > 0) return none();
        d.phase = ground;
        return one(characterCode(d.codePoint));
    default:
        d.phase = ground;
        return fromGround(d, byte);
    }
}

DecodedKeys decodeSilence(KeyDecoder& d) {
    const std::uint8_t phase = d.phase;
    d.phase = ground;
    switch (phase) {
    case ground:
    case carriageReturn:  // the wait is over: a LF now is an Enter of its own
        return none();
    case escape:
        return one(27);
    case commandString:
    case commandEscape:
    case characterString:
    case characterEscape: {
        const bool reply = colourReply(d);
        if (reply) d.answerAwaited = false;  // cut short: the answer, but no colour
        d.osc = false;
        return stringCut(d) || reply ? none() : one(0);
    }
    default:
        return one(0);
    }
}

bool decoderPending(const KeyDecoder& d) { return d.phase != ground; }

void awaitAnswer(KeyDecoder& d) { d.answerAwaited = true; }

void stopAwaitingAnswer(KeyDecoder& d) { d.answerAwaited = false; }

bool decoderMayBeAnswer(const KeyDecoder& d) {
    if (!d.answerAwaited) return false;
    if (d.phase == escape) return true;
    if ((d.phase != commandString && d.phase != commandEscape) || !d.osc) return false;
    const std::size_t compared = d.replyLength < colourReplyPrefixLength ? d.replyLength : colourReplyPrefixLength;
    return std::memcmp(d.reply, colourReplyPrefix, compared) == 0;
}

std::size_t takeCursorColourReply(KeyDecoder& d, char* out) {
    const std::size_t length = d.colourLength;
    std::memcpy(out, d.colour, length);
    d.colourLength = 0;
    return length;
}

}  // namespace platform
