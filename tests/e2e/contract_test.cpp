// The output contract on the real terminal path: whenever the program waits for a key, and
// whenever it has ended, the terminal shows exactly the program's screen and cursor. The
// program's screen comes from running the same keys on the in-memory platform, so every wait
// of a dialogue is checked, not only its last screen. A terminal that stops reading for a
// while loses nothing and costs the program no processor time.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/codec/glyphs.h"
#include "platform/codec/keydecoder.h"
#include "platform/codec/render.h"
#include "screens.h"
#include "support/program.h"
#include "terminal_session.h"

namespace e2e {
namespace {

using namespace screens;
namespace memory = platform::memory;

// The keys of a script one by one, each as the bytes a terminal sends for it at once: a
// cursor key's sequence and a glyph's UTF-8 are one key each.
std::vector<std::string> keysOf(std::string_view script) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < script.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(script[i]);
        if (lead == 0x1B && i + 1 < script.size() && script[i + 1] == '[') {
            length = 2;
            while (i + length < script.size() && !(script[i + length] >= 0x40 && script[i + length] <= 0x7E)) ++length;
            ++length;
        } else if (lead >= 0xC0) {
            length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
        keys.emplace_back(script.substr(i, length));
        i += length;
    }
    return keys;
}

// The key codes the terminal's decoder makes of `typed` (a sequence not yet finished gives
// none), with the silence of a keyboard that has ended when `ended`.
std::string codesOf(std::string_view typed, platform::KeyDecoder& decoder, bool ended = false) {
    std::string codes;
    auto take = [&](const platform::DecodedKeys& keys) {
        for (std::uint8_t k = 0; k < keys.count; ++k) codes.push_back(static_cast<char>(keys.codes[k]));
    };
    for (const char c : terminalBytes(typed)) take(platform::decodeByte(decoder, static_cast<std::uint8_t>(c)));
    if (ended) take(platform::decodeSilence(decoder));
    return codes;
}

// The program on the in-memory platform, the batches of keys arriving as they did on the
// terminal: the first before the start, each further one at a wait for a key.
testing_support::Outcome programAfter(const std::vector<std::string>& batches, bool ended = false) {
    platform::KeyDecoder decoder;
    std::vector<std::string> codes;
    for (std::size_t i = 0; i < batches.size(); ++i)
        codes.push_back(codesOf(batches[i], decoder, ended && i + 1 == batches.size()));
    return testing_support::run([&] {
        for (std::size_t i = 1; i < codes.size(); ++i) memory::state.arrivals.push_back(codes[i]);
        lifecycle::startProgram(calculator::program);
        calculator::runCalculator();
    }, codes.empty() ? "" : codes[0]);
}

// The terminal shows the in-memory screen cell for cell, glyph and colours, and its cursor.
::testing::AssertionResult showsTheProgram(const Session& s) {
    Rows rows;
    for (const auto& line : memory::state.cells) {
        std::string text;
        for (const platform::Cell& cell : line) text += platform::glyphUtf8(cell.code);
        rows.push_back(text);
    }
    auto cells = showsRows(s, rows, 0, 0, platform::screenRows, platform::screenColumns);
    if (!cells) return cells;
    for (int r = 0; r < platform::screenRows; ++r)
        for (int c = 0; c < platform::screenColumns; ++c)
            if (attributeAt(s, r, c) != memory::state.cells[r][c].attribute)
                return ::testing::AssertionFailure() << "row " << r << ", column " << c << " has attribute 0x" << std::hex
                                                     << attributeAt(s, r, c) << ", the program's is 0x"
                                                     << int{memory::state.cells[r][c].attribute};
    const Cursor want = memory::state.cursorShown ? shownAt(memory::state.cursorRow, memory::state.cursorColumn)
                                                  : Cursor{false, 0, 0};
    Cursor shown = shownCursor(s);
    if (!shown.shown) shown = testing_support::hidden();
    if (shown != want) return ::testing::AssertionFailure() << "the cursor is " << shown << ", the program's " << want;
    return ::testing::AssertionSuccess();
}

enum class Typing { ahead, byAnswer, byKey };

struct Script {
    const char* name;
    std::string keys;
};

const Script scripts[] = {
    {"ItemOnSaleThenFarewell", itemOnSaleKeys + "n\r"},
    {"TaxExemptItem", "\r10\r\r0\rY\rn\r"},
    {"ScrollsPastRow24", scrolledKeys},
    {"LongAnswerRubbedOutAcrossRows", longAnswerKeys},
    {"RedoFromStart", "\rabc\r12.50\r"},
    // A cursor key is dropped; a lone Esc makes the program wait a moment for the rest of a
    // sequence, and what it has written must be on the terminal during that wait too.
    {"CursorKeyAndLoneEsc", "\r1\x1b[A2\x1b" "3\x1b"},
    {"HighCodesRubbedOut", "Çé£░Σ⌂\b\b\r"},
    {"FloatingPointReport", "\r1E39\r"},
    {"CtrlCAfterAnAnswer", itemKeys + "\x03"},
};

struct Play {
    const Script* script;
    Typing typing;
};

std::string nameOf(const Play& p) {
    static const char* const typings[] = {"_TypedAhead", "_AnswerByAnswer", "_KeyByKey"};
    return std::string(p.script->name) + typings[static_cast<int>(p.typing)];
}
void PrintTo(const Play& p, std::ostream* out) { *out << nameOf(p); }

std::vector<Play> plays() {
    std::vector<Play> all;
    for (const auto& s : scripts)
        for (const Typing t : {Typing::ahead, Typing::byAnswer, Typing::byKey}) all.push_back({&s, t});
    return all;
}

// The batches in which the keys arrive: all at once, up to each Enter, or one key at a time.
std::vector<std::string> batchesOf(const std::string& keys, Typing typing) {
    std::vector<std::string> batches;
    if (typing == Typing::ahead) return {keys};
    for (const std::string& key : keysOf(keys)) {
        if (batches.empty() || typing == Typing::byKey || batches.back().back() == '\r') batches.emplace_back();
        batches.back() += key;
    }
    return batches;
}

class EveryWait : public ::testing::TestWithParam<Play> {};

TEST_P(EveryWait, ShowsTheProgramsScreenAndCursor) {
    const Play& play = GetParam();
    const bool ahead = play.typing == Typing::ahead;
    auto s = startSession({80, 25}, ahead ? play.script->keys : "");
    const std::vector<std::string> batches = batchesOf(play.script->keys, play.typing);
    std::vector<std::string> typed;  // the batches typed so far; typed ahead, the first of them
    if (ahead) typed.push_back(batches[0]);
    for (std::size_t i = typed.size(); i <= batches.size(); ++i) {
        const Progress progress = settle(*s);
        const testing_support::Outcome program = programAfter(typed);
        std::string keys;
        for (const auto& b : typed) keys += b + "|";
        SCOPED_TRACE("after the keys \"" + keys + "\"");
        ASSERT_EQ(progress, program.exited ? Progress::exited : Progress::waiting);
        ASSERT_TRUE(showsTheProgram(*s));
        if (program.exited) {
            EXPECT_EQ(s->ending, exitStatus(program.status));
            EXPECT_TRUE(modesRestored(*s));
            EXPECT_EQ(penAttribute(*s), terminalDefaults) << "the colours are not given back";
            return;
        }
        if (i == batches.size()) break;
        typeKeys(*s, batches[i]);
        typed.push_back(batches[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogues, EveryWait, ::testing::ValuesIn(plays()),
                         [](const ::testing::TestParamInfo<Play>& p) { return nameOf(p.param); });

// Keys from a pipe: at their end the program ends where it stands, everything shown.
TEST(EndOfPipedKeys, EverythingIsShownAtTheEnd) {
    const std::string keys = "\n10\n\n6\nn\n20";
    auto s = startSession({80, 25}, keys, KeySource::pipe);
    closeKeys(*s);
    ASSERT_EQ(settle(*s), Progress::exited);
    EXPECT_EQ(s->ending, exitStatus(0));
    programAfter({keys}, true);
    EXPECT_TRUE(showsTheProgram(*s));
    EXPECT_TRUE(modesRestored(*s));
}

std::string withoutTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Twenty-five rows of output per screen and thousands of rows: far more than the terminal
// holds while nobody reads it.
constexpr int slowRows = 3000;

std::string slowKeys() {
    std::string keys = "\n10\n\n";
    for (int i = 0; i < slowRows; ++i) keys += "-1\n";
    return keys;
}

// Stops reading until the program is blocked writing, and watches it stay blocked without using
// the processor.
void readNothingForAWhile(Session& s) {
    ASSERT_TRUE(blockedWriting(s));
    const long before = cpuTicks(s);
    for (int look = 0; look < 20; ++look) {
        pollfd none{-1, 0, 0};
        poll(&none, 0, 10);
        ASSERT_TRUE(blockedWriting(s)) << "it went on without its output being read";
    }
    EXPECT_LE(cpuTicks(s) - before, 2) << "the program spins while the terminal does not read";
}

TEST(SlowReader, LosesNothingAndDoesNotSpin) {
    auto s = startSession({80, 25}, slowKeys(), KeySource::pipe);
    closeKeys(*s);
    readNothingForAWhile(*s);
    ASSERT_EQ(settle(*s), Progress::exited);
    EXPECT_EQ(s->ending, exitStatus(0));
    std::vector<std::string> expected{costPrompt + "10", withoutTrailingBlanks(markupPrompt)};
    expected.insert(expected.end(), slowRows, taxPrompt + "-1");
    expected.push_back(withoutTrailingBlanks(taxPrompt));
    EXPECT_TRUE(transcript(*s) == expected) << "the recording has " << transcript(*s).size() << " rows, not "
                                            << expected.size();
    EXPECT_TRUE(modesRestored(*s));
}

// Output leaves when the program waits, not after each console operation: a session typed
// ahead writes only when its buffer is full and once at the end; a key typed on its own and an
// answer that arrives whole each cost one write.
TEST(WriteCalls, OnlyWhenTheProgramWaitsOrTheBufferIsFull) {
    auto s = startSession({80, 25}, slowKeys(), KeySource::pipe);
    ASSERT_EQ(settle(*s), Progress::waiting);
    const long bytes = static_cast<long>(transcript(*s).size()) * 60;  // about 60 bytes a row
    EXPECT_LE(writeCalls(*s), 2 + bytes / static_cast<long>(platform::render::bufferSize));
    for (const std::string& batch : {std::string("1"), std::string("2"), std::string("\b"), std::string("x\r"),
                                     std::string("-1\r")}) {
        const long before = writeCalls(*s);
        typeKeys(*s, batch);
        ASSERT_EQ(settle(*s), Progress::waiting);
        EXPECT_EQ(writeCalls(*s) - before, 1) << "for the keys \"" << batch << "\"";
    }
}

class SlowReaderEnded : public ::testing::TestWithParam<int> {};

// Ended while its output waits for the reader: what came out is whole and in order, and the
// terminal is given back.
TEST_P(SlowReaderEnded, EndsWithItsOutputInOrder) {
    auto s = startSession({80, 25}, slowKeys(), KeySource::pipe);
    readNothingForAWhile(*s);
    sendSignal(*s, GetParam());
    ASSERT_EQ(settle(*s), Progress::exited);
    EXPECT_EQ(s->ending, killedBy(GetParam()));
    const std::vector<std::string> rows = transcript(*s);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], costPrompt + "10");
    EXPECT_EQ(rows[1], withoutTrailingBlanks(markupPrompt));
    const std::string line = taxPrompt + "-1";
    for (std::size_t r = 2; r + 1 < rows.size(); ++r) ASSERT_EQ(rows[r], line) << "row " << r << " of the recording";
    EXPECT_EQ(line.compare(0, rows.back().size(), rows.back()), 0) << rows.back();
    EXPECT_TRUE(shownCursor(*s).shown);
    EXPECT_EQ(penAttribute(*s), terminalDefaults);
    EXPECT_TRUE(modesRestored(*s));
}

INSTANTIATE_TEST_SUITE_P(Signals, SlowReaderEnded, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

}  // namespace
}  // namespace e2e
