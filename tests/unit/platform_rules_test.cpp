// The platform's rules that every edition shares: which way out may begin inside which, the
// start-up's refusal line and NO_COLOR.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/start_refusal.h"
#include "platform/way_out.h"

namespace {

using platform::WayOut;

// One row of the rule table: current is the way out already under way (none while the run goes
// on), next the one that asks to begin, and begins the expected answer. The text in what is used
// only to name the row in a failure.
struct WayOutCase {
    const char* what;
    WayOut current, next;
    bool begins;
};

// The ends the platform makes by itself, begun while the run goes on or is on a way out.
const WayOutCase wayOutCases[] = {
    {"a request to terminate while the run goes on", WayOut::none, WayOut::signal, true},
    {"a hang-up while the run goes on", WayOut::none, WayOut::hangUp, true},
    {"a failed write while the run goes on", WayOut::none, WayOut::failure, true},
    {"a failed write in the program's own end", WayOut::own, WayOut::failure, true},
    {"a hang-up in the program's own end", WayOut::own, WayOut::hangUp, true},
    {"a request to terminate in the program's own end", WayOut::own, WayOut::signal, false},
    {"a second request to terminate", WayOut::signal, WayOut::signal, false},
    {"a failed write in a signal's end", WayOut::signal, WayOut::failure, false},
    {"a request to terminate in a hang-up's end", WayOut::hangUp, WayOut::signal, false},
    {"a hang-up in a failure's end", WayOut::failure, WayOut::hangUp, false},
    {"a request to terminate while a fault is handled", WayOut::fault, WayOut::signal, false},
    {"a failed write while a fault is handled", WayOut::fault, WayOut::failure, false},
};

TEST(WayOutRules, EndsBeginOnlyWhereTheRulesSay) {
    for (const WayOutCase& c : wayOutCases) {
        // The comparison below prints just two booleans, so without the trace a failure would not
        // tell which row broke.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::endMayBegin(c.current, c.next), c.begins);
    }
}

TEST(StartRefusal, NamesTheStepAndTheReasonOnALineOfItsOwn) {
    char line[256];
    const std::size_t length = platform::startRefusalLine(line, sizeof line, "the window size", "Input/output error");
    // The line carries its own line feed, and the returned length counts that line feed but not
    // the closing NUL.
    EXPECT_EQ(std::string(line), "belvanter: cannot start: the window size: Input/output error\n");
    EXPECT_EQ(length, std::strlen(line));
}

// A reason longer than the room is cut short, and the line still ends.
TEST(StartRefusal, CutShortKeepsItsLineEnd) {
    char line[32];
    // Filled with a byte other than NUL, so the terminator found afterwards must have been written
    // by the call.
    std::memset(line, 'x', sizeof line);
    const std::string reason(100, 'r');
    const std::size_t length = platform::startRefusalLine(line, sizeof line, "standard input", reason.c_str());
    EXPECT_EQ(length, sizeof line - 1);
    // The fixed opening takes 25 characters, which leaves 5 for the step's name ("stand"), then
    // the line feed and the NUL: 25 + 5 + 1 + 1 = 32. The reason is not reached at all.
    EXPECT_EQ(std::string(line), "belvanter: cannot start: stand\n");
    // Room for the terminator alone: the result is an empty string of length 0, without even the
    // line feed.
    char tiny[1] = {'x'};
    EXPECT_EQ(platform::startRefusalLine(tiny, sizeof tiny, "a", "b"), 0u);
    EXPECT_EQ(tiny[0], '\0');
}

// The index is the stream's descriptor number, 0 to 2, so the order of the array matters.
TEST(StartRefusal, NamesTheStandardStreamsByNumber) {
    EXPECT_STREQ(platform::standardNames[0], "standard input");
    EXPECT_STREQ(platform::standardNames[1], "standard output");
    EXPECT_STREQ(platform::standardNames[2], "standard error");
}

TEST(NoColourSetting, IsAskedForBySetAndNotEmpty) {
    EXPECT_FALSE(platform::wantsNoColour(nullptr));
    EXPECT_FALSE(platform::wantsNoColour(""));
    EXPECT_TRUE(platform::wantsNoColour("1"));
    // The value is not interpreted: "0" asks for no colour just as "1" does.
    EXPECT_TRUE(platform::wantsNoColour("0"));
}

}  // namespace
