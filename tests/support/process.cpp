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
#include <fstream>
#include <sstream>

namespace testing_support {

// --- Pseudo-terminals -----------------------------------------------------------------------

Pty openPty(int rows, int columns) {
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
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

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    if (call.empty() || call[0] < '0' || call[0] > '9') return -1;
    return std::strtol(call.c_str(), nullptr, 10);
}

bool signalPending(pid_t pid) {
    std::istringstream status(procFile(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if (std::strtoull(line.c_str() + 7, nullptr, 16) != 0) return true;
    }
    return false;
}

// --- Endings --------------------------------------------------------------------------------

Ending Ending::of(int waitStatus) {
    if (WIFEXITED(waitStatus)) return exitStatus(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) return killedBy(WTERMSIG(waitStatus));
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
    signal(SIGTTOU, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);  // a test that stopped listening does not end the shell
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        if (!background) tcsetpgrp(terminal, getpgrp());
        signal(SIGTTOU, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        close(control);
        close(reports);
        program();
        _exit(127);
    }
    setpgid(child, child);
    if (write(reports, &child, sizeof child) != sizeof child) _exit(126);
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WUNTRACED) != child) _exit(125);
        if (WIFSTOPPED(status)) {
            tcsetpgrp(terminal, getpgrp());
            if (write(reports, "s", 1) != 1) _exit(126);
            char word = 0;
            if (read(control, &word, 1) != 1) _exit(126);
            if (word == 'f') {
                tcsetpgrp(terminal, child);
                kill(-child, SIGCONT);
            } else {
                kill(-child, SIGTERM);
                kill(-child, SIGCONT);
            }
            continue;
        }
        [[maybe_unused]] const bool told =
            write(reports, "e", 1) == 1 && write(reports, &status, sizeof status) == sizeof status;
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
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
