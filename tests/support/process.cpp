// Processes for the tests and the benchmarks (process.h).
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// --- The program as a command ---------------------------------------------------------------

namespace {

// Launches commands and reads their traces for the tests. runCommand and startCommand both fork
// and exec: the first passes data through scratch files and returns after the end, the second
// hands back live pipes that finish closes before it reaps the process. Scratch directories hang
// off one file-wide root, removed when the test binary's statics are destroyed. The /proc readers
// go through readFile, so a process that has gone gives an empty text and default values. runShell
// plays a job-control shell in a forked child; its first report is the program's id, which
// readProgramId must take before the status letters are read.
int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// The pointers borrow the strings' storage, so `command` must outlive the list unchanged. The
// closing null tells execv where the arguments end.
std::vector<char*> argv(const std::vector<std::string>& command) {
    std::vector<char*> list;
    for (const std::string& a : command) list.push_back(const_cast<char*>(a.c_str()));
    list.push_back(nullptr);
    return list;
}

}  // namespace

// With files instead of pipes neither side can block on a full pipe, however long the output is.
Result runCommand(const std::vector<std::string>& command, const std::string& input,
                  const std::vector<std::string>& environment) {
    std::string dir = scratchDirectory();
    std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    writeFile(in, input);
    pid_t pid = fork();
    if (pid == 0) {
        int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
            e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        // putenv keeps the pointer and makes no copy; the strings live in the child's memory until
        // the exec, which is long enough. Each setting has the form NAME=value.
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        auto list = argv(command);
        execv(list[0], list.data());
        // Reached when execv fails; it does not search PATH. _exit skips static destructors, so
        // the child's copy of `scratch` does not delete the directories that the parent still
        // uses.
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    return {statusOf(raw), readFile(out), readFile(err)};
}

Running startCommand(const std::vector<std::string>& command, int outputPipeSize) {
    int keys[2], screen[2];
    // dup2 clears close-on-exec on its copies, so of these pipes just descriptors 0 and 1 reach
    // the command. If it inherited the write end of `keys`, it would never see the end of its
    // input.
    if (pipe2(keys, O_CLOEXEC) != 0 || pipe2(screen, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // A smaller pipe makes a program that writes faster than the test reads block sooner. The
    // kernel rounds the size up, to a page at least.
    if (outputPipeSize > 0) fcntl(screen[1], F_SETPIPE_SZ, outputPipeSize);
    Running r;
    r.pid = fork();
    if (r.pid == 0) {
        dup2(keys[0], 0);
        dup2(screen[1], 1);
        auto list = argv(command);
        execv(list[0], list.data());
        _exit(127);
    }
    close(keys[0]);
    // While the parent held this write end, reading `screen` would not come to an end of file
    // after the command ended.
    close(screen[1]);
    r.keys = keys[1];
    r.screen = screen[0];
    return r;
}

int finish(Running& running) {
    // Closing comes before waiting: a command reading its keys sees the end of input, and one
    // blocked on a full output pipe is released by the failing write. Output not yet read is lost.
    if (running.keys >= 0) close(running.keys);
    if (running.screen >= 0) close(running.screen);
    running.keys = running.screen = -1;
    int raw = 0;
    waitpid(running.pid, &raw, 0);
    return statusOf(raw);
}

// --- Files ----------------------------------------------------------------------------------

namespace {

struct Scratch {
    std::filesystem::path root;
    int count = 0;
    ~Scratch() {
        std::error_code ignored;
        // The overload with an error code does not throw for a file system error, which in a
        // destructor would end the process.
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};
Scratch scratch;

}  // namespace

std::string scratchDirectory() {
    if (scratch.root.empty()) {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/belvanter-cli-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
        scratch.root = pattern;
    }
    std::filesystem::path dir = scratch.root / std::to_string(++scratch.count);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A file that cannot be opened gives an empty string. Copying the buffer up to its end needs no
// file size, which /proc reports as 0.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

// "a\r\nb" gives "a" and "b" with `whole` false; "a\r\n" gives "a" alone with `whole` true, and an
// empty text gives no lines and stays whole.
Lines tapeLines(const std::string& contents) {
    Lines result;
    std::size_t at = 0;
    while (at < contents.size()) {
        std::size_t end = contents.find("\r\n", at);
        if (end == std::string::npos) {
            result.whole = false;
            result.lines.push_back(contents.substr(at));
            break;
        }
        result.lines.push_back(contents.substr(at, end - at));
        at = end + 2;
    }
    return result;
}

// Each comma splits, and quotes mean nothing: "a,,b" gives "a", "" and "b". The list starts with
// one empty field, so back() is valid at once and an empty line gives one field.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> list(1);
    for (char c : line) {
        if (c == ',')
            list.emplace_back();
        else
            list.back() += c;
    }
    return list;
}

// --- Pseudo-terminals -----------------------------------------------------------------------

Pty openPty(int rows, int columns) {
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt have been called on the master.
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) std::abort();
    char name[128];
    if (ptsname_r(pty.master, name, sizeof name) != 0) std::abort();
    pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) std::abort();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(pty.master, TIOCSWINSZ, &size);
    return pty;
}

void makeControlling(int terminal) { ioctl(terminal, TIOCSCTTY, 0); }

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// --- What the kernel tells of a process -----------------------------------------------------

namespace {

std::string procFile(pid_t pid, const char* name) { return readFile("/proc/" + std::to_string(pid) + "/" + name); }

}  // namespace

ProcessStat readStat(pid_t pid) {
    ProcessStat stat;
    const std::string line = procFile(pid, "stat");
    // The command's name, in parentheses, may hold spaces and parentheses itself.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return stat;
    stat.state = line[close + 2];
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // k follows the kernel's numbering of the fields: the id and the name are cut off, so the
    // first word read is the state, field 3, and the user ticks are the twelfth word, field 14.
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 10) stat.minorFaults = std::strtoull(field.c_str(), nullptr, 10);
        if (k == 12) stat.majorFaults = std::strtoull(field.c_str(), nullptr, 10);
        if (k == 14) stat.userTicks = std::strtol(field.c_str(), nullptr, 10);
        if (k == 15) stat.systemTicks = std::strtol(field.c_str(), nullptr, 10);
    }
    return stat;
}

ProcessIo readIo(pid_t pid) {
    ProcessIo io;
    std::istringstream in(procFile(pid, "io"));
    std::string key;
    std::uint64_t value;
    // The extraction splits at blanks, so each key keeps its colon. Keys not named here are passed
    // over.
    while (in >> key >> value) {
        if (key == "rchar:") io.rchar = value;
        if (key == "wchar:") io.wchar = value;
        if (key == "syscr:") io.syscr = value;
        if (key == "syscw:") io.syscw = value;
    }
    return io;
}

std::uint64_t readRunNanoseconds(pid_t pid) {
    std::istringstream in(procFile(pid, "schedstat"));
    std::uint64_t ns = 0;
    in >> ns;
    return ns;
}

long readSyscallNumber(pid_t pid) {
    const std::string call = procFile(pid, "syscall");
    // The text may be a word or begin with a minus sign instead of a call number. 0 is a real call
    // number, so -1 has to stand for "not told".
    if (call.empty() || call[0] < '0' || call[0] > '9') return -1;
    return std::strtol(call.c_str(), nullptr, 10);
}

bool signalPending(pid_t pid) {
    std::istringstream status(procFile(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        // One mask is the thread's own and the other the whole process's, both in hexadecimal
        // after a label of seven characters.
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if (std::strtoull(line.c_str() + 7, nullptr, 16) != 0) return true;
    }
    return false;
}

// --- Endings --------------------------------------------------------------------------------

Ending Ending::of(int waitStatus) {
    if (WIFEXITED(waitStatus)) return exitStatus(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) return killedBy(WTERMSIG(waitStatus));
    // A stopped process has not ended: the default value, with no exit and signal 0, is what
    // operator<< prints as "not ended".
    return {};
}

std::ostream& operator<<(std::ostream& out, const Ending& e) {
    if (!e.byExit && e.signal == 0) return out << "not ended";
    if (e.byExit) return out << "exit status " << e.code;
    return out << "killed by signal " << e.signal << " (" << strsignal(e.signal) << ")";
}

// --- The program as a shell's job -----------------------------------------------------------

void runShell(int terminal, int control, int reports, const std::function<void()>& program, bool background) {
    makeControlling(terminal);
    // The shell calls tcsetpgrp while its group is in the background, which would otherwise stop
    // it with this signal.
    signal(SIGTTOU, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);  // a test that stopped listening does not end the shell
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        // The child's new group is in the background here, so SIGTTOU must still be ignored; the
        // default comes back afterwards because an ignored signal stays ignored across an exec.
        if (!background) tcsetpgrp(terminal, getpgrp());
        signal(SIGTTOU, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        close(control);
        close(reports);
        program();
        _exit(127);
    }
    // Parent and child both set the group, so it exists for whichever of them runs on first.
    setpgid(child, child);
    if (write(reports, &child, sizeof child) != sizeof child) _exit(126);
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WUNTRACED) != child) _exit(125);
        if (WIFSTOPPED(status)) {
            // The terminal is taken back before the report, so a test that has read 's' finds the
            // shell's group in the foreground.
            tcsetpgrp(terminal, getpgrp());
            if (write(reports, "s", 1) != 1) _exit(126);
            char word = 0;
            if (read(control, &word, 1) != 1) _exit(126);
            if (word == 'f') {
                // The foreground comes before SIGCONT; a program that woke in the background could
                // be stopped again on touching the terminal.
                tcsetpgrp(terminal, child);
                kill(-child, SIGCONT);
            } else {
                kill(-child, SIGTERM);
                // A stopped process does not act on SIGTERM until it is continued.
                kill(-child, SIGCONT);
            }
            continue;
        }
        // A failed report is let pass, since the shell must still end as the program did.
        [[maybe_unused]] const bool told =
            write(reports, "e", 1) == 1 && write(reports, &status, sizeof status) == sizeof status;
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        // Dying by a signal such as SIGSEGV would otherwise leave a core file of the shell too.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
        _exit(124);
    }
}

bool readProgramId(ShellJob& job) {
    return read(job.reports, &job.program, sizeof job.program) == sizeof job.program;
}

}  // namespace testing_support
