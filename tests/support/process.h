// Processes for the tests and the benchmarks: the built program run as a command (arguments,
// an environment, standard input from text, standard output and error gathered) or started
// with pipes to drive it key by key; scratch files and a tape's lines; pseudo-terminals; what
// the kernel tells of a process (/proc/PID/...); how a process ended; and the program as the
// job of an interactive shell. Plain POSIX; no test framework.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

// --- The program as a command ---------------------------------------------------------------

struct Result {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out, err;
};

// Runs `command` (the program and its arguments, or another command) to its end with `input`
// as its standard input (a file), `environment` added to the test's own.
Result runCommand(const std::vector<std::string>& command, const std::string& input = "",
                  const std::vector<std::string>& environment = {});

// A started command whose standard input and output are pipes.
struct Running {
    pid_t pid = -1;
    int keys = -1;    // write end of its standard input
    int screen = -1;  // read end of its standard output
};
Running startCommand(const std::vector<std::string>& command, int outputPipeSize = 0);
// Waits for the command's end; the exit status, or 128 + the signal.
int finish(Running& running);

#ifdef BELVANTER_PROGRAM
// The program under test, named by the test binary's build.
inline const std::string program = BELVANTER_PROGRAM;

// Runs the program with `arguments`.
inline Result run(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runCommand(command, input);
}

// Starts the program with `arguments`, its standard input and output pipes.
inline Running start(const std::vector<std::string>& arguments, int outputPipeSize = 0) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return startCommand(command, outputPipeSize);
}
#endif

// --- Files ----------------------------------------------------------------------------------

// A fresh empty directory, removed with everything in it at the end of the test binary.
std::string scratchDirectory();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);

// The CRLF lines of a tape; `whole` is false when it ends in the middle of a line.
struct Lines {
    std::vector<std::string> lines;
    bool whole = true;
};
Lines tapeLines(const std::string& contents);
std::vector<std::string> fields(const std::string& line);

// --- Pseudo-terminals -----------------------------------------------------------------------

// A pseudo-terminal of `rows` x `columns`; both ends close on exec, and the program's side is
// no one's controlling terminal until a child that leads a session takes it (makeControlling).
struct Pty {
    int master = -1, slave = -1;
};
Pty openPty(int rows = 25, int columns = 80);  // aborts when the system has none to give
void makeControlling(int terminal);             // TIOCSCTTY, in a child after setsid()
void closeFd(int& fd);                          // closes and forgets; -1 is left alone

// --- What the kernel tells of a process -----------------------------------------------------

// From /proc/PID/stat: the scheduling state ('R', 'S', 'D', 'T', 'Z', ...; '?' when the
// process is gone), its page faults and its processor time in clock ticks.
struct ProcessStat {
    char state = '?';
    std::uint64_t minorFaults = 0, majorFaults = 0;
    long userTicks = 0, systemTicks = 0;
};
ProcessStat readStat(pid_t pid);

// From /proc/PID/io: bytes and system calls of reading and writing.
struct ProcessIo {
    std::uint64_t rchar = 0, wchar = 0, syscr = 0, syscw = 0;
};
ProcessIo readIo(pid_t pid);

std::uint64_t readRunNanoseconds(pid_t pid);  // /proc/PID/schedstat: time run on a processor
long readSyscallNumber(pid_t pid);            // /proc/PID/syscall: the call it sleeps in; -1: not told
bool signalPending(pid_t pid);                // /proc/PID/status: a signal waits to be taken

// --- Endings --------------------------------------------------------------------------------

// How a process ended, from its wait status.
struct Ending {
    bool byExit = false;  // exited with `code`; otherwise killed by `signal`
    int code = -1;
    int signal = 0;

    bool operator==(const Ending&) const = default;
    static Ending of(int waitStatus);
    int shellStatus() const { return byExit ? code : 128 + signal; }  // as $? says it
};
std::ostream& operator<<(std::ostream& out, const Ending& e);

inline Ending exitStatus(int code) { return {true, code, 0}; }
inline Ending killedBy(int signal) { return {false, -1, signal}; }

// --- The program as a shell's job -----------------------------------------------------------

// The shell's side, in a child that leads the session on `terminal`, as an interactive shell
// does: makes `terminal` its controlling terminal and runs `program` in a process group of its
// own in the terminal's foreground, so that the program can be stopped (a group whose parent
// is outside its session would have its stops dropped by the kernel). On `reports` it tells
// the program's process id first; then 's' for each stop, after which it takes the terminal
// back and waits for a word on `control`: 'f' brings the program to the foreground and
// continues it (as fg does), 'k' ends it as `kill %1` does (SIGTERM, then SIGCONT, the job
// left in the background). When the program has ended: 'e' and its wait status, and the
// shell ends the same way (by the same signal, or with the same status). With `background`
// the program is started as `program &` is: its group is never the terminal's foreground
// until an 'f'. Never returns.
[[noreturn]] void runShell(int terminal, int control, int reports, const std::function<void()>& program,
                           bool background = false);

// The test's side of it.
struct ShellJob {
    pid_t shell = -1;
    pid_t program = -1;
    int control = -1;  // the words to the shell
    int reports = -1;  // the shell's reports
};
// Reads the program's process id, the shell's first report; false when none comes.
bool readProgramId(ShellJob& job);

}  // namespace testing_support
