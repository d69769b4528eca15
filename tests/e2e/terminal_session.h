// The real program on a pseudo-terminal, watched through a terminal emulator (libvterm).
//
// A Session starts the built program with the pty's slave side as its controlling terminal
// and its standard output (standard input too, unless the keys come through a pipe), types
// keys into the master side as a terminal sends them, and feeds everything the program writes
// into the emulator. The tests then read back what a user would see: each cell's character
// and colours, the cursor, the exit status, and whether the terminal's modes are back.
//
// Nothing waits for a fixed time. settle() returns once the program has exited, or once it is
// blocked reading its keys with every typed key taken, no signal undelivered and everything it
// wrote drained into the emulator; it gives up only at a generous deadline.
//
//   auto s = startSession({80, 25}, "\r10\r");        // keys typed ahead of the start
//   settle(*s);                                        // -> Progress::waiting
//   typeKeys(*s, "\r6\r");  settle(*s);                // answer by answer
//   shownRows(*s)[0] == U"Wholesale Cost: $10" + blanks
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/cursor.h"
#include "support/process.h"



namespace e2e {

struct TerminalSize {
    int columns;
    int rows;
};

enum class KeySource { terminal, pipe };

enum class Progress { waiting, exited, stuck };
std::ostream& operator<<(std::ostream& out, Progress p);

// A cell's colours and rendition as the PC attribute byte: foreground 0-15 in bits 0-3 (bold
// on a colour 0-7 adds 8), background 0-7 in bits 4-6, blink in bit 7, reverse applied. The
// flags above the byte say what the byte cannot.
inline constexpr int defaultForeground = 0x100;  // the terminal's own colour, not an explicit one
inline constexpr int defaultBackground = 0x200;
inline constexpr int otherColour = 0x400;        // outside the 16 foreground / 8 background colours
inline constexpr int otherRendition = 0x800;     // underline, italic, strike-through, ...
inline constexpr int terminalDefaults = defaultForeground | defaultBackground;

using testing_support::Cursor;
using testing_support::shownAt;

// How the process ended, once it has.
using testing_support::Ending;
using testing_support::exitStatus;
using testing_support::killedBy;

struct Session {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;          // kept open: its input queue tells whether the program took its keys
    int pipeWrite = -1;      // KeySource::pipe: where the keys go, and its read end to look at
    int pipeRead = -1;
    pid_t shell = -1;        // asJob: the session's leader, whose child `pid` is
    int shellControl = -1;
    int shellReports = -1;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    TerminalSize size{80, 25};
    bool cursorVisible = true;
    std::vector<std::u32string> scrolledOff;  // every row that left the top of the emulator, in order
    std::string recorded;                     // every byte the emulator was fed, in order
    bool exited = false;
    Ending ending;
    termios modesBefore{};

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();  // a program still running is killed
};

// The path of the program under test: BELVANTER_E2E_PROGRAM when set (to try another build),
// otherwise the one this suite was built with.
std::string programPath();

// Opens a pty of `size`, types `typedAhead` into it so that the keys already wait when the
// program's first instruction runs, and starts the program.
// The emulator calls back into the session, so it stays where it was made.
// `environment` holds NAME=VALUE settings for the program, over the test's own and TERM,
// which is xterm-256color. `asJob`: the program runs as the foreground job of a shell of the
// harness's, so that it can be stopped and brought back (awaitStop, bringToForeground).
// `launcher`: the program runs inside this command (a terminal multiplexer, say), started with
// the program's path as its last argument and searched for on the PATH.
std::unique_ptr<Session> startSession(TerminalSize size, std::string_view typedAhead = {},
                                      KeySource source = KeySource::terminal,
                                      const std::vector<std::string>& environment = {}, bool asJob = false,
                                      const std::vector<std::string>& launcher = {});
// asJob: waits until the program has stopped and the shell has taken the terminal back, with
// everything the program wrote in the emulator.
bool awaitStop(Session& s);
// asJob: the shell brings the stopped program to the foreground and continues it (fg).
void bringToForeground(Session& s);

// The bytes a terminal sends for keys written as the program's text: '\b' is the Backspace key
// (DEL, 127), '\r' Enter, "\x03" Ctrl-C; everything else, UTF-8 glyphs included, as it stands.
std::string terminalBytes(std::string_view keys);

void typeKeys(Session& s, std::string_view keys);  // through terminalBytes
void closeKeys(Session& s);                        // KeySource::pipe: the end of the input

Progress settle(Session& s);
// Feeds what arrives into the emulator until `done` holds of what it shows, or the process
// has ended, or a generous deadline has passed; then says whether `done` holds. For programs
// whose waits settle() cannot see (the program inside a multiplexer).
bool showsWithin(Session& s, const std::function<bool()>& done);
// settle, and then, while the program waits, until it no longer waits for the rest of a key
// sequence (a lone Esc, a CR that a LF may follow): its key wait has no timeout.
Progress settleWithoutSequenceWait(Session& s);

// Without reading anything the program writes: waits until it is blocked writing to a terminal
// that does not take more. False if it ends or waits for a key instead.
bool blockedWriting(Session& s);
// The processor time the program has used so far, user and system, in clock ticks.
long cpuTicks(const Session& s);
// The write calls the program has made so far (-1 once it has ended).
long writeCalls(const Session& s);

// Sends `signal` to the program and waits until it has been delivered.
void sendSignal(Session& s, int signal);

// The terminal changes its size as a window would: the emulator first, then the pty, whose
// kernel side tells the program with SIGWINCH.
void resizeTerminal(Session& s, TerminalSize size);

// --- What the terminal shows -----------------------------------------------------------------
std::vector<std::u32string> shownRows(const Session& s);  // every row, full width, blanks kept
// What a recording of the session holds: the rows scrolled off the top, then the rows shown,
// each without its trailing blanks, the empty rows at the bottom left out.
std::vector<std::string> transcript(const Session& s);
int attributeAt(const Session& s, int row, int column);
int attributeOf(VTerm* vt, const VTermScreenCell& cell);  // the same for any emulator's cell
Cursor shownCursor(const Session& s);
int penAttribute(const Session& s);  // the colours the terminal would give the next character
// The pty's modes equal those from before the start; otherwise the message names what changed.
::testing::AssertionResult modesRestored(const Session& s);

// --- Comparing -------------------------------------------------------------------------------
using Rows = std::vector<std::string>;  // UTF-8, top rows only; missing rows and columns blank

// The terminal's cells from (top, left) on hold `expected`, cell for cell; on failure the
// message shows the terminal row by row, marking each wrong row under what it should read.
::testing::AssertionResult showsRows(const Session& s, const Rows& expected, int top = 0,
                                     int left = 0, int height = -1, int width = -1);

// Every cell of the rectangle carries `attribute`; on failure the first wrong cells are listed.
::testing::AssertionResult allAttributes(const Session& s, int attribute, int top, int left,
                                         int height, int width);

// Cells outside the top-left `height` x `width` are blanks in the terminal's own colours.
::testing::AssertionResult nothingOutside(const Session& s, int height, int width);

// A terminal smaller than the program's 25 x 80 screen shows a part of it around the cursor:
// its cursor stands where `cursor` (in screen cells) falls in that part, and every cell it shows
// is the screen's, in attribute 7.
::testing::AssertionResult showsViewOf(const Session& s, const Rows& screen, Cursor cursor);

}  // namespace e2e
