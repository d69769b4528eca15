// The real program inside the terminals people put between it and their screen: GNU screen
// with its default settings, dvtm, mosh over the loopback, and tmux, each on a pseudo-terminal read
// back through the emulator. At the opening, after each answer of an item, and after the
// dialogue has scrolled, the emulator shows what the in-memory program shows: every cell's
// character and colours (of a blank, its background: the foreground of a blank is not seen), and
// the cursor where it is, shown. The multiplexer's own redrawing is what is tested, so each step
// waits, with a bound, until the emulator shows the state expected; nothing sleeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codec/glyphs.h"
#include "platform/codec/render.h"
#include "screens.h"
#include "support/program.h"
#include "terminal_session.h"

namespace e2e {
namespace {

namespace memory = platform::memory;

bool installed(const std::string& command) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');)
        if (!directory.empty() && access((directory + "/" + command).c_str(), X_OK) == 0) return true;
    return false;
}

// A directory of the test's own, for the multiplexers' sockets and notes, taken away after.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory() {
        char name[] = "/tmp/belvanter-e2e-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
        chmod(path.c_str(), 0700);
    }
    ~ScratchDirectory() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
};

struct Terminal {
    const char* name;
    const char* command;  // what must be installed
    // The launcher and the settings for a scratch directory.
    std::vector<std::string> (*launcher)(const std::string& scratch);
    std::vector<std::string> (*environment)(const std::string& scratch);
    // What the multiplexer leaves behind on its own once its terminal is gone, ended.
    void (*cleanUp)(const std::string& scratch);
};
void PrintTo(const Terminal& t, std::ostream* out) { *out << t.name; }

// GNU screen: the system's settings, none of the user's (-c /dev/null), its sockets in the
// scratch directory; its session ended by name at the end (its server outlives its terminal).
std::vector<std::string> screenLauncher(const std::string&) {
    return {"screen", "-q", "-c", "/dev/null", "-S", "belvanter-e2e"};
}
// ...and with the setting many a .screenrc holds, `term xterm-256color`: TERM inside then names
// the terminal outside, and screen still erases in its own colours.
std::vector<std::string> screenXtermLauncher(const std::string& scratch) {
    std::ofstream(scratch + "/screenrc") << "term xterm-256color\n";
    return {"screen", "-q", "-c", scratch + "/screenrc", "-S", "belvanter-e2e"};
}
std::vector<std::string> screenEnvironment(const std::string& scratch) { return {"SCREENDIR=" + scratch}; }
void screenCleanUp(const std::string& scratch) {
    std::system(("SCREENDIR='" + scratch + "' screen -S belvanter-e2e -X quit >/dev/null 2>&1").c_str());
}

// dvtm: one window, the program; it ends with dvtm's terminal.
std::vector<std::string> dvtmLauncher(const std::string&) { return {"dvtm"}; }
std::vector<std::string> noEnvironment(const std::string&) { return {}; }
void nothingLeft(const std::string&) {}

// mosh: a server on the loopback running the program, and the client on the test's terminal,
// given the server's key; no ssh. The server's process id is noted in the scratch directory;
// it is ended by that id at the end, and ends on its own 60 s after its client has gone.
const char moshScript[] =
    "scratch=$1; program=$2;"
    "connect=$(mosh-server new -i 127.0.0.1 -p 60001:60999 -- \"$program\" 2>\"$scratch/server\" | tr -d '\\r');"
    "set -- $connect; [ \"$1 $2\" = 'MOSH CONNECT' ] || exit 1;"
    "MOSH_KEY=$4 exec mosh-client 127.0.0.1 \"$3\" 2>\"$scratch/client\"";
std::vector<std::string> moshLauncher(const std::string& scratch) {
    return {"sh", "-c", moshScript, "mosh-e2e", scratch};
}
std::vector<std::string> moshEnvironment(const std::string&) {
    return {"LC_ALL=C.UTF-8", "MOSH_PREDICTION_DISPLAY=never", "MOSH_SERVER_NETWORK_TMOUT=60", "MOSH_TITLE_NOPREFIX=1"};
}
void moshCleanUp(const std::string& scratch) {
    std::ifstream notes(scratch + "/server");
    const std::string text((std::istreambuf_iterator<char>(notes)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("detached, pid = ");
    if (at == std::string::npos) return;
    const long server = std::strtol(text.c_str() + at + 16, nullptr, 10);
    if (server > 1) kill(static_cast<pid_t>(server), SIGTERM);
}

// tmux: its own server on a socket in the scratch directory, no settings but the status line
// off (it would take a row of the 25); the server, which outlives its client, ended at the end.
// Its default TERM inside is screen's (the program writes its blanks); with tmux-256color the
// program erases with the pen, as tmux does.
std::vector<std::string> tmux(const std::string& scratch, const std::string& settings) {
    std::ofstream(scratch + "/tmux.conf") << "set -g status off\n" << settings;
    return {"tmux", "-S", scratch + "/socket", "-f", scratch + "/tmux.conf", "new-session"};
}
std::vector<std::string> tmuxLauncher(const std::string& scratch) { return tmux(scratch, ""); }
std::vector<std::string> tmuxOwnTermLauncher(const std::string& scratch) {
    return tmux(scratch, "set -g default-terminal tmux-256color\n");
}
void tmuxCleanUp(const std::string& scratch) {
    std::system(("tmux -S '" + scratch + "/socket' kill-server >/dev/null 2>&1").c_str());
}

const Terminal terminals[] = {
    {"GnuScreen", "screen", screenLauncher, screenEnvironment, screenCleanUp},
    {"GnuScreenWithXtermTerm", "screen", screenXtermLauncher, screenEnvironment, screenCleanUp},
    {"Dvtm", "dvtm", dvtmLauncher, noEnvironment, nothingLeft},
    {"Mosh", "mosh-server", moshLauncher, moshEnvironment, moshCleanUp},
    {"Tmux", "tmux", tmuxLauncher, noEnvironment, tmuxCleanUp},
    {"TmuxWithTmux256color", "tmux", tmuxOwnTermLauncher, noEnvironment, tmuxCleanUp},
};

// What the in-memory program shows after `keys`: the cells and the cursor.
struct Expected {
    platform::Cell cells[platform::screenRows][platform::screenColumns];
    Cursor cursor;
};
Expected inMemory(const std::string& keys) {
    testing_support::runProgram(keys);
    Expected e{};
    for (int r = 0; r < platform::screenRows; ++r)
        for (int c = 0; c < platform::screenColumns; ++c) e.cells[r][c] = memory::state.cells[r][c];
    e.cursor = memory::state.cursorShown ? shownAt(memory::state.cursorRow, memory::state.cursorColumn)
                                          : Cursor{false, memory::state.cursorRow, memory::state.cursorColumn};
    return e;
}

// The cells that differ from `e`, at most a few of them described; empty when none does.
std::string differences(const Session& s, const Expected& e) {
    std::ostringstream wrong;
    int count = 0;
    for (int r = 0; r < platform::screenRows; ++r)
        for (int c = 0; c < platform::screenColumns; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(s.screen, VTermPos{r, c}, &cell);
            const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
            const platform::Cell want = e.cells[r][c];
            const char32_t wantGlyph = want.code == 0 ? U' ' : platform::glyphCodePoint(want.code);
            const int attribute = attributeOf(s.vt, cell);
            const bool blank = wantGlyph == U' ';
            // A blank shows its background only; any other cell its colours and rendition.
            const int seen = blank ? attribute & (0x70 | defaultBackground | otherColour) : attribute;
            const int wanted = blank ? want.attribute & 0x70 : want.attribute;
            if (shown == wantGlyph && seen == wanted) continue;
            if (++count <= 8)
                wrong << "  row " << r << ", column " << c << ": U+" << std::hex << static_cast<unsigned>(shown)
                      << " in 0x" << attribute << ", want U+" << static_cast<unsigned>(wantGlyph) << " in 0x"
                      << int{want.attribute} << std::dec << "\n";
        }
    if (count > 0) wrong << "  (" << count << " cells in all)\n";
    const Cursor cursor = shownCursor(s);
    if (!(cursor == e.cursor))
        wrong << "  the cursor: " << ::testing::PrintToString(cursor) << ", want "
              << ::testing::PrintToString(e.cursor) << "\n";
    return wrong.str();
}

std::string rowsOf(const Session& s) {
    std::string text;
    for (const auto& row : shownRows(s)) {
        for (const char32_t c : row) text += c < 0x80 ? static_cast<char>(c) : '?';
        text += "|\n";
    }
    return text;
}

class RealTerminal : public ::testing::TestWithParam<Terminal> {
protected:
    ScratchDirectory scratch;
    std::unique_ptr<Session> session;
    std::string typed;

    void SetUp() override {
        if (!installed(GetParam().command))
            GTEST_SKIP() << GetParam().command << " is not installed (scripts/install-deps installs it)";
        ASSERT_FALSE(scratch.path.empty());
    }
    void TearDown() override {
        session.reset();
        if (!scratch.path.empty()) GetParam().cleanUp(scratch.path);
    }

    void start() {
        session = startSession({80, 25}, {}, KeySource::terminal, GetParam().environment(scratch.path), false,
                               GetParam().launcher(scratch.path));
    }

    // The emulator comes to show what the in-memory program shows after every key so far.
    ::testing::AssertionResult showsTheProgram(const char* when) {
        const Expected e = inMemory(typed);
        if (showsWithin(*session, [&] { return differences(*session, e).empty(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << when << ", after the keys \"" << typed << "\":\n"
                                             << differences(*session, e) << "the terminal shows:\n"
                                             << rowsOf(*session);
    }

    // Each answer once the screen shows the state before it.
    ::testing::AssertionResult answer(const std::string& keys, const char* when) {
        std::size_t from = 0;
        while (from < keys.size()) {
            std::size_t end = keys.find('\r', from);
            end = end == std::string::npos ? keys.size() : end + 1;
            const std::string one = keys.substr(from, end - from);
            typeKeys(*session, one);
            typed += one;
            if (auto shown = showsTheProgram(when); !shown) return shown;
            from = end;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_P(RealTerminal, ShowsTheDialogueCellForCell) {
    start();
    ASSERT_TRUE(showsTheProgram("at the opening"));
    ASSERT_TRUE(answer(screens::itemKeys, "after the results"));
    // A sale, another item, and tax rates refused until the dialogue has scrolled well past
    // the last row.
    ASSERT_TRUE(answer("y\r20\ry\r10\r\r", "on to the next item"));
    std::string refused;
    for (int i = 0; i < 30; ++i) refused += "-1\r";
    ASSERT_TRUE(answer(refused, "after a scroll"));
}

// What the program wrote to a terminal of either class, recorded and played back into a fresh
// emulator in one piece (a typescript shown again), shows every cell and the cursor as the
// in-memory program does: nothing in the drawing depends on its timing or its pieces.
TEST(RecordedSession, ReplayedShowsEveryCell) {
    std::string keys = screens::itemOnSaleKeys + "y\r10\r\r";
    for (int i = 0; i < 30; ++i) keys += "-1\r";
    const Expected e = inMemory(keys);
    for (const char* term : {"TERM=xterm-256color", "TERM=screen"}) {
        SCOPED_TRACE(term);
        auto s = startSession({80, 25}, keys, KeySource::terminal, {term});
        ASSERT_EQ(settle(*s), Progress::waiting);
        EXPECT_EQ(differences(*s, e), "");
        Session replay;
        replay.vt = vterm_new(25, 80);
        vterm_set_utf8(replay.vt, 1);
        replay.screen = vterm_obtain_screen(replay.vt);
        vterm_screen_reset(replay.screen, 1);
        vterm_input_write(replay.vt, s->recorded.data(), s->recorded.size());
        // The emulator reports the cursor's visibility only through a callback: the recording's
        // last word on it.
        replay.cursorVisible = s->recorded.rfind("\x1b[?25h") + 1 > s->recorded.rfind("\x1b[?25l") + 1;
        EXPECT_EQ(differences(replay, e), "");
    }
}

// On rxvt-unicode the cursor's colour is the screen's grey while the program holds the
// terminal, and the terminal's own is asked back at every way out: the farewell, a request to
// terminate, a fatal signal's handler, a hang-up, a stop (and set again on return).
bool colourGivenBack(const std::string& recorded) {
    const std::size_t set = recorded.rfind(platform::render::cursorColourSet);
    const std::size_t reset = recorded.rfind(platform::render::cursorColourReset);
    return set != std::string::npos && reset != std::string::npos && reset > set;
}

TEST(CursorColour, GivenBackAtEveryWayOut) {
    const std::vector<std::string> rxvt = {"TERM=rxvt-unicode-256color"};
    for (const int signal : {0, SIGTERM, SIGSEGV, SIGHUP}) {
        SCOPED_TRACE(signal == 0 ? "the farewell" : sigabbrev_np(signal));
        auto s = startSession({80, 25}, signal == 0 ? screens::itemKeys + "n\rn\r" : "", KeySource::terminal, rxvt);
        if (signal != 0) {
            ASSERT_EQ(settle(*s), Progress::waiting);
            EXPECT_FALSE(colourGivenBack(s->recorded));
            sendSignal(*s, signal);
        }
        ASSERT_EQ(settle(*s), Progress::exited);
        EXPECT_TRUE(colourGivenBack(s->recorded));
    }
    auto s = startSession({80, 25}, "\r", KeySource::terminal, rxvt, true);
    ASSERT_EQ(settle(*s), Progress::waiting);
    kill(s->pid, SIGTSTP);
    ASSERT_TRUE(awaitStop(*s));
    EXPECT_TRUE(colourGivenBack(s->recorded)) << "while stopped";
    bringToForeground(*s);
    ASSERT_EQ(settle(*s), Progress::waiting);
    EXPECT_FALSE(colourGivenBack(s->recorded)) << "back in the foreground";
    sendSignal(*s, SIGTERM);
    ASSERT_EQ(settle(*s), Progress::exited);
    EXPECT_TRUE(colourGivenBack(s->recorded));
}

// The test plays rxvt-unicode's part: it answers the program's question for the cursor's
// colour, and the teardown gives exactly that colour back (the terminals that ignore OSC 112
// would otherwise keep the grey), at the farewell, on a request to terminate and in a fatal
// signal's handler. The answer, typed ahead of the answers, never reaches the dialogue.
TEST(CursorColour, AnsweredColourGivenBackExactly) {
    const std::string query = platform::render::cursorColourQuery;
    const std::string answer = "\x1b]12;rgb:1234/5678/9abc\x1b\\";
    const std::string restore = "\x1b]12;rgb:1234/5678/9abc\x07";
    const std::string keys = screens::itemKeys + "n\rn\r";
    auto plain = startSession({80, 25}, keys);
    ASSERT_EQ(settle(*plain), Progress::exited);
    for (const int signal : {0, SIGTERM, SIGSEGV}) {
        SCOPED_TRACE(signal == 0 ? "the farewell" : sigabbrev_np(signal));
        auto s = startSession({80, 25}, "", KeySource::terminal, {"TERM=rxvt-unicode-256color"});
        ASSERT_EQ(settle(*s), Progress::waiting);
        ASSERT_NE(s->recorded.find(query), std::string::npos);
        EXPECT_LT(s->recorded.find(query), s->recorded.find(platform::render::cursorColourSet));
        if (signal == 0) {
            typeKeys(*s, answer + keys);
        } else {
            const auto opening = shownRows(*s);
            typeKeys(*s, answer);
            ASSERT_EQ(settle(*s), Progress::waiting);
            EXPECT_EQ(shownRows(*s), opening) << "the answer typed nothing";
            sendSignal(*s, signal);
        }
        ASSERT_EQ(settle(*s), Progress::exited);
        const std::string& bytes = s->recorded;
        const std::size_t back = bytes.rfind(restore);
        ASSERT_NE(back, std::string::npos);
        EXPECT_GT(back, bytes.rfind(platform::render::cursorColourSet));
        EXPECT_EQ(bytes.find(platform::render::cursorColourReset), std::string::npos);
        EXPECT_EQ(bytes.find(query, bytes.find(query) + 1), std::string::npos) << "asked once";
        if (signal == 0) {
            EXPECT_EQ(shownRows(*s), shownRows(*plain));
        }
    }
}

// Without colour (NO_COLOR) the cursor keeps the terminal's own colour, on rxvt-unicode too;
// and plain rxvt, which is not rxvt-unicode, is neither asked for it nor given another.
TEST(CursorColour, NeitherAskedNorChangedWithoutColourOrOnPlainRxvt) {
    const std::vector<std::string> environments[] = {
        {"TERM=rxvt-unicode-256color", "NO_COLOR=1"}, {"TERM=rxvt-unicode", "NO_COLOR=yes"}, {"TERM=rxvt"},
        {"TERM=rxvt-256color"}};
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment[0] + (environment.size() > 1 ? " " + environment[1] : ""));
        auto s = startSession({80, 25}, screens::itemKeys + "n\rn\r", KeySource::terminal, environment);
        ASSERT_EQ(settle(*s), Progress::exited);
        EXPECT_EQ(s->ending, exitStatus(0));
        EXPECT_EQ(s->recorded.find("\x1b]12;"), std::string::npos) << "the cursor's colour asked for or set";
        EXPECT_EQ(s->recorded.find(platform::render::cursorColourReset), std::string::npos);
    }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The test plays rxvt-unicode behind a slow link: the question is asked once, also when the
// window changes its size before the answer; the answer comes late, after the first digit of
// the cost, held back in its middle for longer than an Esc waits; then the answer once more
// and a colour typed or pasted, before the Enter. No key is lost or invented, and every
// teardown gives back the colour of the one answer.
TEST(CursorColour, AnswerLateSplitTwiceOrUnaskedTypesNothing) {
    const std::string query = platform::render::cursorColourQuery;
    auto s = startSession({80, 25}, "", KeySource::terminal, {"TERM=rxvt-unicode-256color"});
    ASSERT_EQ(settle(*s), Progress::waiting);
    resizeTerminal(*s, {90, 25});
    ASSERT_EQ(settle(*s), Progress::waiting);
    EXPECT_EQ(occurrences(s->recorded, query), 1u) << "asked again after a resize";
    typeKeys(*s, "\r1\x1b]12;rgb:1010/10");
    ASSERT_EQ(settle(*s), Progress::waiting);
    // A remote link's pause inside the answer: longer than a lone Esc waits.
    usleep(300 * 1000);
    typeKeys(*s, "10/1010\x1b\\" "2");
    typeKeys(*s, "\x1b]12;rgb:7/7/7\x07\x1b]12;red\x07\r");
    ASSERT_EQ(settle(*s), Progress::waiting);
    EXPECT_TRUE(showsRows(*s, {"Wholesale Cost: $12"}, 0, 0, 1));
    sendSignal(*s, SIGTERM);
    ASSERT_EQ(settle(*s), Progress::exited);
    const std::string given = "\x1b]12;rgb:1010/1010/1010\x07";
    EXPECT_GT(s->recorded.rfind(given) + 1, s->recorded.rfind(platform::render::cursorColourSet) + 1)
        << "the user's colour is not given back last";
    EXPECT_EQ(s->recorded.find("\x1b]12;red"), std::string::npos);
    EXPECT_EQ(s->recorded.find("\x1b]12;rgb:7/7/7"), std::string::npos);
    EXPECT_EQ(occurrences(s->recorded, query), 1u);
}

// --- A job of an interactive bash ------------------------------------------------------------

// bash reads its commands from the test's terminal, the program's path in $1; its prompt is
// "shell> ". The program, once started, is the terminal's foreground group.
class BashJob : public ::testing::Test {
protected:
    std::unique_ptr<Session> s;
    pid_t program = -1;

    void SetUp() override {
        if (!installed("bash")) GTEST_SKIP() << "bash is not installed";
        s = startSession({80, 25}, {}, KeySource::terminal, {"PS1=shell> ", "HISTFILE=/dev/null", "INPUTRC=/dev/null"},
                         false, {"bash", "--norc", "--noprofile", "-i", "-s"});
        ASSERT_TRUE(showsWithin(*s, [&] { return shows("shell>"); }));
    }
    void TearDown() override {
        if (program > 0) kill(program, SIGKILL);
    }

    bool endsARow(const std::string& text) {
        for (const std::string& row : transcript(*s))
            if (row.ends_with(text)) return true;
        return false;
    }
    bool showsRow(const std::string& text) {
        for (const std::string& row : transcript(*s))
            if (row == text) return true;
        return false;
    }
    bool shows(const std::string& text) {
        for (const std::string& row : transcript(*s))
            if (row.find(text) != std::string::npos) return true;
        return false;
    }
    // The process state letter of the program (R, S, T, ...), or 0 once it is gone.
    char state() {
        std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t at = text.rfind(')');
        return at == std::string::npos || at + 2 >= text.size() ? 0 : text[at + 2];
    }
    void startProgram(const std::string& command = "\"$1\"") {
        typeKeys(*s, command + "\r");
        ASSERT_TRUE(showsWithin(*s, [&] {
            const pid_t group = tcgetpgrp(s->master);
            if (group > 0 && group != s->pid) program = group;
            return program > 0 && shows("Hit <return> to continue");
        })) << rowsOf(*s);
    }
    bool stoppedAtTheShell() {
        return showsWithin(*s, [&] { return state() == 't' || state() == 'T'; }) &&
               showsWithin(*s, [&] { return tcgetpgrp(s->master) == s->pid; });
    }
    // The shell clears the screen, so that only a redraw shows the program's again.
    bool shellClears() {
        typeKeys(*s, "printf '\\033[H\\033[2J'\r");
        return showsWithin(*s, [&] {
            bool prompt = false;
            for (const auto& row : shownRows(*s)) {
                if (row.find(U"Wholesale Cost") != std::u32string::npos) return false;
                prompt = prompt || row.starts_with(U"shell> ");
            }
            return prompt;
        });
    }
    termios modes() {
        termios now{};
        tcgetattr(s->master, &now);
        return now;
    }
};

// Stopped from outside (SIGTSTP, or a SIGSTOP the program cannot see), `bg`, a key at the
// shell, `fg`: in the background the program reads and writes nothing, so the key is the
// shell's; on `fg` it takes the terminal at once, raw, the screen drawn again with the cursor
// where it was, and goes on with the dialogue; a request to terminate ends it.
TEST_F(BashJob, StoppedSentToTheBackgroundAndBroughtBack) {
    for (const int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(sigabbrev_np(stop));
        if (stop == SIGSTOP) SetUp();
        startProgram();
        typeKeys(*s, "\r12");
        ASSERT_TRUE(showsWithin(*s, [&] { return shows("Wholesale Cost: $12"); }));
        kill(program, stop);
        ASSERT_TRUE(stoppedAtTheShell());
        typeKeys(*s, "bg\r");
        ASSERT_TRUE(showsWithin(*s, [&] { return endsARow("&"); }));
        // In the background it stops as a read there would stop it, and the shell keeps its keys.
        EXPECT_TRUE(stoppedAtTheShell());
        typeKeys(*s, "echo typed at the shell\r");
        EXPECT_TRUE(showsWithin(*s, [&] { return showsRow("typed at the shell"); })) << "the shell lost its keys";
        ASSERT_TRUE(shellClears());
        typeKeys(*s, "fg\r");
        ASSERT_TRUE(showsWithin(*s, [&] {
            const auto rows = shownRows(*s);
            return rows[0].starts_with(U"Wholesale Cost: $12") && rows[1].find_first_not_of(U' ') == std::u32string::npos;
        })) << "not drawn again on fg";
        EXPECT_EQ(modes().c_lflag & (ICANON | ECHO), 0u) << "cooked on fg";
        EXPECT_EQ(tcgetpgrp(s->master), program);
        EXPECT_EQ(shownCursor(*s), shownAt(0, 19));
        typeKeys(*s, "\r");
        EXPECT_TRUE(showsWithin(*s, [&] { return shows("Markup on this item"); }));
        kill(program, SIGTERM);
        EXPECT_TRUE(showsWithin(*s, [&] { return state() == 0 || state() == 'Z'; })) << "SIGTERM not acted on";
        EXPECT_TRUE(showsWithin(*s, [&] { return tcgetpgrp(s->master) == s->pid; }));
        program = -1;
    }
}

// Keys typed ahead while the program writes its record to a pipe nobody reads are its own:
// stopped meanwhile, they do not reach the shell, and after `fg`, once the pipe is read, the
// program takes them.
TEST_F(BashJob, KeysTypedAheadOfAStopStayTheProgramsOwn) {
    ScratchDirectory scratch;
    const std::string fifo = scratch.path + "/tape";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    startProgram("\"$1\" --tape " + fifo);
    // The pipe full behind the tape's header.
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    // Every answer of an item: once they are taken, the record waits for the pipe.
    typeKeys(*s, screens::itemKeys + "n\r");
    ASSERT_TRUE(showsWithin(*s, [&] {
        int unread = -1;
        return ioctl(s->slave, FIONREAD, &unread) == 0 && unread == 0 && state() == 'S';
    }));
    typeKeys(*s, "y\r");
    kill(program, SIGTSTP);
    ASSERT_TRUE(stoppedAtTheShell());
    typeKeys(*s, "fg\r");
    ASSERT_TRUE(showsWithin(*s, [&] { return tcgetpgrp(s->master) == program; }));
    char drained[4096];
    const bool nextItem = showsWithin(*s, [&] {
        while (read(reader, drained, sizeof drained) > 0) {
        }
        return shownRows(*s)[0] == U"Wholesale Cost: $" + std::u32string(63, U' ');
    });
    EXPECT_FALSE(shows("command not found")) << "the keys went to the shell";
    EXPECT_TRUE(nextItem) << "the keys typed ahead were lost";
    close(reader);
}

INSTANTIATE_TEST_SUITE_P(Multiplexers, RealTerminal, ::testing::ValuesIn(terminals),
                         [](const ::testing::TestParamInfo<Terminal>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
