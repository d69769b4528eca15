// The built program in a hostile world: a tape whose reader stops reading, a tape whose lock
// another process holds, a flood of keys on a terminal and on a pipe, piped input that cannot
// be read, and files given as tapes that are not tapes. Each run has a deadline: a program
// that does not end in time is waiting without bound, and fails.
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "support/process.h"

namespace {

using testing_support::closeFd;
using testing_support::Pty;

const std::string header =
    "time,wholesale_cost,markup_percent,tax_rate_percent,tax_exempt,selling_price,sales_tax,total,"
    "discount_percent,discount_price,new_sales_tax,discounted_total,overflowed\r\n";
const std::string firstPrompt = "Hit <return> to continue...";
const std::string againPrompt = "Another Calculation (Y/N) ? ";
const std::string itemKeys = "\r10\r\r7\rn\r";  // the first screen's Enter and an item, up to its record

constexpr auto deadline = std::chrono::seconds(5);

// The program with `arguments`, its standard input and output `input` and `output` (a pty's
// side leads a session of its own and makes it its controlling terminal), its standard error
// the pipe `error`. `prepare` runs in the child just before the program.
pid_t startProgram(const std::vector<std::string>& arguments, int input, int output, int error, bool terminal,
                   const std::function<void()>& prepare = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (terminal) testing_support::makeControlling(input);
        dup2(input, 0);
        dup2(output, 1);
        dup2(error, 2);
        close_range(3, ~0u, 0);
        setenv("TERM", "xterm-256color", 1);
        if (prepare) prepare();
        std::vector<char*> argv{const_cast<char*>(testing_support::program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the end until the deadline, reading `drain` meanwhile (a pty's master) so that the
// program's last write never waits for it. -1: still running at the deadline (then killed).
int awaitStatus(pid_t pid, int drain, std::string* drained = nullptr) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    if (drain >= 0) fcntl(drain, F_SETFL, fcntl(drain, F_GETFL) | O_NONBLOCK);
    for (;;) {
        int raw = 0;
        const pid_t ended = waitpid(pid, &raw, WNOHANG);
        if (drain >= 0) {
            char bytes[4096];
            ssize_t got;
            while ((got = read(drain, bytes, sizeof bytes)) > 0)
                if (drained != nullptr) drained->append(bytes, static_cast<std::size_t>(got));
        }
        if (ended == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a poll of waitpid, not a wait for the program
    }
}

// Reads `fd` until `text` has come; false at its end or at the deadline.
bool readUntil(int fd, std::string& into, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (into.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        char bytes[4096];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        if (got < 0 && errno == EAGAIN) continue;
        if (got <= 0) return false;
        into.append(bytes, static_cast<std::size_t>(got));
    }
    return true;
}

std::string readAll(int fd) {
    std::string text;
    char bytes[4096];
    ssize_t got;
    while ((got = read(fd, bytes, sizeof bytes)) > 0) text.append(bytes, static_cast<std::size_t>(got));
    return text;
}

termios modesOf(int fd) {
    termios modes{};
    tcgetattr(fd, &modes);
    return modes;
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Until the program sleeps (in a wait of its own) having read at least `bytes` of input.
bool sleepsHavingRead(pid_t pid, std::uint64_t bytes) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (testing_support::readIo(pid).rchar >= bytes && testing_support::readStat(pid).state == 'S') return true;
        std::this_thread::yield();
    }
    return false;
}

// The program on a pty with a tape, its first screen shown, the keys of an item typed: what
// the test needs to make the record's write wait, then to end it.
struct OnAPty {
    Pty pty = testing_support::openPty();
    termios before = modesOf(pty.slave);
    int error[2] = {-1, -1};
    pid_t pid = -1;
    std::string screen;

    explicit OnAPty(const std::string& tape) {
        if (pipe2(error, O_CLOEXEC) != 0) std::abort();
        pid = startProgram({"--tape", tape}, pty.slave, pty.slave, error[1], true);
        closeFd(error[1]);
    }
    bool typeAnItemAtTheFirstScreen() {
        if (!readUntil(pty.master, screen, firstPrompt)) return false;
        const std::uint64_t read = testing_support::readIo(pid).rchar;
        return write(pty.master, itemKeys.data(), itemKeys.size()) == static_cast<ssize_t>(itemKeys.size()) &&
               sleepsHavingRead(pid, read + itemKeys.size());
    }
    int end(int sig) {
        kill(pid, sig);
        return awaitStatus(pid, pty.master, &screen);
    }
    std::string errors() { return readAll(error[0]); }
    ~OnAPty() {
        closeFd(error[0]);
        closeFd(pty.master);
        closeFd(pty.slave);
    }
};

}  // namespace

// A tape that is a pipe whose reader has stopped reading: the record's write waits for room,
// and a request to terminate ends that wait at once, through the teardown, with its status;
// the record that could not go out is named in the closing message.
TEST(TapeWriteToAStalledPipe, EndsOnARequestToTerminate) {
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string fifo = testing_support::scratchDirectory() + "/tape";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The reader: it takes the header, then fills the pipe itself and reads no more.
        const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        OnAPty run(fifo);
        std::string tape;
        ASSERT_TRUE(readUntil(reader, tape, header));
        fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK);
        const std::string filler(4096, 'x');
        while (write(reader, filler.data(), filler.size()) > 0) {
        }
        ASSERT_TRUE(run.typeAnItemAtTheFirstScreen());
        EXPECT_EQ(run.end(sig), 128 + sig) << "the wait for the tape ignores " << strsignal(sig);
        EXPECT_TRUE(sameModes(modesOf(run.pty.slave), run.before)) << "the terminal is left raw";
        EXPECT_NE(run.screen.find("\x1b[?25h"), std::string::npos) << "no teardown";
        EXPECT_NE(run.errors().find("cannot write a record: the tape took none of it"), std::string::npos);
        close(reader);
    }
}

// Another process holds the tape's lock while the program has a record to write: a request
// to terminate ends the wait at once; the record goes out without the lock, as the end does
// not wait for it longer than its clean-up allows.
TEST(TapeLockHeldByAnotherProcess, EndsOnARequestToTerminateWithTheRecordKept) {
    const std::string path = testing_support::scratchDirectory() + "/tape.csv";
    testing_support::writeFile(path, header);
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    OnAPty run(path);
    ASSERT_TRUE(readUntil(run.pty.master, run.screen, firstPrompt));
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    run.screen.clear();
    const std::uint64_t read = testing_support::readIo(run.pid).rchar;
    ASSERT_EQ(write(run.pty.master, itemKeys.data(), itemKeys.size()), static_cast<ssize_t>(itemKeys.size()));
    ASSERT_TRUE(sleepsHavingRead(run.pid, read + itemKeys.size()));
    EXPECT_EQ(run.end(SIGTERM), 128 + SIGTERM) << "the wait for the lock ignores SIGTERM";
    EXPECT_TRUE(sameModes(modesOf(run.pty.slave), run.before));
    const testing_support::Lines lines = testing_support::tapeLines(testing_support::readFile(path));
    ASSERT_EQ(lines.lines.size(), 2u) << testing_support::readFile(path);
    EXPECT_EQ(testing_support::fields(lines.lines[1])[1], "10");
    close(holder);
}

// A holder that never lets go (stopped, say) does not freeze the program: the record goes out
// without the lock once the bounded wait is over, and the dialogue goes on.
TEST(TapeLockHeldByAStoppedProgram, DoesNotFreezeTheOthers) {
    const std::string path = testing_support::scratchDirectory() + "/tape.csv";
    testing_support::writeFile(path, header);
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    OnAPty run(path);
    ASSERT_TRUE(readUntil(run.pty.master, run.screen, firstPrompt));
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    ASSERT_EQ(write(run.pty.master, itemKeys.data(), itemKeys.size()), static_cast<ssize_t>(itemKeys.size()));
    EXPECT_TRUE(readUntil(run.pty.master, run.screen, againPrompt)) << "frozen by the lock";
    EXPECT_EQ(testing_support::tapeLines(testing_support::readFile(path)).lines.size(), 2u);
    EXPECT_EQ(run.end(SIGTERM), 128 + SIGTERM);
    close(holder);
}

// At the start the same wait is bounded and said: the tape is refused, naming it and why,
// before the screen is touched, and left as it was.
TEST(TapeLockHeldAtTheStart, IsRefusedWithAMessageNamingTheTape) {
    const std::string path = testing_support::scratchDirectory() + "/tape.csv";
    testing_support::writeFile(path, header);
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    OnAPty run(path);
    EXPECT_EQ(awaitStatus(run.pid, run.pty.master, &run.screen), 2) << "waits for the lock without bound";
    EXPECT_EQ(run.screen, "") << "the screen was touched";
    const std::string errors = run.errors();
    EXPECT_NE(errors.find("tape '" + path + "'"), std::string::npos) << errors;
    EXPECT_NE(errors.find("lock"), std::string::npos) << errors;
    EXPECT_EQ(testing_support::readFile(path), header);
    close(holder);
}

// Keys that come faster than the program takes them, and that make no console operation
// (cursor keys), do not hold a request to terminate back: on a pty, and piped from /dev/zero.
TEST(FloodOfKeys, DoesNotStarveARequestToTerminate) {
    {
        SCOPED_TRACE("cursor keys on a pty");
        OnAPty run("/dev/null");
        ASSERT_TRUE(readUntil(run.pty.master, run.screen, firstPrompt));
        const pid_t flooder = fork();
        if (flooder == 0) {
            std::string keys;
            for (int i = 0; i < 1000; ++i) keys += "\x1b[A\x1b[B";
            for (;;)
                if (write(run.pty.master, keys.data(), keys.size()) < 0) _exit(0);
        }
        ASSERT_TRUE(testing_support::readIo(run.pid).rchar > 0);
        const std::uint64_t read = testing_support::readIo(run.pid).rchar;
        while (testing_support::readIo(run.pid).rchar < read + 100000) std::this_thread::yield();
        EXPECT_EQ(run.end(SIGTERM), 128 + SIGTERM) << "a flood of keys holds SIGTERM back";
        EXPECT_TRUE(sameModes(modesOf(run.pty.slave), run.before));
        kill(flooder, SIGKILL);
        waitpid(flooder, nullptr, 0);
    }
    {
        SCOPED_TRACE("/dev/zero");
        const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC), null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = startProgram({}, zero, null, null, false);
        close(zero);
        close(null);
        while (testing_support::readIo(pid).rchar < 100000) std::this_thread::yield();
        kill(pid, SIGTERM);
        EXPECT_EQ(awaitStatus(pid, -1), 128 + SIGTERM) << "a flood of piped input holds SIGTERM back";
    }
}

// Piped input whose read fails is not its end: a message, and a status of its own.
TEST(ReadErrorOfPipedInput, IsAMessageAndItsOwnStatusNotSuccess) {
    const testing_support::Result r = testing_support::runCommand({"/bin/sh", "-c", "exec \"$0\" < /", testing_support::program});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "belvanter: cannot read the standard input: Is a directory\n");
}

// A read that fails once an item's results are shown, at its sale question (a socket whose
// other end went away with data unread: the keys first, then ECONNRESET), ends with the read
// error's status and the item on the tape.
TEST(ReadErrorOfPipedInput, KeepsTheItemShownOnTheTape) {
    const std::string tape = testing_support::scratchDirectory() + "/tape.csv";
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::string keys = "\r10\r\r7\r";  // up to the sale question
    ASSERT_EQ(write(ends[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ASSERT_EQ(write(ends[0], "x", 1), 1);  // unread at the other end when it closes
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int error[2];
    ASSERT_EQ(pipe2(error, O_CLOEXEC), 0);
    const pid_t pid = startProgram({"--tape", tape}, ends[0], null, error[1], false);
    close(ends[0]);
    close(null);
    close(error[1]);
    close(ends[1]);
    std::string message;
    EXPECT_EQ(awaitStatus(pid, error[0], &message), 5);
    close(error[0]);
    EXPECT_NE(message.find("cannot read the standard input"), std::string::npos) << message;
    const testing_support::Lines lines = testing_support::tapeLines(testing_support::readFile(tape));
    ASSERT_EQ(lines.lines.size(), 2u) << testing_support::readFile(tape);
    EXPECT_TRUE(lines.whole);
    EXPECT_EQ(testing_support::fields(lines.lines[1])[1], "10");
}

// Files that are not tapes are refused with status 2 before the screen is touched, and left
// as they were; a refused new tape leaves no file.
TEST(TapeThatIsNoTape, IsRefusedBeforeTheScreenAndLeftUnchanged) {
    const std::string dir = testing_support::scratchDirectory();
    {
        SCOPED_TRACE("the terminal itself");
        Pty pty = testing_support::openPty();
        int error[2];
        ASSERT_EQ(pipe2(error, O_CLOEXEC), 0);
        const pid_t pid = startProgram({"--tape", ptsname(pty.master)}, pty.slave, pty.slave, error[1], true);
        closeFd(error[1]);
        std::string screen;
        EXPECT_EQ(awaitStatus(pid, pty.master, &screen), 2);
        EXPECT_EQ(screen, "") << "the header or the screen went onto the terminal";
        EXPECT_NE(readAll(error[0]).find("it is a terminal"), std::string::npos);
        closeFd(error[0]);
        closeFd(pty.master);
        closeFd(pty.slave);
    }
    struct Case {
        const char* what;
        std::string command;  // run by sh, with the program as $0 and the tape as $1
        std::string before;   // the tape's contents before ("-": no file)
        std::string complaint;
    };
    const Case cases[] = {
        {"the standard output by its name", "exec \"$0\" --tape /dev/stdout > \"$1\"", "", "it is the standard output"},
        {"the standard output by the file's name", "exec \"$0\" --tape \"$1\" >> \"$1\"", header,
         "it is the standard output"},
        {"a pipe that nobody reads", "mkfifo \"$1\" && exec \"$0\" --tape \"$1\"", "-", "it is a pipe that nobody reads"},
        {"a file whose first line is not the header", "exec \"$0\" --tape \"$1\"", "# Read me\r\nfirst\r\n",
         "it is not a tape: its first line is not the tape's header"},
        {"a file whose first line is the header and more", "exec \"$0\" --tape \"$1\"",
         header.substr(0, header.size() - 2) + ",extra\n", "it is not a tape: its first line is not the tape's header"},
        {"a new tape on a disk too full for its header",
         // The limit for the program alone: its message goes out through cat.
         "s=$({ { ulimit -f 0; trap '' XFSZ; \"$0\" --tape \"$1\" 4>&-; echo $? >&4; } 2>&1 | cat >&2; } 4>&1); "
         "exit \"$s\"",
         "-",
         "File too large"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tape = dir + "/tape" + std::to_string(++n);
        if (c.before != "-") testing_support::writeFile(tape, c.before);
        const testing_support::Result r = testing_support::runCommand({"/usr/bin/timeout", "-s", "KILL", "5", "/bin/sh", "-c", c.command, testing_support::program, tape});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
        struct stat status {};
        if (c.before == "-" && std::string(c.what).starts_with("a new")) {
            EXPECT_NE(stat(tape.c_str(), &status), 0) << "a refused new tape leaves a file";
        } else if (c.before != "-") {
            EXPECT_EQ(testing_support::readFile(tape), c.before);
        }
    }
}

// A name given by the user is quoted in messages: none of its control characters reaches the
// terminal.
TEST(ControlCharactersInNames, NeverReachTheStandardError) {
    const std::string name = "/nonexistent/\x1b[2J\x1b]0;x\x07\xc2\x9b" "1m\x7f\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--tape", name}, std::vector<std::string>{"--" + name}}) {
        const testing_support::Result r = testing_support::run(arguments);
        EXPECT_EQ(r.status, 2);
        const std::string line = r.err.substr(0, r.err.find('\n'));
        EXPECT_NE(line.find("\\x1b[2J\\x1b]0;x\\x07\\xc2\\x9b1m\\x7f\\x0a'"), std::string::npos) << r.err;
        for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << r.err;
    }
}

// The line-end fix-up: a tape that ends in a lone CR is completed to CR LF; one the program
// may write but not read gets its record behind a line end, never glued onto a line cut short.
TEST(TapeCutShort, IsCompletedNotDoubledAndNeverGluedOnto) {
    struct Case {
        const char* what;
        std::string before;
        bool writeOnly;
        std::string after;  // what precedes the new record
    };
    const std::string cut = header + "2026-12-22T09:44:05+01:00,10,33";
    const Case cases[] = {
        {"a lone CR", cut + "\r", false, cut + "\r\n"},
        {"a line cut short, write-only", cut, true, cut + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = testing_support::scratchDirectory();
        const std::string tape = dir + "/tape.csv";
        testing_support::writeFile(tape, c.before);
        std::function<void()> prepare;
        if (c.writeOnly) {
            // Read access taken away: the tape writable only. The superuser reads it all the
            // same, so the program run by root is run without the power to override a file's
            // modes (the same user still, who reaches the program wherever the clone lies).
            ASSERT_EQ(chmod(tape.c_str(), 0200), 0);
            prepare = [] {
                if (getuid() == 0 && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                      prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
                    _exit(126);
            };
        }
        int keys[2], screen[2];
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
        const pid_t pid = startProgram({"--tape", tape}, keys[0], screen[1], screen[1], false, prepare);
        close(keys[0]);
        close(screen[1]);
        const std::string typed = itemKeys + "n\r";
        ASSERT_EQ(write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        close(keys[1]);
        EXPECT_EQ(awaitStatus(pid, screen[0]), 0);
        close(screen[0]);
        ASSERT_EQ(chmod(tape.c_str(), 0600), 0);  // readable again, to the test run by anyone
        const std::string contents = testing_support::readFile(tape);
        ASSERT_TRUE(contents.starts_with(c.after)) << contents;
        const testing_support::Lines rest = testing_support::tapeLines(contents.substr(c.after.size()));
        ASSERT_EQ(rest.lines.size(), 1u) << contents;
        EXPECT_EQ(testing_support::fields(rest.lines[0])[1], "10");
    }
}

// A new tape's folder is brought to the disk once, when the tape is created; an existing
// tape's is left alone.
TEST(NewTapeFolder, IsSyncedOnceItIsCreated) {
    const std::string dir = testing_support::scratchDirectory();
    const std::string tape = dir + "/tape.csv", log = dir + "/fsyncs";
    for (const char* run : {"new", "existing"}) {
        SCOPED_TRACE(run);
        std::remove(log.c_str());
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = startProgram({"--tape", tape}, null, null, null, false, [&] {
            setenv("LD_PRELOAD", SYNC_COUNTER, 1);
            setenv("BELVANTER_TEST_FSYNC_LOG", log.c_str(), 1);
            const char* asan = std::getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS", ((asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0").c_str(), 1);
        });
        close(null);
        EXPECT_EQ(awaitStatus(pid, -1), 0);
        EXPECT_EQ(testing_support::readFile(log), std::string(run) == "new" ? "f" : "");
        EXPECT_EQ(testing_support::readFile(tape), header);
    }
}
