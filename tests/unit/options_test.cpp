// The command line: help, version, the tape's file name, and each way it can be wrong.
#include <gtest/gtest.h>

#include <vector>

#include "lifecycle/options.h"

namespace {

using lifecycle::CommandLine;
using Action = CommandLine::Action;

// Checks the program's dealings with the command line: how readCommandLine turns arguments into an
// action, what the usage and version texts contain, and how a name is quoted for display. The
// argument cases sit in one table, and the action a row expects decides which result its last
// column is compared with; for help and version that column is not looked at.
struct Case {
    std::vector<const char*> arguments;
    Action action;
    const char* tapeOrComplaint;  // the tape's path for run, the complaint for refuse
};

// Arguments are read from left to right and the first that settles the matter wins: --help before
// --bogus gives help, the other way round a refusal. After "--" everything is a plain argument and
// none is accepted, so even --help is refused there. "-" is a valid file name behind --tape but
// unexpected on its own.
const Case cases[] = {
    {{}, Action::run, ""},
    {{"--tape", "t.csv"}, Action::run, "t.csv"},
    {{"--tape=t.csv"}, Action::run, "t.csv"},
    {{"--tape", "-"}, Action::run, "-"},
    {{"--", }, Action::run, ""},
    {{"--tape", "t.csv", "--"}, Action::run, "t.csv"},
    {{"-h"}, Action::help, ""},
    {{"--help", "--bogus"}, Action::help, ""},
    {{"--tape", "t.csv", "--help"}, Action::help, ""},
    {{"-V"}, Action::version, ""},
    {{"--version"}, Action::version, ""},
    {{"--bogus", "--help"}, Action::refuse, "unknown option '--bogus'"},
    {{"-x"}, Action::refuse, "unknown option '-x'"},
    {{"-hV"}, Action::refuse, "unknown option '-hV'"},
    {{"--tap", "t.csv"}, Action::refuse, "unknown option '--tap'"},
    {{"--tape"}, Action::refuse, "option '--tape' needs a file name"},
    {{"--tape="}, Action::refuse, "option '--tape' needs a file name"},
    {{"--tape", ""}, Action::refuse, "option '--tape' needs a file name"},
    {{"--tape", "a", "--tape", "b"}, Action::refuse, "option '--tape' given more than once"},
    {{"t.csv"}, Action::refuse, "unexpected argument 't.csv'"},
    {{"-"}, Action::refuse, "unexpected argument '-'"},
    {{"--", "--help"}, Action::refuse, "unexpected argument '--help'"},
    {{"--", "--"}, Action::refuse, "unexpected argument '--'"},
};

TEST(CommandLine, EachArgumentListIsReadTheUsualWay) {
    for (const Case& c : cases) {
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(" [") + a + "]";
        // The list starts at the first real argument, without the program's name; for the empty
        // row the count is 0 and data() may be null.
        CommandLine line = lifecycle::readCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(line.action, c.action) << shown;
        if (c.action == Action::refuse) {
            EXPECT_EQ(line.complaint, c.tapeOrComplaint) << shown;
        } else if (c.action == Action::run) {
            EXPECT_EQ(line.options.tapePath, c.tapeOrComplaint) << shown;
        }
    }
}

TEST(CommandLine, TheUsageFitsOneScreenAndNamesEveryOptionAndStatus) {
    std::string_view usage = lifecycle::usageText;
    EXPECT_LE(std::count(usage.begin(), usage.end(), '\n'), 24);
    for (std::string_view line = usage; !line.empty();) {
        std::size_t end = line.find('\n');
        // end is the line's length without its line feed, so a line of exactly 80 characters still
        // passes.
        EXPECT_LE(end, 80u);
        line.remove_prefix(end + 1);
    }
    for (const char* word : {"--tape FILE", "-h, --help", "-V, --version", "--  ", "  0 ", "  1 ", "  2 ", "128+N"})
        EXPECT_NE(usage.find(word), std::string_view::npos) << word;
    EXPECT_EQ(lifecycle::versionText, "belvanter 1.0\n");
}

// A name is quoted so that nothing of it acts on the terminal, and otherwise reads as typed: a
// Windows path keeps its single backslashes.
TEST(QuotedName, EscapesControlsAndQuotesOnly) {
    // In UTF-8, \xc3\xa9 is a printable letter and stays, \xc2\x9b is well formed but encodes the
    // control U+009B and is escaped, and \xff can never occur, so it is escaped too.
    const struct {
        std::string_view name, quoted;
    } rows[] = {
        {"tape.csv", "'tape.csv'"},
        {"C:\\shop\\tape.csv", "'C:\\shop\\tape.csv'"},
        {"it's", "'it\\'s'"},
        {"a\x1b[2Jb\n", "'a\\x1b[2Jb\\x0a'"},
        {"rub\x7fout~", "'rub\\x7fout~'"},
        {"\xc3(x \xe2\x82", "'\\xc3(x \\xe2\\x82'"},  // a lead byte without its continuation, one cut short
        {"caf\xc3\xa9 \xc2\x9b \xff", "'caf\xc3\xa9 \\xc2\\x9b \\xff'"},
    };
    for (const auto& row : rows) EXPECT_EQ(lifecycle::quotedName(row.name), row.quoted) << row.quoted;
}

}  // namespace
