// The key queue every edition's keyboard uses: its keys in order, the wait for a sequence's
// rest, and the longer wait for the rest of the answer to the program's question.
#include "platform/keyqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::KeyQueue;

struct Queue {
    KeyQueue q{};

    void arrive(const std::string& bytes, long long at) {
        ASSERT_GE(platform::byteRoom(q), bytes.size());
        std::memcpy(platform::byteSpace(q), bytes.data(), bytes.size());
        platform::bytesArrived(q, bytes.size(), at);
        platform::decodeWaiting(q);
    }
    std::vector<int> keys() {
        std::vector<int> taken;
        while (platform::keysWaiting(q)) taken.push_back(platform::popKey(q));
        return taken;
    }
    std::string answer() {
        char out[platform::cursorColourReplyLimit];
        return std::string(out, platform::takeAnswer(q, out));
    }
};

// A begun sequence waits 100 ms from the arrival of its first byte; then its silence finishes
// it. Bytes that come once the wait has run out are not its rest, however late they are looked
// at.
TEST(KeyQueue, WaitsForASequencesRestFromItsArrival) {
    Queue k;
    k.arrive("a\x1b", 1000);
    EXPECT_EQ(platform::sequenceWaitLeft(k.q, 1000), 100);
    EXPECT_EQ(platform::sequenceWaitLeft(k.q, 1060), 40);
    EXPECT_EQ(platform::sequenceWaitLeft(k.q, 1100), 0);
    EXPECT_EQ(k.keys(), (std::vector<int>{'a'}));
    k.arrive("[A", 1250);
    EXPECT_EQ(k.keys(), (std::vector<int>{27, '[', 'A'}));
    EXPECT_EQ(platform::sequenceWaitLeft(k.q, 1250), -1);
    k.arrive("\x1b[", 2000);
    k.arrive("A", 2099);
    EXPECT_EQ(k.keys(), (std::vector<int>{0}));
    k.arrive("\x1b", 3000);
    platform::giveSilence(k.q);
    EXPECT_EQ(k.keys(), (std::vector<int>{27}));
    EXPECT_EQ(platform::sequenceWaitLeft(k.q, 3000), -1);
}

// The answer to the program's question, split by a slow link: its rest is waited for, nothing
// of it is typed, no key around it is lost, and its colour is taken once. After it, a lone Esc
// waits the short wait again and another such string is a key like any control string.
TEST(KeyQueue, WaitsForTheAnswersRest) {
    Queue k;
    platform::awaitAnswer(k.q, 1000);
    k.arrive("1\x1b]12;rgb:10", 1010);
    EXPECT_EQ(platform::sequenceWaitLeft(k.q, 1310), platform::answerWaitMilliseconds - 300);
    k.arrive("/10/10\x07" "2", 1310);
    EXPECT_EQ(k.keys(), (std::vector<int>{'1', '2'}));
    EXPECT_EQ(k.answer(), "rgb:10/10/10");
    EXPECT_EQ(k.answer(), "");
    k.arrive("\x1b", 1400);
    EXPECT_EQ(platform::sequenceWaitLeft(k.q, 1400), platform::sequenceWaitMilliseconds);
    k.arrive("]12;red\x07", 1401);
    EXPECT_EQ(k.keys(), (std::vector<int>{0}));
    EXPECT_EQ(k.answer(), "");
}

// The question waits for its answer to begin only so long: a terminal that never answers
// leaves the Esc wait short, and a late answer is a control string, its colour not kept. An
// answer cut off by its longer wait is the answer too: nothing of it is typed.
TEST(KeyQueue, GivesUpAQuestionNotAnswered) {
    for (const long long after : {platform::answerWaitMilliseconds, 10 * platform::answerWaitMilliseconds}) {
        Queue late;
        platform::awaitAnswer(late.q, 1000);
        late.arrive("\x1b]12;red\x07", 1000 + after);
        EXPECT_EQ(late.keys(), (std::vector<int>{0})) << after;
        EXPECT_EQ(late.answer(), "") << after;
    }

    Queue early;
    platform::awaitAnswer(early.q, 1000);
    early.arrive("\x1b", 1000 + platform::answerWaitMilliseconds - 1);
    EXPECT_EQ(platform::sequenceWaitLeft(early.q, 1000 + platform::answerWaitMilliseconds),
              platform::answerWaitMilliseconds - 1);

    Queue cut;
    platform::awaitAnswer(cut.q, 1000);
    cut.arrive("\x1b]12;rgb:1", 1000);
    EXPECT_EQ(platform::sequenceWaitLeft(cut.q, 1000 + platform::answerWaitMilliseconds), 0);
    platform::giveSilence(cut.q);
    cut.arrive("0/10/10\x07", 1000 + platform::answerWaitMilliseconds);
    EXPECT_EQ(cut.keys(), (std::vector<int>{'0', '/', '1', '0', '/', '1', '0', 7}));
    EXPECT_EQ(cut.answer(), "");
}

// A full queue takes no more keys than it holds, also from a byte that gives two: the rest of
// the bytes wait, undecoded, in order, and make room for the next bytes behind them once keys
// are taken. Keys that need no decoding go in while there is room.
TEST(KeyQueue, KeepsEveryByteInOrderWhenFull) {
    for (const std::size_t plain : {KeyQueue::capacity - 3, KeyQueue::capacity - 1, KeyQueue::capacity + 10}) {
        Queue k;
        std::string bytes;
        std::vector<int> want;
        for (std::size_t i = 0; i < plain; ++i) {
            bytes += static_cast<char>('a' + i % 26);
            want.push_back('a' + static_cast<int>(i % 26));
        }
        bytes += "\x1b" "1\x1b" "2";  // each ESC and digit: two keys at once
        for (const int key : {27, int{'1'}, 27, int{'2'}}) want.push_back(key);
        const std::size_t first = std::min(bytes.size(), KeyQueue::byteCapacity);
        k.arrive(bytes.substr(0, first), 0);
        EXPECT_LE(k.q.count, KeyQueue::capacity);
        std::vector<int> got;
        if (first < bytes.size()) {
            const std::size_t undecoded = k.q.bytesEnd - k.q.bytesFirst;
            EXPECT_EQ(platform::byteRoom(k.q), KeyQueue::byteCapacity - undecoded);
            got = k.keys();
            k.arrive(bytes.substr(first), 1);
        }
        while (!platform::allBytesDecoded(k.q)) {
            EXPECT_LE(k.q.count, KeyQueue::capacity);
            for (const int key : k.keys()) got.push_back(key);
            platform::decodeWaiting(k.q);
        }
        for (const int key : k.keys()) got.push_back(key);
        EXPECT_EQ(got, want) << plain << " plain bytes";
    }
    Queue k;
    std::size_t pushed = 0;
    while (platform::roomForKey(k.q)) {
        platform::pushKey(k.q, 'k');
        ++pushed;
    }
    EXPECT_EQ(pushed, KeyQueue::capacity);
}

// A begun sequence whose wait has run out is finished when new bytes come, also when the queue
// is as full as it can be with a sequence begun.
TEST(KeyQueue, FinishesALateSequenceInAFullQueue) {
    Queue k;
    k.arrive(std::string(KeyQueue::capacity - 2, 'x'), 0);
    k.arrive("\x1b", 10);
    k.arrive("[A", 10 + platform::sequenceWaitMilliseconds);
    std::vector<int> got = k.keys();
    platform::decodeWaiting(k.q);
    for (const int key : k.keys()) got.push_back(key);
    ASSERT_EQ(got.size(), KeyQueue::capacity + 1);
    EXPECT_EQ(std::vector<int>(got.end() - 3, got.end()), (std::vector<int>{27, '[', 'A'}));
}

}  // namespace
