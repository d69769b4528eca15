// The books' options on the command line: what each gives the run, what goes with what, and
// the first fault from the left deciding.
#include <gtest/gtest.h>

#include <vector>

#include "lifecycle/options.h"

namespace {

using lifecycle::CommandLine;
using lifecycle::Options;
using Mode = Options::Mode;

// Feeds argument lists to lifecycle::readCommandLine and compares the result with a table. A row
// that is to run names a mode and the options flattened into one string by described; a row that
// is to be refused names the exact complaint. The first test walks the table, and the second
// covers help and version, which the table does not expect as a result, along with the usage text.
// The tests share no changing state, so their order does not matter.
struct Case {
    // Options from the first element on: no program name stands in front, unlike the argv of main.
    std::vector<const char*> arguments;
    // For a run: the mode, then "receipt|shop|void|totals,...|csv"; for a refusal: the complaint.
    bool refused;
    // Compared for runs only; the refused rows carry Mode::dialogue as a filler.
    Mode mode;
    const char* what;
};

// The four bars are written even around empty parts, so the position tells which option was set: a
// void path alone gives "||t.csv||", and two totals files with csv give "|||a.csv,b.csv|csv".
std::string described(const Options& o) {
    std::string totals;
    for (std::string_view path : o.totalsPaths) totals += (totals.empty() ? "" : ",") + std::string(path);
    return std::string(o.receiptPath) + "|" + std::string(o.shopName) + "|" + std::string(o.voidPath) + "|" + totals +
           "|" + (o.csv ? "csv" : "");
}

// Several refused rows hold two faults to pin down which one is told: "--tape t --totals a --shop"
// must complain of the clash at '--totals', not of the missing name further right. A missing
// partner can be judged only after the whole list, since '--csv' before '--totals=a.csv' is
// accepted while '--csv' alone is refused. After "--" words that look like options are file names,
// so "--csv" there lands among the totals and the csv part stays empty.
const Case cases[] = {
    {{"--receipt", "r.txt"}, false, Mode::dialogue, "r.txt||||"},
    {{"--tape", "t.csv", "--receipt=/dev/usb/lp0", "--shop", "Corner Shop"}, false, Mode::dialogue,
     "/dev/usb/lp0|Corner Shop|||"},
    {{"--shop=Shop", "--receipt", "r.txt"}, false, Mode::dialogue, "r.txt|Shop|||"},
    {{"--void-last", "t.csv"}, false, Mode::voidLast, "||t.csv||"},
    {{"--void-last=-"}, false, Mode::voidLast, "||-||"},
    {{"--totals", "a.csv"}, false, Mode::totals, "|||a.csv|"},
    {{"--totals", "a.csv", "b.csv", "--csv"}, false, Mode::totals, "|||a.csv,b.csv|csv"},
    {{"--csv", "--totals=a.csv", "b.csv"}, false, Mode::totals, "|||a.csv,b.csv|csv"},
    {{"--totals", "a.csv", "--csv", "b.csv"}, false, Mode::totals, "|||a.csv,b.csv|csv"},
    {{"--totals", "--", "-a.csv", "--csv"}, false, Mode::totals, "|||-a.csv,--csv|"},
    {{"--totals", "a.csv", "--", "--help"}, false, Mode::totals, "|||a.csv,--help|"},

    {{"--receipt"}, true, Mode::dialogue, "option '--receipt' needs a file name"},
    {{"--receipt="}, true, Mode::dialogue, "option '--receipt' needs a file name"},
    {{"--receipt", "r", "--shop"}, true, Mode::dialogue, "option '--shop' needs a name"},
    {{"--receipt", "r", "--shop", ""}, true, Mode::dialogue, "option '--shop' needs a name"},
    {{"--receipt", "a", "--receipt", "b"}, true, Mode::dialogue, "option '--receipt' given more than once"},
    {{"--shop", "a", "--receipt", "r", "--shop=b"}, true, Mode::dialogue, "option '--shop' given more than once"},
    {{"--shop", "Shop"}, true, Mode::dialogue, "option '--shop' needs '--receipt'"},
    {{"--void-last"}, true, Mode::dialogue, "option '--void-last' needs a file name"},
    {{"--void-last", "a", "--void-last", "a"}, true, Mode::dialogue, "option '--void-last' given more than once"},
    {{"--tape", "t.csv", "--void-last", "t.csv"}, true, Mode::dialogue,
     "option '--void-last' cannot go with '--tape'"},
    {{"--void-last", "t.csv", "--receipt", "r"}, true, Mode::dialogue,
     "option '--receipt' cannot go with '--void-last'"},
    {{"--void-last", "t.csv", "--totals", "t.csv"}, true, Mode::dialogue,
     "option '--totals' cannot go with '--void-last'"},
    {{"--totals", "t.csv", "--tape", "t.csv"}, true, Mode::dialogue, "option '--tape' cannot go with '--totals'"},
    {{"--csv", "--shop", "s"}, true, Mode::dialogue, "option '--shop' cannot go with '--csv'"},
    {{"--totals"}, true, Mode::dialogue, "option '--totals' needs a file name"},
    {{"--totals="}, true, Mode::dialogue, "option '--totals' needs a file name"},
    {{"--totals", "--csv"}, true, Mode::dialogue, "option '--totals' needs a file name"},
    {{"--totals", "a", "--totals", "b"}, true, Mode::dialogue, "option '--totals' given more than once"},
    {{"--totals", "a", "--csv", "--csv"}, true, Mode::dialogue, "option '--csv' given more than once"},
    {{"--csv"}, true, Mode::dialogue, "option '--csv' needs '--totals'"},
    {{"--csv=yes", "--totals", "a"}, true, Mode::dialogue, "unknown option '--csv=yes'"},
    {{"a.csv", "--totals", "b.csv"}, true, Mode::dialogue, "unexpected argument 'a.csv'"},
    {{"--totals", "a", "--bogus", "--help"}, true, Mode::dialogue, "unknown option '--bogus'"},
    {{"--tape", "t.csv", "--receipt=t.csv"}, true, Mode::dialogue, "options '--receipt' and '--tape' name the same file"},
    {{"--tape", "t", "--totals", "a", "--shop"}, true, Mode::dialogue, "option '--totals' cannot go with '--tape'"},
};

TEST(BooksCommandLine, EachArgumentListGivesItsModeOrItsFirstFault) {
    for (const Case& c : cases) {
        std::string shown;
        // The brackets make an empty argument visible, as " []", and the text tells which row
        // failed.
        for (const char* a : c.arguments) shown += std::string(" [") + a + "]";
        // The vector has no closing null as main's argv has, so the count is the only mark of its
        // end.
        CommandLine line = lifecycle::readCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data());
        if (c.refused) {
            EXPECT_EQ(line.action, CommandLine::Action::refuse) << shown;
            EXPECT_EQ(line.complaint, c.what) << shown;
        } else {
            // EXPECT lets the loop go on after a failure, so one run shows all the rows that are
            // wrong.
            EXPECT_EQ(line.action, CommandLine::Action::run) << shown;
            EXPECT_EQ(line.options.mode, c.mode) << shown;
            EXPECT_EQ(described(line.options), c.what) << shown;
        }
    }
}

// "--shop s" and "--csv" would be refused alone for lack of their partners, yet a help or version
// word after them wins. The table holds the limit of this: in "--totals a --bogus --help" the
// unknown option stands further left and is refused.
TEST(BooksCommandLine, HelpAndVersionStillWinWhereverTheyStand) {
    const std::vector<std::vector<const char*>> lines = {
        {"--totals", "a.csv", "--help"}, {"--shop", "s", "--help"}, {"--csv", "-V"}, {"--void-last", "t", "-h"}};
    for (const auto& arguments : lines) {
        CommandLine line = lifecycle::readCommandLine(static_cast<int>(arguments.size()), arguments.data());
        // Ruling out both refusing and running covers help and version alike, without saying which
        // of them each line gives.
        EXPECT_NE(line.action, CommandLine::Action::refuse) << arguments.back();
        EXPECT_NE(line.action, CommandLine::Action::run) << arguments.back();
    }
    // The placeholders are part of the search, so the usage text must show what each option takes,
    // not just its name.
    for (const char* word : {"--receipt FILE", "--shop NAME", "--void-last FILE", "--totals FILE...", "--csv"})
        EXPECT_NE(lifecycle::usageText.find(word), std::string_view::npos) << word;
}

}  // namespace
