// The POSIX terminal's whole mutable state, one structure a concern, each defined once in
// state.cpp. Every room of posix/ reads and writes these and nothing else at file scope.
//
// What a signal handler touches is marked:
//   [handler writes]  set from a handler: volatile std::sig_atomic_t or a lock-free atomic
//   [handler reads]   read from a handler (and by the fatal signals' handlers, written to
//                     by the division report, after which the process ends)
// Everything unmarked belongs to the main thread alone.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/keyqueue.h"
#include "platform/codec/render.h"
#include "platform/platform.h"
#include "platform/way_out.h"

namespace platform::posix {

inline constexpr int inputFd = 0;
inline constexpr int outputFd = 1;
inline constexpr int errorFd = 2;

// How long the clean-up after a signal or a hang-up waits for a terminal that takes no more.
inline constexpr long cleanUpMilliseconds = 250;
inline constexpr long noDeadline = -1;

// The run as a whole: how far the start-up got, and which way out it is on. (startup.cpp,
// ending.cpp)
struct Run {
    bool checked = false;                        // checkConsole has passed
    // [handler reads] every start-up step taken, and the terminal not yet being put back
    volatile std::sig_atomic_t started = 0;
    volatile std::sig_atomic_t stepsTaken = 0;   // [handler reads] rows of the start-up's table taken
    // [handler writes] the way out (way_out.h), set by setWayOut alone; with the signal whose
    // end it is, for WayOut::signal
    volatile std::sig_atomic_t wayOut = static_cast<int>(WayOut::none);
    volatile std::sig_atomic_t wayOutSignal = 0;
    Hooks hooks{};                               // [handler reads] the program's callbacks
    bool divisionFaultTaken = false;             // [handler reads] the division report is the program's
};

// The terminal and the descriptors as found and as the program holds them. (modes.cpp)
struct Terminal {
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    termios foundModes{};                              // the input's modes, given back at the end
    volatile std::sig_atomic_t rawModeSet = 0;         // [handler writes] the raw modes are on
    int foundOutputFlags = 0;                          // the output's flags, given back at the end
    bool outputMayBlock = false;                       // not a regular file: a pipe, a terminal, a socket
    volatile std::sig_atomic_t outputMadeNonBlocking = 0;  // [handler writes] O_NONBLOCK is the program's
    struct sigaction foundTtou{};                      // SIGTTOU as found, ignored while the modes are set
    bool ttouIgnored = false;
    // The terminal is the program's: its modes set, the screen drawn. False while stopped and
    // while continued in the background; output is then dropped, and drawn again when it
    // comes back.
    volatile std::sig_atomic_t held = 0;               // [handler reads]
    int startRows = screenRows;                        // the terminal's size at the start
    int startColumns = screenColumns;
};

// The output: the picture of the screen, its gathered bytes, and the write under way. (output.cpp)
struct Output {
    render::Display display;                    // [handler reads] (the division report draws on it)
    bool failed = false;                        // [handler writes] a write failed: nothing more is written
    long cleanUpDeadline = noDeadline;          // when the clean-up gives up waiting for room
    bool endCutShort = false;                   // a request to terminate came while the program's own end wrote
    // The piece the sink is writing, and how much of it is out. An end that begins inside the
    // write writes the rest behind it through the sink again.
    std::atomic<bool> writing{false};           // [handler reads]
    std::atomic<std::size_t> writtenOfPiece{0}; // [handler reads]
    // The teardown a fatal signal's handler writes behind the gathered bytes, prepared again
    // whenever the program's cursor or the view changes. Two copies, so that the handler never
    // sees one half rewritten.
    char emergencyText[2][render::leaveSequenceMaximum]{};  // [handler reads]
    std::size_t emergencyLength[2] = {0, 0};                // [handler reads]
    std::atomic<int> emergencyCopy{0};                      // [handler reads]
    long handlerDeadline = 0;                   // [handler writes] a fatal signal's handler's deadline
};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");
static_assert(std::atomic<std::size_t>::is_always_lock_free, "read by a signal handler");

// The signals: what came, and what the program has taken of the system's. (signals.cpp)
struct Signals {
    volatile std::sig_atomic_t endingSignal = 0;   // [handler writes] a request to terminate: end as soon as possible
    volatile std::sig_atomic_t resized = 0;        // [handler writes] SIGWINCH
    volatile std::sig_atomic_t continued = 0;      // [handler writes] SIGCONT
    volatile std::sig_atomic_t stopRequested = 0;  // [handler writes] SIGTSTP
    // [handler writes] something for the main thread to act on: one of the four above, or a
    // write that failed (output.failed)
    volatile std::sig_atomic_t anyNoticed = 0;
    // A fatal signal that came inside the main thread's write, left to the main thread.
    volatile std::sig_atomic_t fatalPending = 0;   // [handler writes]
    // The signals whose handler writes to the terminal itself, and whether the main thread
    // holds them back (from the end of a write until its bytes are noted as sent).
    sigset_t fatalSignals{};
    bool fatalSignalsHeld = false;
    int wakePipe[2] = {-1, -1};                    // [handler reads] a byte wakes the key wait
};

// What the program has taken of the system's signal handling, to be given back. (signals.cpp)
struct SignalsTaken {
    // Each signal's disposition as found, by signal number, and whether the program's is set.
    struct sigaction found[NSIG];
    bool taken[NSIG];
    // A fatal signal may come from a stack that has run out; its handler gets a stack of its own.
    alignas(16) char stack[64 * 1024];
    stack_t foundStack;                            // the alternate signal stack as found
    bool stackTaken;
};

// The keyboard: the keys decoded and the bytes read, waiting (keyqueue.h), and the waits.
// (keyboard.cpp)
using KeyQueue = platform::KeyQueue;       // [handler reads] (the division report's look for Ctrl-C)
struct Keyboard {
    bool inputEnded = false;               // the input that is not a terminal has no more bytes
    bool hungUp = false;                   // the keyboard's terminal has gone: the run ends
    int readFailure = 0;                   // the input that is not a terminal failed to read (errno): the run ends
    bool kernelLooked = false;             // the kernel's input has been looked at since the last wait
    bool questionSeen = false;             // the question for the cursor colour is known to have gone out
};

// The paper tape's file. (tape.cpp)
struct Tape {
    int fd = -1;
    bool isFile = false;       // a regular file: it can be synced and cut back
    bool written = false;      // appended to since the last sync
    bool endUnknown = false;   // its end could not be read: the next record starts with a line end
    bool lockGivenUp = false;  // the last wait for the lock ran out: the next write does not wait
    std::string header;        // written again in front of a record when the tape has been emptied
    std::string failure;       // why the last operation failed, in the system's words
    std::string missingFolder; // the folder that was to hold a new tape and does not exist
};

// The structures whose start is all zero (SignalsTaken, KeyQueue) hold the large
// arrays: they take no room in the program's file.
extern Run run;
extern Terminal terminal;
extern Output output;
extern Signals signals;
extern SignalsTaken signalsTaken;
extern KeyQueue keyQueue;
extern Keyboard keyboard;
extern Tape tape;

inline WayOut wayOut() { return static_cast<WayOut>(run.wayOut); }
// An end is under way: no other begins but the ones way_out.h allows.
inline bool endUnderWay() { return wayOut() != WayOut::none; }

}  // namespace platform::posix
