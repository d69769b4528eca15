// The platform on a POSIX terminal: the screen drawn with control sequences, the keyboard
// read in raw mode, the break as SIGINT, and the terminal given back as it was found on every
// way out.
//
// Every byte sent is one of these (CSI is ESC [, numbers decimal, rows and columns from 1),
// or the UTF-8 of a glyph (glyphs.h); no other control character is ever sent:
//   CSI r ; c H             cursor to row r, column c (CSI r H for column 1, CSI H for the
//                           top left)
//   CR LF, CR LF LF, LF     cursor to the first column one or two rows further down, only from
//                           a known place above them inside the scrolling region: no line feed
//                           ever scrolls (LF alone when the cursor is in the first column)
//   CSI n C, CSI n D        cursor right / left n columns on its row (n = 1 left out)
//   CSI n E                 cursor to the first column n rows further down
//   CSI 0 ; f ; b m         pen: reset, then colour f (30-37, 90-97) and background b (40-47)
//   CSI 0 ; f ; b ; 5 m     the same, blinking
//   CSI 0 m                 the terminal's default colours (for the blanks outside the screen,
//                           and at the end)
//   CSI n X                 erase n cells from the cursor on, in the pen's background
//   CSI K                   erase to the end of the row (columns beyond the screen's 80)
//   CSI 2 J                 erase the whole terminal, when it is no larger than the screen
//   CSI J                   erase to the end of the terminal (rows below the screen's 25)
//   CSI n S, CSI n T        scroll the scrolling region up / down n rows
//   CSI 1 ; n r             scrolling region: rows 1 to n, the rows the screen has on the
//                           terminal, so that nothing below the screen moves
//   CSI r                   scrolling region back to the whole terminal, at the end
//   CSI ? 7 l, CSI ? 7 h    auto-wrap off while running (writing the last column of the
//                           last row must not scroll), back on at the end
//   CSI ? 25 h, CSI ? 25 l  cursor shown / hidden
// The teardown is CSI r, CSI r;cH (the cursor's place), CSI ?25h or CSI ?25l (as the program
// last set it; always shown when the terminal goes back to the shell for a signal or a stop),
// CSI 0m, CSI ?7h. It goes out behind everything gathered, in the same write. With NO_COLOR
// set (and not empty) every pen is CSI 0 m, or CSI 0 ; 5 m when blinking: the terminal's own
// colours.
//
// Output (platform.h states the contract) gathers in the render buffer across operations and
// leaves in one write: before every wait for a key, at every end, or when the buffer's 40960
// bytes are full. No write goes out between two waits otherwise, so a session typed ahead
// costs a write per 40960 bytes, an echoed key one write of its glyph, an answer that arrives
// whole one write for its echo and everything the program shows up to the next question.
//   before a wait    the view follows the cursor, the cursor is placed, one write; then the
//                    beforeWait hook, then poll. A key whose bytes the kernel holds already
//                    is read first, without writing.
//   at an end        exitProcess, SIGTERM, SIGHUP, a hang-up of the keyboard's terminal: the
//                    gathered bytes and the teardown in one write (on a terminal that has
//                    hung up the write fails, and nothing else is tried).
//   a fatal signal   its handler writes the gathered bytes, then the teardown prepared
//                    whenever the cursor changed. The fatal signals are blocked from the end
//                    of a write until the render call has noted its bytes as sent; one that
//                    comes during a write is left to the main thread, which alone knows how
//                    much is out, and which then ends the run as for SIGTERM.
//   a write failure  the run ends at once with status 1; nothing more is written.
//   a slow reader    write() blocks: no byte is dropped and no time is spent spinning. A
//                    request to terminate makes the descriptor non-blocking from its handler,
//                    so that the write returns and the run ends; the clean-up then waits for
//                    room (poll) at most cleanUpMilliseconds, then gives up writing and puts
//                    the modes back. The program's own end waits as long as it takes.
// The keyboard is read in bulk into a queue of decoded keys; peekKey looks at the kernel at
// most once between two waits. Signals only set flags and wake the key wait through a pipe;
// the main thread acts on them after each console operation, while it waits for a key and
// while it waits to write. Only a fatal signal's handler writes, with write() alone, and poll()
// for room until its short deadline.
//
// Job control: while the program is stopped, and whenever its process group is not the
// terminal's foreground group, nothing is written and no mode is set. SIGTTOU is ignored once
// the modes are set, so that nothing stops the program a second time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/codec/fault_report.h"
#include "platform/codec/keydecoder.h"
#include "platform/platform.h"
#include "platform/codec/render.h"
#include "platform/startup_seam.h"

namespace platform {

namespace seam {
StartStep failingStartStep = StartStep::none;
int failingStartErrno = EIO;
}  // namespace seam

namespace {

constexpr int inputFd = 0;
constexpr int outputFd = 1;
constexpr int errorFd = 2;
// How long a lone Esc (or any begun key sequence) waits for the rest of its bytes, from the
// moment its last byte arrived. Keys of one sequence come in one burst, also over a network; a
// person cannot type Esc and then '[' this fast.
constexpr long sequenceWaitMilliseconds = 100;
// How long the clean-up after a signal or a hang-up waits for a terminal that takes no more.
constexpr long cleanUpMilliseconds = 250;

long nowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// --- Terminal modes -------------------------------------------------------------------------

bool consoleChecked = false;  // checkConsole has passed
bool consoleReady = false;
bool inputIsTerminal = false;
bool outputIsTerminal = false;
termios savedModes;
volatile std::sig_atomic_t rawModeOn = 0;
int savedOutputFlags = 0;
bool outputMayBlock = false;  // not a regular file: a pipe, a terminal, a socket, a device
volatile std::sig_atomic_t outputFlagsChanged = 0;
// The terminal is the program's: its modes set, the screen drawn. False while stopped and while
// continued in the background; output is then dropped, and drawn again when it comes back.
volatile std::sig_atomic_t terminalHeld = 0;

termios rawModesOf(const termios& modes) {
    termios raw = modes;
    // Input: bytes arrive exactly as the keys send them.
    raw.c_iflag &= ~static_cast<tcflag_t>(
        BRKINT     // a break condition on the line reads as a NUL byte, not as an interrupt
        | ICRNL    // Enter arrives as CR; CR is not turned into LF...
        | INLCR    // ...nor LF into CR...
        | IGNCR    // ...and CR is not dropped
        | ISTRIP   // all eight bits: the keys' UTF-8
        | INPCK | PARMRK  // no parity checking and no marker bytes in the stream
        | IXON);   // Ctrl-S and Ctrl-Q are keys and never stop the output
    // Output: every byte sent goes to the screen as it is (no LF to CR LF, no tab expansion).
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Eight-bit characters without parity, for UTF-8.
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(
        ECHO | ECHONL  // the program draws every character itself
        | ICANON       // each key is readable at once, not lines
        | ISIG         // Ctrl-C arrives as the key 3, Ctrl-Z and Ctrl-\ as keys too
        | IEXTEN);     // Ctrl-V and Ctrl-O are keys, not editing functions of the driver
    raw.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there...
    raw.c_cc[VTIME] = 0;  // ...and has no timer of its own: the wait for Esc is the program's
    return raw;
}

// The modes that matter to the program took: tcsetattr succeeds when any of them did.
bool rawModesTook(const termios& wanted) {
    termios now{};
    if (tcgetattr(inputFd, &now) != 0) return false;
    const tcflag_t lflags = ECHO | ICANON | ISIG | IEXTEN;
    return (now.c_lflag & lflags) == (wanted.c_lflag & lflags) && (now.c_oflag & OPOST) == (wanted.c_oflag & OPOST) &&
           (now.c_iflag & (ICRNL | IXON)) == (wanted.c_iflag & (ICRNL | IXON)) && now.c_cc[VMIN] == wanted.c_cc[VMIN] &&
           now.c_cc[VTIME] == wanted.c_cc[VTIME];
}

// TCSANOW, not TCSAFLUSH: keys typed before the start wait in the queue, in order.
bool applyRawMode() {
    if (!inputIsTerminal) return true;
    const termios raw = rawModesOf(savedModes);
    if (tcsetattr(inputFd, TCSANOW, &raw) != 0) return false;
    rawModeOn = 1;
    if (rawModesTook(raw)) return true;
    errno = EINVAL;
    return false;
}

void restoreModes() {
    if (rawModeOn) tcsetattr(inputFd, TCSANOW, &savedModes);
    rawModeOn = 0;
}

// Once the run is ending by a signal, writes to the output must not block: the waits for room
// are then the program's own, with a deadline. Async-signal-safe (fcntl).
bool makeOutputNonBlocking() {
    if (!outputMayBlock || outputFlagsChanged || (savedOutputFlags & O_NONBLOCK)) return true;
    if (fcntl(outputFd, F_SETFL, savedOutputFlags | O_NONBLOCK) != 0) return false;
    outputFlagsChanged = 1;
    return true;
}

// The descriptor is shared with the shell: its flags go back as they were found.
void restoreOutputFlags() {
    if (outputFlagsChanged) fcntl(outputFd, F_SETFL, savedOutputFlags);
    outputFlagsChanged = 0;
}

// The terminal whose foreground the program must be in to touch it.
int controllingFd() { return inputIsTerminal ? inputFd : outputIsTerminal ? outputFd : -1; }

bool inForeground() {
    const int fd = controllingFd();
    if (fd < 0) return true;
    const pid_t group = tcgetpgrp(fd);
    // A terminal that is not the controlling one has no foreground to be out of.
    return group < 0 || group == getpgrp();
}

bool terminalSize(int& rows, int& columns) {
    rows = screenRows;
    columns = screenColumns;
    if (!outputIsTerminal) return true;
    winsize size{};
    if (ioctl(outputFd, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    return true;
}

// --- Output ---------------------------------------------------------------------------------

render::Display display;
bool writeFailed = false;
bool tearingDown = false;
bool ownEnd = false;          // the program is on its own way out (the break given back)
long cleanUpDeadline = -1;    // when the clean-up gives up waiting for room; -1: no limit
bool cleanUpCut = false;      // a request to terminate came while the program's own end wrote
int wakePipe[2] = {-1, -1};

volatile std::sig_atomic_t endingSignal = 0;  // a request to terminate: end as soon as possible
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t anyNoticed = 0;    // one of the four above is set

[[noreturn]] void endAfterFailure();
[[noreturn]] void endBySignal(int sig);

// The signals whose handler writes to the terminal itself: held back from the end of a write
// until the render call that made it has noted the bytes as sent. During the write they come
// through, and their handler leaves the end to the main thread (fatalPending), which alone
// knows how much of the piece is out.
sigset_t fatalSignals;
bool fatalSignalsHeld = false;
volatile std::sig_atomic_t fatalPending = 0;

void holdFatalSignals() {
    if (fatalSignalsHeld) return;
    fatalSignalsHeld = true;
    sigprocmask(SIG_BLOCK, &fatalSignals, nullptr);
}

void releaseFatalSignals() {
    if (!fatalSignalsHeld) return;
    fatalSignalsHeld = false;
    sigprocmask(SIG_UNBLOCK, &fatalSignals, nullptr);
}

// The piece the sink is writing, and how much of it is out. An end that begins inside the
// write writes the rest behind it through the sink again.
std::atomic<bool> inSink{false};
std::atomic<std::size_t> sinkDone{0};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

void drainWakePipe() {
    char bytes[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// A request to terminate found while writing: the run ends from here, unless an end is under
// way already; that one then only waits a short time more.
void actOnEndingWhileWriting() {
    const int sig = fatalPending != 0 ? fatalPending : endingSignal;
    if (sig == 0) return;
    if (!tearingDown && !ownEnd) endBySignal(sig);
    if (cleanUpDeadline < 0) {
        cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
        cleanUpCut = true;
    }
}

// Waits until a descriptor that does not block takes more, or the wake-up pipe says a signal
// came. False when the output never will take more, or the clean-up's time is up.
bool waitForRoom() {
    int timeout = -1;
    if (cleanUpDeadline >= 0) {
        const long left = cleanUpDeadline - nowMilliseconds();
        if (left <= 0) return false;
        timeout = static_cast<int>(left);
    }
    pollfd waits[2] = {{outputFd, POLLOUT, 0}, {wakePipe[0], POLLIN, 0}};
    const int ready = poll(waits, wakePipe[0] >= 0 ? 2 : 1, timeout);
    if (ready < 0) return errno == EINTR || errno == EAGAIN;
    if (ready > 0 && waits[1].revents != 0) drainWakePipe();
    return ready == 0 || (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// Writes bytes[sinkDone, count), waiting as long as the terminal takes (or until the clean-up's
// deadline). A request to terminate makes the write stop blocking (its handler makes the
// descriptor non-blocking) and is acted on here. False after any failure.
bool writeOutput(const char* bytes, std::size_t count) {
    std::size_t done = sinkDone.load();
    while (done < count) {
        actOnEndingWhileWriting();
        if (cleanUpDeadline >= 0 && nowMilliseconds() >= cleanUpDeadline) return false;
        const ssize_t written = write(outputFd, bytes + done, count - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            sinkDone.store(done);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitForRoom()) return false;
            continue;
        }
        return false;
    }
    return true;
}

void sendBytes(const char* bytes, std::size_t count, void*) {
    if (writeFailed || !terminalHeld) return;  // away from the terminal: drawn again on return
    // Entered again by an end that began inside the write: the first part is out already.
    const std::size_t done = inSink.load() ? sinkDone.load() : 0;
    sinkDone.store(done);
    inSink.store(true);
    releaseFatalSignals();
    const bool written = writeOutput(bytes, count);
    holdFatalSignals();
    inSink.store(false);
    sinkDone.store(0);
    if (written) {
        actOnEndingWhileWriting();  // a fatal signal that came at the very end of the write
        return;
    }
    writeFailed = true;
    if (!tearingDown) endAfterFailure();
}

// The teardown written by a fatal signal's handler behind the gathered bytes, prepared again
// whenever the program's cursor or the view changes. Two copies, so that the handler never
// sees one half rewritten.
char emergencyText[2][render::leaveSequenceMaximum];
std::size_t emergencyLength[2] = {0, 0};
std::atomic<int> emergencyCopy{0};

void prepareEmergencyText() {
    int next = 1 - emergencyCopy.load(std::memory_order_relaxed);
    emergencyLength[next] = render::leaveSequence(display, true, emergencyText[next]);
    emergencyCopy.store(next, std::memory_order_release);
}

// --- Signals --------------------------------------------------------------------------------

Hooks hooks{};
bool divisionFaultTaken = false;

// fatal: the default action ends the process and the signal may come from the processor (or
// is a request that must act at once, SIGQUIT); the handler restores the terminal and the
// signal goes on with its default action. ending: a request to terminate, acted on by the main
// thread at the next console operation, in a wait for a key or in a wait to write. noticed: a
// flag for the main thread. ignored: a closed pipe on the standard output is a write failure
// like any other, not a silent death that would leave the keyboard in raw mode. interrupt: the
// break. A signal that was ignored when the program started stays ignored, the break aside.
enum class Kind { fatal, ending, noticed, ignored, interrupt };

struct Disposition {
    int signal;
    Kind kind;
    struct sigaction previous;
    bool taken;
};

Disposition dispositions[] = {
    {SIGSEGV, Kind::fatal, {}, false},    {SIGBUS, Kind::fatal, {}, false},
    {SIGILL, Kind::fatal, {}, false},     {SIGABRT, Kind::fatal, {}, false},
    {SIGFPE, Kind::fatal, {}, false},     {SIGQUIT, Kind::fatal, {}, false},
    {SIGTRAP, Kind::fatal, {}, false},    {SIGSYS, Kind::fatal, {}, false},
    {SIGTERM, Kind::ending, {}, false},   {SIGHUP, Kind::ending, {}, false},
    {SIGUSR1, Kind::ending, {}, false},   {SIGUSR2, Kind::ending, {}, false},
    {SIGALRM, Kind::ending, {}, false},   {SIGVTALRM, Kind::ending, {}, false},
    {SIGPROF, Kind::ending, {}, false},   {SIGXCPU, Kind::ending, {}, false},
    {SIGXFSZ, Kind::ending, {}, false},
#ifdef SIGPWR
    {SIGPWR, Kind::ending, {}, false},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, Kind::ending, {}, false},
#endif
#ifdef SIGIO
    {SIGIO, Kind::ending, {}, false},     // SIGPOLL is the same signal
#endif
    {SIGWINCH, Kind::noticed, {}, false}, {SIGCONT, Kind::noticed, {}, false},
    {SIGTSTP, Kind::noticed, {}, false},  {SIGPIPE, Kind::ignored, {}, false},
    {SIGINT, Kind::interrupt, {}, false},
};

Disposition& dispositionOf(int sig) {
    for (Disposition& d : dispositions)
        if (d.signal == sig) return d;
    return dispositions[0];  // not reached: every signal taken is in the table
}

void wake() {
    if (wakePipe[1] < 0) return;
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &byte, 1);  // a full pipe wakes anyway
}

void onNoticed(int sig) {
    int savedErrno = errno;
    switch (sig) {
    case SIGWINCH:
        resized = 1;
        break;
    case SIGCONT:
        continued = 1;
        break;
    case SIGTSTP:
        stopRequested = 1;
        break;
    default:
        if (endingSignal == 0) endingSignal = sig;
        if (terminalHeld) makeOutputNonBlocking();  // a write that blocks now returns
        break;
    }
    anyNoticed = 1;
    wake();
    errno = savedErrno;
}

void onInterrupt(int) {
    int savedErrno = errno;
    if (hooks.onBreak != nullptr) hooks.onBreak();
    errno = savedErrno;
}

// Only async-signal-safe calls: write, poll, clock_gettime. Gives up at `deadline`.
bool writeFromHandler(const char* bytes, std::size_t count, long deadline) {
    while (count > 0) {
        const ssize_t written = write(outputFd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const long left = deadline - nowMilliseconds();
            if (left <= 0) return false;
            pollfd room{outputFd, POLLOUT, 0};
            if (poll(&room, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

long handlerDeadline = 0;

void sinkFromHandler(const char* bytes, std::size_t count, void*) {
    if (!writeFailed) writeFailed = !writeFromHandler(bytes, count, handlerDeadline);
}

// Modes and descriptor flags back, from a handler: tcsetattr and fcntl only.
void restoreFromHandler() {
    if (rawModeOn) tcsetattr(inputFd, TCSANOW, &savedModes);
    rawModeOn = 0;
    restoreOutputFlags();
}

// The handler runs only outside a write of the main thread's (the fatal signals are held from
// its end until the bytes are noted as sent), so the gathered bytes are exactly those not sent.
void writeEmergencyRestore() {
    if (consoleReady && terminalHeld && !writeFailed && !tearingDown) {
        handlerDeadline = nowMilliseconds() + cleanUpMilliseconds;
        makeOutputNonBlocking();
        const char* gathered = nullptr;
        std::size_t count = render::gathered(display, gathered);
        int copy = emergencyCopy.load(std::memory_order_acquire);
        if (writeFromHandler(gathered, count, handlerDeadline))
            writeFromHandler(emergencyText[copy], emergencyLength[copy], handlerDeadline);
    }
    restoreFromHandler();
}

// A division fault that the processor reported, or on 32-bit ARM the division routine's own
// SIGFPE (it divides in software and raises the signal itself, with tgkill: SI_TKILL from this
// very process). Nobody else can send a signal with a kernel's code.
bool isDivisionFault(const siginfo_t* info) {
    if (info == nullptr) return false;
    if (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF) return true;
#if defined(__arm__)
    if (info->si_code == SI_TKILL && info->si_pid == getpid()) return true;
#endif
    return false;
}

// The processor has faulted on a division: the operation cannot be completed and the handler
// cannot return to it. The report is written from here, in the handler, with async-signal-safe
// work only: the lifecycle's hook fills in the text and the output position (plain stores);
// the render operations below copy bytes within the display (memcpy, memmove) and hand them to
// a sink that calls write() and poll(); the key look reads the program's own queue; then
// tcsetattr, fcntl and _exit. The main thread is never inside the display or the keyboard queue when the
// processor faults on a division: they divide by constants only.
bool ctrlCWaiting();

[[noreturn]] void reportDivisionFault() {
    FaultReport report{};
    hooks.onDivisionFault(report);
    handlerDeadline = nowMilliseconds() + cleanUpMilliseconds;
    makeOutputNonBlocking();
    display.sink = sinkFromHandler;
    int row = 0, column = 0;
    // Before each character, as the console does: a Ctrl-C waiting in the keyboard queue ends
    // the output. Only the queue and the bytes read already are looked at here: a look at the
    // system's input could find a hang-up, whose end is not for a handler.
    const bool whole = walkFaultReport(
        report, row, column, [] { return ctrlCWaiting(); },
        [](int r, int c, std::uint8_t code, std::uint8_t attribute) { render::putCell(display, r, c, code, attribute); },
        [](std::uint8_t attribute) { render::scrollUp(display, attribute); });
    const int status = whole ? 1 : 0;
    render::showCursor(display, row, column);
    if (terminalHeld && !writeFailed) render::leave(display, false);
    restoreFromHandler();
    _exit(status);
}

void onFatal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    if (inSink.load()) {
        // Inside the main thread's write, which alone knows how much is out: it ends the run
        // (a signal from outside: a fault of the processor does not happen in a write).
        fatalPending = sig;
        if (terminalHeld) makeOutputNonBlocking();
        wake();
        errno = savedErrno;
        return;
    }
    if (sig == SIGFPE && divisionFaultTaken && hooks.onDivisionFault != nullptr && consoleReady && !inSink.load() &&
        isDivisionFault(info))
        reportDivisionFault();
    writeEmergencyRestore();
    raise(sig);  // SA_RESETHAND has put the default action back; it runs when this returns
    errno = savedErrno;
}

bool take(Disposition& d) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    switch (d.kind) {
    case Kind::fatal:
        action.sa_sigaction = onFatal;
        action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND | SA_ONSTACK);
        break;
    case Kind::ending:
    case Kind::noticed:
        action.sa_handler = onNoticed;
        action.sa_flags = SA_RESTART;
        break;
    case Kind::ignored:
        action.sa_handler = SIG_IGN;
        break;
    case Kind::interrupt:
        action.sa_handler = onInterrupt;
        action.sa_flags = SA_RESTART;
        break;
    }
    if (sigaction(d.signal, &action, d.taken ? nullptr : &d.previous) != 0) return false;
    d.taken = true;
    return true;
}

void giveBack(Disposition& d) {
    if (!d.taken) return;
    sigaction(d.signal, &d.previous, nullptr);
    d.taken = false;
}

void giveBackAllSignals() {
    for (Disposition& d : dispositions) giveBack(d);
}

// Every signal of the table but the break, which takeOverBreak takes. One call a signal: each
// is taken, and what it had before seen, at once; one that the caller ignored is given that
// back at once, as the caller wants. They are held back meanwhile, so that none reaches a
// handler the caller did not want: an ignored one that comes meanwhile is dropped when its
// SIG_IGN goes back, as it would have been. On a failure some may stay taken (given back by
// the caller).
bool takeTerminalSignals() {
    sigset_t taken, previousMask;
    sigemptyset(&fatalSignals);
    sigemptyset(&taken);
    for (const Disposition& d : dispositions) {
        if (d.kind == Kind::fatal) sigaddset(&fatalSignals, d.signal);
        if (d.kind != Kind::interrupt) sigaddset(&taken, d.signal);
    }
    if (sigprocmask(SIG_BLOCK, &taken, &previousMask) != 0) return false;
    bool tookAll = true;
    for (Disposition& d : dispositions) {
        if (d.kind == Kind::interrupt) continue;
        if (!take(d)) {
            tookAll = false;
            break;
        }
        if (d.kind != Kind::ignored && d.previous.sa_handler == SIG_IGN) {
            if (sigaction(d.signal, &d.previous, nullptr) != 0) {
                tookAll = false;
                break;
            }
            d.taken = false;
        }
    }
    const int reason = errno;
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    errno = reason;
    return tookAll;
}

// SIGTTOU, ignored once the modes are set: neither a mode change nor a write may stop the
// program again (it checks the foreground itself).
struct sigaction previousTtou {};
bool ttouTaken = false;

bool ignoreTtou() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGTTOU, &action, &previousTtou) != 0) return false;
    ttouTaken = true;
    return true;
}

void giveBackTtou() {
    if (ttouTaken) sigaction(SIGTTOU, &previousTtou, nullptr);
    ttouTaken = false;
}

// The default action of a signal, now. Returns if that action is to stop, once continued.
void defaultActionNow(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// --- The ways out ---------------------------------------------------------------------------

// Puts the terminal back: the teardown sequence (unless writing is over), the modes it had,
// the descriptor's flags, the signal dispositions. Once only. The cursor is left as the program
// last set it on the program's own way out, and shown on any other.
void tearDown(bool writeTeardown, bool showCursorAnyway) {
    if (tearingDown) return;
    tearingDown = true;
    if (consoleReady && writeTeardown && !writeFailed) render::leave(display, showCursorAnyway);
    restoreModes();
    restoreOutputFlags();
    giveBackTtou();
    giveBackAllSignals();
}

// The program's own record keeping before an end that the platform makes by itself.
void beforeOwnEnd() {
    static bool ran = false;
    if (ran || hooks.beforeEnd == nullptr) return;
    ran = true;
    ownEnd = true;  // an end the hook makes (a failed tape) is the program's own
    hooks.beforeEnd();
    ownEnd = false;
}

// Output that cannot be written (or a wait that cannot be done) ends the run at once, without
// another try: the modes are put back, nothing more is written.
[[noreturn]] void endAfterFailure() {
    writeFailed = true;
    beforeOwnEnd();
    tearDown(false, true);
    _exit(1);
}

// The keyboard's terminal has gone. The output may go elsewhere and still take what is
// gathered; to a terminal that has hung up the write fails at once, and that is the end of it.
[[noreturn]] void endAfterHangUp() {
    cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
    makeOutputNonBlocking();
    beforeOwnEnd();
    tearDown(true, true);
    defaultActionNow(SIGHUP);
    _exit(128 + SIGHUP);
}

[[noreturn]] void endBySignal(int sig) {
    cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
    if (terminalHeld) makeOutputNonBlocking();
    beforeOwnEnd();
    tearDown(true, true);
    defaultActionNow(sig);
    _exit(128 + sig);
}

void redrawAll() {
    int rows, columns;
    terminalSize(rows, columns);
    render::redraw(display, rows, columns);
    prepareEmergencyText();
}

// The terminal goes back to the shell as it was found (for a stop), and is taken over again
// (once continued in the foreground): modes, the descriptor's flags, the whole screen.
void releaseTerminal() {
    if (!terminalHeld) return;
    render::leave(display, true);
    restoreModes();
    restoreOutputFlags();
    terminalHeld = 0;
}

void takeTerminalAgain() {
    if (!inForeground()) return;  // in the background nothing may touch it: taken at the next SIGCONT
    applyRawMode();
    terminalHeld = 1;
    redrawAll();
}

// A SIGTSTP from outside (Ctrl-Z itself is a key): the terminal goes back to the shell while
// the program is stopped, and is taken over again when it continues in the foreground. A job
// ended while stopped (SIGTERM, then SIGCONT) ends without touching the terminal again.
void stopHere() {
    if (terminalHeld && inForeground()) releaseTerminal();
    defaultActionNow(SIGTSTP);  // stopped here until SIGCONT
    take(dispositionOf(SIGTSTP));
    continued = 0;
    if (endingSignal != 0) endBySignal(endingSignal);
    if (!terminalHeld) {
        takeTerminalAgain();
    } else if (inForeground()) {
        applyRawMode();
        redrawAll();
    }
}

void actOnSignals() {
    if (ownEnd) return;  // the program's own end goes on
    anyNoticed = 0;
    if (endingSignal != 0) endBySignal(endingSignal);
    if (stopRequested) {
        stopRequested = 0;
        stopHere();
    }
    bool again = false;
    if (continued) {
        continued = 0;
        if (!terminalHeld) {
            takeTerminalAgain();
        } else if (inForeground()) {
            applyRawMode();  // the shell may have set its own modes while the program was stopped
            again = true;
        }
    }
    if (resized) {
        resized = 0;
        again = again || terminalHeld != 0;
    }
    if (again) redrawAll();
}

// --- Start-up -------------------------------------------------------------------------------

// A step of the start-up that the test seam makes fail.
bool seamFails(seam::StartStep step) {
    if (seam::failingStartStep != step) return false;
    errno = seam::failingStartErrno;
    return true;
}

void writeError(const char* text) {
    [[maybe_unused]] ssize_t ignored = write(errorFd, text, std::strlen(text));
}

[[noreturn]] void refuseStart(const char* what, int reason) {
    char line[256] = "belvanter: cannot start: ";
    std::strncat(line, what, sizeof line - std::strlen(line) - 1);
    std::strncat(line, ": ", sizeof line - std::strlen(line) - 1);
    std::strncat(line, std::strerror(reason), sizeof line - std::strlen(line) - 1);
    std::strncat(line, "\n", sizeof line - std::strlen(line) - 1);
    writeError(line);
    _exit(startFailureStatus);
}

const char* const standardNames[] = {"standard input", "standard output", "standard error"};

// Step 1: the three standard descriptors are open (a closed one would be taken by the next
// file opened, and the keyboard or the screen would be that file). One look at each: asking
// for the terminal's modes of the input and the output says also whether they are open
// (EBADF); the input's modes are kept, to be given back at the end.
bool checkDescriptors(const char*& what) {
    what = standardNames[inputFd];
    if (seamFails(seam::StartStep::descriptors)) return false;
    inputIsTerminal = tcgetattr(inputFd, &savedModes) == 0;
    if (!inputIsTerminal && errno == EBADF) return false;
    what = standardNames[outputFd];
    termios outputModes{};
    outputIsTerminal = tcgetattr(outputFd, &outputModes) == 0;
    if (!outputIsTerminal && errno == EBADF) return false;
    what = standardNames[errorFd];
    return fcntl(errorFd, F_GETFD) >= 0;
}

// A terminal that cannot position the cursor cannot show the screen.
void refuseDumbTerminal() {
    const char* term = std::getenv("TERM");
    if (!outputIsTerminal || term == nullptr || std::strcmp(term, "dumb") != 0) return;
    writeError("belvanter: this terminal (TERM=dumb) cannot position the cursor, and the program needs one "
               "that can.\n"
               "Run it in a terminal emulator, or pipe the keys in and the output out: "
               "belvanter < keys.txt > screen.txt\n");
    _exit(unsuitableTerminalStatus);
}

bool takeDescriptorFlags() {
    const int flags = fcntl(outputFd, F_GETFL);
    if (flags < 0) return false;
    savedOutputFlags = flags;
    struct stat status {};
    // A regular file never blocks; anything else may, and is made non-blocking when a request
    // to terminate must not wait for it.
    outputMayBlock = outputIsTerminal || !(fstat(outputFd, &status) == 0 && S_ISREG(status.st_mode));
    return true;
}

bool openWakePipe() {
    int ends[2];
    if (seamFails(seam::StartStep::wakePipe) || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wakePipe[0] = ends[0];
    wakePipe[1] = ends[1];
    return true;
}

void closeWakePipe() {
    for (int& fd : wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// A fatal signal may come from a stack that has run out; its handler gets a stack of its own.
alignas(16) char signalStack[64 * 1024];
stack_t previousStack{};

bool takeSignalStack() {
    stack_t stack{};
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof signalStack;
    return !seamFails(seam::StartStep::signalStack) && sigaltstack(&stack, &previousStack) == 0;
}

void giveBackSignalStack() {
    if (previousStack.ss_flags & SS_ONSTACK) return;
    sigaltstack(&previousStack, nullptr);
}

bool takeSignals() {
    if (seamFails(seam::StartStep::signalDispositions)) return false;
    if (takeTerminalSignals()) return true;
    const int reason = errno;
    giveBackAllSignals();
    errno = reason;
    return false;
}

// The modes are set from the foreground: in the background tcsetattr stops the program (SIGTTOU)
// until the shell brings it to the front, as for any program that takes over its terminal.
bool takeModes() {
    if (seamFails(seam::StartStep::terminalModes)) return false;
    if (!inputIsTerminal) return ignoreTtou();
    // savedModes: as checkDescriptors found them.
    if (!applyRawMode() || !ignoreTtou()) {
        const int reason = errno;
        restoreModes();
        errno = reason;
        return false;
    }
    return true;
}

void giveBackModes() {
    giveBackTtou();
    restoreModes();
}

int startRows = screenRows, startColumns = screenColumns;  // the terminal's size at the start

bool takeSize() { return !seamFails(seam::StartStep::windowSize) && terminalSize(startRows, startColumns); }

// The steps of the start-up after the checks, in the order of seam::StartStep: the name a
// failure gives, the taking (which undoes its own part when it fails) and the giving back
// (null: nothing to give back).
struct StartStep {
    const char* name;
    bool (*take)();
    void (*giveBack)();
};

const StartStep startSteps[] = {
    {"standard output", takeDescriptorFlags, nullptr},
    {"the wake-up pipe", openWakePipe, closeWakePipe},
    {"the alternate signal stack", takeSignalStack, giveBackSignalStack},
    {"the signal dispositions", takeSignals, giveBackAllSignals},
    {"the terminal's modes", takeModes, giveBackModes},
    {"the window size", takeSize, nullptr},
};

bool wantsNoColour() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

// --- Keyboard -------------------------------------------------------------------------------

constexpr std::size_t keyCapacity = 4096;
std::uint8_t keyQueue[keyCapacity];
std::size_t keyFirst = 0, keyCount = 0;

std::uint8_t inputBytes[1024];
std::size_t inputFirst = 0, inputEnd = 0;  // read but not yet decoded
KeyDecoder decoder;
bool inputEnded = false;   // the input that is not a terminal has no more bytes
bool kernelLooked = false; // the kernel's input has been looked at since the last wait
long lastReadAt = 0;       // when the bytes read last arrived
long pendingSince = -1;    // when the decoder began to want its silence; -1: it does not

void pushKeys(const DecodedKeys& keys) {
    for (std::uint8_t i = 0; i < keys.count; ++i) {
        keyQueue[(keyFirst + keyCount) % keyCapacity] = keys.codes[i];
        ++keyCount;
    }
}

std::uint8_t popKey() {
    std::uint8_t code = keyQueue[keyFirst];
    keyFirst = (keyFirst + 1) % keyCapacity;
    --keyCount;
    return code;
}

// The decoder's silence, given: a sequence's wait is over.
void giveSilence() {
    pushKeys(decodeSilence(decoder));
    pendingSince = -1;
}

// Decodes the bytes read so far while the queue has room for what one byte can give. The
// wait for a sequence's rest counts from the arrival of the byte that left the decoder
// wanting it.
void decodeWaitingBytes() {
    while (inputFirst < inputEnd && keyCount + 2 <= keyCapacity) {
        pushKeys(decodeByte(decoder, inputBytes[inputFirst++]));
        if (!decoderPending(decoder)) {
            pendingSince = -1;
        } else if (pendingSince < 0) {
            pendingSince = lastReadAt;
        }
    }
}

// Whether the first key in the queue, with the bytes read so far decoded, is Ctrl-C; no look
// at the system's input.
bool ctrlCWaiting() {
    decodeWaitingBytes();
    return keyCount > 0 && keyQueue[keyFirst] == keyCtrlC;
}

// The time left of the wait for a sequence's rest; 0 when it has run out, -1 when there is none.
long sequenceWaitLeft() {
    if (!decoderPending(decoder) || pendingSince < 0) return -1;
    const long left = pendingSince + sequenceWaitMilliseconds - nowMilliseconds();
    return left > 0 ? left : 0;
}

// One read of whatever is there; called when poll says the input is ready and every byte
// read earlier is decoded.
void readInput() {
    ssize_t got = read(inputFd, inputBytes, sizeof inputBytes);
    if (got > 0) {
        // Bytes that come after the wait for a sequence's rest has run out are not its rest,
        // however late the program looks.
        if (sequenceWaitLeft() == 0 && keyCount + 2 <= keyCapacity) giveSilence();
        lastReadAt = nowMilliseconds();
        inputFirst = 0;
        inputEnd = static_cast<std::size_t>(got);
        // A read that did not fill the buffer took everything there was: the next look at
        // the kernel can wait for the next wait.
        if (inputEnd < sizeof inputBytes) kernelLooked = true;
        return;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file or a failure: on a terminal that is a hang-up, otherwise the end of input.
    if (inputIsTerminal) endAfterHangUp();
    inputEnded = true;
}

// Reads what the kernel holds, without waiting; false when it holds nothing.
bool lookAtKernel() {
    pollfd wait{inputFd, POLLIN, 0};
    if (poll(&wait, 1, 0) <= 0) return false;
    if (wait.revents & POLLNVAL) {
        inputEnded = true;
        return true;
    }
    readInput();
    return true;
}


// Behind every console operation: a write that the cap made is over, and a signal noticed in
// the meantime is acted on now. Nothing is written here otherwise.
void afterOperation() {
    releaseFatalSignals();
    if (anyNoticed) actOnSignals();
    releaseFatalSignals();
}

// Everything on the terminal before a wait (the contract of platform.h).
void flushBeforeWait() {
    actOnSignals();
    render::flush(display);
    releaseFatalSignals();
    prepareEmergencyText();
    kernelLooked = false;
}

}  // namespace

// --- Start-up -------------------------------------------------------------------------------

void checkConsole() {
    if (consoleChecked) return;
    const char* what = "";
    if (!checkDescriptors(what)) refuseStart(what, errno);
    refuseDumbTerminal();
    consoleChecked = true;
}

void startConsole() {
    if (consoleReady) return;
    checkConsole();
    // The steps in order. One that fails has undone its own part; the ones before it are
    // undone in reverse.
    for (std::size_t failed = 0; failed < std::size(startSteps); ++failed) {
        if (startSteps[failed].take()) continue;
        const int reason = errno;
        for (std::size_t step = failed; step-- > 0;)
            if (startSteps[step].giveBack != nullptr) startSteps[step].giveBack();
        refuseStart(startSteps[failed].name, reason);
    }
    terminalHeld = 1;
    display.colour = !wantsNoColour();
    render::start(display, startRows, startColumns, sendBytes, nullptr);
    prepareEmergencyText();
    consoleReady = true;
}

// --- Console --------------------------------------------------------------------------------

void putCell(int row, int column, std::uint8_t code, std::uint8_t attribute) {
    render::putCell(display, row, column, code, attribute);
    afterOperation();
}

void showCursor(int row, int column) {
    const bool moved = !display.cursorShown || display.cursorRow != row || display.cursorColumn != column;
    render::showCursor(display, row, column);
    if (moved) prepareEmergencyText();
    afterOperation();
}

void hideCursor() {
    if (display.cursorShown) {
        render::hideCursor(display);
        prepareEmergencyText();
    }
    afterOperation();
}

void scrollUp(std::uint8_t attribute) {
    render::scrollUp(display, attribute);
    afterOperation();
}

void blankScreen(std::uint8_t attribute) {
    render::blankScreen(display, attribute);
    afterOperation();
}

// --- Keyboard -------------------------------------------------------------------------------

bool peekKey(std::uint8_t& code) {
    if (keyCount == 0) {
        decodeWaitingBytes();
        if (keyCount == 0 && !kernelLooked && !inputEnded && inputFirst == inputEnd) {
            kernelLooked = true;
            lookAtKernel();
            decodeWaitingBytes();
        }
    }
    if (keyCount == 0) return false;
    code = keyQueue[keyFirst];
    return true;
}

void takeKey() {
    if (keyCount > 0) popKey();
}

std::uint8_t readKey() {
    for (;;) {
        decodeWaitingBytes();
        if (keyCount > 0) return popKey();
        // Keys the kernel holds already have arrived: no wait, so no write yet.
        if (!inputEnded && inputFirst == inputEnd && lookAtKernel()) continue;
        if (inputEnded) {
            giveSilence();
            if (keyCount > 0) continue;
            if (hooks.onEndOfInput != nullptr) hooks.onEndOfInput();
            exitProcess(0);
        }
        // A sequence whose wait ran out while the program was busy ends now, without a wait.
        if (sequenceWaitLeft() == 0) {
            giveSilence();
            continue;
        }
        flushBeforeWait();
        if (hooks.beforeWait != nullptr) hooks.beforeWait();
        if (anyNoticed && !ownEnd) continue;  // a signal since the look (its wake-up byte may be gone)
        pollfd waits[2] = {{inputFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        const long left = sequenceWaitLeft();
        int ready = poll(waits, wakePipe[0] >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;  // a signal: act on it, wait on
            endAfterFailure();
        }
        if (ready == 0) continue;  // the sequence's wait is over: its silence, above
        if (waits[1].revents != 0) drainWakePipe();
        if (waits[0].revents & POLLNVAL) {
            inputEnded = true;
        } else if (waits[0].revents != 0) {
            readInput();
        }
    }
}

// --- Process --------------------------------------------------------------------------------

// Before the console is taken over the descriptor blocks as the caller left it.
void writeStandardOutput(std::string_view text) {
    const char* bytes = text.data();
    std::size_t count = text.size();
    while (count > 0) {
        const ssize_t written = write(outputFd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room{outputFd, POLLOUT, 0};
            if (poll(&room, 1, -1) < 0 && errno != EINTR) return;
            continue;
        }
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void takeOverBreak(const Hooks& given) {
    hooks = given;
    divisionFaultTaken = true;
    take(dispositionOf(SIGINT));
}

void giveBackBreak() {
    divisionFaultTaken = false;
    ownEnd = true;
    giveBack(dispositionOf(SIGINT));
}

void exitProcess(int status) {
    if (consoleReady && !tearingDown) tearDown(true, false);
    if (writeFailed && status == 0) status = 1;  // the screen's last output did not arrive
    // A request to terminate that cut the last write short ends the process as it asked.
    if (cleanUpCut && endingSignal != 0) {
        defaultActionNow(endingSignal);
        status = 128 + endingSignal;
    }
    _exit(status);
}

void exitProcessWithMessage(int status, StandardStream stream, std::string_view message) {
    if (consoleReady && !tearingDown) tearDown(true, false);
    const int fd = stream == StandardStream::output ? outputFd : errorFd;
    auto writeText = [fd](const char* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t written = write(fd, bytes, count);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes += written;
            count -= static_cast<std::size_t>(written);
        }
        return true;
    };
    // After the screen the message begins a line of its own.
    if (consoleReady && display.cursorColumn != 0 && stream == StandardStream::error && isatty(errorFd) == 1)
        writeText("\n", 1);
    if (!writeText(message.data(), message.size()) && status == 0) status = 1;
    _exit(status);
}

}  // namespace platform
