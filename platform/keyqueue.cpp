// The key queue with the wait for a sequence's rest (keyqueue.h).
#include "platform/keyqueue.h"

#include <cstring>

namespace platform {

namespace {

void pushKeys(KeyQueue& q, const DecodedKeys& keys) {
    for (std::uint8_t i = 0; i < keys.count; ++i) pushKey(q, keys.codes[i]);
}

// The question has waited its time and no answer has begun: it is given up.
void giveUpQuestion(KeyQueue& q, long long now) {
    if (q.decoder.answerAwaited && !decoderMayBeAnswer(q.decoder) && now - q.askedAt >= answerWaitMilliseconds)
        stopAwaitingAnswer(q.decoder);
}

}  // namespace

bool roomForKey(const KeyQueue& q) { return q.count < KeyQueue::capacity; }

void pushKey(KeyQueue& q, std::uint8_t code) {
    q.codes[(q.first + q.count) % KeyQueue::capacity] = code;
    ++q.count;
}

std::size_t byteRoom(KeyQueue& q) {
    if (q.bytesFirst > 0) {
        std::memmove(q.bytes, q.bytes + q.bytesFirst, q.bytesEnd - q.bytesFirst);
        q.bytesEnd -= q.bytesFirst;
        q.bytesFirst = 0;
    }
    return KeyQueue::byteCapacity - q.bytesEnd;
}

std::uint8_t* byteSpace(KeyQueue& q) { return q.bytes + q.bytesEnd; }

void bytesArrived(KeyQueue& q, std::size_t length, long long now) {
    if (length == 0) return;
    if (allBytesDecoded(q) && sequenceWaitLeft(q, now) == 0 && roomForKey(q)) giveSilence(q);  // one key at most
    giveUpQuestion(q, now);
    q.lastArrivedAt = now;
    q.bytesEnd += length;
}

void decodeWaiting(KeyQueue& q) {
    while (q.bytesFirst < q.bytesEnd && q.count + 2 <= KeyQueue::capacity) {
        pushKeys(q, decodeByte(q.decoder, q.bytes[q.bytesFirst++]));
        // The wait for a sequence's rest counts from the arrival of the byte that began it.
        if (!decoderPending(q.decoder)) {
            q.pending = false;
        } else if (!q.pending) {
            q.pending = true;
            q.pendingSince = q.lastArrivedAt;
        }
    }
}

long long sequenceWaitLeft(const KeyQueue& q, long long now) {
    if (!q.pending) return -1;
    const long long wait = decoderMayBeAnswer(q.decoder) ? answerWaitMilliseconds : sequenceWaitMilliseconds;
    const long long left = q.pendingSince + wait - now;
    return left > 0 ? left : 0;
}

void giveSilence(KeyQueue& q) {
    pushKeys(q, decodeSilence(q.decoder));
    q.pending = false;
}

void awaitAnswer(KeyQueue& q, long long now) {
    awaitAnswer(q.decoder);
    q.askedAt = now;
}

std::size_t takeAnswer(KeyQueue& q, char* out) { return takeCursorColourReply(q.decoder, out); }

}  // namespace platform
