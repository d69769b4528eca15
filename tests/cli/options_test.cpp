// The options of the built program: what each prints where, its status, and that none of them
// draws on or changes the terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/process.h"

namespace {

using testing_support::run;

// Runs the program once per command line and compares its exit status and what it wrote with fixed
// text. Three tests go through `run`, which hands back the status and both streams; the two that
// need a special standard output, a full device or a pty, fork and exec the program themselves and
// take the status or the terminal's state after waitpid. No test depends on another's result.
const std::string hint = "Try 'belvanter --help' for more information.\n";

TEST(Options, HelpAndVersionGoToTheStandardOutputWithStatusZero) {
    for (const char* option : {"-h", "--help"}) {
        testing_support::Result r = run({option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_TRUE(r.out.starts_with("Usage: belvanter [--tape FILE] [--receipt FILE [--shop NAME]]\n")) << option;
        EXPECT_NE(r.out.find("Exit status:"), std::string::npos);
        // Cuts the help down to the text between the entries for status 0 and status 1, so that a
        // `--version` elsewhere in the help cannot satisfy the check.
        const std::string success = r.out.substr(r.out.find("  0 "), r.out.find("  1 ") - r.out.find("  0 "));
        EXPECT_NE(success.find("--version"), std::string::npos) << "the status-0 line: " << success;
        EXPECT_EQ(r.err, "");
    }
    for (const char* option : {"-V", "--version"}) {
        testing_support::Result r = run({option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, "belvanter 1.0\n") << option;
        EXPECT_EQ(r.err, "");
    }
}

TEST(Options, AWrongCommandLineIsOneLineAndAHintWithStatusTwo) {
    // Each second member is the first line of the message only; `hint` is added when comparing.
    // The last case mixes `--tape a` with `--tape=b`, so both spellings must count as the same
    // option.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-x"}, "belvanter: unknown option '-x'\n"},
        {{"--tapes", "t"}, "belvanter: unknown option '--tapes'\n"},
        {{"--tape"}, "belvanter: option '--tape' needs a file name\n"},
        {{"extra"}, "belvanter: unexpected argument 'extra'\n"},
        {{"--", "--help"}, "belvanter: unexpected argument '--help'\n"},
        {{"--tape", "a", "--tape=b"}, "belvanter: option '--tape' given more than once\n"},
    };
    for (const auto& [arguments, line] : cases) {
        // The keys give a program that wrongly went on into the dialogue something to work with,
        // and its drawing would then show in `r.out`.
        testing_support::Result r = run(arguments, "\r10\r\r6\rn\rn\r");
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_EQ(r.err, line + hint);
        EXPECT_EQ(r.out, "") << "nothing is drawn: " << line;
    }
}

TEST(Options, DoubleDashEndsTheOptionsAndTheDialogueRuns) {
    // One whole dialogue: Enter at the first screen, cost 10, markup 33, tax 7, then n to the sale
    // and n to another calculation.
    testing_support::Result r = run({"--"}, "\r10\r33\r7\rn\rn\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Thanks for using our program!"), std::string::npos);
}

TEST(Options, AHelpThatCannotBeWrittenIsNotASuccess) {
    pid_t pid = fork();
    if (pid == 0) {
        // Opening /dev/full succeeds but every write to it fails with ENOSPC, so the error shows
        // only when output is written.
        int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        execl(testing_support::program.c_str(), testing_support::program.c_str(), "--help", static_cast<char*>(nullptr));
        // 127 tells a failed exec from the expected 1, and _exit keeps the child from running the
        // test runner's exit handlers.
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
}

// On a terminal, each of these leaves the modes as they were and sends no control sequence.
TEST(Options, NoneTouchesTheTerminal) {
    for (const char* option : {"--help", "-V", "-x", "extra", "--tape"}) {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before{};
        tcgetattr(slave, &before);
        pid_t pid = fork();
        if (pid == 0) {
            // TIOCSCTTY needs a session leader without a controlling terminal, which setsid
            // provides.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            execl(testing_support::program.c_str(), testing_support::program.c_str(), option, static_cast<char*>(nullptr));
            _exit(127);
        }
        int raw = 0;
        waitpid(pid, &raw, 0);
        termios after{};
        tcgetattr(slave, &after);
        EXPECT_EQ(before.c_lflag, after.c_lflag) << option;
        EXPECT_EQ(before.c_iflag, after.c_iflag) << option;
        EXPECT_EQ(before.c_oflag, after.c_oflag) << option;
        close(slave);
        std::string shown;
        char buffer[4096];
        ssize_t n;
        int flags = fcntl(master, F_GETFL);
        // Non-blocking, so the loop ends when the pty is drained instead of waiting for more.
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<std::size_t>(n));
        close(master);
        // Without output the search for an escape character below would pass without proving
        // anything.
        EXPECT_FALSE(shown.empty()) << option;
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << option << ": a control sequence was sent";
    }
}

}  // namespace
