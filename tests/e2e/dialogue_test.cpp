// Whole runs of the program on an 80 x 25 terminal, compared cell for cell with the screens a
// user must see. Each run is played twice: with every key typed ahead of the start, and answer
// by answer, waiting for the program between two answers.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>

#include "screens.h"
#include "terminal_session.h"

namespace e2e {
namespace {

using namespace screens;

enum class Typing { ahead, byAnswer };

struct Dialogue {
    const char* name;
    std::string keys;
    Rows screen;
    Cursor cursor;
    std::optional<Ending> ending;  // none: the program waits for a key
    bool aheadOnly = false;        // the keys' timing is the point: they must wait in the queue
    std::optional<std::size_t> breakBeforeKey = std::nullopt;  // SIGINT once this key is awaited
};

Rows append(Rows rows, const Rows& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

const Dialogue dialogues[] = {
    {"OpeningScreen", "", opening(), shownAt(7, 27), std::nullopt},
    {"ItemWithDefaultMarkupNoSale", itemKeys + "n\r", append(item(), {salePrompt + "n", "", againPrompt}),
     shownAt(10, 28), std::nullopt},
    {"ItemOnSale", itemOnSaleKeys, itemOnSale(), itemOnSaleCursor, std::nullopt},
    {"TaxExemptItem", "\r10\r\r0\rY\r",
     {costPrompt + "10", markupPrompt, taxPrompt + "0", "Tax Exempt Customer (Y/N)?Y", "",
      "Selling Price:  $   13.30", "Sales Tax    :  $    0.00", "Total        :  $   13.30", "", salePrompt},
     shownAt(9, 22), std::nullopt},
    {"CostZeroPauses", "\r0\r", {costPrompt + "0", "", pausePrompt}, shownAt(2, 27), std::nullopt},
    {"NegativeTaxRateAskedAgain", "\r10\r\r-5\r", {costPrompt + "10", markupPrompt, taxPrompt + "-5", taxPrompt},
     shownAt(3, 53), std::nullopt},
    {"UnusableAnswerRedoFromStart", "\rabc\r12.50\r",
     {costPrompt + "abc", "", "?REDO FROM START", "12.50", markupPrompt}, shownAt(4, 48), std::nullopt},
    {"OutputScrollsPastRow24", scrolledKeys, scrolled(), scrolledCursor, std::nullopt},
    {"LongAnswerBackspaceAcrossRows", longAnswerKeys, longAnswerScreen(), longAnswerCursor, std::nullopt},
    {"CtrlCTypedAheadEndsResultLines", itemKeys + "\x03", {costPrompt + "10", markupPrompt, taxPrompt + "6"},
     shownAt(4, 0), exitStatus(0), true},
    {"BreakSignalThenKeyEnds", "\r5", {costPrompt}, shownAt(0, 17), exitStatus(0), false, 1},
    {"FloatingPointFailureAt1E39", "\r1E39\r", {costPrompt + "1E39", " Floating point error."}, shownAt(2, 0),
     exitStatus(1)},
    {"FarewellScreen", itemKeys + "n\rn\r", farewell, shownAt(1, 0), exitStatus(0)},
    {"HighCodesTypedAndShown", "Çé£░Σ⌂", opening("Çé£░Σ⌂"), shownAt(7, 33), std::nullopt},
};

struct Play {
    const Dialogue* dialogue;
    Typing typing;
};

std::string nameOf(const Play& p) {
    return std::string(p.dialogue->name) + (p.typing == Typing::ahead ? "_TypedAhead" : "_AnswerByAnswer");
}
void PrintTo(const Play& p, std::ostream* out) { *out << nameOf(p); }

std::vector<Play> plays() {
    std::vector<Play> all;
    for (const auto& d : dialogues) {
        if (!d.breakBeforeKey) all.push_back({&d, Typing::ahead});
        if (!d.aheadOnly) all.push_back({&d, Typing::byAnswer});
    }
    return all;
}

// Answer by answer: each Enter closes one batch of keys, and the break signal goes in alone.
Progress playByAnswer(Session& s, const Dialogue& d) {
    Progress progress = settle(s);
    std::string batch;
    for (std::size_t i = 0; i <= d.keys.size() && progress == Progress::waiting; ++i) {
        const bool breakHere = d.breakBeforeKey == i;
        if ((breakHere || i == d.keys.size()) && !batch.empty()) {
            typeKeys(s, batch);
            batch.clear();
            progress = settle(s);
        }
        if (breakHere && progress == Progress::waiting) {
            sendSignal(s, SIGINT);
            progress = settle(s);
        }
        if (i == d.keys.size()) break;
        batch += d.keys[i];
        if (d.keys[i] == '\r') {
            typeKeys(s, batch);
            batch.clear();
            progress = settle(s);
        }
    }
    return progress;
}

class WholeRun : public ::testing::TestWithParam<Play> {};

TEST_P(WholeRun, ShowsTheScreenCellForCell) {
    const Dialogue& d = *GetParam().dialogue;
    const bool ahead = GetParam().typing == Typing::ahead;
    auto s = startSession({80, 25}, ahead ? d.keys : "");
    const Progress progress = ahead ? settle(*s) : playByAnswer(*s, d);

    // On to the screen even when the program ended too early: it shows why.
    EXPECT_EQ(progress, d.ending ? Progress::exited : Progress::waiting) 
                                                                  << ::testing::PrintToString(s->ending);
    EXPECT_TRUE(showsRows(*s, d.screen));
    EXPECT_TRUE(allAttributes(*s, 7, 0, 0, 25, 80));
    EXPECT_EQ(shownCursor(*s), d.cursor);
    if (d.ending) {
        EXPECT_EQ(s->ending, *d.ending);
        EXPECT_TRUE(modesRestored(*s));
        EXPECT_EQ(penAttribute(*s), terminalDefaults) << "the colours are not given back";
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogues, WholeRun, ::testing::ValuesIn(plays()),
                         [](const ::testing::TestParamInfo<Play>& p) { return nameOf(p.param); });

}  // namespace
}  // namespace e2e
