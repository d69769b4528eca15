// Whole dialogues on the in-memory screen: the opening, items with and without a sale, the
// re-asked questions, the failures, and the farewell.
#include <gtest/gtest.h>

#include <cstring>

#include "support/program.h"

namespace {

using namespace testing_support;

// The rows from the top of the screen, the blank ones included, because the tests count rows from
// 0: the pause is on row 7.
const std::string opening[] = {
    "                 Belvanter",
    "                               Version 1.0",
    "",
    "No Guarantees Express or Implied",
    "",
    "",
    "",
    "Hit <return> to continue...",
};

// The questions are given without the blank that follows some of them on the screen, so a test
// adds " 6" for an answer of 6. The question alone stands for an empty answer, which is how the
// default markup is chosen.
const std::string costPrompt = "Wholesale Cost: $";
const std::string markupPrompt = "Markup on this item (IE. 33% = 33) (DEFAULT=33)";
const std::string taxPrompt = "Sales Tax Rate (in percent) (0 for exempt customers)";
const std::string againPrompt = "Another Calculation (Y/N) ?";
const std::string farewell = "Thanks for using our program!  -- ORV";

// The bits of a stored single-precision value, as the double it widens to.
::testing::AssertionResult storedAs(float stored, double expected) {
    // Widening a float to a double is exact, so the expected number has to be the float's own
    // value: 0.33000001311302185, not 0.33. Comparing bytes also tells 0 from -0, which == does
    // not.
    double widened = stored;
    if (std::memcmp(&widened, &expected, sizeof widened) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << widened << " is not " << expected;
}

TEST(Calculator, TheOpeningScreenWaitsAtThePause) {
    EXPECT_EQ(runProgram(""), waiting());
    EXPECT_EQ(screenRows(), screenOf({std::begin(opening), std::end(opening)}));
    // The text of the pause has 27 characters, so the cursor stands right behind it.
    EXPECT_EQ(cursor(), shownAt(7, 27));
    EXPECT_TRUE(allAttributesSeven());
    EXPECT_EQ(lifecycle::currentLine, 15);
}

TEST(Calculator, PauseAnswers) {
    for (std::string_view keys : {"\r", "anything\r", "\"quoted\"\r"}) {
        EXPECT_EQ(runProgram(keys), waiting());
        EXPECT_EQ(screenRows(), screenOf({costPrompt})) << keys;
    }
    // An unquoted comma makes two answers where one was asked for. What was typed stays on the
    // screen, and the program waits for a new answer below the complaint.
    EXPECT_EQ(runProgram("one,two\r"), waiting());
    EXPECT_EQ(memory::rowTrimmed(7), "Hit <return> to continue...one,two");
    EXPECT_EQ(memory::rowTrimmed(9), "?REDO FROM START");
    EXPECT_EQ(cursor(), shownAt(10, 0));
}

// 10 at the default 33% is 13.30, its tax 0.798 and its total 14.098. The discount of 2.66 leaves
// 10.64, and the new tax is worked out from that: 0.6384, shown as 0.64.
TEST(Calculator, TheWorkedExampleWithASale) {
    EXPECT_EQ(runProgram("\r10\r\r6\ry\r20\r"), waiting());
    EXPECT_EQ(screenRows(), screenOf({
        "Wholesale Cost: $10",
        markupPrompt,
        taxPrompt + " 6",
        "",
        "Selling Price:  $   13.30",
        "Sales Tax    :  $    0.80",
        "Total        :  $   14.10",
        "",
        "Is this item on sale? y",
        "Sale Discount (in percent, 20%=20) 20",
        "",
        "Discount Price            : $   10.64",
        "New Sales Tax             : $    0.64",
        "Discount Price + Sales Tax: $   11.28",
        "",
        againPrompt,
    }));
    // The question has 27 characters; column 28 shows the blank behind it, which the compared row
    // does not.
    EXPECT_EQ(cursor(), shownAt(15, 28));
    EXPECT_TRUE(allAttributesSeven());
    // The variables keep the unrounded single-precision results. Rounding to cents happens on the
    // screen alone: salesTax stays near 0.798 while 0.80 is shown.
    const auto& v = calculator::variables;
    EXPECT_TRUE(storedAs(v.markupRate, 0.33000001311302185));
    EXPECT_TRUE(storedAs(v.markupAmount, 3.3000001907348633));
    EXPECT_TRUE(storedAs(v.sellingPrice, 13.300000190734863));
    EXPECT_TRUE(storedAs(v.taxRate, 0.05999999865889549));
    EXPECT_TRUE(storedAs(v.salesTax, 0.7979999780654907));
    EXPECT_TRUE(storedAs(v.totalPrice, 14.098000526428223));
    EXPECT_TRUE(storedAs(v.discountRate, 0.20000000298023224));
    EXPECT_TRUE(storedAs(v.discountAmount, 2.6600000858306885));
    EXPECT_TRUE(storedAs(v.discountPrice, 10.640000343322754));
    EXPECT_TRUE(storedAs(v.discountTax, 0.6384000182151794));
    EXPECT_TRUE(storedAs(v.discountTotal, 11.278400421142578));
}

// The three discount lines for the worked example's item.
TEST(Calculator, Discounts) {
    // A discount is not held between 0 and 100. At 150 the price is 13.30 - 19.95 = -6.65; at -10
    // it goes up by 1.33 to 14.63, with 0.88 tax.
    struct Case {
        std::string_view discount;
        std::string price, tax, total;
    };
    const Case cases[] = {
        {"0", "13.30", "0.80", "14.10"},
        {"100", "0.00", "0.00", "0.00"},
        {"150", "-6.65", "-0.40", "-7.05"},
        {"-10", "14.63", "0.88", "15.51"},
    };
    for (const auto& c : cases) {
        runProgram("\r10\r\r6\ry\r" + std::string(c.discount) + "\r");
        // Pads on the left to the eight columns of the amount. A longer amount must not be passed
        // in, as the unsigned subtraction would wrap round.
        auto field = [](const std::string& amount) { return std::string(8 - amount.size(), ' ') + amount; };
        EXPECT_EQ(memory::rowTrimmed(11), "Discount Price            : $" + field(c.price)) << c.discount;
        EXPECT_EQ(memory::rowTrimmed(12), "New Sales Tax             : $" + field(c.tax)) << c.discount;
        EXPECT_EQ(memory::rowTrimmed(13), "Discount Price + Sales Tax: $" + field(c.total)) << c.discount;
    }
}

TEST(Calculator, AnItemNotOnSaleGoesStraightToTheNextQuestion) {
    // "yes" in full counts as no. "Y," counts as yes: here the comma is accepted, unlike the one
    // in "one,two" at the pause.
    for (std::string_view answer : {"n", "yes", "", "Y,"}) {
        runProgram("\r10\r\r6\r" + std::string(answer) + "\r");
        bool yes = answer == "Y,";
        EXPECT_EQ(memory::rowTrimmed(9), yes ? "Sale Discount (in percent, 20%=20)" : "") << answer;
        EXPECT_EQ(memory::rowTrimmed(10), yes ? "" : againPrompt) << answer;
    }
}

TEST(Calculator, ATaxExemptItem) {
    // A markup of -10% is taken as it is: 50 - 5 = 45, and 20% off that is 36. The exemption
    // question takes a row, so the results stand one row lower than in the worked example.
    EXPECT_EQ(runProgram("\r50\r-10\r0\ry\ry\r20\r"), waiting());
    EXPECT_EQ(screenRows(), screenOf({
        "Wholesale Cost: $50",
        markupPrompt + " -10",
        taxPrompt + " 0",
        "Tax Exempt Customer (Y/N)?y",
        "",
        "Selling Price:  $   45.00",
        "Sales Tax    :  $    0.00",
        "Total        :  $   45.00",
        "",
        "Is this item on sale? y",
        "Sale Discount (in percent, 20%=20) 20",
        "",
        "Discount Price            : $   36.00",
        "New Sales Tax             : $    0.00",
        "Discount Price + Sales Tax: $   36.00",
        "",
        againPrompt,
    }));
}

TEST(Calculator, TheTaxRateIsAskedAgainOnTheNextLine) {
    // Three kinds of answer lead back to the rate: a negative rate, a 0 followed by "n", and a 0
    // followed by "yes", which is not "y". -1E-50 is refused as negative and not taken as 0, since
    // no exemption question follows it.
    EXPECT_EQ(runProgram("\r10\r33\r-5\r0\rn\r0\ryes\r-1E-50\r6\r"), waiting());
    EXPECT_EQ(screenRows(), screenOf({
        "Wholesale Cost: $10",
        markupPrompt + " 33",
        taxPrompt + " -5",
        taxPrompt + " 0",
        "Tax Exempt Customer (Y/N)?n",
        taxPrompt + " 0",
        "Tax Exempt Customer (Y/N)?yes",
        taxPrompt + " -1E-50",
        taxPrompt + " 6",
        "",
        "Selling Price:  $   13.30",
        "Sales Tax    :  $    0.80",
        "Total        :  $   14.10",
        "",
        "Is this item on sale?",
    }));
}

TEST(Calculator, ACostOfZeroOrLessPausesAndStartsTheItemAgain) {
    // 1E-50 is above zero as typed but too small for single precision, and it is treated like a
    // cost of 0. The Enter at the pause then clears the screen for a new item.
    for (std::string_view cost : {"0", "-3", "1E-50", "-1E-50"}) {
        EXPECT_EQ(runProgram("\r" + std::string(cost) + "\r"), waiting());
        EXPECT_EQ(screenRows(), screenOf({costPrompt + std::string(cost), "", "Hit <return> to continue..."}))
            << cost;
        EXPECT_EQ(runProgram("\r" + std::string(cost) + "\r\r"), waiting());
        EXPECT_EQ(screenRows(), screenOf({costPrompt})) << cost;
    }
}

TEST(Calculator, TheMarkupDefault) {
    struct Case {
        std::string_view markup;
        std::string price;
    };
    // An empty answer and 0 both mean 33%, so a markup of zero cannot be entered that way. -1E-50
    // is not taken for 0: it gets no default and adds nothing to the 10.00.
    for (const auto& c : {Case{"", "13.30"}, Case{"0", "13.30"}, Case{"33", "13.30"}, Case{"-1E-50", "10.00"},
                          Case{"100", "20.00"}}) {
        runProgram("\r10\r" + std::string(c.markup) + "\r6\r");
        EXPECT_EQ(memory::rowTrimmed(4), "Selling Price:  $   " + c.price) << "markup " << c.markup;
    }
    // Looks at the last case of the loop, a markup of 100, so that case has to stay last.
    EXPECT_TRUE(storedAs(calculator::variables.markupRate, 1.0));
}

TEST(Calculator, FloatingPointFailures) {
    struct Case {
        std::string keys;
        std::vector<std::string> lastRows;
    };
    // 1E39 is over the largest single-precision value, about 3.4028E38, and fails as it is
    // entered. 3.4E38 still fits, but the markup does not: with 33% added the price would be about
    // 4.5E38.
    const Case cases[] = {
        {"\r1E39\r", {costPrompt + "1E39", " Floating point error."}},
        {"\r-1E39\r", {costPrompt + "-1E39", " Floating point error."}},
        {"\r3.4E38\r\r", {costPrompt + "3.4E38", markupPrompt, " Floating point error."}},
        {"\r3.4E38\r1E38\r", {costPrompt + "3.4E38", markupPrompt + " 1E38", " Floating point error."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runProgram(c.keys), exitedWith(1));
        EXPECT_EQ(screenRows(), screenOf(c.lastRows));
        EXPECT_EQ(cursor(), shownAt(static_cast<int>(c.lastRows.size()), 0));
        // Even a run that ends in an error gives the break handling back, and does so once.
        EXPECT_EQ(memory::state.breakGiveBacks, 1);
    }
}

TEST(Calculator, AnotherCalculationOrTheFarewell) {
    // Blanks round the answer and quotes are taken off, and the case does not matter. Anything but
    // a single y ends the program, "yes" and an empty answer included.
    for (std::string_view again : {"y", "Y", "  y  ", "\"Y\""}) {
        EXPECT_EQ(runProgram("\r10\r\r6\rn\r" + std::string(again) + "\r"), waiting());
        EXPECT_EQ(screenRows(), screenOf({costPrompt})) << again;
    }
    for (std::string_view again : {"n", "yes", "Yes", "", "x"}) {
        EXPECT_EQ(runProgram("\r10\r\r6\rn\r" + std::string(again) + "\r"), exitedWith(0));
        EXPECT_EQ(screenRows(), screenOf({farewell})) << again;
        EXPECT_EQ(cursor(), shownAt(1, 0));
        EXPECT_EQ(memory::state.breakGiveBacks, 1);
    }
}

TEST(Calculator, NothingOfAnEarlierSaleShowsInTheNextItem) {
    // The first item is sold at 20% off, the second is exempt and not on sale. The 6.65 is 5 at
    // the default markup, so neither the old discount nor the old rate of 6 has any part in it.
    EXPECT_EQ(runProgram("\r10\r\r6\ry\r20\ry\r5\r\r0\ry\rn\r"), waiting());
    EXPECT_EQ(screenRows(), screenOf({
        "Wholesale Cost: $5",
        markupPrompt,
        taxPrompt + " 0",
        "Tax Exempt Customer (Y/N)?y",
        "",
        "Selling Price:  $    6.65",
        "Sales Tax    :  $    0.00",
        "Total        :  $    6.65",
        "",
        "Is this item on sale? n",
        "",
        againPrompt,
    }));
}

TEST(Calculator, CtrlCWhileResultLinesAreWrittenStopsThere) {
    // The Ctrl-C waits behind the tax rate's Enter; the first character written after the
    // line end of that answer finds it.
    EXPECT_EQ(runProgram("\r10\r\r6\r\x03"), exitedWith(0));
    EXPECT_EQ(screenRows(), screenOf({costPrompt + "10", markupPrompt, taxPrompt + " 6"}));
    // Row 4 is where the selling price would begin; not one character of it was written.
    EXPECT_EQ(cursor(), shownAt(4, 0));
}

TEST(Calculator, JumpsLeaveTheNumberOfTheStatementThatJumped) {
    struct Case {
        std::string keys;
        std::uint16_t line;
    };
    // The same question can wait under different numbers: the tax rate is asked with 24 after the
    // markup, 25 after a negative rate and 28 after a refused exemption. The pause after a cost of
    // 0 has 15, like the one of the opening screen.
    for (const auto& c : {Case{"\r", 17}, Case{"\r10\r", 19}, Case{"\r0\r", 15}, Case{"\r10\r\r", 24},
                          Case{"\r10\r\r-1\r", 25}, Case{"\r10\r\r0\r", 26}, Case{"\r10\r\r0\rn\r", 28},
                          Case{"\r10\r\r6\r", 40}, Case{"\r10\r\r6\ry\r", 41}, Case{"\r10\r\r6\rn\r", 56}}) {
        EXPECT_EQ(runProgram(c.keys), waiting());
        EXPECT_EQ(lifecycle::currentLine, c.line) << c.keys;
    }
}

TEST(Calculator, ABreakSignalEndsAtTheNextKeyRead) {
    // Keys are counted from 0, so the break comes at the Enter behind the 1. The digit is shown,
    // but the cost is not taken in, and the cursor stays behind it in column 17 + 1 = 18.
    EXPECT_EQ(runProgram("\r1\r", 2), exitedWith(0));
    EXPECT_EQ(screenRows(), screenOf({costPrompt + "1"}));
    EXPECT_EQ(cursor(), shownAt(0, 18));
}

}  // namespace
