// Start-up and every way out: the orderly end, run-time errors, the floating-point failure,
// the break signal, and a start without enough memory.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "console/input.h"
#include "console/screen.h"
#include "base/real.h"
#include "support/program.h"

namespace {

using namespace testing_support;

// Runs the program inside a harness and checks how each run ends and what it leaves behind.
// runStarted starts it, runs the given body with any typed keys and returns an Outcome: exitedWith
// a status, or waiting when nothing ended the run. A call that ends the run does not come back to
// the body, so the screen, the cursor and memory::state are checked after the run. There,
// breakTakeOvers and breakGiveBacks count the break signal being claimed at start-up and handed
// back on the way out.
TEST(StartUp, SetsEveryVariableAndTheStatementNumberBack) {
    calculator::variables.wholesaleCost = 5;
    base::Text old;
    old.length = 3;
    calculator::variables.saleAnswer = old;
    lifecycle::currentLine = 40;
    lifecycle::breakRequested = true;
    runStarted([] {});
    EXPECT_EQ(calculator::variables.wholesaleCost, 0.0f);
    EXPECT_EQ(calculator::variables.saleAnswer.length, 0);
    EXPECT_EQ(lifecycle::currentLine, 0);
    EXPECT_FALSE(lifecycle::breakRequested);
    EXPECT_EQ(memory::state.breakTakeOvers, 1);
}

TEST(StartUp, WithoutEnoughMemoryOnlyTheMessageIsWritten) {
    Outcome outcome = run([] {
        // One below the 32768 that the next test accepts. The refusal comes before the break
        // signal is claimed, so there is nothing to give back and both counters stay at 0.
        memory::state.storageAvailable = 32767;
        lifecycle::startProgram(calculator::program);
        ADD_FAILURE() << "start-up went on";
    });
    EXPECT_EQ(outcome, exitedWith(1));
    EXPECT_EQ(memory::state.standardOutput, "\nNot enough memory\n");
    EXPECT_EQ(memory::rowTrimmed(0), std::string(80, '?')) << "the screen is untouched";
    EXPECT_EQ(memory::state.breakTakeOvers, 0);
    EXPECT_EQ(memory::state.breakGiveBacks, 0);
}

TEST(StartUp, TheSmallestWorkingStorageIsEnough) {
    Outcome outcome = run([] {
        memory::state.storageAvailable = 32768;
        lifecycle::startProgram(calculator::program);
    });
    EXPECT_EQ(outcome, waiting());
    EXPECT_EQ(memory::state.standardOutput, "");
}

TEST(EndProgram, ShowsTheCursorBehindTheOutputAndExitsWithZero) {
    EXPECT_EQ(runStarted([] {
        console::printText("done");
        lifecycle::endProgram();
    }), exitedWith(0));
    EXPECT_EQ(cursor(), shownAt(0, 4));
    EXPECT_EQ(memory::state.breakGiveBacks, 1);
}

TEST(RunTimeError, ReportsTheStatementWithoutALineEnd) {
    EXPECT_EQ(runStarted([] {
        console::printText("Is this item on sale? ");
        lifecycle::currentLine = 40;
        lifecycle::raiseRunTimeError(2);
    }), exitedWith(1));
    EXPECT_EQ(memory::rowTrimmed(0), "Is this item on sale? Run-time error #2 in line 40.");
    // The prompt fills 22 columns and the report 29; with no line end after it the cursor stands
    // at column 51.
    EXPECT_EQ(cursor(), shownAt(0, 51));
    EXPECT_EQ(memory::state.breakGiveBacks, 1);
}

TEST(RunTimeError, BeforeTheFirstStatementNamesAnAddress) {
    // currentLine is still 0 after start-up, and 0 selects the address form of the report instead
    // of a line number.
    EXPECT_EQ(runStarted([] { lifecycle::raiseRunTimeError(25); }), exitedWith(1));
    EXPECT_EQ(memory::rowTrimmed(0), "Run-time error #25 at address 0000:0000");
}

TEST(RunTimeError, ReportWrapsLikeAnyOutput) {
    runStarted([] {
        console::printText(std::string(70, '-'));
        lifecycle::currentLine = 61;
        lifecycle::raiseRunTimeError(30);
    });
    EXPECT_EQ(memory::rowTrimmed(0), std::string(70, '-') + "Run-time e");
    EXPECT_EQ(memory::rowTrimmed(1), "rror #30 in line 61.");
}

TEST(RunTimeError, CtrlCWaitingCutsTheReportShortAndEndsInOrder) {
    EXPECT_EQ(runStarted([] {
        lifecycle::currentLine = 40;
        // The report goes out through ordinary output, which notices the waiting Ctrl-C; the run
        // then ends with status 0 instead of 1, and no character of the report is left on the
        // screen.
        lifecycle::raiseRunTimeError(2);
    }, "\x03"), exitedWith(0));
    EXPECT_EQ(screenRows(), screenOf({}));
    EXPECT_EQ(memory::state.breakGiveBacks, 1);
}

// A division fault's report is made in signal context and written by the platform; its text
// is the one raiseRunTimeError writes, in both of the report's forms.
TEST(RunTimeError, TheDivisionFaultReportIsTheSameText) {
    for (const std::uint16_t line : {std::uint16_t{0}, std::uint16_t{40}}) {
        SCOPED_TRACE(line);
        platform::FaultReport report{};
        EXPECT_EQ(runStarted([&] {
            console::printText("? ");
            lifecycle::currentLine = line;
            // The hook has to come first: it records where the report would begin, column 2 behind
            // "? ", while raiseRunTimeError writes there and ends the run.
            memory::state.hooks.onDivisionFault(report);
            lifecycle::raiseRunTimeError(lifecycle::divisionFault);
        }), exitedWith(1));
        EXPECT_EQ("? " + std::string(report.text, report.length), memory::rowTrimmed(0));
        EXPECT_EQ(report.row, 0);
        EXPECT_EQ(report.column, 2);
        EXPECT_EQ(report.attribute, 7);
    }
}

TEST(RunTimeError, ATextTheStoreHasNoRoomFor) {
    EXPECT_EQ(runStarted([] {
        // One character too few for "four". The typed line is echoed and ended before the store
        // fails, so the report starts on row 1.
        lifecycle::textStoreCapacity = 3;
        lifecycle::currentLine = 40;
        console::inputText("? ", calculator::variables.saleAnswer);
    }, "four\r"), exitedWith(1));
    EXPECT_EQ(memory::rowTrimmed(0), "? four");
    EXPECT_EQ(memory::rowTrimmed(1), "Run-time error #2 in line 40.");
}

TEST(RunTimeError, TheRoomOfAReplacedTextIsTakenBack) {
    EXPECT_EQ(runStarted([] {
        // Room for exactly one "four": the second input would fail if the text being replaced
        // still counted against the capacity.
        lifecycle::textStoreCapacity = 4;
        for (int i = 0; i < 3; ++i) console::inputText("? ", calculator::variables.saleAnswer);
    }, "four\rfour\rfour\r"), waiting());
    EXPECT_EQ(calculator::variables.saleAnswer.view(), "four");
}

TEST(FloatingPointError, WritesItsMessageAndALineEndWithoutLookingAtTheKeyboard) {
    EXPECT_EQ(runStarted([] {
        console::printText("Wholesale Cost: $1E39");
        console::printChar(13);
        // The same key that cuts a run-time error's report short has no effect here: the message
        // appears whole and the status is 1.
        memory::typeKeys("\x03");
        lifecycle::raiseFloatingPointError();
    }), exitedWith(1));
    EXPECT_EQ(screenRows(), screenOf({"Wholesale Cost: $1E39", " Floating point error."}));
    EXPECT_EQ(cursor(), shownAt(2, 0));
    EXPECT_EQ(memory::state.breakGiveBacks, 1);
}

TEST(FloatingPointError, OnTheBottomRowScrolls) {
    runStarted([] {
        console::screenState.cursorRow = 24;
        lifecycle::raiseFloatingPointError();
    });
    EXPECT_EQ(memory::rowTrimmed(23), " Floating point error.");
    EXPECT_EQ(cursor(), shownAt(24, 0));
}

// The store into a single-precision variable: rounding to nearest, ties to even, subnormals and
// signed zeros kept, and the floating-point failure from 2^128 - 2^103 on.
TEST(SingleStore, RoundsOrFails) {
    struct Case {
        double value;
        float stored;
    };
    const float largest = FLT_MAX;
    // 1 + 2^-24 lies midway between 1 and 1 + 2^-23 and goes down to 1; 1 + 3 x 2^-24 lies midway
    // between 1 + 2^-23 and 1 + 2^-22 and goes up, because there the upper neighbour is the even
    // one.
    for (const Case& c : {Case{10, 10.0f}, Case{0.33, 0.33000001311302185f},
                                 Case{3.4e38, 3.4e38f},
                                 Case{std::nextafter(base::singleOverflow, 0.0), largest},
                                 Case{-340282356779733600000000000000000000000.0, -largest},
                                 Case{1e-50, 0.0f}, Case{-1e-50, -0.0f},
                                 Case{1e-40, 9.99994610111476e-41f},
                                 Case{1.0 + 0x1p-24, 1.0f},              // a tie goes to even
                                 Case{1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f}}) {
        float got = 0;
        EXPECT_EQ(runStarted([&] { got = lifecycle::storeSingle(c.value); }), waiting()) << c.value;
        // Bytes are compared because == takes -0.0f and 0.0f for equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&got, &c.stored, sizeof got), 0) << c.value << " stored as " << got;
    }
    // The first two are exactly 2^128 - 2^103 with either sign, so the limit itself already fails;
    // infinities and NaN fail the same way.
    for (double value : {340282356779733661637539395458142568448.0, -340282356779733661637539395458142568448.0,
                         1e39, HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        EXPECT_EQ(runStarted([&] { lifecycle::storeSingle(value); }), exitedWith(1)) << value;
        EXPECT_EQ(memory::rowTrimmed(0), " Floating point error.");
    }
}

// The sign decides before the magnitude, so -0.0f is less than zero and not equal to it. 1e-45f is
// stored as the smallest subnormal, 2^-149, and must not pass for zero.
TEST(SingleStore, ComparesWithZeroBySignFirst) {
    EXPECT_TRUE(base::lessThanZero(-0.0f));
    EXPECT_FALSE(base::equalsZero(-0.0f));
    EXPECT_TRUE(base::atMostZero(-0.0f));
    EXPECT_TRUE(base::equalsZero(0.0f));
    EXPECT_FALSE(base::lessThanZero(0.0f));
    EXPECT_TRUE(base::atMostZero(0.0f));
    EXPECT_FALSE(base::atMostZero(1e-45f));
    EXPECT_TRUE(base::lessThanZero(-1e-45f));
}

TEST(BreakSignal, TheNextKeyReadEndsTheProgramWhateverItIs) {
    for (std::string_view key : {"\r", "x", "\x03", "\b"}) {
        // The 0 raises the break before any key is read. The request alone does not end the run;
        // the next key read does, and it drops the key without echoing it.
        EXPECT_EQ(runStarted([] { console::readInputLine(); }, key, 0), exitedWith(0));
        EXPECT_EQ(memory::state.keysRead, 1u) << "the key is taken";
        EXPECT_EQ(screenRows(), screenOf({})) << "and not used";
        EXPECT_EQ(cursor(), shownAt(0, 0));
        EXPECT_EQ(memory::state.breakGiveBacks, 1);
    }
}

TEST(BreakSignal, WithNoKeyTypedTheProgramKeepsWaiting) {
    // Here the break comes after both keys: they are echoed as usual, and the request stays
    // pending because no further key arrives to act on it.
    EXPECT_EQ(runStarted([] { console::readInputLine(); }, "ab", 2), waiting());
    EXPECT_TRUE(lifecycle::breakRequested);
    EXPECT_EQ(memory::rowTrimmed(0), "ab");
}

}  // namespace
