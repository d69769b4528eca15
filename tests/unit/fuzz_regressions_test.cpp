// Inputs the fuzz targets (fuzz/) found faults with, kept so that the faults stay fixed. Some
// of the faults show only in the sanitizer build, where this suite runs too.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/program.h"

namespace {

using namespace testing_support;

// Whole key streams typed into the program (fuzz_program).
TEST(FuzzRegressions, KeyStreams) {
    struct Case {
        const char* fault;
        std::string keys;
        std::vector<std::string> screen;
        Cursor cursor;
    };
    // Nine unusable costs: each takes three rows (the answer, the line end, the message), so
    // the screen scrolls three times and shows eight of them whole, waiting on its last row.
    std::string nineRedos = "\r";
    std::vector<std::string> scrolled;
    for (int i = 0; i < 9; ++i) nineRedos += "abc\r";
    for (int i = 0; i < 8; ++i) scrolled.insert(scrolled.end(), {"abc", "", "?REDO FROM START"});
    scrolled.push_back("");
    const Case cases[] = {
        {"an empty answer was stored by copying from a null pointer", "\n\r", {"Wholesale Cost: $"},
         shownAt(0, 17)},
        {"scrolling the screen named a row below the last one", nineRedos, scrolled, shownAt(24, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(runProgram(c.keys), waiting());
        EXPECT_EQ(screenRows(), screenOf(c.screen));
        EXPECT_EQ(cursor(), c.cursor);
        EXPECT_TRUE(allAttributesSeven());
    }
}

}  // namespace
