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
// CSI 0m, CSI ?7h. It goes out behind everything gathered, in the same write.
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
//                    whenever the cursor changed; the fatal signals are blocked while a write
//                    is under way, so that the handler never sends a byte twice.
//   a write failure  the run ends at once with status 1; nothing more is written.
//   a slow reader    write() blocks (or poll() waits for room, if the descriptor does not
//                    block): no byte is dropped and no time is spent spinning.
// The keyboard is read in bulk into a queue of decoded keys; peekKey looks at the kernel at
// most once between two waits. Signals only set flags and wake the key wait through a pipe;
// the main thread acts on them after each console operation and while it waits for a key.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/keydecoder.h"
#include "platform/platform.h"
#include "platform/render.h"

namespace platform {

namespace {

constexpr int inputFd = 0;
constexpr int outputFd = 1;
// How long a lone Esc (or any begun key sequence) waits for the rest of its bytes. Keys of
// one sequence come in one burst, also over a network; a person cannot type Esc and then '['
// this fast.
constexpr int sequenceWaitMilliseconds = 100;

// --- Terminal modes -------------------------------------------------------------------------

bool consoleReady = false;
bool inputIsTerminal = false;
bool outputIsTerminal = false;
termios savedModes;
bool haveSavedModes = false;
volatile std::sig_atomic_t rawModeOn = 0;

void applyRawMode() {
    if (!haveSavedModes) return;
    termios raw = savedModes;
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
    // TCSANOW, not TCSAFLUSH: keys typed before the start wait in the queue, in order.
    if (tcsetattr(inputFd, TCSANOW, &raw) == 0) rawModeOn = 1;
}

void restoreModes() {
    if (rawModeOn) tcsetattr(inputFd, TCSANOW, &savedModes);
    rawModeOn = 0;
}

void terminalSize(int& rows, int& columns) {
    rows = screenRows;
    columns = screenColumns;
    winsize size{};
    if (outputIsTerminal && ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
}

// --- Output ---------------------------------------------------------------------------------

render::Display display;
bool writeFailed = false;
bool tearingDown = false;

// Writes everything, retrying after a signal and waiting (not spinning) when the descriptor
// does not take more at the moment. False after any other failure.
bool writeAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{fd, POLLOUT, 0};
            int ready = poll(&wait, 1, -1);
            if (ready < 0 && errno != EINTR) return false;
            if (ready > 0 && (wait.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
            continue;
        }
        return false;
    }
    return true;
}

[[noreturn]] void endAfterFailure();

// The signals whose handler writes to the terminal itself: held back while a write is under way
// and until the render call that made it has noted the bytes as sent.
sigset_t fatalSignals;
bool fatalSignalsHeld = false;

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

void sendBytes(const char* bytes, std::size_t count, void*) {
    if (writeFailed) return;
    holdFatalSignals();
    if (writeAll(outputFd, bytes, count)) return;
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
void (*volatile divisionFault)() = nullptr;

volatile std::sig_atomic_t endingSignal = 0;  // SIGTERM or SIGHUP: end as soon as possible
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t anyNoticed = 0;    // one of the four above is set
int wakePipe[2] = {-1, -1};

enum class Kind { fatal, noticed, ignored, interrupt };

struct Disposition {
    int signal;
    Kind kind;
    struct sigaction previous;
    bool taken;
};

// fatal: the default action ends the process abnormally; the handler restores the terminal
// and the signal goes on with that default action. noticed: a flag for the main thread.
// ignored: a closed pipe on the standard output is a write failure like any other, not a
// silent death that would leave the keyboard in raw mode. interrupt: the break.
Disposition dispositions[] = {
    {SIGSEGV, Kind::fatal, {}, false},    {SIGBUS, Kind::fatal, {}, false},
    {SIGILL, Kind::fatal, {}, false},     {SIGABRT, Kind::fatal, {}, false},
    {SIGFPE, Kind::fatal, {}, false},     {SIGQUIT, Kind::fatal, {}, false},
    {SIGTERM, Kind::noticed, {}, false},  {SIGHUP, Kind::noticed, {}, false},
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
    case SIGTERM:
    case SIGHUP:
        endingSignal = sig;
        break;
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

// Only async-signal-safe calls: write, tcsetattr, raise.
bool writeFromHandler(const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = write(outputFd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// The handler never runs inside a write of the main thread's (the fatal signals are held
// there), so the gathered bytes are exactly those not sent yet.
void writeEmergencyRestore() {
    if (consoleReady && !writeFailed && !tearingDown) {
        const char* gathered = nullptr;
        std::size_t count = render::gathered(display, gathered);
        int copy = emergencyCopy.load(std::memory_order_acquire);
        if (writeFromHandler(gathered, count)) writeFromHandler(emergencyText[copy], emergencyLength[copy]);
    }
    if (rawModeOn) tcsetattr(inputFd, TCSANOW, &savedModes);
}

void onFatal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    if (sig == SIGFPE && info != nullptr && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF)) {
        void (*report)() = divisionFault;
        if (report != nullptr) report();  // reports the run-time error and exits
    }
    writeEmergencyRestore();
    raise(sig);  // SA_RESETHAND has put the default action back; it runs when this returns
    errno = savedErrno;
}

void take(Disposition& d) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    switch (d.kind) {
    case Kind::fatal:
        action.sa_sigaction = onFatal;
        action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND | SA_ONSTACK);
        break;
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
    if (sigaction(d.signal, &action, d.taken ? nullptr : &d.previous) == 0) d.taken = true;
}

void giveBack(Disposition& d) {
    if (!d.taken) return;
    sigaction(d.signal, &d.previous, nullptr);
    d.taken = false;
}

// A fatal signal may come from a stack that has run out; its handler gets a stack of its own.
alignas(16) char signalStack[64 * 1024];
bool terminalSignalsTaken = false;

void takeTerminalSignals() {
    if (terminalSignalsTaken) return;
    terminalSignalsTaken = true;
    sigemptyset(&fatalSignals);
    for (const Disposition& d : dispositions)
        if (d.kind == Kind::fatal) sigaddset(&fatalSignals, d.signal);
    stack_t stack{};
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof signalStack;
    sigaltstack(&stack, nullptr);
    for (Disposition& d : dispositions)
        if (d.kind != Kind::interrupt) take(d);
}

void giveBackAllSignals() {
    for (Disposition& d : dispositions) giveBack(d);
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
// the signal dispositions. Once only. The cursor is left as the program last set it on the
// program's own way out, and shown on any other.
void tearDown(bool writeTeardown, bool showCursorAnyway) {
    if (tearingDown) return;
    tearingDown = true;
    if (consoleReady && writeTeardown && !writeFailed) render::leave(display, showCursorAnyway);
    restoreModes();
    giveBackAllSignals();
}

// Output that cannot be written (or a wait that cannot be done) ends the run at once, without
// another try: the modes are put back, nothing more is written.
[[noreturn]] void endAfterFailure() {
    writeFailed = true;
    tearDown(false, true);
    _exit(1);
}

// The keyboard's terminal has gone. The output may go elsewhere and still take what is
// gathered; to a terminal that has hung up the write fails at once, and that is the end of it.
[[noreturn]] void endAfterHangUp() {
    tearDown(true, true);
    defaultActionNow(SIGHUP);
    _exit(128 + SIGHUP);
}

[[noreturn]] void endBySignal(int sig) {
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

// A SIGTSTP from outside (Ctrl-Z itself is a key): the terminal goes back to the shell while
// the program is stopped, and is taken over again when it continues.
void stopHere() {
    render::leave(display, true);
    restoreModes();
    defaultActionNow(SIGTSTP);  // stopped here until SIGCONT
    take(dispositionOf(SIGTSTP));
    continued = 0;
    applyRawMode();
    redrawAll();
}

void actOnSignals() {
    anyNoticed = 0;
    if (endingSignal != 0) endBySignal(endingSignal);
    if (stopRequested) {
        stopRequested = 0;
        stopHere();
    }
    bool again = false;
    if (continued) {
        continued = 0;
        applyRawMode();  // the shell may have set its own modes while the program was stopped
        again = true;
    }
    if (resized) {
        resized = 0;
        again = true;
    }
    if (again) redrawAll();
}

// --- Set-up ---------------------------------------------------------------------------------

void openWakePipe() {
    int ends[2];
    if (pipe(ends) != 0) return;
    for (int i = 0; i < 2; ++i) {
        // Above the standard descriptors: with one of them closed, pipe() would hand out its
        // number, and the keyboard or the screen would be this pipe.
        wakePipe[i] = fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
        close(ends[i]);
        if (wakePipe[i] >= 0) fcntl(wakePipe[i], F_SETFL, fcntl(wakePipe[i], F_GETFL) | O_NONBLOCK);
    }
    if (wakePipe[0] < 0 || wakePipe[1] < 0) {
        for (int& fd : wakePipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
}

void ensureConsole() {
    if (consoleReady) return;
    consoleReady = true;
    inputIsTerminal = isatty(inputFd) == 1;
    outputIsTerminal = isatty(outputFd) == 1;
    openWakePipe();
    if (inputIsTerminal && tcgetattr(inputFd, &savedModes) == 0) haveSavedModes = true;
    // The handlers that put the terminal back come before the change they undo.
    takeTerminalSignals();
    applyRawMode();
    int rows, columns;
    terminalSize(rows, columns);
    render::start(display, rows, columns, sendBytes, nullptr);
    prepareEmergencyText();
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

// Decodes the bytes read so far while the queue has room for what one byte can give.
void decodeWaitingBytes() {
    while (inputFirst < inputEnd && keyCount + 2 <= keyCapacity)
        pushKeys(decodeByte(decoder, inputBytes[inputFirst++]));
}

// One read of whatever is there; called when poll says the input is ready and every byte
// read earlier is decoded.
void readInput() {
    ssize_t got = read(inputFd, inputBytes, sizeof inputBytes);
    if (got > 0) {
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

void drainWakePipe() {
    char bytes[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

void* reservedStorage = nullptr;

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

// --- Console --------------------------------------------------------------------------------

void putCell(int row, int column, std::uint8_t code, std::uint8_t attribute) {
    ensureConsole();
    render::putCell(display, row, column, code, attribute);
    afterOperation();
}

void showCursor(int row, int column) {
    ensureConsole();
    const bool moved = !display.cursorShown || display.cursorRow != row || display.cursorColumn != column;
    render::showCursor(display, row, column);
    if (moved) prepareEmergencyText();
    afterOperation();
}

void hideCursor() {
    ensureConsole();
    if (display.cursorShown) {
        render::hideCursor(display);
        prepareEmergencyText();
    }
    afterOperation();
}

void scrollUp(std::uint8_t attribute) {
    ensureConsole();
    render::scrollUp(display, attribute);
    afterOperation();
}

void blankScreen(std::uint8_t attribute) {
    ensureConsole();
    render::blankScreen(display, attribute);
    afterOperation();
}

// --- Keyboard -------------------------------------------------------------------------------

bool peekKey(std::uint8_t& code) {
    ensureConsole();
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
    ensureConsole();
    for (;;) {
        decodeWaitingBytes();
        if (keyCount > 0) return popKey();
        // Keys the kernel holds already have arrived: no wait, so no write yet.
        if (!inputEnded && inputFirst == inputEnd && lookAtKernel()) continue;
        if (inputEnded) {
            pushKeys(decodeSilence(decoder));
            if (keyCount > 0) continue;
            if (hooks.onEndOfInput != nullptr) hooks.onEndOfInput();
            exitProcess(0);
        }
        flushBeforeWait();
        if (hooks.beforeWait != nullptr) hooks.beforeWait();
        pollfd waits[2] = {{inputFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        int timeout = decoderPending(decoder) ? sequenceWaitMilliseconds : -1;
        int ready = poll(waits, wakePipe[0] >= 0 ? 2 : 1, timeout);
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;  // a signal: act on it, wait on
            endAfterFailure();
        }
        if (ready == 0) {
            pushKeys(decodeSilence(decoder));
            continue;
        }
        if (waits[1].revents != 0) drainWakePipe();
        if (waits[0].revents & POLLNVAL) {
            inputEnded = true;
        } else if (waits[0].revents != 0) {
            readInput();
        }
    }
}

// --- Process --------------------------------------------------------------------------------

std::size_t reserveStorage(std::size_t bytes) {
    if (bytes == 0) return 0;
    void* storage = std::malloc(bytes);
    if (storage == nullptr) return 0;
    reservedStorage = storage;  // kept for the whole run, never given back
    return bytes;
}

void writeStandardOutput(std::string_view text) { writeAll(outputFd, text.data(), text.size()); }

void takeOverBreak(const Hooks& given) {
    hooks = given;
    divisionFault = given.onDivisionFault;
    takeTerminalSignals();  // the division fault arrives through the fatal signals' handler
    take(dispositionOf(SIGINT));
}

void giveBackBreak() {
    divisionFault = nullptr;
    giveBack(dispositionOf(SIGINT));
}

void exitProcess(int status) {
    if (consoleReady && !tearingDown) tearDown(true, false);
    _exit(status);
}

void exitProcessWithMessage(int status, StandardStream stream, std::string_view message) {
    if (consoleReady && !tearingDown) tearDown(true, false);
    // After the screen the message begins a line of its own.
    if (consoleReady && display.cursorColumn != 0 && stream == StandardStream::error && isatty(2) == 1)
        writeAll(2, "\n", 1);
    int fd = stream == StandardStream::output ? outputFd : 2;
    if (!writeAll(fd, message.data(), message.size()) && status == 0) status = 1;
    _exit(status);
}

}  // namespace platform
