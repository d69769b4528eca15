// Turns the bytes a terminal sends for its keys into the keyboard's key codes.
//
// A pure state machine: it sees only the byte stream, one byte at a time, and a "nothing
// more came" event (a short wait that ran out, or the end of the input). It never waits or
// reads by itself, so the same bytes cut into reads at any place give the same keys, and
// every byte ends up in exactly one key, in the swallowed half of a CR LF pair, in the
// swallowed tail of a control string longer than the limit, or in the terminal's answer with
// its cursor colour, which gives no key.
//
//   bytes                              keys
//   'a'                                'a'
//   CR, LF                             13
//   CR LF                              13 (one Enter, also in two reads, but only when the LF
//                                         comes before "nothing more": a LF after the wait is
//                                         an Enter of its own)
//   DEL (127), BS (8)                  8  (Backspace, whichever the terminal sends)
//   3, 0, 9, any other control byte    itself
//   ESC alone, then "nothing more"     27
//   ESC followed by another byte       27, then that byte on its own
//   ESC [ params intermediates final   0  (cursor, function and editing keys: ESC [ A,
//                                         ESC [ 1 ; 5 C, ESC [ 1 5 ~, ESC [ [ A; and the mouse
//                                         reports ESC [ < 0 ; 5 ; 9 M and ESC [ 3 2 ; 5 ; 9 M)
//   ESC [ M and three bytes            0  (a mouse report in the oldest form: the three bytes
//                                         are the button and the position, whatever they are)
//   ESC O params final                 0  (ESC O P, ESC O A, ESC O 1 ; 2 Q)
//   ESC ] ... BEL or ESC \             0  (a control string: OSC, and likewise DCS ESC P,
//   ESC P, ESC ^, ESC _ ... likewise      PM ESC ^ and APC ESC _; everything up to the end
//                                         belongs to it, an ESC not followed by \ included)
//   ESC X ... ESC \                    0  (SOS: a BEL is part of it, only ESC \ ends it)
//   ESC ] 1 2 ; colour BEL or ESC \    nothing, while the program's question for its cursor's
//                                         colour waits for its answer (awaitAnswer): a colour of
//                                         up to cursorColourReplyLimit letters, digits and
//                                         : / # . is kept for takeCursorColourReply; anything
//                                         else after ESC ] 1 2 ; is dropped, however long. The
//                                         first such string is the answer; after it, and when
//                                         nothing was asked, it is a control string (0)
//   a control string past the limit    0  as its content exceeds controlStringLimit bytes;
//                                         then everything up to its end is swallowed
//   a started sequence, "nothing more" 0  (ESC [ 1 ; then silence is still one key; so is an
//                                         unfinished control string or mouse report)
//   UTF-8 of a code page 437 glyph     its code from 127 up (C3 A9 -> 0x82, E2 8C 82 -> 127)
//   UTF-8 of anything else             0  (a euro sign, a smiling face of code 1: a glyph of
//                                         a control code would act as that control key)
//   invalid UTF-8                      0  for each maximal invalid piece, and the byte that
//                                         broke a sequence counts again on its own
//
// The input is UTF-8, so the bytes 0x80 to 0x9F are continuation bytes and never the 8-bit
// forms of CSI, DCS, OSC and the like: alone they are invalid UTF-8 (0 each).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The most content bytes (between the introducer and the end) a control string may have
// before its key is given and the rest of it is swallowed.
inline constexpr std::uint16_t controlStringLimit = 4096;

// The longest cursor colour an answer may carry (rgb:ffff/ffff/ffff is 18).
inline constexpr std::uint8_t cursorColourReplyLimit = 64;

struct KeyDecoder {
    std::uint8_t phase = 0;           // what the bytes so far have started (see keydecoder.cpp)
    std::uint8_t bytesLeft = 0;       // UTF-8 continuation bytes, or mouse report bytes, to come
    std::uint8_t lowestNext = 0;      // the range the next UTF-8 continuation byte must lie in
    std::uint8_t highestNext = 0;     // (set by its lead byte)
    std::uint16_t stringLength = 0;   // content bytes of a control string, up to the limit + 1
    char32_t codePoint = 0;
    // The start of an OSC's content: its first bytes, up to "12;" and a colour one longer than
    // the limit; and the colour of the answer, not yet taken.
    bool answerAwaited = false;       // the program asked for its cursor's colour, no answer yet
    bool osc = false;
    std::uint8_t replyLength = 0;
    char reply[3 + cursorColourReplyLimit + 1] = {};
    std::uint8_t colourLength = 0;
    char colour[cursorColourReplyLimit] = {};
};

// The keys one event finishes, in order: never more than two (the key of a sequence that the
// byte broke off, then the byte's own key).
struct DecodedKeys {
    std::uint8_t count = 0;
    std::uint8_t codes[2] = {0, 0};
};

// Feeds one byte.
//   decodeByte(d, 'x') -> {'x'};  decodeByte(d, 0x1B) -> {} (waiting for more)
//   then decodeByte(d, '[') -> {};  decodeByte(d, 'A') -> {0}
//   with a UTF-8 lead byte C3 pending: decodeByte(d, 'x') -> {0, 'x'}
DecodedKeys decodeByte(KeyDecoder& decoder, std::uint8_t byte);

// Nothing more came: finishes whatever the bytes so far began.
//   after ESC -> {27};  after ESC [ 2 -> {0};  after ESC ] 0 ; t -> {0};  after C3 -> {0};
//   after CR -> {} (a LF from now on is an Enter of its own);  with nothing pending -> {}
DecodedKeys decodeSilence(KeyDecoder& decoder);

// True while the decoder wants the "nothing more came" event after the short wait: a sequence
// has begun and is not finished, or a CR was the last byte and a LF right behind it would
// belong to it.
bool decoderPending(const KeyDecoder& decoder);

// The program has asked for the cursor's colour: the next ESC ] 1 2 ; string is its answer.
void awaitAnswer(KeyDecoder& decoder);
// The question is given up: from now on such a string is a control string like any other.
void stopAwaitingAnswer(KeyDecoder& decoder);
// While the answer is awaited: the bytes so far may be its start (ESC, ESC ], ESC ] 1, ...).
bool decoderMayBeAnswer(const KeyDecoder& decoder);

// The cursor colour of the answer (ESC ] 12 ; colour BEL) since the last take, copied to
// `out` (cursorColourReplyLimit bytes); its length, or 0 when none has come.
//   after ESC ] 1 2 ; r g b : 0 / 0 / 0 BEL -> 9, "rgb:0/0/0"; then -> 0
std::size_t takeCursorColourReply(KeyDecoder& decoder, char* out);

}  // namespace platform
