/*
 * Runs the program under test on a pseudo-terminal and feeds what it writes to libvterm, so a test
 * can compare text, colours, cursor and terminal modes with what it expects. startSession builds
 * the pty, the emulator and the child. Keys go in through writeAll and output comes back through
 * pump, which a single thread must keep calling, because a program with a full output queue sleeps
 * in its write. settle decides from /proc when the program has taken its keys and sleeps again;
 * the comparing functions below read the emulator's current state and are meant for after that.
 */
#include "terminal_session.h"

#include "platform/codec/glyphs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef BELVANTER_PROGRAM
#error "BELVANTER_PROGRAM must name the program under test"
#endif

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the suite also runs under the sanitizers on a busy two-core machine, and only a
// program that really hangs should ever reach it.
constexpr auto settleDeadline = std::chrono::seconds(20);

// --- UTF-8, for the test's own texts -----------------------------------------------------------
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length, and the shift gives the mask for its payload bits: 0xC3
        // means 2 bytes and the mask 0x1F, 0xE2 means 3 bytes and 0x0F.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
        // The bound on the text's size matters for a sequence cut off at the end: the bytes
        // present are used, and the step by the full length then ends the outer loop.
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// Inverse of decodeUtf8 for well-formed text. For example U+00E9 takes the two-byte branch: 0xE9
// >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Drops spaces at the end only. Every row comparison goes through here, since an untouched cell
// and a written space both read as a space.
std::u32string trimmed(std::u32string row) {
    while (!row.empty() && row.back() == U' ') row.pop_back();
    return row;
}

// --- The emulator's side -----------------------------------------------------------------------
int onTermProp(VTermProp prop, VTermValue* value, void* user) {
    // The flag is recorded as it changes, because shownCursor gets only the position from the
    // emulator's state. Returning 1 tells libvterm that the property was handled.
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Session*>(user)->cursorVisible = value->boolean != 0;
    return 1;
}

// Called when a row leaves the top of the screen, which is the last chance to read it. The rows
// collect in scrolledOff, oldest first, for transcript to put before the visible ones.
int onPushLine(int columns, const VTermScreenCell* cells, void* user) {
    std::u32string row;
    for (int c = 0; c < columns; ++c) {
        // The all-ones value marks the right half of a wide character, whose left half has already
        // given the character. A zero is a cell never written and counts as a space.
        if (cells[c].chars[0] == 0xFFFFFFFFu) continue;
        row.push_back(cells[c].chars[0] == 0 ? U' ' : cells[c].chars[0]);
    }
    static_cast<Session*>(user)->scrolledOff.push_back(trimmed(row));
    return 1;
}

// The entries go by position in libvterm's struct: the fourth receives terminal properties, the
// seventh the rows pushed off the top. A null entry means no callback for that event.
const VTermScreenCallbacks screenCallbacks = {
    nullptr, nullptr, nullptr, onTermProp, nullptr, nullptr, onPushLine, nullptr,
};

// What the emulator answers (to a status request, say) goes back as a terminal's would.
void onEmulatorOutput(const char* bytes, std::size_t count, void* user) {
    // The master is non-blocking, so a write may take part of the answer or fail with EAGAIN. The
    // loop goes on from where it stopped and gives up on other errors.
    const int master = static_cast<Session*>(user)->master;
    while (count > 0) {
        const ssize_t n = write(master, bytes, count);
        if (n <= 0 && errno != EINTR && errno != EAGAIN) return;
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
    }
}

// Reads what the program wrote into the emulator, waiting at most `timeoutMs` for the first
// byte. Polling first also makes the kernel hand over output that is still on its way.
bool pump(Session& s, int timeoutMs) {
    bool any = false;
    pollfd p{s.master, POLLIN, 0};
    // Only the first poll may wait. Once something has arrived, the timeout is 0, so the loop
    // takes what is there and returns without waiting for more.
    while (poll(&p, 1, any ? 0 : timeoutMs) > 0 && (p.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t n = read(s.master, buffer, sizeof buffer);
        if (n <= 0) break;
        vterm_input_write(s.vt, buffer, static_cast<std::size_t>(n));
        // The raw bytes are kept beside the emulator's picture, for checks on the output itself
        // and not on its effect.
        s.recorded.append(buffer, static_cast<std::size_t>(n));
        any = true;
    }
    return any;
}

// Repeats until a pump finds nothing, so that the emulator has caught up with the output available
// at this moment.
void drain(Session& s) {
    while (pump(s, 0)) {
    }
}

int unreadBytes(int fd) {
    int count = 0;
    // A failing ioctl counts as nothing unread, so callers need no error case of their own.
    return ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// Keys the program has not taken yet. A poll on the slave side first lets the kernel finish
// moving keys still in flight from the master into the queue that FIONREAD counts.
bool keysUnread(const Session& s) {
    // The session keeps its own copy of the pipe's read end, which lets it count the keys still in
    // the pipe without taking them.
    if (s.pipeRead >= 0) return unreadBytes(s.pipeRead) > 0;
    pollfd p{s.slave, POLLIN, 0};
    return (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) || unreadBytes(s.slave) > 0;
}

using testing_support::readFile;

// The process's scheduling state ('R', 'S', 'D', 'T', 'Z', ...) and the system call it sleeps
// in, or -1 where the kernel does not tell.
struct ProcessState {
    // The '?' stays for a process whose state could not be read; it matches none of the states
    // that settle or blockedWriting look for.
    char state = '?';
    long syscallNumber = -1;
    bool signalPending = false;
};

// The three values are read one after another and are no single snapshot. That is why settle looks
// at the output once more before it believes what they say.
ProcessState processState(pid_t pid) {
    return {testing_support::readStat(pid).state, testing_support::readSyscallNumber(pid),
            testing_support::signalPending(pid)};
}

// Tells whether a system call is one in which a program waits for input. Some of these calls do
// not exist on every architecture, hence the conditional entries.
bool isKeyWait(long number) {
    if (number < 0) return true;  // the kernel keeps it to itself: the sleeping state must do
    static const long waits[] = {
        SYS_read, SYS_ppoll, SYS_pselect6, SYS_epoll_pwait,
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
    };
    for (const long w : waits)
        if (number == w) return true;
    return false;
}

// Collects the exit status once and remembers it in exited. A second waitpid for the same child
// would fail, and the destructor and sendSignal need the flag so as not to signal a process number
// that may be in use again.
bool reapIfExited(Session& s) {
    if (s.exited) return true;
    int status = 0;
    // In a job the program is the shell's child, and waitpid works only on one's own children. The
    // shell ends the same way as the program, so its status stands for the program's.
    const pid_t child = s.shell > 0 ? s.shell : s.pid;
    if (waitpid(child, &status, WNOHANG) != child) return false;
    s.exited = true;
    s.ending = Ending::of(status);
    // Output written just before the end can still lie in the pty, and it must reach the emulator
    // before anyone compares the screen.
    drain(s);
    return true;
}

// Writes all the bytes or records a test failure. The deadline covers the whole text, not each
// write, so a program that takes keys slowly uses up the same 20 seconds.
void writeAll(Session& s, int fd, std::string_view bytes) {
    const auto deadline = Clock::now() + settleDeadline;
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "typing failed: " << std::strerror(errno);
            return;
        }
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the program takes no more keys; " << bytes.size() << " bytes not typed";
            return;
        }
        // Pumping here prevents a deadlock: the program may be asleep writing output that nobody
        // reads, and would then never get round to reading its keys.
        pump(s, 1);  // the queue is full: let the program run on
    }
}

// --- Attributes ----------------------------------------------------------------------------------
int paletteIndex(VTermState* state, VTermColor colour) {
    // An indexed colour is returned as it is, even above 15. An RGB colour is matched against the
    // first 16 palette entries, and 256 means no match, which lies outside each range that
    // pcAttribute accepts.
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    for (int i = 0; i < 16; ++i) {
        VTermColor p;
        vterm_state_get_palette_color(state, i, &p);
        if (p.rgb.red == colour.rgb.red && p.rgb.green == colour.rgb.green && p.rgb.blue == colour.rgb.blue)
            return i;
    }
    return 256;
}

// The common form of a cell's look and of the pen's, so that attributeOf and penAttribute share
// one translation.
struct Rendition {
    VTermColor fg, bg;
    bool bold, blink, reverse, other;
};

// The PC numbers its colours blue-green-red, the terminal red-green-blue.
int pcColour(int terminalColour) {
    // Inverts platform::terminalColour by trying the eight PC colours, so there is no second table
    // to keep in step with it.
    for (int pc = 0; pc < 8; ++pc)
        if (platform::terminalColour(pc) == terminalColour) return pc;
    return 0;
}

// Builds a PC attribute: foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7.
// Bold yellow on blue is terminal colours 3 and 4: bold makes 3 into 11, which gives 8 | 6, and
// the blue gives 1 << 4, together 0x1E. What the PC has no bits for is reported through the extra
// flags.
int pcAttribute(VTermState* state, const Rendition& r) {
    int attribute = 0;
    if (VTERM_COLOR_IS_DEFAULT_FG(&r.fg)) {
        attribute |= defaultForeground;
    } else {
        int fg = paletteIndex(state, r.fg);
        // Bold on one of the eight basic colours and the bright colour itself count as the same
        // thing, since a terminal program may use either for the PC's intensity bit.
        if (r.bold && fg < 8) fg += 8;
        attribute |= fg < 16 ? (fg & 8) | pcColour(fg & 7) : otherColour;
    }
    if (VTERM_COLOR_IS_DEFAULT_BG(&r.bg)) {
        attribute |= defaultBackground;
    } else {
        const int bg = paletteIndex(state, r.bg);
        // Only the eight basic colours fit here; a bright background would need bit 7, which
        // stands for blinking.
        attribute |= bg < 8 ? pcColour(bg) << 4 : otherColour;
    }
    if (r.blink) attribute |= 0x80;
    if (r.reverse || r.other) attribute |= otherRendition;
    return attribute;
}

// The low byte is the PC attribute, and the flags above it are spelled out, so that a failure
// message can be read without the constants at hand.
std::string describeAttribute(int a) {
    std::ostringstream out;
    out << "0x" << std::hex << (a & 0xFF);
    if (a & defaultForeground) out << " default foreground";
    if (a & defaultBackground) out << " default background";
    if (a & otherColour) out << " colour outside the palette";
    if (a & otherRendition) out << " other rendition";
    return out.str();
}

// --- Terminal modes ----------------------------------------------------------------------------
struct FlagName {
    tcflag_t bit;
    const char* name;
};

const FlagName localFlags[] = {{ISIG, "ISIG"},     {ICANON, "ICANON"}, {ECHO, "ECHO"},     {ECHOE, "ECHOE"},
                               {ECHOK, "ECHOK"},   {ECHONL, "ECHONL"}, {NOFLSH, "NOFLSH"}, {TOSTOP, "TOSTOP"},
                               {ECHOCTL, "ECHOCTL"}, {ECHOKE, "ECHOKE"}, {IEXTEN, "IEXTEN"}};
const FlagName inputFlags[] = {{IGNBRK, "IGNBRK"}, {BRKINT, "BRKINT"}, {IGNPAR, "IGNPAR"}, {PARMRK, "PARMRK"},
                               {INPCK, "INPCK"},   {ISTRIP, "ISTRIP"}, {INLCR, "INLCR"},   {IGNCR, "IGNCR"},
                               {ICRNL, "ICRNL"},   {IXON, "IXON"},     {IXANY, "IXANY"},   {IXOFF, "IXOFF"},
                               {IMAXBEL, "IMAXBEL"}, {IUTF8, "IUTF8"}};
const FlagName outputFlags[] = {{OPOST, "OPOST"}, {ONLCR, "ONLCR"}, {OCRNL, "OCRNL"}, {ONOCR, "ONOCR"},
                                {ONLRET, "ONLRET"}};

// Prints nothing for equal fields, which lets modesRestored take an empty text as success. If only
// ECHO went from set to clear in c_lflag, it prints "c_lflag: ECHO cleared; ".
template <std::size_t N>
void flagDifferences(std::ostream& out, const char* field, tcflag_t before, tcflag_t after,
                     const FlagName (&names)[N]) {
    if (before == after) return;
    out << field << ":";
    tcflag_t named = 0;
    for (const auto& f : names) {
        // Collects the bits that have a name, so that a change in any other bit is still reported,
        // as the two whole values in hexadecimal.
        named |= f.bit;
        if ((before & f.bit) != (after & f.bit)) out << " " << f.name << ((after & f.bit) ? " set" : " cleared");
    }
    if ((before & ~named) != (after & ~named)) out << std::hex << " other bits 0x" << before << " -> 0x" << after << std::dec;
    out << "; ";
}

// Blocked and ignored signals survive an exec, so without this the program would inherit them from
// the test runner. The results go unchecked because SIGKILL and SIGSTOP cannot be changed.
void defaultSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, Progress p) {
    return out << (p == Progress::waiting ? "waiting for a key" : p == Progress::exited ? "ended" : "stuck");
}

Session::~Session() {
    // The test on pid is essential: kill with 0 or -1 addresses a whole group or every process
    // within reach. In a job both processes are killed, but only the shell is this process's child
    // to wait for.
    if (pid > 0 && !exited) {
        kill(pid, SIGKILL);
        if (shell > 0) kill(shell, SIGKILL);
        waitpid(shell > 0 ? shell : pid, nullptr, 0);
    }
    for (const int fd : {master, slave, pipeRead, pipeWrite, shellControl, shellReports})
        if (fd >= 0) close(fd);
    if (vt) vterm_free(vt);
}

std::string programPath() {
    const char* chosen = std::getenv("BELVANTER_E2E_PROGRAM");
    // A variable that is set but empty counts as not set, and the path compiled in is used.
    return chosen && *chosen ? chosen : BELVANTER_PROGRAM;
}

// A terminal's Backspace key sends DEL (0x7F), so tests write '\b' and the program receives what a
// real key would give. The three '\b' at the end of longAnswerKeys arrive as three DEL bytes.
std::string terminalBytes(std::string_view keys) {
    std::string bytes(keys);
    for (char& c : bytes)
        if (c == '\b') c = '\x7f';
    return bytes;
}

namespace {

// The program as the foreground job of a shell (testing_support::runShell): the shell leads
// the session on the pty; on 'f' it brings the stopped program back, as fg does. Once the
// program has ended, the shell ends the same way.
void startJob(Session& s, const std::string& path, const std::vector<std::string>& environment) {
    int control[2], reports[2];
    // Close-on-exec keeps the shell's control and report pipes out of the program that is executed
    // later.
    if (pipe2(control, O_CLOEXEC) != 0 || pipe2(reports, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes: " << std::strerror(errno);
        return;
    }
    s.shell = fork();
    if (s.shell == 0) {
        defaultSignals();
        setenv("TERM", "xterm-256color", 1);
        unsetenv("NO_COLOR");
        unsetenv("STY");  // not inside the multiplexer the test may run in
        unsetenv("TMUX");
        // putenv stores the pointer and not a copy, so the strings must live until the exec. They
        // do, as the child has its own copy of the caller's memory.
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        setsid();
        // The shell keeps only its own ends. If it also held the writing end of its control pipe,
        // it could never see that the test has closed the other one.
        close(control[1]);
        close(reports[0]);
        const int slave = s.slave;
        testing_support::runShell(slave, control[0], reports[1], [&path, slave] {
            defaultSignals();
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close_range(3, ~0u, 0);
            char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
            execv(path.c_str(), argv);
        });
    }
    close(control[0]);
    close(reports[1]);
    s.shellControl = control[1];
    s.shellReports = reports[0];
    // The program is a grandchild, so fork does not tell its number; the shell reports it. The
    // session needs that number, since the checks in /proc and the signals are meant for the
    // program and not for the shell.
    testing_support::ShellJob job{s.shell, -1, s.shellControl, s.shellReports};
    if (s.shell < 0 || !testing_support::readProgramId(job)) ADD_FAILURE() << "no program started";
    s.pid = job.program;
}

}  // namespace

// Waits for the shell's report 's' that the program has stopped. Returns false without a test
// failure if the program ends first. Only for a session started as a job, as the others have no
// shell to report.
bool awaitStop(Session& s) {
    const auto deadline = Clock::now() + settleDeadline;
    while (Clock::now() < deadline) {
        // Output is taken all the while, so that a program with a full output queue can get as far
        // as stopping.
        pump(s, 0);
        pollfd p{s.shellReports, POLLIN, 0};
        char report = 0;
        if (poll(&p, 1, 1) > 0 && read(s.shellReports, &report, 1) == 1 && report == 's') {
            drain(s);
            return true;
        }
        if (reapIfExited(s)) return false;
    }
    ADD_FAILURE() << "the program never stops";
    return false;
}

void bringToForeground(Session& s) {
    if (write(s.shellControl, "f", 1) != 1) ADD_FAILURE() << "the shell is gone";
}

// The order is fixed: pty and modes, then emulator, then keys typed ahead, and the program last,
// so it finds everything in place. A step that fails records a test failure, and the caller still
// gets a session to destroy.
std::unique_ptr<Session> startSession(TerminalSize size, std::string_view typedAhead, KeySource source,
                                      const std::vector<std::string>& environment, bool asJob,
                                      const std::vector<std::string>& launcher) {
    auto s = std::make_unique<Session>();
    s->size = size;
    const testing_support::Pty pty = testing_support::openPty(size.rows, size.columns);
    s->master = pty.master;
    s->slave = pty.slave;
    // writeAll relies on EAGAIN to notice a full queue. On a blocking master it would sleep in
    // write and could neither pump nor look at its deadline.
    fcntl(s->master, F_SETFL, fcntl(s->master, F_GETFL) | O_NONBLOCK);
    // A terminal emulator of today says that it speaks UTF-8.
    tcgetattr(s->slave, &s->modesBefore);
    // Set before the program starts and kept in modesBefore, so that modesRestored expects the
    // flag to be there afterwards.
    s->modesBefore.c_iflag |= IUTF8;
    tcsetattr(s->slave, TCSANOW, &s->modesBefore);

    s->vt = vterm_new(size.rows, size.columns);
    vterm_set_utf8(s->vt, 1);
    vterm_output_set_callback(s->vt, onEmulatorOutput, s.get());
    s->screen = vterm_obtain_screen(s->vt);
    vterm_screen_enable_altscreen(s->screen, 1);
    // The callbacks come before the reset, so that what the reset reports, such as a visible
    // cursor, already reaches the session.
    vterm_screen_set_callbacks(s->screen, &screenCallbacks, s.get());
    vterm_screen_reset(s->screen, 1);

    const std::string ahead = terminalBytes(typedAhead);
    if (source == KeySource::pipe) {
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "no pipe: " << std::strerror(errno);
            return s;
        }
        s->pipeRead = fds[0];
        s->pipeWrite = fds[1];
        // No program reads yet and this end of the pipe blocks, so the keys typed ahead must fit
        // into the pipe's buffer.
        writeAll(*s, s->pipeWrite, ahead);
    } else if (!ahead.empty()) {
        // Typed under raw modes, so that the line discipline keeps every byte as it is (an
        // Enter stays CR, Ctrl-C and DEL stay bytes), then the modes go back: the keys wait in
        // the queue of a terminal in its usual modes, as if typed before the program began.
        termios raw = s->modesBefore;
        cfmakeraw(&raw);
        tcsetattr(s->slave, TCSANOW, &raw);
        writeAll(*s, s->master, ahead);
        const auto deadline = Clock::now() + settleDeadline;
        // Bytes written to the master reach the slave's queue a little later. Going back to the
        // usual modes too early would let the line discipline treat the late ones, for instance
        // turning CR into a newline.
        while (!keysUnread(*s) || unreadBytes(s->slave) < static_cast<int>(ahead.size())) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the typed-ahead keys never reached the terminal's queue";
                break;
            }
            pollfd p{s->slave, POLLIN, 0};
            poll(&p, 1, 1);
        }
        // TCSANOW leaves the queue alone; TCSAFLUSH would throw away the keys just typed.
        tcsetattr(s->slave, TCSANOW, &s->modesBefore);
    }

    const std::string path = programPath();
    // Checked before the fork, so that a missing program shows up as a clear message and not as a
    // child that ends with status 127.
    if (access(path.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "no program to run at " << path;
        return s;
    }
    if (asJob) {
        startJob(*s, path, environment);
        return s;
    }
    s->pid = fork();
    if (s->pid == 0) {
        defaultSignals();
        // A terminal that can position the cursor, in colour, whatever the test runs under; a
        // test may ask for another environment. Not inside the multiplexer the test may run in.
        setenv("TERM", "xterm-256color", 1);
        unsetenv("NO_COLOR");
        unsetenv("STY");
        unsetenv("TMUX");
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        // Only a session leader without a terminal can acquire a controlling one, so setsid must
        // come before makeControlling.
        setsid();
        testing_support::makeControlling(s->slave);
        dup2(source == KeySource::pipe ? s->pipeRead : s->slave, 0);
        dup2(s->slave, 1);
        dup2(s->slave, 2);
        // Closes the child's copies of the master and the pipes. A copy of the pipe's writing end
        // left open in the program would keep it from ever seeing the end of input after
        // closeKeys.
        close_range(3, ~0u, 0);
        std::vector<char*> argv;
        // The launcher's words come first and the program's path last, so the launcher gets the
        // path as its final argument. With no launcher the path itself is argv[0].
        for (const std::string& word : launcher) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(const_cast<char*>(path.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if the exec fails. _exit skips the exit handlers and buffered output that
        // the child inherited from the test process.
        _exit(127);
    }
    if (s->pid < 0) ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    return s;
}

// Waits for a condition on the session instead of for a key wait, which suits a program that keeps
// drawing. It records no failure by itself; the caller must check the result.
bool showsWithin(Session& s, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + settleDeadline;
    while (!done()) {
        if (Clock::now() > deadline || reapIfExited(s)) {
            // The last output may be what fulfils the condition, so it is asked once more after
            // everything has been read.
            drain(s);
            return done();
        }
        pump(s, 5);
    }
    return true;
}

// Returns once the keys are written, not once they are read; settle must follow before the screen
// is compared.
void typeKeys(Session& s, std::string_view keys) {
    writeAll(s, s.pipeWrite >= 0 ? s.pipeWrite : s.master, terminalBytes(keys));
}

void closeKeys(Session& s) {
    if (s.pipeWrite >= 0) close(s.pipeWrite);
    // The -1 keeps the destructor from closing the same number again, which by then could belong
    // to another file.
    s.pipeWrite = -1;
}

// Finds the moment when the program has taken all its keys, shown its output and gone to sleep for
// the next key. It judges by the kernel's view and needs no fixed delays. Ending and hanging are
// the other two results, and only hanging at the deadline records a failure.
Progress settle(Session& s) {
    if (s.pid <= 0) return Progress::stuck;
    const auto deadline = Clock::now() + settleDeadline;
    ProcessState last;
    while (Clock::now() < deadline) {
        // Reading first frees a program that sleeps because its output queue is full.
        drain(s);
        if (reapIfExited(s)) return Progress::exited;
        // In this order: once every key is taken, a sleep seen afterwards is the wait for the
        // next one, not a sleep from before the last key arrived.
        if (!keysUnread(s)) {
            last = processState(s.pid);
            // All three must hold: asleep, in a call that waits for input, and with no signal
            // pending. A pending signal is about to wake the program, and its handler may still
            // draw.
            if (last.state == 'S' && isKeyWait(last.syscallNumber) && !last.signalPending) {
                // Everything written before it fell asleep must be in the emulator, too.
                if (!pump(s, 0)) return Progress::waiting;
                // Output turned up after all, so the sleep just seen proves nothing yet;
                // everything is checked again from the start.
                continue;
            }
        }
        pump(s, 1);
    }
    ADD_FAILURE() << "the program neither waits for a key nor has ended after "
                  << std::chrono::duration_cast<std::chrono::seconds>(settleDeadline).count()
                  << " s: state " << last.state << ", system call " << last.syscallNumber
                  << (last.signalPending ? ", a signal pending" : "") << ", "
                  << unreadBytes(s.pipeRead >= 0 ? s.pipeRead : s.slave) << " bytes of keys unread";
    return Progress::stuck;
}

// The third argument of the poll the program sleeps in: its timeout.
long pollTimeout(pid_t pid) {
    // The line holds the call's number and then its arguments in hexadecimal. For a process that
    // is not in a call it holds only "running", and the empty timeout then becomes 0.
    std::istringstream call(readFile("/proc/" + std::to_string(pid) + "/syscall"));
    std::string number, fds, count, timeout;
    call >> number >> fds >> count >> timeout;
    // The cast to int restores the sign: the kernel may show -1 as 0xffffffff, which would
    // otherwise read as 4294967295.
    return static_cast<long>(static_cast<int>(std::strtoull(timeout.c_str(), nullptr, 16)));
}

// A program that has received an Escape may poll for a short time to see whether a key sequence
// follows. settle already calls that waiting; this goes on until the wait has no time limit.
Progress settleWithoutSequenceWait(Session& s) {
    const auto deadline = Clock::now() + settleDeadline;
    while (Clock::now() < deadline) {
        const Progress p = settle(s);
        if (p != Progress::waiting) return p;
        const ProcessState ps = processState(s.pid);
#ifdef SYS_poll
        // A negative timeout means poll waits for ever, so the program expects a new key and not
        // the rest of a sequence.
        if (ps.syscallNumber == SYS_poll && pollTimeout(s.pid) < 0) return p;
#else
        return p;
#endif
        pump(s, 1);
    }
    ADD_FAILURE() << "the program keeps waiting for the rest of a key sequence";
    return Progress::stuck;
}

// This loop must not pump while the program runs: reading the master would make room and end the
// very block it looks for.
bool blockedWriting(Session& s) {
    const auto deadline = Clock::now() + settleDeadline;
    while (Clock::now() < deadline) {
        if (reapIfExited(s)) return false;
        const ProcessState ps = processState(s.pid);
        if (ps.state == 'S' && ps.syscallNumber == SYS_write) return true;
        // The program is waiting for a key with none left to take, so it has finished writing and
        // will not block.
        if (ps.state == 'S' && isKeyWait(ps.syscallNumber) && !keysUnread(s)) return false;
        pollfd p{s.slave, POLLOUT, 0};
        poll(&p, 1, 1);
    }
    ADD_FAILURE() << "the program never blocks writing";
    return false;
}

// User and system time added up since the program started, so a test needs the difference of two
// readings. Returns -1 when the process cannot be read.
long cpuTicks(const Session& s) {
    const testing_support::ProcessStat stat = testing_support::readStat(s.pid);
    return stat.state == '?' ? -1 : stat.userTicks + stat.systemTicks;
}

// A running total from the kernel's I/O counters, to be compared between two moments. Once the
// program has ended there is nothing to read, hence -1.
long writeCalls(const Session& s) {
    if (s.exited) return -1;
    return static_cast<long>(testing_support::readIo(s.pid).syscw);
}

// Returns when the signal is no longer pending or the program has ended. Without that wait, a
// following settle could mistake the sleep from before the signal for the one after it.
void sendSignal(Session& s, int signal) {
    if (s.pid <= 0 || s.exited) return;
    kill(s.pid, signal);
    const auto deadline = Clock::now() + settleDeadline;
    while (!reapIfExited(s) && processState(s.pid).signalPending) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "signal " << signal << " is never taken";
            return;
        }
        pump(s, 1);
    }
}

void resizeTerminal(Session& s, TerminalSize size) {
    // The emulator and s.size must change together, since shownRows asks the emulator for each
    // cell within s.size. The ioctl then tells the kernel, which sends SIGWINCH to the foreground
    // processes when the size differs.
    vterm_set_size(s.vt, size.rows, size.columns);
    s.size = size;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(size.rows);
    ws.ws_col = static_cast<unsigned short>(size.columns);
    ioctl(s.master, TIOCSWINSZ, &ws);
}

// Gives the visible rows with blanks at their ends kept. An index into a row equals the column
// only as long as the row has no wide or combining characters.
std::vector<std::u32string> shownRows(const Session& s) {
    std::vector<std::u32string> rows;
    for (int r = 0; r < s.size.rows; ++r) {
        std::u32string row;
        for (int c = 0; c < s.size.columns; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(s.screen, VTermPos{r, c}, &cell);
            if (cell.chars[0] == 0) {
                row.push_back(U' ');
                continue;
            }
            if (cell.chars[0] == 0xFFFFFFFFu) continue;  // the right half of a wide character
            // A cell can hold a base character followed by combining marks; they are kept in that
            // order.
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) row.push_back(cell.chars[k]);
        }
        rows.push_back(row);
    }
    return rows;
}

// The whole output as a reader would see it by scrolling back: first the rows that left the top,
// then the visible ones. Empty rows are dropped at the end only, so gaps between texts remain.
std::vector<std::string> transcript(const Session& s) {
    std::vector<std::string> rows;
    for (const auto& row : s.scrolledOff) rows.push_back(encodeUtf8(row));
    for (const auto& row : shownRows(s)) rows.push_back(encodeUtf8(trimmed(row)));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

int attributeOf(VTerm* vt, const VTermScreenCell& cell) {
    const bool other = cell.attrs.underline || cell.attrs.italic || cell.attrs.strike || cell.attrs.font;
    return pcAttribute(vterm_obtain_state(vt),
                       {cell.fg, cell.bg, cell.attrs.bold != 0, cell.attrs.blink != 0, cell.attrs.reverse != 0, other});
}

int attributeAt(const Session& s, int row, int column) {
    VTermScreenCell cell;
    vterm_screen_get_cell(s.screen, VTermPos{row, column}, &cell);
    return attributeOf(s.vt, cell);
}

// The look that the next character written would get, which shows whether the program left its
// colours switched on for whatever runs after it.
int penAttribute(const Session& s) {
    VTermState* state = vterm_obtain_state(s.vt);
    // VTermValue is a union, so each use below must read the member that fits the attribute asked
    // for.
    auto pen = [&](VTermAttr a) {
        VTermValue v{};
        vterm_state_get_penattr(state, a, &v);
        return v;
    };
    const bool other = pen(VTERM_ATTR_UNDERLINE).number != 0 || pen(VTERM_ATTR_ITALIC).boolean ||
                       pen(VTERM_ATTR_STRIKE).boolean || pen(VTERM_ATTR_FONT).number != 0;
    return pcAttribute(state, {pen(VTERM_ATTR_FOREGROUND).color, pen(VTERM_ATTR_BACKGROUND).color,
                               pen(VTERM_ATTR_BOLD).boolean != 0, pen(VTERM_ATTR_BLINK).boolean != 0,
                               pen(VTERM_ATTR_REVERSE).boolean != 0, other});
}

// Rows and columns count from 0. In itemOnSale the last prompt is the sixteenth row and 28
// characters long, so the cursor behind it is at row 15, column 28.
Cursor shownCursor(const Session& s) {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &pos);
    return {s.cursorVisible, pos.row, pos.col};
}

::testing::AssertionResult modesRestored(const Session& s) {
    termios now{};
    // The session's own slave descriptor still works after the program has ended, so the modes it
    // left behind can be read.
    tcgetattr(s.slave, &now);
    std::ostringstream out;
    flagDifferences(out, "c_lflag", s.modesBefore.c_lflag, now.c_lflag, localFlags);
    flagDifferences(out, "c_iflag", s.modesBefore.c_iflag, now.c_iflag, inputFlags);
    flagDifferences(out, "c_oflag", s.modesBefore.c_oflag, now.c_oflag, outputFlags);
    if (s.modesBefore.c_cflag != now.c_cflag)
        out << std::hex << "c_cflag: 0x" << s.modesBefore.c_cflag << " -> 0x" << now.c_cflag << std::dec << "; ";
    // The control characters are compared one by one, as they include the minimum and timeout that
    // a program in raw mode often changes.
    for (std::size_t i = 0; i < NCCS; ++i)
        if (s.modesBefore.c_cc[i] != now.c_cc[i])
            out << "c_cc[" << i << "]: " << int{s.modesBefore.c_cc[i]} << " -> " << int{now.c_cc[i]} << "; ";
    if (cfgetispeed(&s.modesBefore) != cfgetispeed(&now) || cfgetospeed(&s.modesBefore) != cfgetospeed(&now))
        out << "line speed; ";
    if (out.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the terminal's modes are not as they were before the start: " << out.str();
}

::testing::AssertionResult showsRows(const Session& s, const Rows& expected, int top, int left, int height,
                                     int width) {
    // A negative height or width means up to the terminal's edge. Otherwise the area must lie
    // within the terminal, as the rows are indexed without a further check.
    if (height < 0) height = s.size.rows - top;
    if (width < 0) width = s.size.columns - left;
    const auto rows = shownRows(s);
    std::vector<std::u32string> seen, wanted;
    bool same = true;
    for (int r = 0; r < height; ++r) {
        std::u32string row = rows[static_cast<std::size_t>(top + r)];
        // substr throws when it starts beyond the end, and a row with wide characters has fewer
        // elements than columns, so the start is held to the row's size.
        row = row.substr(std::min(row.size(), static_cast<std::size_t>(left)), static_cast<std::size_t>(width));
        // Rows past the end of the expected list must be blank, which lets a test name only the
        // rows down to its last text.
        std::u32string want = r < static_cast<int>(expected.size()) ? decodeUtf8(expected[static_cast<std::size_t>(r)]) : U"";
        want = want.substr(0, static_cast<std::size_t>(width));
        seen.push_back(trimmed(row));
        wanted.push_back(trimmed(want));
        if (seen.back() != wanted.back()) same = false;
    }
    if (same) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "the terminal shows (rows " << top << " to " << top + height - 1 << ", columns " << left << " to "
            << left + width - 1 << "; '!' marks a wrong row, 'want' what it should read):\n";
    for (std::size_t r = 0; r < seen.size(); ++r) {
        const bool wrong = seen[r] != wanted[r];
        char number[16];
        // The prefix is as wide as "want |", six characters for rows up to 99, so the two texts
        // stand exactly one above the other.
        std::snprintf(number, sizeof number, "%c %2d |", wrong ? '!' : ' ', top + static_cast<int>(r));
        failure << number << encodeUtf8(seen[r]) << "|\n";
        if (wrong) failure << "want |" << encodeUtf8(wanted[r]) << "|\n";
    }
    return failure;
}

::testing::AssertionResult allAttributes(const Session& s, int attribute, int top, int left, int height, int width) {
    int wrong = 0;
    std::ostringstream list;
    for (int r = top; r < top + height; ++r)
        for (int c = left; c < left + width; ++c) {
            const int a = attributeAt(s, r, c);
            if (a == attribute) continue;
            // Counts every wrong cell but lists just the first eight, to keep the message short
            // when a whole screen is wrong.
            if (++wrong <= 8) list << "  row " << r << ", column " << c << ": " << describeAttribute(a) << "\n";
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " cells do not carry " << describeAttribute(attribute)
                                         << ", among them:\n"
                                         << list.str();
}

::testing::AssertionResult nothingOutside(const Session& s, int height, int width) {
    const auto rows = shownRows(s);
    std::ostringstream problems;
    for (int r = 0; r < s.size.rows; ++r) {
        // Rows within the height are checked to the right of the width, rows below it from column
        // 0. With 25 x 80 on a terminal of 30 x 100, row 10 is checked from column 80 and row 27
        // in full.
        const int from = r < height ? width : 0;
        if (from >= s.size.columns) continue;
        const std::u32string rest = rows[static_cast<std::size_t>(r)].substr(static_cast<std::size_t>(from));
        if (!trimmed(rest).empty()) problems << "  row " << r << " from column " << from << ": |" << encodeUtf8(rest) << "|\n";
        // Blank text is not enough: a space with a background colour was drawn as well, so the
        // cells must also carry the default colours.
        const auto colours = allAttributes(s, terminalDefaults, r, from, 1, s.size.columns - from);
        if (!colours) problems << colours.message();
    }
    if (problems.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cells outside the top-left " << height << " x " << width
                                         << " were drawn:\n"
                                         << problems.str();
}

::testing::AssertionResult showsViewOf(const Session& s, const Rows& screen, Cursor cursor) {
    const Cursor shown = shownCursor(s);
    // On a terminal smaller than 25 x 80 the part shown is worked out from the two cursors. If the
    // screen's cursor is at 24, 53 and a terminal of 10 x 40 shows it at 9, 39, the view starts at
    // row 15, column 14, and its ends, 25 and 54, still fit.
    const int top = cursor.row - shown.row, left = cursor.column - shown.column;
    const int height = std::min(s.size.rows, 25), width = std::min(s.size.columns, 80);
    if (shown.shown != cursor.shown || top < 0 || left < 0 || top + height > 25 || left + width > 80)
        return ::testing::AssertionFailure() << "the terminal's cursor, " << shown << ", cannot be the screen's cursor, "
                                             << cursor << ", in a view of " << height << " x " << width << " cells";
    Rows part;
    for (int r = top; r < top + height; ++r) {
        // Cuts each row at the left edge after decoding, so that the cut counts characters and not
        // bytes; showsRows cuts the right edge.
        const std::u32string row = r < static_cast<int>(screen.size()) ? decodeUtf8(screen[static_cast<std::size_t>(r)]) : U"";
        part.push_back(encodeUtf8(row.substr(std::min(row.size(), static_cast<std::size_t>(left)))));
    }
    auto cells = showsRows(s, part, 0, 0, height, width);
    if (!cells) return cells << "(the view starts at row " << top << ", column " << left << " of the screen)";
    // Attribute 7 is foreground 7 on background 0, set explicitly, so cells left in the terminal's
    // default colours fail here.
    return allAttributes(s, 7, 0, 0, height, width);
}

}  // namespace e2e
