// The program on terminals that are not 80 x 25, through a resize, under the signals a terminal
// session sends, and with its keys coming from a pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <optional>

#include "screens.h"
#include "terminal_session.h"

namespace e2e {
namespace {

using namespace screens;

struct ViewCase {
    const char* name;
    TerminalSize size;
    std::string keys;
    Rows screen;
    Cursor cursor;
    std::optional<Ending> ending;
};
void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

class SmallTerminal : public ::testing::TestWithParam<ViewCase> {};

// A terminal too small for the screen shows the part that holds the cursor.
TEST_P(SmallTerminal, ShowsTheViewAroundTheCursor) {
    const ViewCase& c = GetParam();
    auto s = startSession(c.size, c.keys);
    ASSERT_EQ(settle(*s), c.ending ? Progress::exited : Progress::waiting);
    EXPECT_TRUE(showsViewOf(*s, c.screen, c.cursor));
    if (c.ending) {
        EXPECT_EQ(s->ending, *c.ending);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, SmallTerminal,
    ::testing::Values(ViewCase{"Scrolled80x24", {80, 24}, scrolledKeys, scrolled(), scrolledCursor, std::nullopt},
                      ViewCase{"Scrolled60x20", {60, 20}, scrolledKeys, scrolled(), scrolledCursor, std::nullopt},
                      ViewCase{"ItemOnSale60x20", {60, 20}, itemOnSaleKeys, itemOnSale(), itemOnSaleCursor,
                               std::nullopt},
                      ViewCase{"LongAnswer60x20", {60, 20}, longAnswerKeys, longAnswerScreen(), longAnswerCursor,
                               std::nullopt},
                      ViewCase{"Farewell60x20", {60, 20}, itemKeys + "n\rn\r", farewell, shownAt(1, 0),
                               exitStatus(0)}),
    [](const ::testing::TestParamInfo<ViewCase>& p) { return std::string(p.param.name); });

TEST(LargeTerminal, ScreenAtTopLeftAndNothingOutside) {
    auto s = startSession({132, 43});
    ASSERT_EQ(settle(*s), Progress::waiting);
    EXPECT_TRUE(showsRows(*s, opening(), 0, 0, 25, 80));
    EXPECT_TRUE(allAttributes(*s, 7, 0, 0, 25, 80));
    EXPECT_TRUE(nothingOutside(*s, 25, 80));
    EXPECT_EQ(shownCursor(*s), shownAt(7, 27));
}

struct ResizeCase {
    const char* name;
    TerminalSize from, to;
};
void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

class Resize : public ::testing::TestWithParam<ResizeCase> {};

// The emulator keeps what it had; only a redraw fills what the new size uncovers, and only the
// program's own model can say where the view goes.
TEST_P(Resize, WhileWaitingRedraws) {
    const ResizeCase& c = GetParam();
    auto s = startSession(c.from, itemOnSaleKeys);
    ASSERT_EQ(settle(*s), Progress::waiting);
    resizeTerminal(*s, c.to);
    ASSERT_EQ(settle(*s), Progress::waiting);
    if (c.to.rows >= 25 && c.to.columns >= 80) {
        EXPECT_TRUE(showsRows(*s, itemOnSale(), 0, 0, 25, 80));
        EXPECT_TRUE(allAttributes(*s, 7, 0, 0, 25, 80));
        EXPECT_TRUE(nothingOutside(*s, 25, 80));
        EXPECT_EQ(shownCursor(*s), itemOnSaleCursor);
    } else {
        EXPECT_TRUE(showsViewOf(*s, itemOnSale(), itemOnSaleCursor));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resize,
                         ::testing::Values(ResizeCase{"Grows", {60, 20}, {100, 30}},
                                           ResizeCase{"Shrinks", {100, 30}, {60, 20}}),
                         [](const ::testing::TestParamInfo<ResizeCase>& p) { return std::string(p.param.name); });

class EndingSignal : public ::testing::TestWithParam<int> {};

// Ended from outside while it waits: the terminal is given back as it was found, and the
// process ends by the signal, as a shell needs to see.
TEST_P(EndingSignal, WhileWaitingGivesTheTerminalBack) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    auto s = startSession({80, 25});
    ASSERT_EQ(settle(*s), Progress::waiting);
    sendSignal(*s, GetParam());
    ASSERT_EQ(settle(*s), Progress::exited);
    EXPECT_EQ(s->ending, killedBy(GetParam()));
    EXPECT_TRUE(modesRestored(*s));
    EXPECT_EQ(shownCursor(*s), shownAt(7, 27));
    EXPECT_EQ(penAttribute(*s), terminalDefaults) << "the colours are not given back";
    EXPECT_TRUE(showsRows(*s, opening()));
}

// The requests to terminate, the fatal signals (sent from outside: the handler cannot tell),
// and the other signals whose default action ends the process.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE,
                                           SIGTRAP, SIGSYS, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string("SIG") + sigabbrev_np(p.param);
                         });

// What a shell that takes the terminal back shows after writing `probe`: its text, row by row.
std::vector<std::u32string> afterTheShellWrites(Session& s, std::string_view probe) {
    vterm_input_write(s.vt, probe.data(), probe.size());
    return shownRows(s);
}

// The tape is a pipe whose reader has stopped reading: the record's write waits, and a request
// to terminate ends the run there with its status and the closing message. The terminal is put
// back all the same: line wrapping on, the scrolling region the whole terminal, the terminal's
// own colours. The terminal is larger than the screen, so that the screen's scrolling region
// and its last column are not the terminal's.
TEST(EndingSignalWhileTheTapeWaits, GivesTheTerminalBackAndKeepsTheScreen) {
    char folder[] = "/tmp/belvanter-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/tape";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const TerminalSize size{90, 30};
    auto s = startSession(size, "", KeySource::terminal, {}, false,
                          {"sh", "-c", "exec \"$2\" --tape \"$1\" 2>\"$1.errors\"", "sh", fifo});
    // The header taken, then the pipe filled: the reader reads no more.
    std::string taken;
    for (int tries = 0; taken.find('\n') == std::string::npos && tries < 2000; ++tries) {
        char byte[512];
        pollfd p{reader, POLLIN, 0};
        poll(&p, 1, 10);
        const ssize_t n = read(reader, byte, sizeof byte);
        if (n > 0) taken.append(byte, static_cast<std::size_t>(n));
    }
    ASSERT_NE(taken.find('\n'), std::string::npos) << "no header on the tape";
    const std::string filler(4096, 'x');
    while (write(reader, filler.data(), filler.size()) > 0) {
    }
    while (write(reader, filler.data(), 1) > 0) {
    }
    typeKeys(*s, "\r10\r\r6\rn\r");
    ASSERT_EQ(settle(*s), Progress::waiting) << "the record's wait";
    sendSignal(*s, SIGTERM);
    // Its end waits a short while for the tape, in a wait that looks like a key wait.
    ASSERT_TRUE(showsWithin(*s, [&] { return s->exited; }));
    close(reader);
    EXPECT_EQ(s->ending, killedBy(SIGTERM));
    EXPECT_TRUE(modesRestored(*s));
    EXPECT_TRUE(shownCursor(*s).shown);
    EXPECT_EQ(penAttribute(*s), terminalDefaults) << "the colours are not given back";
    Rows shown = item();
    shown.push_back(salePrompt + "n");
    EXPECT_TRUE(showsRows(*s, shown)) << "the item's results are lost";
    std::ifstream errors(fifo + ".errors");
    const std::string message((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("cannot write a record"), std::string::npos) << message;
    // Wrapping: ten letters from the fifth column from the end go on over the next row.
    const auto wrapped = afterTheShellWrites(*s, "\x1b[2;86Habcdefghij");
    EXPECT_EQ(wrapped[2].substr(0, 5), U"fghij") << "line wrapping is left off";
    // Scrolling: a line feed on row 25 moves the cursor on, and the top row stays.
    afterTheShellWrites(*s, "\x1b[1;1Htop\x1b[25;1H\n");
    EXPECT_EQ(afterTheShellWrites(*s, "")[0].substr(0, 3), U"top") << "the screen's scrolling region is left set";
    EXPECT_EQ(shownCursor(*s).row, 25);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

// A lone Esc is its own key once the short wait is over (the line editor ignores it): the
// program does not hang on it, and what is typed next is typed, not part of a sequence.
TEST(LoneEsc, IsItsOwnKeyAfterTheWait) {
    auto s = startSession({80, 25}, "\r");
    ASSERT_EQ(settle(*s), Progress::waiting);
    typeKeys(*s, "\x1b");
    ASSERT_EQ(settleWithoutSequenceWait(*s), Progress::waiting);
    EXPECT_EQ(transcript(*s)[0], "Wholesale Cost: $");
    typeKeys(*s, "[2");
    ASSERT_EQ(settle(*s), Progress::waiting);
    EXPECT_EQ(transcript(*s)[0], costPrompt + "[2");
}

// Ctrl-S and Ctrl-Q are keys like any other (the line editor ignores them): Ctrl-S does not
// freeze the screen, and what is typed after it is shown at once.
TEST(FlowControlKeys, AreOrdinaryKeysAndNeverFreezeTheScreen) {
    auto s = startSession({80, 25}, "\r");
    ASSERT_EQ(settle(*s), Progress::waiting);
    typeKeys(*s, "\x13" "12");
    ASSERT_EQ(settle(*s), Progress::waiting) << "the output froze after Ctrl-S";
    EXPECT_EQ(transcript(*s)[0], costPrompt + "12");
    typeKeys(*s, "\x11" "3\x13");
    ASSERT_EQ(settle(*s), Progress::waiting);
    EXPECT_EQ(transcript(*s)[0], costPrompt + "123");
}

// The wait for the rest of a sequence is shorter than a person's pause: Esc, 300 ms from the
// moment the program has read it, then "[2" types "[2" and is no sequence.
TEST(LoneEsc, APauseOfAPersonsLengthEndsTheWait) {
    auto s = startSession({80, 25}, "\r");
    ASSERT_EQ(settle(*s), Progress::waiting);
    typeKeys(*s, "\x1b");
    ASSERT_EQ(settle(*s), Progress::waiting);  // the Esc taken, whatever the program waits for now
    poll(nullptr, 0, 300);
    typeKeys(*s, "[2");
    ASSERT_EQ(settleWithoutSequenceWait(*s), Progress::waiting);
    EXPECT_EQ(transcript(*s)[0], costPrompt + "[2") << "the pause was taken for a part of the sequence";
}

// An Esc read while the program is busy (its output blocked on a terminal that does not read)
// starts its wait when it arrived: keys typed a person's pause later, while it is still busy,
// are typed, not taken for the Esc's sequence.
TEST(LoneEsc, ReadWhileBusyDoesNotJoinKeysTypedLater) {
    for (const KeySource source : {KeySource::pipe, KeySource::terminal}) {
        SCOPED_TRACE(source == KeySource::pipe ? "keys through a pipe" : "keys on the terminal");
        auto s = startSession({80, 25}, "", source);
        // Fewer bytes than one read takes, more screens than the terminal holds unread.
        std::string keys = "\r";
        for (int i = 0; i < 80; ++i) keys += "10\r\r6\rn\ry\r";
        keys += "10\r\r\x1b";
        typeKeys(*s, keys);
        ASSERT_TRUE(blockedWriting(*s));
        int unread = -1;
        ioctl(source == KeySource::pipe ? s->pipeRead : s->slave, FIONREAD, &unread);
        ASSERT_EQ(unread, 0) << "the Esc was not read before the output blocked";
        typeKeys(*s, "[2");
        poll(nullptr, 0, 350);
        if (source == KeySource::pipe) closeKeys(*s);
        settle(*s);
        const std::vector<std::string> rows = transcript(*s);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back(), taxPrompt + "[2") << "the keys typed later joined the Esc";
    }
}

// NO_COLOR set and not empty: the terminal's own colours, everything else as always. Set but
// empty, it asks for nothing.
TEST(NoColour, DrawsTheScreenInTheTerminalsOwnColours) {
    for (const char* setting : {"NO_COLOR=1", "NO_COLOR="}) {
        SCOPED_TRACE(setting);
        const bool plain = std::string_view(setting) != "NO_COLOR=";
        auto s = startSession({80, 25}, itemOnSaleKeys, KeySource::terminal, {setting});
        ASSERT_EQ(settle(*s), Progress::waiting);
        EXPECT_TRUE(showsRows(*s, itemOnSale()));
        EXPECT_TRUE(allAttributes(*s, plain ? terminalDefaults : 7, 0, 0, 25, 80));
        EXPECT_EQ(shownCursor(*s), itemOnSaleCursor);
        typeKeys(*s, "n\rn\r");
        ASSERT_EQ(settle(*s), Progress::exited);
        EXPECT_EQ(s->ending, exitStatus(0));
        EXPECT_EQ(penAttribute(*s), terminalDefaults);
        EXPECT_TRUE(modesRestored(*s));
    }
}

// Keys from a file: read in order (lines ending in LF), and the end of them ends the program
// in order, where it stands.
TEST(PipedKeys, ReadInOrderAndTheirEndEndsTheProgram) {
    auto s = startSession({80, 25}, "\n10\n\n6\nn\n", KeySource::pipe);
    closeKeys(*s);
    ASSERT_EQ(settle(*s), Progress::exited);
    EXPECT_EQ(s->ending, exitStatus(0));
    Rows screen = item();
    screen.insert(screen.end(), {salePrompt + "n", "", againPrompt});
    EXPECT_TRUE(showsRows(*s, screen));
    EXPECT_TRUE(allAttributes(*s, 7, 0, 0, 25, 80));
    EXPECT_EQ(shownCursor(*s), shownAt(10, 28));
    EXPECT_TRUE(modesRestored(*s));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Stopped from outside (SIGTSTP; Ctrl-Z itself is a key) and brought back with fg: while
// stopped, the terminal is as the program found it; on return the modes are taken again, the
// screen is drawn again over whatever the shell left, and a key typed meanwhile is kept.
TEST(StopFromOutside, GivesTheTerminalBackAndResumesWithTheScreenRedrawn) {
    auto s = startSession({80, 25}, "\r", KeySource::terminal, {}, true);
    ASSERT_EQ(settle(*s), Progress::waiting);
    kill(s->pid, SIGTSTP);
    ASSERT_TRUE(awaitStop(*s));
    EXPECT_TRUE(modesRestored(*s)) << "while stopped";
    EXPECT_TRUE(shownCursor(*s).shown);
    EXPECT_EQ(penAttribute(*s), terminalDefaults);
    const std::string shell = "\x1b[H\x1b[2J$ jobs\r\n[1]+  Stopped    belvanter\r\n$ fg\r\n";
    ASSERT_EQ(write(s->slave, shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
    typeKeys(*s, "5");
    bringToForeground(*s);
    ASSERT_EQ(settle(*s), Progress::waiting);
    EXPECT_TRUE(showsRows(*s, {"Wholesale Cost: $5"}));
    EXPECT_TRUE(allAttributes(*s, 7, 0, 0, 25, 80));
    EXPECT_EQ(shownCursor(*s), shownAt(0, 18));
    EXPECT_FALSE(modesRestored(*s)) << "raw mode is not taken again";
    sendSignal(*s, SIGTERM);
    ASSERT_EQ(settle(*s), Progress::exited);
    EXPECT_EQ(s->ending, killedBy(SIGTERM));
    EXPECT_TRUE(modesRestored(*s));
}

// Stopped, brought back and stopped again: the second stop gives the terminal back as the
// first did, with the cursor shown where the program's stands, and the third return draws the
// screen again.
TEST(StopFromOutside, GivesTheTerminalBackAtEveryStop) {
    auto s = startSession({80, 25}, "\r", KeySource::terminal, {}, true);
    ASSERT_EQ(settle(*s), Progress::waiting);
    for (int stop = 1; stop <= 2; ++stop) {
        SCOPED_TRACE(stop == 1 ? "the first stop" : "the second stop");
        kill(s->pid, SIGTSTP);
        ASSERT_TRUE(awaitStop(*s));
        EXPECT_TRUE(modesRestored(*s));
        EXPECT_EQ(shownCursor(*s), shownAt(0, 17));
        EXPECT_EQ(penAttribute(*s), terminalDefaults) << "the colours are not given back";
        const std::string shell = "\x1b[H\x1b[2J$ fg\r\n";
        ASSERT_EQ(write(s->slave, shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
        bringToForeground(*s);
        ASSERT_EQ(settle(*s), Progress::waiting);
        EXPECT_TRUE(showsRows(*s, {"Wholesale Cost: $"}));
        EXPECT_EQ(shownCursor(*s), shownAt(0, 17));
        EXPECT_FALSE(modesRestored(*s)) << "raw mode is not taken again";
    }
    sendSignal(*s, SIGTERM);
    ASSERT_EQ(settle(*s), Progress::exited);
    EXPECT_EQ(s->ending, killedBy(SIGTERM));
    EXPECT_TRUE(modesRestored(*s));
}

}  // namespace
}  // namespace e2e
