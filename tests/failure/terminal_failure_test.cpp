// Failures on the real terminal platform: a division fault, output that cannot be written and
// a keyboard that goes away. Each case runs the program's pieces in a forked child whose
// standard input and output are pipes, pseudo-terminals or broken devices, and waits for it
// with a deadline: a child that does not end in time is spinning or retrying, and fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "calculator/calculator.h"
#include "console/screen.h"
#include "lifecycle/lifecycle.h"
#include "platform/platform.h"

namespace {

constexpr auto deadline = std::chrono::seconds(5);

// A division the processor faults on: both operands unknown to the compiler, so that it can
// neither leave the division out nor turn it into comparisons; the sanitizers would otherwise
// report it first.
__attribute__((noinline, no_sanitize("undefined"))) int divide(const volatile int& dividend,
                                                                const volatile int& divisor) {
    return dividend / divisor;
}

// Processors that trap on an integer division by zero: x86 and s390x. ARM does not: its
// division instructions give 0, and 32-bit ARM without them divides in a library routine
// that raises SIGFPE without the code of a division. There the child sends itself what a
// trapping processor sends, SIGFPE with the code of an integer division, which reaches the
// same handler.
#if defined(__x86_64__) || defined(__i386__) || defined(__s390x__)
constexpr bool divisionTraps = true;
#else
constexpr bool divisionTraps = false;
#endif

// A process may queue a signal with a kernel's code to itself alone.
void sendDivisionFault() {
    siginfo_t info{};
    info.si_signo = SIGFPE;
    info.si_code = FPE_INTDIV;
    info.si_addr = reinterpret_cast<void*>(&divide);
    syscall(SYS_rt_tgsigqueueinfo, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), SIGFPE, &info);
}

void runProgram() {
    lifecycle::startProgram();
    calculator::runCalculator();
}

struct Pipe {
    int read = -1, write = -1;
};

Pipe makePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    return {ends[0], ends[1]};
}

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A pseudo-terminal of 25 rows and 80 columns; the parent keeps the controlling side.
struct Pty {
    int master = -1, slave = -1;
};

Pty openPty() {
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) std::abort();
    pty.slave = open(ptsname(pty.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) std::abort();
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(pty.master, TIOCSWINSZ, &size);
    return pty;
}

int hangUpReady = -1;  // kept open in the child: it tells that the child has taken over its terminal

struct Child {
    pid_t pid = -1;
    int alive = -1;   // reads end of file once the child has exited, which closes the other end
};

// Forks a child that runs `body` with `input` and `output` as its standard input and output
// (-1: closed), in a session of its own so that no terminal of the test's reaches it.
Child spawn(const std::function<void()>& body, int input, int output) {
    Pipe alive = makePipe();
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        setsid();
        if (input >= 0) {
            dup2(input, 0);
        } else {
            close(0);
        }
        dup2(output, 1);
        // Nothing else of the parent's stays open: a pseudo-terminal's controlling side
        // inherited here would keep its terminal from ever hanging up.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != alive.write && fd != hangUpReady) close(fd);
        body();
        _exit(99);   // every way out of the program ends the process itself
    }
    close(alive.write);
    return {pid, alive.read};
}

// How a child ended, and what it wrote to the descriptor given to awaitEnd.
struct Ending {
    bool inTime = false;
    int waitStatus = 0;
    std::string output;

    bool exitedWith(int status) const { return inTime && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == status; }
};

std::ostream& operator<<(std::ostream& out, const Ending& e) {
    if (!e.inTime) return out << "still running at the deadline";
    if (WIFEXITED(e.waitStatus)) return out << "exited with " << WEXITSTATUS(e.waitStatus);
    if (WIFSIGNALED(e.waitStatus)) return out << "ended by signal " << WTERMSIG(e.waitStatus);
    return out << "wait status " << e.waitStatus;
}

// Reads the child's output from `output` (-1: none) until the child has exited or the
// deadline has passed; `onOutput` sees the output so far after every read and may act on it
// (it is then not called again). A child still running at the deadline is killed.
Ending awaitEnd(Child& child, int output, const std::function<bool(const std::string&)>& onOutput = {}) {
    Ending ending;
    bool acted = !onOutput;
    bool exited = false;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[2] = {{child.alive, POLLIN, 0}, {output, POLLIN, 0}};
        if (poll(fds, output >= 0 ? 2 : 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        if (output >= 0 && (fds[1].revents & POLLIN)) {
            char bytes[4096];
            const ssize_t got = read(output, bytes, sizeof bytes);
            if (got > 0) ending.output.append(bytes, static_cast<std::size_t>(got));
            if (!acted && onOutput(ending.output)) acted = true;
        }
        exited = (fds[0].revents & (POLLIN | POLLHUP)) != 0;
    }
    if (!exited) kill(child.pid, SIGKILL);
    ending.inTime = exited;
    waitpid(child.pid, &ending.waitStatus, 0);
    if (output >= 0) {   // what is left after the exit
        fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
        char bytes[4096];
        ssize_t got;
        while ((got = read(output, bytes, sizeof bytes)) > 0) ending.output.append(bytes, static_cast<std::size_t>(got));
    }
    closeFd(child.alive);
    return ending;
}

// The characters of the output without the terminal's control sequences (ESC [ ... final).
std::string textOf(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
            continue;
        }
        text.push_back(bytes[i]);
    }
    return text;
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios modesOf(int fd) {
    termios modes{};
    EXPECT_EQ(tcgetattr(fd, &modes), 0);
    return modes;
}

// Where the processor traps, both ways: the trap itself, and the signal alone, so that the way
// the other processors take is proven here too.
TEST(DivisionFault, IsRunTimeError25InTheRunningStatement) {
    for (const bool byTheProcessor : {true, false}) {
        if (byTheProcessor && !divisionTraps) continue;
        SCOPED_TRACE(byTheProcessor ? "a division by zero" : "SIGFPE with the code of a division");
        Pty pty = openPty();
        const termios before = modesOf(pty.slave);
        Child child = spawn(
            [byTheProcessor] {
                lifecycle::startProgram();
                lifecycle::currentLine = 42;
                if (byTheProcessor) {
                    const volatile int one = 1, zero = 0;
                    const volatile int quotient = divide(one, zero);
                    (void)quotient;
                } else {
                    sendDivisionFault();
                }
            },
            pty.slave, pty.slave);
        const Ending ending = awaitEnd(child, pty.master);
        EXPECT_TRUE(ending.exitedWith(1)) << ending;
        EXPECT_NE(textOf(ending.output).find("Run-time error #25 in line 42."), std::string::npos)
            << textOf(ending.output);
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the terminal is left in other modes";
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// Output that cannot be written ends the program at once with status 1, and a keyboard that
// is a terminal gets its modes back.
TEST(WriteFailure, EndsAtOnceWithStatusOne) {
    struct Case {
        const char* output;
        std::function<int()> open;
    };
    const Case cases[] = {
        {"a pipe nobody reads",
         [] {
             Pipe p = makePipe();
             closeFd(p.read);
             return p.write;
         }},
        {"a full device", [] { return open("/dev/full", O_WRONLY | O_CLOEXEC); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        Pty pty = openPty();
        const termios before = modesOf(pty.slave);
        int output = c.open();
        ASSERT_GE(output, 0);
        Child child = spawn(runProgram, pty.slave, output);
        closeFd(output);
        const Ending ending = awaitEnd(child, -1);
        EXPECT_TRUE(ending.exitedWith(1)) << ending;
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the keyboard is left in other modes";
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// A keyboard that is not a terminal and has no more keys is an orderly end.
TEST(EndOfInput, IsAnOrderlyEndWithStatusZero) {
    struct Case {
        const char* input;
        std::function<int()> open;
        std::string_view lastPrompt;
    };
    const Case cases[] = {
        {"a pipe at its end before the first key",
         [] {
             Pipe p = makePipe();
             closeFd(p.write);
             return p.read;
         },
         "Hit <return> to continue..."},
        {"a pipe at its end after one answer",
         [] {
             Pipe p = makePipe();
             if (write(p.write, "\r", 1) != 1) std::abort();
             closeFd(p.write);
             return p.read;
         },
         "Wholesale Cost: $"},
        {"/dev/null", [] { return open("/dev/null", O_RDONLY | O_CLOEXEC); }, "Hit <return> to continue..."},
        {"a directory, whose reads fail", [] { return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); },
         "Hit <return> to continue..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        int input = c.open();
        Pipe output = makePipe();
        Child child = spawn(runProgram, input, output.write);
        closeFd(input);
        closeFd(output.write);
        const Ending ending = awaitEnd(child, output.read);
        EXPECT_TRUE(ending.exitedWith(0)) << ending;
        const std::string text = textOf(ending.output);
        EXPECT_NE(text.find(c.lastPrompt), std::string::npos) << text;
        closeFd(output.read);
    }
}

// The terminal the keys come from goes away while the program waits for one: it ends at
// once, as after a hang-up, instead of reading again and again.
TEST(KeyboardHangUp, EndsTheProgramAtOnce) {
    Pty pty = openPty();
    Pipe output = makePipe();
    Child child = spawn(runProgram, pty.slave, output.write);
    closeFd(pty.slave);
    closeFd(output.write);
    const Ending ending = awaitEnd(child, output.read, [&](const std::string& bytes) {
        if (textOf(bytes).find("Hit <return> to continue...") == std::string::npos) return false;
        closeFd(pty.master);
        return true;
    });
    EXPECT_EQ(pty.master, -1) << "the prompt never came";
    EXPECT_TRUE(ending.inTime) << ending;
    EXPECT_TRUE(ending.exitedWith(128 + SIGHUP) || (WIFSIGNALED(ending.waitStatus) && WTERMSIG(ending.waitStatus) == SIGHUP))
        << ending;
    closeFd(output.read);
    closeFd(pty.master);
}

// Output gathered since the last wait for a key is on the terminal after every way out that
// comes before the next wait, followed by the teardown, and the terminal's modes are back.
TEST(GatheredOutput, IsWrittenOnEveryWayOut) {
    struct Case {
        const char* way;
        void (*end)();
        std::string_view message;
        bool keyboardHangsUp;
        int exitStatus;  // -1: ended by `signal`
        int signal;
    };
    const Case cases[] = {
        {"SIGTERM", [] { raise(SIGTERM); console::printText("."); }, "", false, -1, SIGTERM},
        {"SIGHUP", [] { raise(SIGHUP); console::printText("."); }, "", false, -1, SIGHUP},
        {"a fatal signal", [] { raise(SIGQUIT); }, "", false, -1, SIGQUIT},
        {"the run-time error report",
         [] {
             lifecycle::currentLine = 40;
             lifecycle::raiseRunTimeError(2);
         },
         "Run-time error #2 in line 40.", false, 1, 0},
        {"the floating-point report", [] { lifecycle::raiseFloatingPointError(); }, " Floating point error.", false, 1, 0},
        {"the orderly end", [] { lifecycle::endProgram(); }, "", false, 0, 0},
        {"a hang-up of the keyboard's terminal",
         [] {
             // The terminal goes once the program has taken it over; the key read finds it gone.
             if (write(hangUpReady, "r", 1) != 1) std::abort();
             pollfd gone{0, POLLIN, 0};
             poll(&gone, 1, -1);
             platform::readKey();
         },
         "", true, 128 + SIGHUP, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        Pty pty = openPty();
        const termios before = modesOf(pty.slave);
        Pipe output = makePipe();
        Pipe ready = makePipe();
        hangUpReady = ready.write;
        static void (*end)();
        end = c.end;
        Child child = spawn(
            [] {
                lifecycle::startProgram();
                console::printText("gathered");
                end();
            },
            pty.slave, c.keyboardHangsUp ? output.write : pty.slave);
        closeFd(output.write);
        closeFd(ready.write);
        char byte;
        if (c.keyboardHangsUp && read(ready.read, &byte, 1) == 1) closeFd(pty.master);
        closeFd(ready.read);
        const Ending ending = awaitEnd(child, c.keyboardHangsUp ? output.read : pty.master);
        const std::string text = textOf(ending.output);
        EXPECT_NE(text.find("gathered" + std::string(c.message)), std::string::npos) << text;
        const std::string_view teardownEnd = "\x1b[?7h";
        EXPECT_TRUE(ending.output.size() >= teardownEnd.size() &&
                    ending.output.compare(ending.output.size() - teardownEnd.size(), teardownEnd.size(), teardownEnd) == 0)
            << "the teardown does not come last";
        if (c.exitStatus >= 0 && c.exitStatus != 128 + SIGHUP) {
            EXPECT_TRUE(ending.exitedWith(c.exitStatus)) << ending;
        } else {
            EXPECT_TRUE(ending.exitedWith(128 + c.signal) ||
                        (ending.inTime && WIFSIGNALED(ending.waitStatus) && WTERMSIG(ending.waitStatus) == c.signal))
                << ending;
        }
        if (!c.keyboardHangsUp) {
            EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the terminal is left in other modes";
        }
        closeFd(output.read);
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// The beforeWait hook runs once the output is on the terminal, before the wait for a key.
TEST(BeforeWaitHook, RunsWithTheOutputAlreadyOnTheTerminal) {
    Pty pty = openPty();
    Pipe ready = makePipe();
    hangUpReady = ready.write;
    Child child = spawn(
        [] {
            lifecycle::startProgram();
            platform::Hooks hooks{};
            hooks.onBreak = [] {};
            hooks.beforeWait = [] {
                if (write(hangUpReady, "w", 1) != 1) std::abort();
            };
            platform::takeOverBreak(hooks);
            console::printText("before the wait");
            platform::readKey();  // returns with the key the test types
        },
        pty.slave, pty.slave);
    closeFd(ready.write);
    char byte = 0;
    ASSERT_EQ(read(ready.read, &byte, 1), 1) << "the hook never ran";
    std::string shown;
    pollfd p{pty.master, POLLIN, 0};
    while (textOf(shown).find("before the wait") == std::string::npos && poll(&p, 1, 0) > 0) {
        char bytes[4096];
        const ssize_t got = read(pty.master, bytes, sizeof bytes);
        if (got <= 0) break;
        shown.append(bytes, static_cast<std::size_t>(got));
    }
    EXPECT_NE(textOf(shown).find("before the wait"), std::string::npos) << "the output came after the hook";
    ASSERT_EQ(write(pty.master, "k", 1), 1);
    const Ending ending = awaitEnd(child, pty.master);
    EXPECT_TRUE(ending.exitedWith(99)) << ending;
    closeFd(ready.read);
    closeFd(pty.slave);
    closeFd(pty.master);
}

}  // namespace
