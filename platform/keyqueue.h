// The key queue every edition's keyboard uses: the bytes a keyboard sent, decoded into keys
// (codec/keydecoder.h) that wait in order in a ring, and the short wait that tells a lone Esc
// from the start of a sequence. Pure: the platform reads the bytes, says when they arrived and
// what time it is now, and waits as long as sequenceWaitLeft says.
//
// The terminal's answer to the program's question for its cursor colour comes in the same
// stream as the keys. While that question waits for its answer (awaitAnswer), bytes that may be
// the answer's start are given answerWaitMilliseconds for their rest instead of the short wait,
// so that an answer split by a slow link is neither cut into keys nor allowed to swallow keys.
// The question waits at most that long for its answer to begin; an answer that comes later, or
// one that nobody asked for, is a control string like any other.
//
//   bytesArrived(q, 3, now) with "1\x1b[" ... decodeWaiting(q): keys 1; pending, wait 100 ms
//   sequenceWaitLeft(q, now + 100) == 0 -> giveSilence(q): key 0
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codec/keydecoder.h"

namespace platform {

// How long a lone Esc (or any begun key sequence) waits for the rest of its bytes, from the
// moment its first byte arrived. Keys of one sequence come in one burst, also over a network; a
// person cannot type Esc and then '[' this fast.
inline constexpr long long sequenceWaitMilliseconds = 100;
// How long the program's question waits for its answer to begin, and a begun answer for its
// rest: a remote link may hold a piece back for some tenths of a second.
inline constexpr long long answerWaitMilliseconds = 1500;

// Everything starts as zero: a queue takes no room in the program's file.
struct KeyQueue {
    static constexpr std::size_t capacity = 4096;      // keys
    static constexpr std::size_t byteCapacity = 4096;  // bytes read and not yet decoded
    std::uint8_t codes[capacity];
    std::size_t first;
    std::size_t count;
    std::uint8_t bytes[byteCapacity];
    std::size_t bytesFirst;
    std::size_t bytesEnd;
    KeyDecoder decoder;
    long long lastArrivedAt;   // when the newest bytes arrived
    bool pending;              // the decoder wants its silence, counted from pendingSince
    long long pendingSince;
    long long askedAt;         // when the question for the cursor colour went out
};

// Keys that need no decoding (a console's key events).
bool roomForKey(const KeyQueue& q);
void pushKey(KeyQueue& q, std::uint8_t code);  // only with room

// The keys waiting, oldest first.
// Written here, as they are asked at every key the program looks for.
inline bool keysWaiting(const KeyQueue& q) { return q.count > 0; }
inline std::uint8_t firstKey(const KeyQueue& q) { return q.codes[q.first]; }
inline std::uint8_t popKey(KeyQueue& q) {
    const std::uint8_t code = q.codes[q.first];
    q.first = (q.first + 1) % KeyQueue::capacity;
    --q.count;
    return code;
}

// Bytes arrive at the end of those not yet decoded: byteRoom makes room in front of the free
// space and says how much there is; byteSpace is where to put them; bytesArrived says how many
// came, and when. Bytes that come after the wait for a sequence's rest has run out are not its
// rest, however late the platform looks: its silence is given first.
std::size_t byteRoom(KeyQueue& q);
std::uint8_t* byteSpace(KeyQueue& q);
void bytesArrived(KeyQueue& q, std::size_t length, long long now);
inline bool allBytesDecoded(const KeyQueue& q) { return q.bytesFirst == q.bytesEnd; }

// Decodes the bytes waiting while the queue has room for what one byte can give.
void decodeWaiting(KeyQueue& q);

// The time left of the wait for a sequence's rest; 0 when it has run out, -1 when there is none.
long long sequenceWaitLeft(const KeyQueue& q, long long now);
// The wait is over (or the input has ended): whatever the bytes so far began is finished.
void giveSilence(KeyQueue& q);

// The program's question for the cursor colour has just gone out.
void awaitAnswer(KeyQueue& q, long long now);
// The colour of the answer, once it has come whole (cursorColourReplyLimit bytes at `out`); its
// length, 0 when none has come since the last take.
std::size_t takeAnswer(KeyQueue& q, char* out);
// Whether such an answer waits to be taken: asked at every key the program looks for.
inline bool answerArrived(const KeyQueue& q) { return q.decoder.colourLength != 0; }

}  // namespace platform
