// The bytes the terminal is sent for the console operations.
#include "platform/render.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace render = platform::render;

const std::string grey = "\x1b[0;37;40m";

class Render : public ::testing::Test {
protected:
    std::unique_ptr<render::Display> display = std::make_unique<render::Display>();
    render::Display& d = *display;
    std::string sent;
    int writes = 0;

    static void sink(const char* bytes, std::size_t count, void* context) {
        auto* self = static_cast<Render*>(context);
        self->sent.append(bytes, count);
        ++self->writes;
    }

    // A terminal of this size, taken over and with its first flush done.
    void open(int rows, int columns) {
        render::start(d, rows, columns, sink, this);
        render::flush(d);
        sent.clear();
        writes = 0;
    }

    std::string flushed() {
        render::flush(d);
        std::string bytes = sent;
        sent.clear();
        return bytes;
    }

    // One echoed key as the console layer does it: the cell, the cursor behind it, a flush.
    std::string echo(int row, int column, std::uint8_t code) {
        render::putCell(d, row, column, code, 7);
        render::showCursor(d, row, column + 1);
        return flushed();
    }
};

TEST_F(Render, TakesOverWithoutTouchingTheScreen) {
    render::start(d, 25, 80, sink, this);
    EXPECT_EQ(flushed(), "\x1b[?7l\x1b[1;25r\x1b[?25l");
}

TEST_F(Render, EchoedKeyCostsOneGlyph) {
    open(25, 80);
    EXPECT_EQ(echo(3, 17, 'a'), "\x1b[4;18H" + grey + "a\x1b[?25h");
    EXPECT_EQ(echo(3, 18, 'b'), "b");
    EXPECT_EQ(echo(3, 19, 0x82), "\xc3\xa9");
    EXPECT_EQ(echo(3, 20, 0), " ");
    // The cursor shown again where it already is costs nothing.
    render::showCursor(d, 3, 21);
    EXPECT_EQ(flushed(), "");
}

TEST_F(Render, MovesAndChangesColoursOnlyWhenNeeded) {
    open(25, 80);
    render::putCell(d, 0, 0, 'x', 7);
    render::putCell(d, 0, 1, 'y', 0x1F);
    render::putCell(d, 5, 79, 'z', 0x1F);
    render::putCell(d, 6, 0, 'w', 0x1F);  // the cursor after the last column is not relied on
    EXPECT_EQ(flushed(), "\x1b[1;1H" + grey + "x\x1b[0;97;44my\x1b[6;80Hz\x1b[7;1Hw");
}

TEST_F(Render, ShowsAndHidesTheCursorOnce) {
    open(25, 80);
    render::showCursor(d, 24, 0);
    EXPECT_EQ(flushed(), "\x1b[25;1H\x1b[?25h");
    render::hideCursor(d);
    EXPECT_EQ(flushed(), "\x1b[?25l");
    render::hideCursor(d);
    EXPECT_EQ(flushed(), "");
}

TEST_F(Render, BlankScreenErasesWithThePenSet) {
    open(25, 80);  // the screen is the whole terminal: one erase
    render::blankScreen(d, 7);
    EXPECT_EQ(flushed(), grey + "\x1b[2J");
    open(30, 100);  // the cells outside the screen keep the terminal's colours: row by row
    render::blankScreen(d, 7);
    std::string expected;
    for (int row = 1; row <= 25; ++row)
        expected += "\x1b[" + std::to_string(row) + ";1H" + (row == 1 ? grey : "") + "\x1b[80X";
    EXPECT_EQ(flushed(), expected);
}

TEST_F(Render, ScrollMovesTheRegionAndErasesTheNewRow) {
    open(25, 80);
    render::putCell(d, 24, 0, 'q', 7);
    render::scrollUp(d, 7);
    EXPECT_EQ(flushed(), "\x1b[25;1H" + grey + "q\x1b[1S\x1b[25;1H\x1b[80X");
}

TEST_F(Render, OnlyLongBlankRunsAtTheEndOfARowAreErased) {
    open(25, 80);
    render::putCell(d, 10, 75, 'e', 7);
    render::redraw(d, 25, 80);
    std::string bytes = flushed();
    std::string row = "\x1b[11;1H" + std::string(75, ' ') + "e    \x1b[12;1H\x1b[80X";
    EXPECT_NE(bytes.find(row), std::string::npos) << bytes;
}

TEST_F(Render, WiderAndTallerTerminalIsBlankedOutsideOnce) {
    render::start(d, 30, 100, sink, this);
    std::string expected = "\x1b[?7l\x1b[1;25r\x1b[0m";
    for (int row = 1; row <= 25; ++row) expected += "\x1b[" + std::to_string(row) + ";81H\x1b[K";
    expected += "\x1b[26;1H\x1b[J\x1b[?25l";
    EXPECT_EQ(flushed(), expected);
    render::putCell(d, 2, 79, 'r', 7);
    EXPECT_EQ(flushed(), "\x1b[3;80H" + grey + "r");
}

// A scroll moves the columns beyond the screen too; the new row there must stay in the
// terminal's default colours, not take the pen's background.
TEST_F(Render, WiderTerminalScrollsWithTheDefaultPen) {
    open(25, 100);
    render::putCell(d, 24, 0, 'q', 7);
    render::scrollUp(d, 7);
    EXPECT_EQ(flushed(), "\x1b[80D" + grey + "q\x1b[0m\x1b[1S\x1b[25;1H" + grey + "\x1b[80X");
}

// A rub-out on a slow line: back along the row with the short form, not a full position.
TEST_F(Render, MovesAlongTheRowWithTheShortForm) {
    open(25, 80);
    render::putCell(d, 8, 46, 'c', 7);
    render::showCursor(d, 8, 47);
    flushed();
    render::putCell(d, 8, 46, ' ', 7);
    render::showCursor(d, 8, 46);
    EXPECT_EQ(flushed(), "\x1b[D \x1b[D");
    render::putCell(d, 8, 60, 'x', 7);
    EXPECT_EQ(flushed(), "\x1b[14Cx\x1b[15D");  // and back to the cursor
}

TEST_F(Render, SmallerTerminalFollowsTheCursor) {
    open(10, 40);
    render::putCell(d, 0, 50, 'h', 7);  // outside the view: nothing yet
    EXPECT_EQ(d.used, 0u);
    render::hideCursor(d);
    render::putCell(d, 15, 4, 'x', 7);
    render::showCursor(d, 15, 5);
    std::string bytes = flushed();
    // Rows 6 to 15 are shown; row 15 is the terminal's last row, drawn from the cells.
    EXPECT_EQ(d.viewTop, 6);
    EXPECT_EQ(d.viewLeft, 0);
    EXPECT_NE(bytes.find("\x1b[10;1H    x\x1b[35X\x1b[?25h"), std::string::npos) << bytes;
    // One row further down: the terminal scrolls by one and draws only the new row.
    render::putCell(d, 16, 0, 'y', 7);
    render::showCursor(d, 16, 1);
    EXPECT_EQ(flushed(), "\x1b[1S\x1b[10;1Hy\x1b[39X");  // erasing leaves the cursor behind the y
}

TEST_F(Render, NarrowTerminalShowsTheColumnsOfTheCursor) {
    open(25, 40);
    render::putCell(d, 0, 60, 'm', 7);
    render::showCursor(d, 0, 61);
    std::string bytes = flushed();
    EXPECT_EQ(d.viewLeft, 40);  // as far right as the screen goes
    EXPECT_NE(bytes.find("m"), std::string::npos);
    std::string end = "\x1b[1;22H\x1b[?25h";
    EXPECT_TRUE(bytes.size() >= end.size() && bytes.compare(bytes.size() - end.size(), end.size(), end) == 0) << bytes;
}

TEST_F(Render, RedrawOfAnyContentIsOneWrite) {
    open(25, 80);
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            render::putCell(d, row, column, 0xDB, static_cast<std::uint8_t>((row + column) % 2 ? 0x1F : 0xCE));
    render::flush(d);
    writes = 0;
    render::redraw(d, 25, 80);
    render::flush(d);
    EXPECT_EQ(writes, 1);
}

TEST_F(Render, LeavesWithTheCursorAsLastSet) {
    open(25, 80);
    render::showCursor(d, 24, 0);
    char out[render::leaveSequenceMaximum];
    EXPECT_EQ(std::string(out, render::leaveSequence(d, false, out)), "\x1b[r\x1b[25;1H\x1b[?25h\x1b[0m\x1b[?7h");
    render::hideCursor(d);
    EXPECT_EQ(std::string(out, render::leaveSequence(d, true, out)), "\x1b[r\x1b[25;1H\x1b[?25h\x1b[0m\x1b[?7h");
    render::leave(d, false);
    EXPECT_EQ(sent, "\x1b[r\x1b[25;1H\x1b[?25l\x1b[0m\x1b[?7h");
}

}  // namespace
