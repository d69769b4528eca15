// Failures on the real terminal platform: a division fault, output that cannot be written and
// a keyboard that goes away. Each case runs the program's pieces in a forked child whose
// standard input and output are pipes, pseudo-terminals or broken devices, and waits for it
// with a deadline: a child that does not end in time is spinning or retrying, and fails.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/calculator.h"
#include "console/screen.h"
#include "lifecycle/lifecycle.h"
#include "platform/platform.h"
#include "platform/posix/fd.h"
#include "platform/posix/steps.h"
#include "support/process.h"

// What the terminal's driver tells of its modes. In a child that sets modesTakeOnlyInPart,
// ECHO reads as still on once ICANON is off: a driver that took the raw modes only in part.
bool modesTakeOnlyInPart = false;

extern "C" int tcgetattr(int fd, termios* modes) noexcept {
    using Real = int (*)(int, termios*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcgetattr"));
    const int result = real(fd, modes);
    if (result == 0 && modesTakeOnlyInPart && (modes->c_lflag & ICANON) == 0) modes->c_lflag |= ECHO;
    return result;
}

namespace {

using testing_support::closeFd;
using testing_support::killedBy;
using testing_support::openPty;
using testing_support::Pty;

constexpr auto deadline = std::chrono::seconds(5);

// A division the processor faults on: both operands unknown to the compiler, so that it can
// neither leave the division out nor turn it into comparisons; the sanitizers would otherwise
// report it first.
__attribute__((noinline, no_sanitize("undefined"))) int divide(const volatile int& dividend,
                                                                const volatile int& divisor) {
    return dividend / divisor;
}

// Processors that trap on an integer division by zero: x86 and s390x; and 32-bit ARM without
// division instructions, whose library routine raises SIGFPE itself (the code of a signal the
// process sent itself, which the platform takes as the division fault it is). ARM with
// division instructions does not trap: they give 0. There the child sends itself what a
// trapping processor sends, SIGFPE with the code of an integer division, which reaches the
// same handler.
#if defined(__x86_64__) || defined(__i386__) || defined(__s390x__) || (defined(__arm__) && !defined(__ARM_ARCH_EXT_IDIV__))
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
    lifecycle::startProgram(calculator::program);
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

int hangUpReady = -1;  // kept open in the child: it tells that the child has taken over its terminal
int keptOpen = -1;     // kept open in the child too, for a test of its own

struct Child {
    pid_t pid = -1;
    int alive = -1;   // reads end of file once the child has exited, which closes the other end
};

// Forks a child that runs `body` with `input` and `output` as its standard input and output
// (-1: closed), and `error` as its standard error (-1: the test's own, closedFd: closed), in a
// session of its own so that no terminal of the test's reaches it.
constexpr int closedFd = -2;
Child spawn(const std::function<void()>& body, int input, int output, int error = -1) {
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
        if (output >= 0) {
            dup2(output, 1);
        } else {
            close(1);
        }
        if (error >= 0) dup2(error, 2);
        if (error == closedFd) close(2);
        // The terminal of the common kind, in colour, whatever the runner's environment says;
        // a test of another kind sets its own in `body`.
        setenv("TERM", "xterm-256color", 1);
        unsetenv("NO_COLOR");
        // Nothing else of the parent's stays open: a pseudo-terminal's controlling side
        // inherited here would keep its terminal from ever hanging up.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != alive.write && fd != hangUpReady && fd != keptOpen) close(fd);
        body();
        _exit(99);   // every way out of the program ends the process itself
    }
    close(alive.write);
    return {pid, alive.read};
}

// How a child ended (if it did before the deadline), and what it wrote to the descriptor
// given to awaitEnd.
struct Awaited {
    bool inTime = false;
    testing_support::Ending how;
    std::string output;

    bool exitedWith(int status) const { return inTime && how == testing_support::exitStatus(status); }
    bool endedBy(int sig) const { return inTime && how == killedBy(sig); }
};

std::ostream& operator<<(std::ostream& out, const Awaited& e) {
    if (!e.inTime) return out << "still running at the deadline";
    return out << e.how;
}

// Reads the child's output from `output` (-1: none) until the child has exited or the
// deadline has passed; `onOutput` sees the output so far after every read and may act on it
// (it is then not called again). A child still running at the deadline is killed.
Awaited awaitEnd(Child& child, int output, const std::function<bool(const std::string&)>& onOutput = {}) {
    Awaited ending;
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
    int waitStatus = 0;
    waitpid(child.pid, &waitStatus, 0);
    ending.how = testing_support::Ending::of(waitStatus);
    if (output >= 0) {   // what is left after the exit
        fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
        char bytes[4096];
        ssize_t got;
        while ((got = read(output, bytes, sizeof bytes)) > 0) ending.output.append(bytes, static_cast<std::size_t>(got));
    }
    closeFd(child.alive);
    return ending;
}

// The characters of the output without the terminal's control sequences (ESC [ ... final) and
// line ends (a scroll is a line feed).
std::string textOf(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') continue;
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
            continue;
        }
        text.push_back(bytes[i]);
    }
    return text;
}

// Reads from `fd` into `into` until `done` says so or the deadline passes.
bool readUntil(int fd, std::string& into, const std::function<bool(const std::string&)>& done) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done(into)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char bytes[4096];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        if (got > 0) into.append(bytes, static_cast<std::size_t>(got));
        if (got == 0) return done(into);
    }
    return true;
}

bool shows(const std::string& output, std::string_view text) { return textOf(output).find(text) != std::string::npos; }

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
                lifecycle::startProgram(calculator::program);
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
        const Awaited ending = awaitEnd(child, pty.master);
        EXPECT_TRUE(ending.exitedWith(1)) << ending;
        EXPECT_NE(textOf(ending.output).find("Run-time error #25 in line 42."), std::string::npos)
            << textOf(ending.output);
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the terminal is left in other modes";
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// The report written from the fault's handler is, byte for byte, what the run-time error
// report writes through the console, also where it wraps at the end of the last row and
// scrolls the screen.
TEST(DivisionFault, ReportIsTheRunTimeErrorReportAtTheOutputPosition) {
    std::string outputs[2];
    for (const bool fault : {true, false}) {
        SCOPED_TRACE(fault ? "the division fault" : "the run-time error report");
        Pty pty = openPty();
        static bool byFault;
        byFault = fault;
        Child child = spawn(
            [] {
                lifecycle::startProgram(calculator::program);
                for (int row = 0; row < 24; ++row) console::newLine();
                console::printText(std::string(64, '-'));  // the report wraps after 16 of its characters
                lifecycle::currentLine = 7;
                if (byFault) {
                    sendDivisionFault();
                } else {
                    lifecycle::raiseRunTimeError(25);
                }
            },
            pty.slave, pty.slave);
        const Awaited ending = awaitEnd(child, pty.master);
        EXPECT_TRUE(ending.exitedWith(1)) << ending;
        outputs[fault ? 0 : 1] = ending.output;
        closeFd(pty.slave);
        closeFd(pty.master);
    }
    EXPECT_NE(textOf(outputs[0]).find("Run-time error #25 in line 7."), std::string::npos) << textOf(outputs[0]);
    EXPECT_EQ(outputs[0], outputs[1]);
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
        const Awaited ending = awaitEnd(child, -1);
        EXPECT_TRUE(ending.exitedWith(1)) << ending;
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the keyboard is left in other modes";
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// The program's own last write, the farewell or the end behind the last piped key, finds the
// screen's reader gone: the screen's output did not arrive, and the status says so (1, not the
// orderly 0); the keyboard's terminal gets its modes back.
TEST(WriteFailure, OfTheLastWriteIsStatusOne) {
    struct Case {
        const char* way;
        bool pipedKeys;  // otherwise typed on a terminal, and the last of them ends the dialogue
    };
    for (const Case& c : {Case{"the farewell", false}, Case{"the end of piped keys", true}}) {
        SCOPED_TRACE(c.way);
        const std::string keys = "\r10\r\r6\rn\r";  // up to the question for another calculation
        Pty pty = openPty();
        const termios before = modesOf(pty.slave);
        Pipe input = makePipe();
        if (c.pipedKeys) {
            ASSERT_EQ(write(input.write, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        }
        Pipe output = makePipe();
        Child child = spawn(runProgram, c.pipedKeys ? input.read : pty.slave, output.write);
        closeFd(input.read);
        closeFd(output.write);
        std::string shown;
        if (!c.pipedKeys) {
            ASSERT_TRUE(readUntil(output.read, shown, [](const std::string& o) { return shows(o, "Hit <return>"); }));
            ASSERT_EQ(write(pty.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        }
        ASSERT_TRUE(readUntil(output.read, shown, [](const std::string& o) {
            return shows(o, "Another Calculation (Y/N) ? ");
        })) << textOf(shown);
        closeFd(output.read);
        if (c.pipedKeys) {
            closeFd(input.write);
        } else {
            ASSERT_EQ(write(pty.master, "n\r", 2), 2);
        }
        const Awaited ending = awaitEnd(child, -1);
        EXPECT_TRUE(ending.exitedWith(1)) << ending;
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the keyboard is left in other modes";
        closeFd(input.write);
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        int input = c.open();
        Pipe output = makePipe();
        Child child = spawn(runProgram, input, output.write);
        closeFd(input);
        closeFd(output.write);
        const Awaited ending = awaitEnd(child, output.read);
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
    const Awaited ending = awaitEnd(child, output.read, [&](const std::string& bytes) {
        if (textOf(bytes).find("Hit <return> to continue...") == std::string::npos) return false;
        closeFd(pty.master);
        return true;
    });
    EXPECT_EQ(pty.master, -1) << "the prompt never came";
    EXPECT_TRUE(ending.inTime) << ending;
    EXPECT_TRUE(ending.exitedWith(128 + SIGHUP) || ending.endedBy(SIGHUP))
        << ending;
    closeFd(output.read);
    closeFd(pty.master);
}

std::string runTape;  // the tape of runProgramWithTape

void runProgramWithTape() {
    lifecycle::startProgram(calculator::program, {runTape});
    calculator::runCalculator();
}

// The keyboard's terminal goes away at the sale question, whose item the screen has priced: the
// end keeps the item's record on the tape, as a request to terminate does there.
TEST(KeyboardHangUp, AtTheSaleQuestionKeepsTheItemsRecord) {
    char folder[] = "/tmp/belvanter-hangup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    runTape = std::string(folder) + "/tape.csv";
    Pty pty = openPty();
    Pipe output = makePipe();
    Child child = spawn(runProgramWithTape, pty.slave, output.write);
    closeFd(pty.slave);
    closeFd(output.write);
    std::string shown;
    ASSERT_TRUE(readUntil(output.read, shown, [](const std::string& o) { return shows(o, "Hit <return> to continue..."); }));
    const std::string keys = "\r10\r\r7\r";
    ASSERT_EQ(write(pty.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ASSERT_TRUE(readUntil(output.read, shown, [](const std::string& o) { return shows(o, "Is this item on sale? "); }));
    closeFd(pty.master);
    const Awaited ending = awaitEnd(child, output.read);
    EXPECT_TRUE(ending.exitedWith(128 + SIGHUP) || ending.endedBy(SIGHUP)) << ending;
    std::string tape;
    if (FILE* file = std::fopen(runTape.c_str(), "rb")) {
        char bytes[4096];
        tape.assign(bytes, std::fread(bytes, 1, sizeof bytes, file));
        std::fclose(file);
    }
    const std::size_t header = tape.find("\r\n");
    ASSERT_NE(header, std::string::npos) << tape;
    EXPECT_NE(tape.substr(header + 2).find(",10,33,7,no,13.30,0.93,14.23,"), std::string::npos) << tape;
    closeFd(output.read);
    unlink(runTape.c_str());
    rmdir(folder);
}

// The keyboard's terminal goes away while the screen's output is a pipe that takes nothing
// more: the end's teardown waits for room only its short clean-up time, and the run ends.
TEST(KeyboardHangUp, WithTheOutputFullEndsInTime) {
    Pty pty = openPty();
    Pipe output = makePipe();
    Child child = spawn(runProgram, pty.slave, output.write);
    closeFd(pty.slave);
    std::string shown;
    ASSERT_TRUE(readUntil(output.read, shown, [](const std::string& o) { return shows(o, "Hit <return> to continue..."); }));
    // The pipe filled through an opening of its own, which does not block: the program's own
    // opening stays as the program found it.
    const int filler = open(("/proc/self/fd/" + std::to_string(output.write)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string bytes(4096, 'x');
    while (write(filler, bytes.data(), bytes.size()) > 0) {
    }
    while (write(filler, bytes.data(), 1) > 0) {
    }
    closeFd(pty.master);
    const Awaited ending = awaitEnd(child, -1);
    EXPECT_TRUE(ending.exitedWith(128 + SIGHUP) || ending.endedBy(SIGHUP)) << ending;
    close(filler);
    closeFd(output.write);
    closeFd(output.read);
}

// A closing message that cannot be written (the standard error is full) makes a success a
// failure, and leaves any other status as it was: a wrong command line is still 2.
TEST(ClosingMessage, ThatCannotBeWrittenKeepsAFailureAsItIs) {
    static int status;
    for (const auto& [given, ended] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 2}, std::pair{5, 5}}) {
        SCOPED_TRACE(given);
        status = given;
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        Child child = spawn(
            [] { platform::exitProcessWithMessage(status, platform::StandardStream::error, "a message\n"); }, -1, -1,
            full);
        close(full);
        const Awaited ending = awaitEnd(child, -1);
        EXPECT_TRUE(ending.exitedWith(ended)) << ending;
    }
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
                lifecycle::startProgram(calculator::program);
                console::printText("gathered");
                end();
            },
            pty.slave, c.keyboardHangsUp ? output.write : pty.slave);
        closeFd(output.write);
        closeFd(ready.write);
        char byte;
        if (c.keyboardHangsUp && read(ready.read, &byte, 1) == 1) closeFd(pty.master);
        closeFd(ready.read);
        const Awaited ending = awaitEnd(child, c.keyboardHangsUp ? output.read : pty.master);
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
                        ending.endedBy(c.signal))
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
            lifecycle::startProgram(calculator::program);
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
    const Awaited ending = awaitEnd(child, pty.master);
    EXPECT_TRUE(ending.exitedWith(99)) << ending;
    closeFd(ready.read);
    closeFd(pty.slave);
    closeFd(pty.master);
}


std::string readAvailable(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string text;
    char bytes[4096];
    ssize_t got;
    while ((got = read(fd, bytes, sizeof bytes)) > 0) text.append(bytes, static_cast<std::size_t>(got));
    return text;
}

bool endedBy(const Awaited& e, int sig) { return e.endedBy(sig); }

bool endsWithTeardown(const std::string& output) {
    const std::string_view teardownEnd = "\x1b[?7h";
    return output.size() >= teardownEnd.size() &&
           output.compare(output.size() - teardownEnd.size(), teardownEnd.size(), teardownEnd) == 0;
}

// Each step of the start-up fails in turn, the check of the descriptors and every row of the
// start-up's table: one line names it and the system's reason, the steps before it are undone
// (raw mode too, for the last step), nothing is written to the terminal, and the status is the
// start-up failure's. So too when the driver took the raw modes only in part: every mode goes
// back, those that did take too.
TEST(StartUp, AFailingStepIsNamedUndoneAndLeavesTheTerminalAsFound) {
    struct Case {
        const char* step;
        bool modesInPart;  // the step does not fail: the driver takes the raw modes only in part
    };
    std::vector<Case> cases = {{platform::posix::descriptorsCheck, false}};
    for (const platform::posix::StartStep& step : platform::posix::startSteps()) cases.push_back({step.name, false});
    ASSERT_GE(cases.size(), 7u);
    cases.push_back({"the terminal's modes", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.modesInPart ? ", taken only in part" : ""));
        Pty pty = openPty();
        const termios before = modesOf(pty.slave);
        const int flagsBefore = fcntl(pty.slave, F_GETFL);
        Pipe error = makePipe();
        static Case running;
        running = c;
        Child child = spawn(
            [] {
                if (running.modesInPart) {
                    modesTakeOnlyInPart = true;
                } else {
                    platform::seam::failingStartStep = running.step;
                    platform::seam::failingStartErrno = EIO;
                }
                runProgram();
            },
            pty.slave, pty.slave, error.write);
        closeFd(error.write);
        const Awaited ending = awaitEnd(child, pty.master);
        EXPECT_TRUE(ending.exitedWith(platform::startFailureStatus)) << ending;
        EXPECT_EQ(ending.output, "") << "the terminal was written to";
        EXPECT_EQ(readAvailable(error.read), "belvanter: cannot start: " + std::string(c.step) + ": " +
                                                 std::strerror(c.modesInPart ? EINVAL : EIO) + "\n");
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the terminal is left in other modes";
        EXPECT_EQ(fcntl(pty.slave, F_GETFL), flagsBefore) << "the descriptor's flags are changed";
        closeFd(error.read);
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// A terminal whose reads were set to wait for several bytes, or for none (`stty min 4` or
// `stty min 0`): the program's reads still return each key as it comes, and the modes go back
// as found.
TEST(StartUp, ATerminalsOwnReadCountIsReplacedForTheRun) {
    for (const cc_t minimum : {cc_t{4}, cc_t{0}}) {
        SCOPED_TRACE("min " + std::to_string(minimum));
        Pty pty = openPty();
        termios modes = modesOf(pty.slave);
        modes.c_cc[VMIN] = minimum;
        modes.c_cc[VTIME] = 0;
        ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &modes), 0);
        const termios before = modesOf(pty.slave);
        Child child = spawn(runProgram, pty.slave, pty.slave);
        std::size_t enteredAt = std::string::npos;  // the output's length when Enter was typed
        const Awaited ending = awaitEnd(child, pty.master, [&](const std::string& bytes) {
            if (enteredAt == std::string::npos) {
                if (shows(bytes, "Hit <return> to continue...") && write(pty.master, "\r", 1) == 1) enteredAt = bytes.size();
                return false;
            }
            if (!shows(bytes.substr(enteredAt), "Wholesale Cost: $")) return false;
            kill(child.pid, SIGTERM);
            return true;
        });
        EXPECT_TRUE(endedBy(ending, SIGTERM)) << ending << "; the Enter was not taken alone";
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the terminal is left in other modes";
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

int openDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) ++count;
    return count;
}

// The way back that every way out walks (the start-up's table in reverse) once left the
// wake-up pipe open and the alternate signal stack taken: now it leaves nothing of the start
// behind, descriptors, stack, dispositions and modes as they were found.
TEST(WayBack, ClosesTheWakeUpPipeAndGivesBackTheSignalStack) {
    Pty pty = openPty();
    Child child = spawn(
        [] {
            const int descriptorsBefore = openDescriptors();
            stack_t stackBefore{};
            sigaltstack(nullptr, &stackBefore);
            struct sigaction termBefore {};
            sigaction(SIGTERM, nullptr, &termBefore);
            platform::checkConsole();
            platform::startConsole();
            if (openDescriptors() != descriptorsBefore + 2) _exit(10);  // the pipe's two ends
            platform::posix::undoStartSteps();
            stack_t stackAfter{};
            sigaltstack(nullptr, &stackAfter);
            struct sigaction termAfter {};
            sigaction(SIGTERM, nullptr, &termAfter);
            termios modes{};
            tcgetattr(0, &modes);
            if (openDescriptors() != descriptorsBefore) _exit(11);
            if (stackAfter.ss_sp != stackBefore.ss_sp || stackAfter.ss_flags != stackBefore.ss_flags) _exit(12);
            if (termAfter.sa_handler != termBefore.sa_handler) _exit(13);
            if ((modes.c_lflag & ICANON) == 0) _exit(14);
            _exit(0);
        },
        pty.slave, pty.slave);
    const Awaited ending = awaitEnd(child, pty.master);
    EXPECT_TRUE(ending.exitedWith(0)) << ending << " (10: no pipe taken, 11: descriptors left open, "
                                                   "12: the signal stack kept, 13: SIGTERM kept, 14: raw mode kept)";
    closeFd(pty.slave);
    closeFd(pty.master);
}

// `belvanter <&-` (or >&-, 2>&-) with a terminal for the rest: a start-up failure with a clear
// message, not an empty keyboard that ends in order with status 0.
TEST(ClosedStandardDescriptor, IsAStartFailureNotSuccess) {
    const char* const names[] = {"standard input", "standard output", "standard error"};
    for (int closed = 0; closed < 3; ++closed) {
        SCOPED_TRACE(names[closed]);
        Pty pty = openPty();
        const termios before = modesOf(pty.slave);
        Pipe error = makePipe();
        Child child = spawn(runProgram, closed == 0 ? -1 : pty.slave, closed == 1 ? -1 : pty.slave,
                            closed == 2 ? closedFd : error.write);
        closeFd(error.write);
        const Awaited ending = awaitEnd(child, pty.master);
        EXPECT_TRUE(ending.exitedWith(platform::startFailureStatus)) << ending;
        EXPECT_EQ(ending.output, "") << "the terminal was written to";
        if (closed != 2) {
            EXPECT_EQ(readAvailable(error.read), "belvanter: cannot start: " + std::string(names[closed]) + ": " +
                                                     std::strerror(EBADF) + "\n");
        }
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the terminal is left in other modes";
        closeFd(error.read);
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// A terminal that cannot show the screen is refused before anything changes; without TERM the
// program goes on as always.
TEST(DumbTerminal, IsRefusedWithItsOwnStatusAndNothingTouched) {
    for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(term != nullptr ? term : "TERM unset");
        Pty pty = openPty();
        const termios before = modesOf(pty.slave);
        Pipe error = makePipe();
        static const char* given;
        given = term;
        Child child = spawn(
            [] {
                if (given != nullptr) {
                    setenv("TERM", given, 1);
                } else {
                    unsetenv("TERM");
                }
                runProgram();
            },
            pty.slave, pty.slave, error.write);
        closeFd(error.write);
        const Awaited ending = awaitEnd(child, pty.master, [&](const std::string& bytes) {
            if (textOf(bytes).find("Hit <return> to continue...") == std::string::npos) return false;
            kill(child.pid, SIGTERM);
            return true;
        });
        const std::string message = readAvailable(error.read);
        if (term != nullptr) {
            EXPECT_TRUE(ending.exitedWith(platform::unsuitableTerminalStatus)) << ending;
            EXPECT_EQ(ending.output, "");
            EXPECT_NE(message.find("cannot position the cursor"), std::string::npos) << message;
            EXPECT_NE(message.find("terminal emulator"), std::string::npos) << message;
            EXPECT_NE(message.find("belvanter < keys.txt > screen.txt"), std::string::npos) << message;
        } else {
            EXPECT_TRUE(endedBy(ending, SIGTERM)) << ending;
            EXPECT_EQ(message, "");
        }
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before));
        closeFd(error.read);
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// Every signal whose default action ends the process ends it through the teardown, by that
// signal, with the terminal's modes back and the output's descriptor, which the shell shares,
// blocking again with its flags as found; one ignored when the program started stays ignored.
TEST(OtherTerminatingSignals, EndThroughTheTeardownWithTheirStatus) {
    const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGSYS, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
                           SIGPWR,
#endif
#ifdef SIGSTKFLT
                           SIGSTKFLT,
#endif
                           SIGIO, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
#ifndef BELVANTER_UNDER_EMULATOR  // see tests/failure/CMakeLists.txt
                           SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP,
#endif
    };
    for (const int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        Pty pty = openPty();
        const termios before = modesOf(pty.slave);
        ASSERT_EQ(fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) | O_APPEND), 0);  // a flag of the shell's own
        const int flagsBefore = fcntl(pty.slave, F_GETFL);
        ASSERT_EQ(flagsBefore & O_NONBLOCK, 0);
        Child child = spawn(
            [] {
                const rlimit noCore{0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                runProgram();
            },
            pty.slave, pty.slave);
        const Awaited ending = awaitEnd(child, pty.master, [&](const std::string& bytes) {
            if (textOf(bytes).find("Hit <return> to continue...") == std::string::npos) return false;
            kill(child.pid, sig);
            return true;
        });
        EXPECT_TRUE(endedBy(ending, sig)) << ending;
        EXPECT_TRUE(endsWithTeardown(ending.output)) << "no teardown at the end";
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the terminal is left in other modes";
        EXPECT_EQ(fcntl(pty.slave, F_GETFL), flagsBefore) << "the output is left non-blocking, or with other flags";
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// A signal the caller ignored (SIGHUP under nohup, SIGUSR1) does nothing, alone or before a
// request to terminate: alone, the dialogue goes on to its own end.
TEST(OtherTerminatingSignals, OneIgnoredAtTheStartStaysIgnored) {
    const struct {
        int signal;
        bool thenTerminate;
    } cases[] = {{SIGUSR1, true}, {SIGUSR1, false}, {SIGHUP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.thenTerminate ? ", then SIGTERM" : " alone"));
        Pty pty = openPty();
        static int ignored;
        ignored = c.signal;
        Child child = spawn(
            [] {
                signal(ignored, SIG_IGN);
                runProgram();
            },
            pty.slave, pty.slave);
        const Awaited ending = awaitEnd(child, pty.master, [&](const std::string& bytes) {
            if (textOf(bytes).find("Hit <return> to continue...") == std::string::npos) return false;
            kill(child.pid, c.signal);
            if (c.thenTerminate) return kill(child.pid, SIGTERM) == 0;
            const std::string keys = "\r10\r\r6\rn\rn\r";
            return write(pty.master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
        });
        if (c.thenTerminate) {
            EXPECT_TRUE(endedBy(ending, SIGTERM)) << ending;
        } else {
            EXPECT_TRUE(ending.exitedWith(0)) << ending;
        }
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// Waits until the pipe from `output` on holds 4096 bytes or more and the process sleeps. The
// state, not the system call's number, which an emulator of another processor reports as its
// own.
bool asleepWithThePipeFull(pid_t pid, int output) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        int queued = 0;
        ioctl(output, FIONREAD, &queued);
        if (queued >= 4096 && testing_support::readStat(pid).state == 'S') return true;
        poll(nullptr, 0, 1);
    }
    return false;
}

// `belvanter < items | sleep 12` and a signal while the pipe is full: the program ends by the
// signal at once, while nobody reads, instead of waiting in its write.
TEST(SignalWhileOutputIsBlocked, IsActedOnAtOnce) {
    std::string keys = "\r";
    for (int item = 0; item < 200; ++item) keys += "10\r\r6\rn\ry\r";
    const int signals[] = {SIGTERM, SIGHUP, SIGUSR1, SIGQUIT, SIGABRT,
#ifndef BELVANTER_UNDER_EMULATOR  // see tests/failure/CMakeLists.txt
                           SIGSEGV,
#endif
    };
    for (const int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        Pipe input = makePipe();
        ASSERT_EQ(write(input.write, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        closeFd(input.write);
        Pipe output = makePipe();
        fcntl(output.write, F_SETPIPE_SZ, 4096);
        Child child = spawn(
            [] {
                const rlimit noCore{0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                runProgram();
            },
            input.read, output.write);
        closeFd(input.read);
        closeFd(output.write);
        // Blocked: the pipe full and the program asleep (in its write: every key is typed
        // ahead, so it waits for nothing else).
        ASSERT_TRUE(asleepWithThePipeFull(child.pid, output.read)) << "the program never blocks in its write";
        kill(child.pid, sig);
        const Awaited ending = awaitEnd(child, -1);
        EXPECT_TRUE(endedBy(ending, sig)) << ending;
        closeFd(output.read);
    }
}

// The pipe full before the program's first write begins, so that the signal interrupts a write
// that has sent nothing yet: the run still ends by that signal, with the terminal's modes back.
TEST(SignalWhileOutputIsBlocked, BeforeTheWriteSentAByteEndsByTheSignal) {
    const int signals[] = {SIGQUIT, SIGABRT,
#ifndef BELVANTER_UNDER_EMULATOR  // see tests/failure/CMakeLists.txt
                           SIGSEGV,
#endif
    };
    for (const int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        Pty pty = openPty();
        const termios before = modesOf(pty.slave);
        Pipe output = makePipe();
        fcntl(output.write, F_SETPIPE_SZ, 4096);
        const int capacity = fcntl(output.write, F_GETPIPE_SZ);
        ASSERT_GE(capacity, 4096);
        const std::string filler(static_cast<std::size_t>(capacity), 'f');
        ASSERT_EQ(write(output.write, filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
        Child child = spawn(
            [] {
                const rlimit noCore{0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                runProgram();
            },
            pty.slave, output.write);
        closeFd(output.write);
        // Its first write, the opening screen, is the first thing it can sleep in.
        ASSERT_TRUE(asleepWithThePipeFull(child.pid, output.read)) << "the program never blocks in its write";
        int queued = 0;
        ioctl(output.read, FIONREAD, &queued);
        ASSERT_EQ(queued, capacity) << "the program's write has sent something";
        kill(child.pid, sig);
        const Awaited ending = awaitEnd(child, -1);
        EXPECT_TRUE(endedBy(ending, sig)) << ending;
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the terminal is left in other modes";
        closeFd(output.read);
        closeFd(pty.slave);
        closeFd(pty.master);
    }
}

// A LF that arrives after the wait behind a CR is an Enter of its own, also when the program
// looks at the keyboard only later (here: busy until the LF is in the queue).
TEST(LateLineFeed, IsAnEnterOfItsOwn) {
    Pty pty = openPty();
    Pipe codes = makePipe();
    Pipe go = makePipe();
    static int codesOut, goIn;
    codesOut = codes.write;
    goIn = go.read;
    hangUpReady = codes.write;
    keptOpen = go.read;
    Child child = spawn(
        [] {
            lifecycle::startProgram(calculator::program);
            for (int n = 0; n < 2; ++n) {
                const std::uint8_t code = platform::readKey();
                if (write(codesOut, &code, 1) != 1) std::abort();
                char byte;
                if (n == 0 && read(goIn, &byte, 1) != 1) std::abort();  // busy until told
            }
            _exit(0);
        },
        pty.slave, pty.slave);
    closeFd(codes.write);
    closeFd(go.read);
    ASSERT_EQ(write(pty.master, "\r", 1), 1);
    std::uint8_t code = 0;
    ASSERT_EQ(read(codes.read, &code, 1), 1);
    EXPECT_EQ(code, 13);
    poll(nullptr, 0, 300);  // the pause the LF comes after: longer than the wait for a pair
    ASSERT_EQ(write(pty.master, "\n", 1), 1);
    for (int queued = 0; queued == 0;) ioctl(pty.slave, FIONREAD, &queued);
    ASSERT_EQ(write(go.write, "g", 1), 1);
    ASSERT_EQ(write(pty.master, "x", 1), 1);  // what the program gets when the LF is swallowed
    ASSERT_EQ(read(codes.read, &code, 1), 1);
    EXPECT_EQ(code, 13) << "the late LF was taken as the rest of the CR";
    const Awaited ending = awaitEnd(child, pty.master);
    EXPECT_TRUE(ending.exitedWith(0)) << ending;
    keptOpen = -1;
    closeFd(codes.read);
    closeFd(go.write);
    closeFd(pty.slave);
    closeFd(pty.master);
}

// The program as a job of an interactive shell (testing_support::runShell), the shell a child
// that leads a session on the pty.
struct Job : testing_support::ShellJob {
    Child shellChild;  // the same shell, for awaitEnd
};

Job startJob(Pty& pty, bool background = false, void (*body)() = runProgram) {
    Pipe control = makePipe();
    Pipe reports = makePipe();
    static int controlIn, reportsOut;
    static bool inBackground;
    static void (*program)();
    controlIn = control.read;
    reportsOut = reports.write;
    inBackground = background;
    program = body;
    keptOpen = control.read;
    hangUpReady = reports.write;
    Job job;
    job.shellChild = spawn([] { testing_support::runShell(0, controlIn, reportsOut, program, inBackground); },
                           pty.slave, pty.slave);
    keptOpen = -1;
    closeFd(control.read);
    closeFd(reports.write);
    job.shell = job.shellChild.pid;
    job.control = control.write;
    job.reports = reports.read;
    if (!testing_support::readProgramId(job)) ADD_FAILURE() << "no program";
    return job;
}

// The shell's report: 's' for a stop, or the wait status of the program's end.
std::string nextReport(Job& job, int& status) {
    std::string report;
    if (!readUntil(job.reports, report, [](const std::string& r) {
            return r == "s" || (r.size() == 1 + sizeof(int) && r[0] == 'e');
        }))
        return "";
    if (report[0] == 'e') std::memcpy(&status, report.data() + 1, sizeof status);
    return report.substr(0, 1);
}

void endJob(Job& job) {
    closeFd(job.control);
    closeFd(job.reports);
    awaitEnd(job.shellChild, -1);
}

// The program as a shell's foreground job on a fresh terminal, stopped by a SIGTSTP from
// outside at its first prompt; `output` holds what it wrote up to the stop.
class StoppedJob : public ::testing::Test {
protected:
    void SetUp() override {
        pty = openPty();
        before = modesOf(pty.slave);
        job = startJob(pty);
        ASSERT_TRUE(readUntil(pty.master, output, [](const std::string& o) { return shows(o, "Hit <return> to continue..."); }));
        kill(job.program, SIGTSTP);
        ASSERT_EQ(nextReport(job, status), "s");
        readUntil(pty.master, output, endsWithTeardown);
    }

    void TearDown() override {
        endJob(job);
        closeFd(pty.slave);
        closeFd(pty.master);
    }

    Pty pty;
    termios before{};
    Job job;
    std::string output;
    int status = 0;
};

// A SIGTSTP from outside: the terminal is as found while the program is stopped; `kill %1`
// then ends it at once, by SIGTERM (status 143), without a byte written from the background
// and without being stopped again by SIGTTOU.
TEST_F(StoppedJob, EndsOnKillWithoutTouchingTheTerminal) {
    EXPECT_TRUE(endsWithTeardown(output)) << "the terminal is not given back before the stop";
    EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the modes are not as found while stopped";
    const std::size_t shownBeforeKill = output.size();
    ASSERT_EQ(write(job.control, "k", 1), 1);
    ASSERT_EQ(nextReport(job, status), "e") << "the stopped job does not end on kill %1";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    output += readAvailable(pty.master);
    EXPECT_EQ(output.size(), shownBeforeKill) << "written from the background: " << output.substr(shownBeforeKill);
    EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the modes were changed from the background";
}

// Brought back with fg: the modes are taken again, the screen is drawn again, and a key typed
// while it was stopped is kept.
TEST_F(StoppedJob, ResumesWithTheScreenRedrawnAndTypeAheadKept) {
    ASSERT_EQ(write(pty.master, "\r", 1), 1);  // typed while stopped: the terminal's own modes echo it
    readAvailable(pty.master);
    ASSERT_EQ(write(job.control, "f", 1), 1);
    std::string after;
    EXPECT_TRUE(readUntil(pty.master, after, [](const std::string& o) {
        return shows(o, "Hit <return> to continue...") && shows(o, "Wholesale Cost: $");
    })) << "no redraw and no answer to the key typed ahead: " << textOf(after);
    const termios resumed = modesOf(pty.slave);
    EXPECT_EQ(resumed.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw mode is not taken again";
    kill(job.program, SIGTERM);
    ASSERT_EQ(nextReport(job, status), "e");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    EXPECT_TRUE(sameModes(modesOf(pty.slave), before));
}

// `belvanter &` in an interactive shell stops at the start, before the modes are set; `kill %1`
// (SIGTERM, then SIGCONT) then ends it at once, by SIGTERM, without a byte written to the
// terminal it never drew on and without stopping again.
TEST(BackgroundJob, KilledBeforeItDrewEndsAtOnceWithoutWriting) {
    Pty pty = openPty();
    const termios before = modesOf(pty.slave);
    Job job = startJob(pty, true);
    int status = 0;
    ASSERT_EQ(nextReport(job, status), "s") << "the background job does not stop";
    ASSERT_EQ(write(job.control, "k", 1), 1);
    EXPECT_EQ(nextReport(job, status), "e") << "kill %1 leaves the background job stopped";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    EXPECT_EQ(readAvailable(pty.master), "") << "written to a terminal it never drew on";
    EXPECT_TRUE(sameModes(modesOf(pty.slave), before));
    endJob(job);
    closeFd(pty.slave);
    closeFd(pty.master);
}

// Brought to the front with fg it takes the terminal over as if started there.
TEST(BackgroundJob, BroughtToTheFrontStartsAsInTheForeground) {
    Pty pty = openPty();
    Job job = startJob(pty, true);
    int status = 0;
    ASSERT_EQ(nextReport(job, status), "s");
    ASSERT_EQ(write(job.control, "f", 1), 1);
    std::string output;
    EXPECT_TRUE(readUntil(pty.master, output, [](const std::string& o) { return shows(o, "Hit <return> to continue..."); }));
    kill(job.program, SIGTERM);
    EXPECT_EQ(nextReport(job, status), "e");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    endJob(job);
    closeFd(pty.slave);
    closeFd(pty.master);
}

// A shell's job whose keyboard and screen are another terminal than the shell's (`belvanter
// <>/dev/pts/5 >&0` typed on pts/3): that terminal has no foreground to be out of, and the
// program runs there, never stopping itself as a job in the background would.
std::string otherTerminal;  // the name of the program's terminal

TEST(TerminalOfAnotherSession, RunsThereWithoutStoppingItself) {
    Pty shells = openPty();
    Pty other = openPty();
    char name[128];
    ASSERT_EQ(ptsname_r(other.master, name, sizeof name), 0);
    otherTerminal = name;
    Job job = startJob(shells, false, [] {
        const int terminal = open(otherTerminal.c_str(), O_RDWR | O_NOCTTY);
        if (terminal < 0 || dup2(terminal, 0) != 0 || dup2(terminal, 1) != 1) _exit(98);
        close(terminal);
        runProgram();
    });
    std::string output;
    EXPECT_TRUE(readUntil(other.master, output, [](const std::string& o) { return shows(o, "Hit <return> to continue..."); }))
        << "the program stopped or wrote nothing there";
    const std::string keys = "\r10\r\r6\rn\rn\r";
    ASSERT_EQ(write(other.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    EXPECT_TRUE(readUntil(other.master, output, [](const std::string& o) { return shows(o, "Another Calculation"); }));
    int status = -1;
    EXPECT_EQ(nextReport(job, status), "e") << "the program stopped itself";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    if (status == -1) kill(job.program, SIGKILL);
    endJob(job);
    for (Pty* p : {&shells, &other}) {
        closeFd(p->slave);
        closeFd(p->master);
    }
}

// A shell's job writing its record to a pipe whose reader has stopped reading: a SIGTSTP from
// outside still gives the terminal back and stops it, and `kill %1` then ends it by SIGTERM.
TEST(TapeWriteToAStalledPipe, StopsOnSigtstpAndEndsOnKill) {
    char folder[] = "/tmp/belvanter-stalled-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    runTape = std::string(folder) + "/tape";
    ASSERT_EQ(mkfifo(runTape.c_str(), 0600), 0);
    const int reader = open(runTape.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Pty pty = openPty();
    const termios before = modesOf(pty.slave);
    Job job = startJob(pty, false, runProgramWithTape);
    std::string output;
    ASSERT_TRUE(readUntil(pty.master, output, [](const std::string& o) { return shows(o, "Hit <return> to continue..."); }));
    std::string tape;
    ASSERT_TRUE(readUntil(reader, tape, [](const std::string& t) { return t.find('\n') != std::string::npos; }));
    const std::string filler(4096, 'x');
    while (write(reader, filler.data(), filler.size()) > 0) {
    }
    const std::string keys = "\r10\r\r7\rn\r";
    const std::uint64_t read = testing_support::readIo(job.program).rchar;
    ASSERT_EQ(write(pty.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!(testing_support::readIo(job.program).rchar >= read + keys.size() &&
             testing_support::readStat(job.program).state == 'S') &&
           std::chrono::steady_clock::now() < until) {
    }
    kill(job.program, SIGTSTP);
    int status = 0;
    const std::string report = nextReport(job, status);
    EXPECT_EQ(report, "s") << "the wait for the tape ignores SIGTSTP";
    if (report == "s") {
        readUntil(pty.master, output, endsWithTeardown);
        EXPECT_TRUE(sameModes(modesOf(pty.slave), before)) << "the modes are not as found while stopped";
        ASSERT_EQ(write(job.control, "k", 1), 1);
        EXPECT_EQ(nextReport(job, status), "e");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    } else {
        kill(job.program, SIGKILL);
    }
    endJob(job);
    close(reader);
    unlink(runTape.c_str());
    rmdir(folder);
    closeFd(pty.slave);
    closeFd(pty.master);
}

// The one whole write, on a pipe that does not block. With a deadline and nobody reading it
// gives up when the deadline comes, with what it got out; with a reader it waits for room and
// delivers every byte, in order.
TEST(WholeWrite, WaitsForRoomUntilItsDeadline) {
    Pipe pipe = makePipe();
    fcntl(pipe.write, F_SETFL, fcntl(pipe.write, F_GETFL) | O_NONBLOCK);
    fcntl(pipe.write, F_SETPIPE_SZ, 4096);
    const int capacity = fcntl(pipe.write, F_GETPIPE_SZ);
    std::string bytes(static_cast<std::size_t>(capacity) * 4, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);

    platform::posix::WriteRules rules;
    rules.deadline = platform::posix::nowMilliseconds() + 20;
    const std::size_t done = platform::posix::writeWhole(pipe.write, bytes.data(), bytes.size(), 0, rules);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(done, static_cast<std::size_t>(capacity)) << "the pipe took what it holds, and no more came";
    EXPECT_EQ(readAvailable(pipe.read), bytes.substr(0, done));

    // The rest, from where it stopped, with a reader that takes it a piece at a time.
    const pid_t reader = fork();
    if (reader == 0) {
        close(pipe.write);  // the end of the writes is the end of file
        fcntl(pipe.read, F_SETFL, fcntl(pipe.read, F_GETFL) & ~O_NONBLOCK);
        std::string got;
        char piece[512];
        for (ssize_t n; (n = read(pipe.read, piece, sizeof piece)) != 0;) {
            if (n > 0) got.append(piece, static_cast<std::size_t>(n));
            if (n < 0 && errno != EINTR) break;
        }
        _exit(got == bytes.substr(done) ? 0 : 1);
    }
    EXPECT_EQ(platform::posix::writeWhole(pipe.write, bytes.data(), bytes.size(), done, platform::posix::WriteRules{}),
              bytes.size());
    closeFd(pipe.write);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_EQ(testing_support::Ending::of(status), testing_support::exitStatus(0)) << "the reader got other bytes";
    closeFd(pipe.read);
}

// The end's message once failed at once on a standard error that does not block and was full
// for a moment: the message was lost and the status turned 1. It now waits for room.
TEST(EndWithMessage, ToAFullStandardErrorThatDoesNotBlockArrivesWhole) {
    Pipe error = makePipe();
    fcntl(error.write, F_SETFL, fcntl(error.write, F_GETFL) | O_NONBLOCK);
    fcntl(error.write, F_SETPIPE_SZ, 4096);
    const int capacity = fcntl(error.write, F_GETPIPE_SZ);
    const std::string filler(static_cast<std::size_t>(capacity), 'f');
    ASSERT_EQ(write(error.write, filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    Pipe input = makePipe();
    Child child = spawn(
        [] { platform::exitProcessWithMessage(0, platform::StandardStream::error, "the message\n"); },
        input.read, -1, error.write);
    closeFd(error.write);
    closeFd(input.read);
    ASSERT_TRUE(asleepWithThePipeFull(child.pid, error.read)) << "the end never waits for room";
    std::string got;
    const Awaited ending = awaitEnd(child, error.read);
    got = ending.output;
    EXPECT_TRUE(ending.exitedWith(0)) << ending;
    EXPECT_EQ(got, filler + "the message\n");
    closeFd(input.write);
    closeFd(error.read);
}

}  // namespace
