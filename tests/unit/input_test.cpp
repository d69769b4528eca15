// The line editor, the fields of a line, and the input statement with its redo.
#include <gtest/gtest.h>

#include <cmath>

#include "console/input.h"
#include "console/screen.h"
#include "support/bytes.h"
#include "support/program.h"

namespace {

using namespace testing_support;

// What one typed line gives as a text answer: the text, or nothing when it brings a redo.
std::optional<std::string> textAnswer(std::string_view line) {
    // The result stays empty unless both calls accept the line: takeText hands over the first
    // field, and endInput then has to agree that nothing unusable is left behind it. The carriage
    // return added to the keys ends the line.
    std::optional<std::string> result;
    runStarted([&] {
        console::readInputLine();
        std::string_view text;
        if (console::takeText(text) && console::endInput()) result = std::string(text);
    }, std::string(line) + "\r");
    return result;
}

TEST(Fields, TextAnswers) {
    struct Case {
        std::string_view line;
        std::optional<std::string> text;
    };
    // Quotes keep blanks and commas that would otherwise be trimmed or split the line, but only
    // when the quote opens the field: a"b keeps its quote as a plain character. One comma at the
    // very end is accepted, yet "Y, " is refused because a blank follows the comma.
    const Case cases[] = {
        {"", ""},
        {"     ", ""},
        {"  Y  ", "Y"},
        {"a b", "a b"},
        {"\"  a b  \"", "  a b  "},
        {"\"a,b\"", "a,b"},
        {"\"a,b\"  ,", "a,b"},
        {"\"unclosed, rest", "unclosed, rest"},
        {"\"12\"x", std::nullopt},
        {"\"12\" x", std::nullopt},
        {"\"\"", ""},
        {"Y,N", std::nullopt},
        {"Y,", "Y"},
        {"Y, ", std::nullopt},
        {",", ""},
        {"a\"b", "a\"b"},
        {"O'Brien \"Jr\"", "O'Brien \"Jr\""},
    };
    for (const auto& [line, text] : cases) EXPECT_EQ(textAnswer(line), text) << "line |" << line << "|";
}

// Works as textAnswer does, with takeNumber in its place. Nothing means a redo, which is not the
// same as 0.0, the answer of an empty line.
std::optional<double> numberAnswer(std::string_view line) {
    std::optional<double> result;
    runStarted([&] {
        console::readInputLine();
        base::Real value;
        if (console::takeNumber(value) && console::endInput()) result = value;
    }, std::string(line) + "\r");
    return result;
}

TEST(Fields, NumberAnswersAndLeftovers) {
    struct Case {
        std::string_view line;
        std::optional<double> value;
    };
    // An empty {} expects a redo. "1,200" is refused because the comma separates two fields and
    // does not group digits.
    const Case cases[] = {
        {"", 0.0},      {"   ", 0.0},     {" 12 ", 12.0},     {"12,", 12.0},
        {"12,3", {}},   {"1,200", {}},    {"12, ", {}},       {"\"12\"", 12.0},
        {"\"12\"  ,", 12.0}, {"\"12\"x", {}}, {"\"-5\"", -5.0},   {",", 0.0},
        {"abc", {}},    {"&H10", 16.0},   {"12.50", 12.5},
    };
    for (const auto& [line, value] : cases) EXPECT_EQ(numberAnswer(line), value) << "line |" << line << "|";
}

TEST(Fields, ASecondFieldSearchAfterTheLastFindsNone) {
    runStarted([] {
        // An empty line gives a first field that is an empty text, so the second call must return
        // false here and not another empty text.
        console::readInputLine();
        std::string_view text;
        EXPECT_TRUE(console::takeText(text));
        EXPECT_FALSE(console::takeText(text));
    }, "abc\r");
}

TEST(Editor, BackspaceRubsOutTheLastCharacter) {
    // The two leading backspaces find an empty line and must leave the prompt alone. Then "abc"
    // loses its c and gains a d, which puts the cursor at column 2 + 3 = 5.
    std::string line;
    runStarted([&] {
        console::printText("> ");
        console::readInputLine();
        line = console::inputLine.view();
    }, "\b\babc\bd\r");
    EXPECT_EQ(line, "abd");
    EXPECT_EQ(memory::rowTrimmed(0), "> abd");
    EXPECT_EQ(console::screenState.cursorColumn, 5) << "Enter writes nothing";
}

TEST(Editor, DropsControlCodesAndKeepsHighCodes) {
    // The code 3 stands behind an Esc, which echoes nothing, so it is dropped; right behind the
    // "a" it would end the program during the echo. The zero is added as a counted character
    // because a plain C string would end at it.
    std::string line;
    runStarted([&] {
        console::readInputLine();
        line = console::inputLine.view();
    }, std::string("a\t\x1b\x03\n\x01\x7f\x80\xe9\xff", 10) + std::string(1, '\0') + "z\r");
    EXPECT_EQ(line, "a\x7f\x80\xe9\xffz");
    EXPECT_EQ(memory::rowTrimmed(0), "a\x7f\x80\xe9\xffz");
}

TEST(Editor, ShowsTheCursorOnlyWhileALineIsTyped) {
    runStarted([] {
        console::printText("Q ");
        EXPECT_EQ(cursor(), hidden());
        console::readInputLine();
        EXPECT_EQ(cursor(), hidden());
    }, "ab\r");
    // Without an Enter the run stops inside the editor, so the cursor is still shown, at column 2
    // + 2 = 4.
    EXPECT_EQ(runStarted([] {
        console::printText("Q ");
        console::readInputLine();
    }, "ab"), waiting());
    EXPECT_EQ(cursor(), shownAt(0, 4));
}

TEST(Editor, AnAnswerPastColumn79WrapsAndBackspaceCrossesBack) {
    // The letters a to e fill columns 75 to 79 and "fg" goes to the next row. The three backspaces
    // take g, f and then e, the last one back across the row's edge.
    runStarted([] {
        console::printText(std::string(75, '.'));
        console::readInputLine();
    }, "abcdefg\b\b\b");
    EXPECT_EQ(memory::row(0), std::string(75, '.') + "abcd ");
    EXPECT_EQ(memory::rowTrimmed(1), "");
    EXPECT_EQ(cursor(), shownAt(0, 79));
}

TEST(Editor, ALongAnswerOnTheBottomRowScrolls) {
    runStarted([] {
        console::printText("top");
        // Starting on the last row, 80 of the 100 digits fill it and the other 20 need a new one,
        // so the screen scrolls once and "top" is lost.
        console::screenState.cursorRow = 24;
        console::screenState.cursorColumn = 0;
        console::readInputLine();
    }, std::string(100, '7'));
    EXPECT_EQ(memory::rowTrimmed(0), "");
    EXPECT_EQ(memory::row(23), std::string(80, '7'));
    EXPECT_EQ(memory::rowTrimmed(24), std::string(20, '7'));
}

TEST(Editor, TheLineHoldsAtMost254Characters) {
    // The "b" and "c" come when the line is full and are neither stored nor echoed, so the two
    // backspaces remove two a's: 254 - 2 + 1 = 253 characters. Three full rows hold 240 of them,
    // leaving 13 on row 3.
    std::string line;
    runStarted([&] {
        console::readInputLine();
        line = console::inputLine.view();
    }, std::string(254, 'a') + "bc\b\bd\r");
    EXPECT_EQ(line, std::string(252, 'a') + "d");
    EXPECT_EQ(memory::rowTrimmed(3), std::string(12, 'a') + "d");
}

TEST(Editor, CtrlCTypedAheadEndsTheProgramDuringTheEcho) {
    // The editor takes the "a" and echoes it; the Ctrl-C behind it is then first in the queue.
    EXPECT_EQ(runStarted([] { console::readInputLine(); }, "a\x03zz"), exitedWith(0));
    EXPECT_EQ(screenRows(), screenOf({}));
    // The Ctrl-C has been taken from the queue, and the two z's behind it are left unread.
    EXPECT_EQ(memory::state.keys.size(), 2u);
}

TEST(Editor, CtrlCTakenWhileWaitingIsDropped) {
    std::string line;
    // No echo is under way when this Ctrl-C is taken, unlike in the test above. The literal is
    // split because "a" and "b" would otherwise be read as more digits of the hex escape.
    EXPECT_EQ(runStarted([&] {
        console::readInputLine();
        line = console::inputLine.view();
    }, "\x03" "ab\r"), waiting());
    EXPECT_EQ(line, "ab");
}

TEST(InputStatement, RedoShowsTheMessageAndTakesTheNextLineAtColumnZero) {
    float cost = -1;
    // The first line is no number and the second has a field too many. Neither redo shows the
    // prompt again.
    runStarted([&] { console::inputNumber("Wholesale Cost: $", cost); }, "abc\r1,2\r12.50\r");
    EXPECT_EQ(cost, 12.5f);
    EXPECT_EQ(screenRows(), screenOf({"Wholesale Cost: $abc", "", "?REDO FROM START", "1,2", "",
                                      "?REDO FROM START", "12.50"}));
    EXPECT_EQ(console::screenState.cursorRow, 7);
    EXPECT_EQ(console::screenState.cursorColumn, 0);
}

TEST(InputStatement, TheQuestionMarkStandsRightBehindThePrompt) {
    base::Text answer;
    runStarted([&] { console::inputText("Tax Exempt Customer (Y/N)", answer, true); }, "Y\r");
    EXPECT_EQ(memory::rowTrimmed(0), "Tax Exempt Customer (Y/N)?Y");
    EXPECT_EQ(answer.view(), "Y");
}

TEST(InputStatement, AnOverflowingNumberEndsWithTheFloatingPointFailure) {
    float cost = 7;
    // 9E308 is well formed but above the largest double, about 1.8E308, so it ends the program
    // where a malformed number would bring a redo. The 7 set beforehand shows whether anything was
    // stored.
    EXPECT_EQ(runStarted([&] { console::inputNumber("$", cost); }, "9E308\r"), exitedWith(1));
    EXPECT_EQ(screenRows(), screenOf({"$9E308", " Floating point error."}));
    EXPECT_EQ(cost, 7.0f) << "nothing is stored";
}

// The platform's observer, through which the program fuzz target checks the echo, sees each
// key as it is awaited and taken, and each cell that the key's echo writes, in order.
std::string observed;

TEST(LineEditor, TheObserverSeesEachKeyAndTheCellsOfItsEcho) {
    // The record outlives a run, and the observer's lambdas capture nothing, so it has to be a
    // variable outside the test and is emptied first.
    observed.clear();
    runStarted([] {
        memory::state.observer = {
            .onPutCell = [](int, int, std::uint8_t code, std::uint8_t) { observed += {'c', static_cast<char>(code)}; },
            .onReadKey = [] { observed += 'r'; },
            .onKeyRead = [](std::uint8_t code) { observed += {'k', static_cast<char>(code)}; },
        };
        console::readInputLine();
    }, "ab\b\r");
    // Each "r" is a wait, "k" a key taken and "c" a cell written. The backspace writes one blank
    // cell, "c ", and the Enter writes none.
    EXPECT_EQ(observed, "rkacarkbcbrk\bc rk\r") << printable(observed);
}

}  // namespace
