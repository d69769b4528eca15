// The key queue every edition's keyboard uses: its keys in order, the wait for a sequence's
// rest, and the longer wait for the rest of the answer to the program's question.
#include "platform/keyqueue.h"

#include <gtest/gtest.h>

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
    Queue late;
    platform::awaitAnswer(late.q, 1000);
    late.arrive("\x1b]12;red\x07", 1000 + platform::answerWaitMilliseconds);
    EXPECT_EQ(late.keys(), (std::vector<int>{0}));
    EXPECT_EQ(late.answer(), "");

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

// A full queue takes no more keys than it holds: the rest of the bytes wait, undecoded, and
// make room for the next bytes behind them once keys are taken.
TEST(KeyQueue, KeepsEveryByteWhenFull) {
    Queue k;
    const std::string many(KeyQueue::capacity + 10, 'x');
    k.arrive(many.substr(0, KeyQueue::byteCapacity), 0);
    k.arrive(many.substr(KeyQueue::byteCapacity), 1);
    EXPECT_LE(k.q.count, KeyQueue::capacity);
    EXPECT_FALSE(platform::allBytesDecoded(k.q));
    std::size_t taken = k.keys().size();
    platform::decodeWaiting(k.q);
    EXPECT_GE(platform::byteRoom(k.q), KeyQueue::byteCapacity - 10);
    k.arrive("yz", 2);
    const std::vector<int> rest = k.keys();
    taken += rest.size();
    EXPECT_EQ(taken, many.size() + 2);
    EXPECT_EQ(rest.back(), 'z');
    EXPECT_EQ(rest[rest.size() - 2], 'y');
    EXPECT_TRUE(platform::allBytesDecoded(k.q));
}

}  // namespace
