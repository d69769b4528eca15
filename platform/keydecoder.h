// Turns the bytes a terminal sends for its keys into the keyboard's key codes.
//
// A pure state machine: it sees only the byte stream, one byte at a time, and a "nothing
// more came" event (a short wait that ran out, or the end of the input). It never waits or
// reads by itself, so the same bytes cut into reads at any place give the same keys, and
// every byte ends up in exactly one key or in the swallowed half of a CR LF pair.
//
//   bytes                              keys
//   'a'                                'a'
//   CR, LF, CR LF                      13 (CR LF together is one Enter, even in two reads)
//   DEL (127), BS (8)                  8  (Backspace, whichever the terminal sends)
//   3, 0, 9, any other control byte    itself
//   ESC alone, then "nothing more"     27
//   ESC followed by another byte       27, then that byte on its own
//   ESC [ params intermediates final   0  (cursor, function and editing keys: ESC [ A,
//                                         ESC [ 1 ; 5 C, ESC [ 1 5 ~, ESC [ [ A)
//   ESC O params final                 0  (ESC O P, ESC O A, ESC O 1 ; 2 Q)
//   a started sequence, "nothing more" 0  (ESC [ 1 ; then silence is still one key)
//   UTF-8 of a code page 437 glyph     its code from 127 up (C3 A9 -> 0x82, E2 8C 82 -> 127)
//   UTF-8 of anything else             0  (a euro sign, a smiling face of code 1: a glyph of
//                                         a control code would act as that control key)
//   invalid UTF-8                      0  for each maximal invalid piece, and the byte that
//                                         broke a sequence counts again on its own
#pragma once

#include <cstdint>

namespace platform {

struct KeyDecoder {
    std::uint8_t phase = 0;           // what the bytes so far have started (see keydecoder.cpp)
    std::uint8_t continuationsLeft = 0;
    std::uint8_t lowestNext = 0x80;   // the range the next UTF-8 continuation byte must lie in
    std::uint8_t highestNext = 0xBF;
    char32_t codePoint = 0;
    bool afterCarriageReturn = false; // a LF right after a CR belongs to it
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
//   after ESC -> {27};  after ESC [ 2 -> {0};  after C3 -> {0};  with nothing pending -> {}
DecodedKeys decodeSilence(KeyDecoder& decoder);

// True while a sequence has begun and is not finished: the decoder needs more bytes, or the
// silence event, before it can tell which key it is.
bool decoderPending(const KeyDecoder& decoder);

}  // namespace platform
