// The screen: where characters go, wrapping, scrolling, moving back, tabs, and the keyboard
// check before every character.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "platform/platform.h"
#include "support/program.h"

namespace {

using namespace testing_support;
using console::screenState;

// A place on the screen, counted from zero: rows 0 to 24, columns 0 to 79. The defaulted
// comparison is what EXPECT_EQ needs.
struct Position {
    int row, column;
    bool operator==(const Position&) const = default;
};
// Lets a failed EXPECT_EQ print the place as "row,column" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Position& p) { return out << p.row << "," << p.column; }

// Reads the console's own output position, which exists also while the cursor is hidden; cursor()
// is compared separately for what the platform shows.
Position position() { return {screenState.cursorRow, screenState.cursorColumn}; }

// Sets the output position directly, without printing or scrolling. Nothing checks the range and
// the casts narrow to a byte, so callers must stay within 25 rows and 80 columns.
void moveTo(int row, int column) {
    screenState.cursorRow = static_cast<std::uint8_t>(row);
    screenState.cursorColumn = static_cast<std::uint8_t>(column);
}

TEST(Screen, StartsBlankInGreyOnBlackWithTheCursorHidden) {
    EXPECT_EQ(runStarted([] {}), waiting());
    EXPECT_EQ(screenRows(), screenOf({}));
    EXPECT_TRUE(allAttributesSeven());
    EXPECT_EQ(cursor(), hidden());
    EXPECT_EQ(position(), (Position{0, 0}));
}

TEST(Screen, WritingIntoTheLastColumnMovesToTheNextRowAtOnce) {
    runStarted([] {
        console::printText(std::string(80, 'x'));
        // The wrap happens with the 80th character, not with the 81st. That is why the line end
        // that follows leaves row 1 empty and the "y" lands on row 2.
        EXPECT_EQ(position(), (Position{1, 0}));
        console::printChar(13);  // the row opened by the wrap stays empty
        console::printText("y");
    });
    EXPECT_EQ(screenRows(), screenOf({std::string(80, 'x'), "", "y"}));
}

TEST(Screen, TextLongerThanARowContinuesMidWordOnTheNext) {
    runStarted([] {
        moveTo(3, 76);
        // From column 76 four cells are left, 76 to 79, so "Whol" fills them and "esale" starts
        // the next row.
        console::printText("Wholesale");
    });
    EXPECT_EQ(memory::rowTrimmed(3), std::string(76, ' ') + "Whol");
    EXPECT_EQ(memory::rowTrimmed(4), "esale");
}

TEST(Screen, TheBottomRightCellScrollsTheScreenUpAtOnce) {
    runStarted([] {
        console::printText("top");
        moveTo(1, 0);
        console::printText("second");
        moveTo(24, 79);
        // Filling 24,79 scrolls by one row: "top" drops off, "second" goes from row 1 to row 0 and
        // the "z" from row 24 to row 23, with the position back at the start of a blank row 24.
        console::printText("z");
        EXPECT_EQ(position(), (Position{24, 0}));
    });
    EXPECT_EQ(memory::rowTrimmed(0), "second");
    EXPECT_EQ(memory::row(23), std::string(79, ' ') + "z");
    EXPECT_EQ(memory::row(24), std::string(80, ' '));
    EXPECT_TRUE(allAttributesSeven());
}

TEST(Screen, LineEndOnTheBottomRowScrolls) {
    runStarted([] {
        console::printText("gone");
        moveTo(24, 5);
        console::printText("last");
        console::printChar(13);
        EXPECT_EQ(position(), (Position{24, 0}));
    });
    // "gone" stood on row 0 and was pushed off by the scroll; the blank row 1 took its place.
    EXPECT_EQ(memory::rowTrimmed(0), "");
    EXPECT_EQ(memory::rowTrimmed(23), "     last");
    EXPECT_EQ(memory::rowTrimmed(24), "");
}

TEST(Screen, CursorBackStepsOverRowStartsAndStopsAtTheTopLeft) {
    struct Case {
        Position from, to;
    };
    // Each case starts a fresh run: from a row's start back to column 79 of the row above, from
    // the top left nowhere, and otherwise one column to the left.
    for (const Case& c : {Case{{5, 0}, {4, 79}}, Case{{0, 0}, {0, 0}}, Case{{7, 10}, {7, 9}}}) {
        runStarted([&] {
            console::printText("abc");
            moveTo(c.from.row, c.from.column);
            console::cursorBack();
            EXPECT_EQ(position(), c.to);
        });
        EXPECT_EQ(memory::rowTrimmed(0), "abc") << "no cell changes";
    }
}

TEST(Screen, EraseBackBlanksTheCellBeforeTheOutputPosition) {
    runStarted([] {
        console::printText("ab");
        // From 0,2 it steps back to 0,1 and blanks the "b" there.
        console::eraseBack();
        EXPECT_EQ(position(), (Position{0, 1}));
        moveTo(0, 0);
        console::eraseBack();  // at the top left it blanks that cell itself
        EXPECT_EQ(position(), (Position{0, 0}));
        console::printText(std::string(80, 'r'));  // row 0 full, now at 1,0
        console::eraseBack();                       // blanks 0,79 and stays on it
        EXPECT_EQ(position(), (Position{0, 79}));
    });
    EXPECT_EQ(memory::row(0), std::string(79, 'r') + " ");
    EXPECT_EQ(memory::rowTrimmed(1), "");
}

// The tab overwrites the cells it passes with blanks. From column 5 it blanks 5 to 7 and stops at
// 8. From 72 on the next multiple would be 80, beyond the row, so the line ends and no cell is
// written.
TEST(Screen, TabStopsAtTheNextMultipleOfEightOrEndsTheLine) {
    struct Case {
        int from;
        Position to;
        int spaces;
    };
    for (const Case& c : {Case{0, {2, 8}, 8}, Case{5, {2, 8}, 3}, Case{8, {2, 16}, 8},
                          Case{71, {2, 72}, 1}, Case{72, {3, 0}, 0}, Case{79, {3, 0}, 0}}) {
        runStarted([&] {
            moveTo(2, 0);
            // A row full of "x" makes the blanks visible. Printing it wraps to row 3, so the
            // position has to be set again before the tab.
            console::printText(std::string(80, 'x'));
            moveTo(2, c.from);
            console::printChar(9);
            EXPECT_EQ(position(), c.to) << "from column " << c.from;
        });
        // The row is expected in three parts: f cells left as they were, n blanks from the tab,
        // and the untouched rest up to column 80.
        auto f = static_cast<std::size_t>(c.from), n = static_cast<std::size_t>(c.spaces);
        EXPECT_EQ(memory::row(2), std::string(f, 'x') + std::string(n, ' ') + std::string(80 - f - n, 'x'))
            << "from column " << c.from;
    }
}

TEST(Screen, ControlCodesInsideATextTakeOneCellEach) {
    // The length of 7 is given because the text holds a NUL, at which a plain literal would end.
    // Unlike printChar with 13 or 9, the codes here are stored as cells and do not move the
    // position specially.
    runStarted([] { console::printText(std::string_view("a\r\n\t\a\0b", 7)); });
    EXPECT_EQ(memory::row(0).substr(0, 8), std::string("a\r\n\t\a\0b ", 8));
    EXPECT_EQ(position(), (Position{0, 7}));
}

TEST(Screen, BackspaceInsideATextMovesBack) {
    // The backspace is the exception among the control codes: it takes no cell, and the "c" lands
    // on the "b".
    runStarted([] { console::printText("ab\bc"); });
    EXPECT_EQ(memory::rowTrimmed(0), "ac");
}

// The limits of the 16-bit range are included; -32768 matters most, as its positive counterpart
// does not fit the type.
TEST(Screen, PrintIntegerWritesTheDigitsWithoutBlanks) {
    for (const auto& c : {std::pair<std::int16_t, std::string>{0, "0"}, {-5, "-5"}, {7, "7"},
                          {-32768, "-32768"}, {32767, "32767"}, {100, "100"}}) {
        runStarted([&] { console::printInteger(c.first); });
        EXPECT_EQ(memory::rowTrimmed(0), c.second);
    }
}

TEST(Screen, ClearScreenKeepsTheCursorsVisibility) {
    runStarted([] {
        console::printText("old");
        console::clearScreen();
        EXPECT_EQ(cursor(), hidden());
        console::printText("n");
        console::setCursorVisible(true);
        console::clearScreen();
        // Clearing also takes the position home: the "n" had moved it to 0,1.
        EXPECT_EQ(cursor(), shownAt(0, 0));
    });
    EXPECT_EQ(screenRows(), screenOf({}));
}

TEST(Screen, TheShownCursorFollowsTheOutputPosition) {
    runStarted([] {
        console::setCursorVisible(true);
        console::printText("abc");
        EXPECT_EQ(cursor(), shownAt(0, 3));
        console::newLine();
        EXPECT_EQ(cursor(), shownAt(1, 0));
        console::setCursorVisible(false);
        console::printText("d");
        EXPECT_EQ(cursor(), hidden());
    });
}

TEST(Screen, CtrlCWaitingEndsTheProgramBeforeTheNextCharacter) {
    // The second argument holds keys typed ahead. The check comes before the character is written,
    // so not even the "a" reaches the screen, and the cursor, hidden since the start, is shown
    // again on the way out.
    EXPECT_EQ(runStarted([] { console::printText("abc"); }, "\x03"), exitedWith(0));
    EXPECT_EQ(screenRows(), screenOf({}));
    EXPECT_EQ(cursor(), shownAt(0, 0));
    EXPECT_TRUE(memory::state.keys.empty()) << "the Ctrl-C is taken";
}

TEST(Screen, OnlyTheFirstWaitingKeyIsLookedAt) {
    // The "x" in front hides the Ctrl-C from the check, so the text is printed in full and both
    // keys stay in the queue.
    EXPECT_EQ(runStarted([] { console::printText("abc"); }, "x\x03"), waiting());
    EXPECT_EQ(memory::rowTrimmed(0), "abc");
    EXPECT_EQ(memory::state.keys.size(), 2u);
}

TEST(Screen, LineEndsAndEmptyTextsDoNotLookAtTheKeyboard) {
    EXPECT_EQ(runStarted([] {
        console::printText("");
        console::printChar(13);
        console::printChar(8);
        console::newLine();
        console::cursorBack();
        console::clearScreen();
    }, "\x03"), waiting());
    // The Ctrl-C still waiting shows that none of these calls took it; one that looked would have
    // ended the run with exit code 0.
    EXPECT_EQ(memory::state.keys.size(), 1u);
}

// The platform runs the beforeWait hook at each wait for a key that has not arrived, and only
// then: keys typed ahead are read without a wait.
TEST(Screen, BeforeWaitRunsOnlyWhenAKeyMustBeWaitedFor) {
    // Static, so that the hook's lambda can count in it without a capture; it is set to zero
    // because a static keeps its value if the test is run again in the same process.
    static int waits;
    waits = 0;
    EXPECT_EQ(runStarted([] {
        memory::state.hooks.beforeWait = [] { ++waits; };
        memory::state.arrivals = {"b\r", "c\r"};
        // The first answer, "a", is typed ahead and costs no wait. The second and third wait once
        // each, for "b\r" and "c\r", whose Enter is then already there. The fourth waits with no
        // arrival left, which ends the run: three waits for four turns.
        for (int answer = 0; answer < 4; ++answer) {
            while (platform::readKey() != 13) {
            }
            console::printText("answered");
        }
    }, "a\r"), waiting());
    EXPECT_EQ(waits, 3) << "the two arrivals and the final wait";
}

}  // namespace
