// The terminal encoding of the console operations, read back through the emulator: after a
// flush the terminal shows the Display's cells, colours and cursor, whatever the encoding. Exact
// bytes are held only where they are the point: an echoed key costs its glyph, and the teardown.
#include "platform/codec/render.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <vterm.h>

#include <memory>
#include <sstream>
#include <string>

#include "platform/codec/glyphs.h"
#include "platform/codec/keydecoder.h"
#include "platform/posix/capabilities.h"
#include "terminal_session.h"

namespace e2e {
namespace {

namespace render = platform::render;

class Render : public ::testing::Test {
protected:
    std::unique_ptr<render::Display> display = std::make_unique<render::Display>();
    render::Display& d = *display;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int rows = 0, columns = 0;
    bool cursorVisible = true;
    std::string sent;
    int writes = 0;

    ~Render() override {
        if (vt) vterm_free(vt);
    }

    static int onTermProp(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Render*>(user)->cursorVisible = value->boolean != 0;
        return 1;
    }

    // The terminal's class: false, a terminal that erases and scrolls in its own colours (GNU
    // screen, dvtm), which libvterm plays when every erase and line feed is sent to it with the
    // default pen.
    bool erasesWithPen = true;
    bool cursorColour = false;
    std::string startBytes;  // what the take-over and the first flush sent
    std::string lastPen = "\x1b[0m";

    static void sink(const char* bytes, std::size_t count, void* context) {
        auto* self = static_cast<Render*>(context);
        self->sent.append(bytes, count);
        ++self->writes;
        const std::string shown = self->erasesWithPen ? std::string(bytes, count) : self->inOwnColours({bytes, count});
        vterm_input_write(self->vt, shown.data(), shown.size());
    }

    // The bytes as a terminal without background colour erase carries them out: each erase
    // (CSI X, K, J) and line feed in the default colours, the pen set again behind it. A piece
    // is never cut, so each sequence lies within one call.
    std::string inOwnColours(std::string_view bytes) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                out += "\x1b[0m\n" + lastPen;
                continue;
            }
            if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                out += bytes[i];
                continue;
            }
            std::size_t end = i + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
            const std::string sequence(bytes.substr(i, end - i + 1));
            const char final = sequence.back();
            if (final == 'm') lastPen = sequence;
            out += final == 'X' || final == 'K' || final == 'J' ? "\x1b[0m" + sequence + lastPen : sequence;
            i = end;
        }
        return out;
    }

    // An emulator of this size whose every cell shows '#' in its own colours, a Display that
    // takes it over, and the first flush done.
    void open(int r, int c) {
        if (vt) vterm_free(vt);
        d.erasesWithPen = erasesWithPen;
        d.cursorColour = cursorColour;
        sent.clear();
        rows = r;
        columns = c;
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, onTermProp,
                                                       nullptr, nullptr, nullptr, nullptr};
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_reset(screen, 1);
        const std::string junk(static_cast<std::size_t>(rows * columns), '#');
        vterm_input_write(vt, junk.data(), junk.size());
        render::start(d, rows, columns, sink, this);
        render::flush(d);
        startBytes = sent;
        sent.clear();
        writes = 0;
    }

    std::string flushed() {
        sent.clear();
        render::flush(d);
        return sent;
    }

    // After a flush: every cell of the view is the Display's, at the terminal's top left; the
    // cells of a larger terminal outside the screen are blanks in its own colours (or, with
    // `untouchedOutside`, still the '#' they showed); the cursor is the program's.
    ::testing::AssertionResult showsTheDisplay(bool untouchedOutside = false) {
        render::flush(d);
        std::ostringstream wrong;
        int count = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                VTermScreenCell cell;
                vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
                const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
                const int attribute = attributeOf(vt, cell);
                char32_t want = U' ';
                int wantAttribute = terminalDefaults;
                if (r < d.viewRows && c < d.viewColumns) {
                    const platform::Cell model = d.cells[d.viewTop + r][d.viewLeft + c];
                    want = platform::glyphCodePoint(model.code);
                    wantAttribute = model.attribute;
                } else if (untouchedOutside) {
                    continue;
                }
                if (shown == want && attribute == wantAttribute) continue;
                if (++count <= 6)
                    wrong << "  row " << r << ", column " << c << ": U+" << std::hex << static_cast<unsigned>(shown)
                          << " in 0x" << attribute << ", want U+" << static_cast<unsigned>(want) << " in 0x"
                          << wantAttribute << std::dec << "\n";
            }
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        const bool shouldShow = d.cursorShown;
        if (cursorVisible != shouldShow ||
            (shouldShow && (pos.row != d.cursorRow - d.viewTop || pos.col != d.cursorColumn - d.viewLeft)))
            wrong << "  the cursor is " << (cursorVisible ? "shown" : "hidden") << " at " << pos.row << "," << pos.col
                  << ", the program's " << (shouldShow ? "shown" : "hidden") << " at " << d.cursorRow << ","
                  << d.cursorColumn << " (view from " << d.viewTop << "," << d.viewLeft << ")\n";
        if (wrong.str().empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << count << " cells differ:\n" << wrong.str();
    }

    void fill(int fromRow, int toRow, std::uint8_t attribute) {
        for (int r = fromRow; r < toRow; ++r)
            for (int c = 0; c < platform::screenColumns; ++c)
                render::putCell(d, r, c, static_cast<std::uint8_t>('a' + (r * 7 + c) % 26), attribute);
    }
};

TEST_F(Render, TakesOverWithoutTouchingTheScreensCells) {
    open(25, 80);
    // The cells stay as the terminal had them until the program writes them.
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{3, 3}, &cell);
    EXPECT_EQ(cell.chars[0], static_cast<uint32_t>('#'));
    EXPECT_FALSE(cursorVisible);
}

TEST_F(Render, EchoedKeyCostsOneGlyph) {
    open(25, 80);
    render::blankScreen(d, 7);
    render::putCell(d, 3, 17, 'a', 7);
    render::showCursor(d, 3, 18);
    flushed();
    const std::pair<std::uint8_t, std::string> keys[] = {{'b', "b"}, {0x82, "\xc3\xa9"}, {0, " "}};
    int column = 18;
    for (const auto& [code, glyph] : keys) {
        render::putCell(d, 3, column, code, 7);
        render::showCursor(d, 3, ++column);
        EXPECT_EQ(flushed(), glyph);
    }
    render::showCursor(d, 3, column);  // shown again where it is: nothing
    EXPECT_EQ(flushed(), "");
    EXPECT_TRUE(showsTheDisplay());
}

TEST_F(Render, ClearBehindAClearSendsNothing) {
    open(25, 80);
    render::blankScreen(d, 7);
    flushed();
    render::blankScreen(d, 7);
    EXPECT_EQ(flushed(), "");
    render::blankScreen(d, 0x1F);  // other blanks: erased again
    EXPECT_NE(flushed(), "");
    EXPECT_TRUE(showsTheDisplay());
}

TEST_F(Render, RubOutAlongTheRowIsShort) {
    open(25, 80);
    render::blankScreen(d, 7);
    render::putCell(d, 8, 46, 'c', 7);
    render::showCursor(d, 8, 47);
    flushed();
    render::putCell(d, 8, 46, ' ', 7);
    render::showCursor(d, 8, 46);
    EXPECT_LE(flushed().size(), 7u);
    EXPECT_TRUE(showsTheDisplay());
}

struct Case {
    const char* name;
    int rows, columns;
    void (*operations)(render::Display&);
};

void colours(render::Display& d) {
    render::blankScreen(d, 7);
    render::putCell(d, 0, 0, 'x', 7);
    render::putCell(d, 0, 1, 'y', 0x1F);
    render::putCell(d, 5, 79, 'z', 0x8C);
    render::putCell(d, 6, 0, 'w', 0x1F);
    render::showCursor(d, 6, 1);
}

void fullScreenThenScrolls(render::Display& d) {
    for (int r = 0; r < platform::screenRows; ++r)
        for (int c = 0; c < platform::screenColumns; ++c)
            render::putCell(d, r, c, static_cast<std::uint8_t>(0xB0 + (r + c) % 40), (r + c) % 3 ? 7 : 0x1F);
    for (int i = 0; i < 3; ++i) {
        render::scrollUp(d, 7);
        render::putCell(d, 24, i, 'q', 7);
    }
    render::showCursor(d, 24, 3);
}

void blankThenText(render::Display& d) {
    render::putCell(d, 2, 2, 'o', 0x1F);
    render::blankScreen(d, 7);
    for (int c = 0; c < 75; ++c) render::putCell(d, 10, c, 'e', 7);
    render::hideCursor(d);
}

void cursorFarDown(render::Display& d) {
    render::blankScreen(d, 7);
    for (int r = 0; r < 25; ++r) render::putCell(d, r, (r * 3) % 80, static_cast<std::uint8_t>('A' + r), 7);
    render::putCell(d, 0, 50, 'h', 7);
    render::putCell(d, 15, 4, 'x', 7);
    render::showCursor(d, 15, 5);
}

void cursorFarRight(render::Display& d) {
    render::blankScreen(d, 7);
    render::putCell(d, 0, 60, 'm', 7);
    render::showCursor(d, 0, 61);
}

void scrollsOnTheLastRow(render::Display& d) {
    render::blankScreen(d, 7);
    for (int i = 0; i < 30; ++i) {
        render::putCell(d, 24, 0, static_cast<std::uint8_t>('0' + i % 10), 7);
        render::scrollUp(d, 7);
    }
    render::putCell(d, 24, 0, 'y', 7);
    render::showCursor(d, 24, 1);
}

void clearTwiceWithTextOutOfView(render::Display& d) {
    render::blankScreen(d, 7);
    render::putCell(d, 20, 70, 'o', 7);  // outside a small view: not drawn
    render::blankScreen(d, 7);
    render::putCell(d, 22, 0, 'p', 7);
    render::showCursor(d, 22, 1);
}

// Short lines with empty rows between, as the dialogue writes them, down to the last row and
// past it: every line end is a move to the start of a lower row.
void linesDownAndPast(render::Display& d) {
    render::blankScreen(d, 7);
    for (int r = 0; r < 25; r += 1 + r % 3)
        for (int c = 0; c <= r; ++c) render::putCell(d, r, c, static_cast<std::uint8_t>('a' + r), 7);
    render::scrollUp(d, 7);
    render::putCell(d, 24, 0, 'z', 7);
    render::putCell(d, 23, 0, 'y', 7);
    render::putCell(d, 24, 1, 'x', 7);
    render::hideCursor(d);
}

// Line ends exactly three rows down, the first distance past the short form of the move, from
// the first column and from further right, and the cursor put three rows below the last line.
void threeRowsDown(render::Display& d) {
    render::blankScreen(d, 7);
    for (int r = 0; r < 22; r += 3)
        for (int c = 0; c <= r % 2; ++c) render::putCell(d, r, c, static_cast<std::uint8_t>('a' + r), 7);
    render::showCursor(d, 24, 0);
}

// Dark grey (attribute 8, the first of the bright colours) beside light grey (7), on black and
// on blue.
void brightBesideNormal(render::Display& d) {
    render::blankScreen(d, 7);
    const std::uint8_t attributes[] = {0x08, 0x07, 0x18, 0x17, 0x08};
    for (int c = 0; c < 5; ++c) render::putCell(d, 1, c, 'g', attributes[c]);
    render::showCursor(d, 1, 5);
}

// Blanks in another colour than the screen's (a clear in blue), then text and scrolls: every
// blank shows the blue, also where erasing is in the terminal's own colours.
void colouredClearThenScrolls(render::Display& d) {
    render::blankScreen(d, 0x1F);
    for (int r = 0; r < 25; r += 4) render::putCell(d, r, r, 'b', 0x1F);
    for (int i = 0; i < 4; ++i) {
        render::scrollUp(d, 0x1F);
        render::putCell(d, 24, 2 * i, 'n', 0x1F);
    }
    render::putCell(d, 10, 0, 'w', 7);
    render::showCursor(d, 24, 9);
}

// Clears over text of several colours, in other colours in turn, the last after a scroll: each
// clear leaves nothing of what was there, also where blanks are written only over what is not
// blank already.
void clearsOverText(render::Display& d) {
    render::blankScreen(d, 7);
    for (int r = 0; r < 25; r += 2)
        for (int c = r; c < r + 20; ++c) render::putCell(d, r, c, static_cast<std::uint8_t>('a' + c % 26), r % 4 ? 7 : 0x1F);
    render::putCell(d, 24, 79, ' ', 0x1F);  // a blank in other colours
    render::blankScreen(d, 0x1F);
    render::putCell(d, 3, 3, 'u', 0x1F);
    render::putCell(d, 4, 4, ' ', 7);
    render::blankScreen(d, 7);
    render::putCell(d, 24, 0, 'v', 0x1F);
    render::scrollUp(d, 0x1F);
    render::putCell(d, 12, 40, 'k', 7);
    render::blankScreen(d, 7);
    render::putCell(d, 1, 1, 'z', 7);
    render::showCursor(d, 1, 2);
}

// The control bytes sent other than ESC, CR and LF, which are all the encoding uses.
std::string strayControlBytes(const std::string& bytes) {
    std::string stray;
    for (const char c : bytes)
        if (const auto byte = static_cast<unsigned char>(c); (byte < 0x20 && byte != 0x1B && byte != '\r' && byte != '\n') || byte == 0x7F)
            stray += " " + std::to_string(byte);
    return stray;
}

// The control sequences sent that some terminal in use does not carry out: anything but the
// cursor's moves and place (H, C, D), the pen (m), erasing (X, K, J), the scrolling region (r)
// and the modes (h, l); cursor-next-line (E, ignored by mosh) and the scroll sequences (S, T,
// ignored by dvtm) among them. And every erase sent while the pen has a colour of its own, on
// a terminal that erases in its own colours.
std::string sequencesNotCarriedOut(const std::string& bytes, bool erasesWithPen) {
    std::string wrong;
    bool penDefault = true;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') continue;
        if (bytes[i + 1] != '[') {
            wrong += " ESC " + std::string(1, bytes[i + 1]);
            continue;
        }
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        const std::string sequence = bytes.substr(i + 1, end - i);
        const char final = sequence.back();
        if (final == 'm') penDefault = sequence == "[0m";
        if (std::string_view("HCDmXKJrhl").find(final) == std::string_view::npos) wrong += " ESC" + sequence;
        if (!erasesWithPen && !penDefault && std::string_view("XKJ").find(final) != std::string_view::npos)
            wrong += " ESC" + sequence + " with a coloured pen";
        i = end;
    }
    return wrong;
}

struct ClassCase {
    Case operations;
    bool erasesWithPen;
};
void PrintTo(const ClassCase& c, std::ostream* out) { *out << c.operations.name; }

class RenderCase : public Render, public ::testing::WithParamInterface<ClassCase> {};

// Any sequence of operations, on a terminal of any size and either class: afterwards the
// terminal shows the Display (its view of it, on a smaller terminal), drawn only with
// sequences every terminal carries out.
TEST_P(RenderCase, TerminalShowsTheDisplay) {
    const Case& c = GetParam().operations;
    erasesWithPen = GetParam().erasesWithPen;
    open(c.rows, c.columns);
    c.operations(d);
    EXPECT_TRUE(showsTheDisplay());
    // Drawn again from nothing (a resize, a stop): the same.
    vterm_screen_reset(screen, 1);
    render::redraw(d, c.rows, c.columns);
    EXPECT_TRUE(showsTheDisplay());
    EXPECT_EQ(strayControlBytes(sent), "") << "control bytes the encoding never uses";
    EXPECT_EQ(sequencesNotCarriedOut(sent, erasesWithPen), "");
}

const Case cases[] = {Case{"Colours80x25", 25, 80, colours}, Case{"Colours100x30", 30, 100, colours},
                      Case{"Scrolls80x25", 25, 80, fullScreenThenScrolls},
                      Case{"Scrolls100x30", 30, 100, fullScreenThenScrolls},
                      Case{"Scrolls40x10", 10, 40, fullScreenThenScrolls},
                      Case{"BlankThenText80x25", 25, 80, blankThenText},
                      Case{"BlankThenText132x43", 43, 132, blankThenText},
                      Case{"CursorFarDown40x10", 10, 40, cursorFarDown},
                      Case{"CursorFarRight40x25", 25, 40, cursorFarRight},
                      Case{"ScrollsOnTheLastRow60x20", 20, 60, scrollsOnTheLastRow},
                      Case{"ClearTwice40x10", 10, 40, clearTwiceWithTextOutOfView},
                      Case{"ClearTwice80x25", 25, 80, clearTwiceWithTextOutOfView},
                      Case{"LinesDown80x25", 25, 80, linesDownAndPast},
                      Case{"LinesDown100x30", 30, 100, linesDownAndPast},
                      Case{"LinesDown60x20", 20, 60, linesDownAndPast},
                      Case{"ThreeRowsDown80x25", 25, 80, threeRowsDown},
                      Case{"ThreeRowsDown40x10", 10, 40, threeRowsDown},
                      Case{"BrightBesideNormal80x25", 25, 80, brightBesideNormal},
                      Case{"ColouredClearThenScrolls80x25", 25, 80, colouredClearThenScrolls},
                      Case{"ColouredClearThenScrolls100x30", 30, 100, colouredClearThenScrolls},
                      Case{"ClearsOverText80x25", 25, 80, clearsOverText},
                      Case{"ClearsOverText40x10", 10, 40, clearsOverText},
                      Case{"ClearsOverText100x30", 30, 100, clearsOverText}};

std::vector<ClassCase> classCases() {
    std::vector<ClassCase> all;
    for (const bool withPen : {true, false})
        for (const Case& c : cases) all.push_back({c, withPen});
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RenderCase, ::testing::ValuesIn(classCases()), [](const ::testing::TestParamInfo<ClassCase>& p) {
        return std::string(p.param.operations.name) + (p.param.erasesWithPen ? "_ErasesWithPen" : "_ErasesInOwnColours");
    });

// Operations gathered across many flushes' worth and more than the buffer holds: nothing lost.
TEST_F(Render, MoreThanTheBufferInOneGoLosesNothing) {
    open(25, 80);
    for (int round = 0; round < 40; ++round) fill(0, 25, static_cast<std::uint8_t>(round % 2 ? 0x1F : 0xCE));
    render::showCursor(d, 24, 79);
    EXPECT_GT(writes, 1) << "the buffer never filled";
    EXPECT_TRUE(showsTheDisplay());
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

TEST_F(Render, LeavesWithTheCursorAsLastSetInOneWrite) {
    open(25, 80);
    render::showCursor(d, 24, 0);
    char out[render::leaveSequenceMaximum];
    EXPECT_EQ(std::string(out, render::leaveSequence(d, false, out)), "\x1b[r\x1b[25;1H\x1b[?25h\x1b[0m\x1b[?7h");
    render::hideCursor(d);
    EXPECT_EQ(std::string(out, render::leaveSequence(d, true, out)), "\x1b[r\x1b[25;1H\x1b[?25h\x1b[0m\x1b[?7h");
    render::putCell(d, 3, 3, 'g', 7);  // gathered, then the teardown behind it
    sent.clear();
    writes = 0;
    render::leave(d, false);
    EXPECT_EQ(writes, 1);
    const std::string teardown = "\x1b[r\x1b[25;1H\x1b[?25l\x1b[0m\x1b[?7h";
    ASSERT_GE(sent.size(), teardown.size());
    EXPECT_EQ(sent.substr(sent.size() - teardown.size()), teardown);
    EXPECT_NE(sent.find('g'), std::string::npos);
}

// The cursor's colour, on a terminal that paints its cursor in its default foreground: the
// screen's grey from the take-over on (again after a redraw), the terminal's own back in every
// teardown, the one a fatal signal's handler writes included. Elsewhere no colour is touched.
TEST_F(Render, CursorColourSetForTheRunAndGivenBack) {
    const std::string set = render::cursorColourSet, reset = render::cursorColourReset;
    char out[render::leaveSequenceMaximum];
    for (const bool paintsInForeground : {true, false}) {
        SCOPED_TRACE(paintsInForeground ? "cursor in the default foreground" : "any other terminal");
        cursorColour = paintsInForeground;
        open(25, 80);
        EXPECT_EQ(startBytes.find(set) != std::string::npos, paintsInForeground) << startBytes;
        render::showCursor(d, 7, 27);
        const std::string teardown(out, render::leaveSequence(d, false, out));
        EXPECT_EQ(teardown.ends_with(reset), paintsInForeground) << teardown;
        render::redraw(d, 25, 80);
        EXPECT_EQ(flushed().find(set) != std::string::npos, paintsInForeground);
        render::leave(d, true);
        EXPECT_EQ(sent.ends_with(reset), paintsInForeground);
        if (!paintsInForeground) {
            EXPECT_EQ(startBytes.find("\x1b]"), std::string::npos);
            EXPECT_EQ(sent.find("\x1b]"), std::string::npos);
        }
    }
}

// Once the terminal has answered with its cursor colour, every teardown gives that colour
// back in place of OSC 112 (which some terminals ignore), and a take-over no longer asks.
TEST_F(Render, AnsweredCursorColourGivenBackInEveryTeardown) {
    const std::string query = render::cursorColourQuery, restore = "\x1b]12;rgb:ffff/0000/ffff\x07";
    char out[render::leaveSequenceMaximum];
    cursorColour = true;
    open(25, 80);
    EXPECT_EQ(startBytes.find(query), startBytes.find("\x1b[?7l") + 5) << startBytes;
    const std::string colour = "rgb:ffff/0000/ffff";
    render::keepCursorColour(d, colour.data(), colour.size());
    render::showCursor(d, 24, 79);
    const std::string teardown(out, render::leaveSequence(d, true, out));
    EXPECT_TRUE(teardown.ends_with(restore)) << teardown;
    EXPECT_EQ(teardown.find(render::cursorColourReset), std::string::npos);
    const std::string longest(platform::cursorColourReplyLimit, 'f');
    render::keepCursorColour(d, longest.data(), longest.size());
    render::redraw(d, 9999, 9999);
    const std::string redrawn = flushed();
    EXPECT_EQ(redrawn.find(query), std::string::npos);
    EXPECT_NE(redrawn.find(render::cursorColourSet), std::string::npos);
    render::showCursor(d, 24, 79);
    EXPECT_LE(render::leaveSequence(d, false, out), render::leaveSequenceMaximum);
    EXPECT_TRUE(std::string(out, render::leaveSequence(d, false, out)).ends_with("\x1b]12;" + longest + "\x07"));
    render::leave(d, true);
    EXPECT_TRUE(sent.ends_with("\x1b]12;" + longest + "\x07"));
}

// Every code is shown as its glyph of code page 437, and the glyph of a code a user can type
// (127 and up) typed back is that code. The codes from 128 up are held against the system's
// own conversion table; below, the glyphs that stand in for the control codes.
TEST_F(Render, EveryCodeShowsItsCodePage437GlyphAndComesBackTyped) {
    const char32_t controls[32] = {U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
                                   U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B',
                                   U'\u263C', U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7',
                                   U'\u25AC', U'\u21A8', U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F',
                                   U'\u2194', U'\u25B2', U'\u25BC', U'\u2302'};
    iconv_t table = iconv_open("UTF-32LE", "CP437");
    ASSERT_NE(table, reinterpret_cast<iconv_t>(-1)) << "the system has no conversion from code page 437";
    auto fromTable = [&](std::uint8_t code) {
        char in = static_cast<char>(code);
        std::uint8_t out[4] = {};
        char* from = &in;
        char* to = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        if (iconv(table, &from, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) return char32_t{0};
        return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    };
    open(25, 80);
    render::blankScreen(d, 7);
    for (int code = 1; code < 256; ++code) render::putCell(d, code / 80, code % 80, static_cast<std::uint8_t>(code), 7);
    ASSERT_TRUE(showsTheDisplay());
    for (int code = 1; code < 256; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{code / 80, code % 80}, &cell);
        const char32_t want = code >= 0x80 ? fromTable(static_cast<std::uint8_t>(code))
                              : code < 0x20 ? controls[code - 1]
                              : code == 0x7F ? controls[31]
                                             : static_cast<char32_t>(code);
        EXPECT_EQ(static_cast<char32_t>(cell.chars[0]), want);
        if (code < 0x7F) continue;
        // What a terminal sends for the glyph it shows: its UTF-8 (every one lies below U+10000).
        const std::uint32_t c = cell.chars[0];
        const std::string typed = c < 0x80    ? std::string(1, static_cast<char>(c))
                                  : c < 0x800 ? std::string{static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))}
                                              : std::string{static_cast<char>(0xE0 | c >> 12),
                                                            static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                                                            static_cast<char>(0x80 | (c & 0x3F))};
        platform::KeyDecoder decoder;
        platform::DecodedKeys last;
        for (char byte : typed) last = platform::decodeByte(decoder, static_cast<std::uint8_t>(byte));
        ASSERT_EQ(last.count, 1);
        EXPECT_EQ(last.codes[0], code);
    }
    iconv_close(table);
}

// The terminal's class from its name: erasing is trusted only where the family is known to
// erase with the pen; the cursor's colour only on rxvt-unicode.
TEST(TerminalClass, FromTheTerminalsName) {
    struct Named {
        const char* term;
        bool erasesWithPen, cursorColour;
    };
    const Named names[] = {
        {"xterm-256color", true, false}, {"xterm", true, false},          {"xterm-kitty", true, false},
        {"st-256color", true, false},    {"mlterm", true, false},         {"alacritty", true, false},
        {"tmux-256color", true, false},  {"linux", true, false},          {"rxvt-unicode-256color", true, true},
        {"rxvt-unicode", true, true},    {"screen", false, false},        {"screen.xterm-256color", false, false},
        {"screen-256color", false, false}, {"dvtm-256color", false, false}, {"dvtm", false, false},
        {"vt100", false, false},         {"xtermish", false, false},      {"", false, false},
        {"rxvt", true, false},           {"rxvt-256color", true, false},
        {nullptr, false, false},
    };
    for (const Named& n : names) {
        const auto found = platform::posix::classifyTerminal(n.term);
        EXPECT_EQ(found.erasesWithPen, n.erasesWithPen) << (n.term ? n.term : "TERM unset");
        EXPECT_EQ(found.cursorColour, n.cursorColour) << (n.term ? n.term : "TERM unset");
    }
}

// Inside a multiplexer its mark in the environment outweighs TERM, which may name the terminal
// outside it (a .screenrc's `term xterm-256color`): GNU screen (STY) erases in its own colours,
// tmux (TMUX) with the pen; neither answers for the cursor's colour. An empty mark is none.
TEST(TerminalClass, FromTheMultiplexersMark) {
    struct Marked {
        const char* term;
        const char* sty;
        const char* tmux;
        bool erasesWithPen, cursorColour;
    };
    const Marked marks[] = {
        {"xterm-256color", "1234.pts-0.host", nullptr, false, false},
        {"rxvt-unicode-256color", "1234.pts-0.host", nullptr, false, false},
        {"screen-256color", nullptr, "/tmp/tmux-0/default,99,0", true, false},
        {"rxvt-unicode", nullptr, "/tmp/tmux-0/default,99,0", true, false},
        {"xterm-256color", "1234.pts-0.host", "/tmp/tmux-0/default,99,0", false, false},
        {nullptr, nullptr, "/tmp/tmux-0/default,99,0", true, false},
        {"rxvt-unicode", "", "", true, true},
        {"screen", "", "", false, false},
    };
    for (const Marked& m : marks) {
        const auto found = platform::posix::classifyTerminal(m.term, m.sty, m.tmux);
        const std::string what = std::string(m.term ? m.term : "TERM unset") + ", STY " + (m.sty ? m.sty : "unset") +
                                 ", TMUX " + (m.tmux ? m.tmux : "unset");
        EXPECT_EQ(found.erasesWithPen, m.erasesWithPen) << what;
        EXPECT_EQ(found.cursorColour, m.cursorColour) << what;
    }
}

}  // namespace
}  // namespace e2e
