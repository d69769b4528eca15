/*
 * Starts commands with fork and execv and reports how they ended. One path runs a command to its
 * end: standard input comes from a scratch file, output and error go to two more, and these are
 * read back after the wait. The other leaves the child running on two pipes, whose parent ends the
 * caller holds until it hands them back to be closed and the child reaped. Both paths share one
 * status rule, and text helpers split what was written.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cli {

namespace {

int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// The pointers borrow the strings' own buffers, so `command` must outlive the list; execv needs
// the null at the end.
std::vector<char*> argv(const std::vector<std::string>& command) {
    std::vector<char*> list;
    for (const std::string& a : command) list.push_back(const_cast<char*>(a.c_str()));
    list.push_back(nullptr);
    return list;
}

struct Scratch {
    std::filesystem::path root;
    int count = 0;
    // Runs at normal exit of the test binary; the error code overload keeps a failed removal from
    // throwing out of a destructor.
    ~Scratch() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};
Scratch scratch;

}  // namespace

std::string scratchDirectory() {
    if (scratch.root.empty()) {
        // A writable array, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/belvanter-cli-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
        scratch.root = pattern;
    }
    std::filesystem::path dir = scratch.root / std::to_string(++scratch.count);
    std::filesystem::create_directories(dir);
    return dir.string();
}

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
        // putenv keeps the pointer itself, which holds here because `environment` lives until
        // execv copies it.
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        auto list = argv(command);
        execv(list[0], list.data());
        // Reached only when execv fails; _exit skips static destructors, so the child does not
        // delete the scratch tree its parent still uses.
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    return {statusOf(raw), readFile(out), readFile(err)};
}

Result run(const std::vector<std::string>& arguments, const std::string& input) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runCommand(command, input);
}

Running start(const std::vector<std::string>& arguments, int outputPipeSize) {
    int keys[2], screen[2];
    // Close-on-exec drops the child's original descriptors, while the dup2 copies on 0 and 1 stay
    // open.
    if (pipe2(keys, O_CLOEXEC) != 0 || pipe2(screen, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (outputPipeSize > 0) fcntl(screen[1], F_SETPIPE_SZ, outputPipeSize);
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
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
    // With the parent's copy gone, reading `screen` can reach its end once the child's side
    // closes.
    close(screen[1]);
    r.keys = keys[1];
    r.screen = screen[0];
    return r;
}

int finish(Running& running) {
    // Closed before the wait, so a program still reading sees end of input; -1 marks an end the
    // caller already closed.
    if (running.keys >= 0) close(running.keys);
    if (running.screen >= 0) close(running.screen);
    running.keys = running.screen = -1;
    int raw = 0;
    waitpid(running.pid, &raw, 0);
    return statusOf(raw);
}

Lines tapeLines(const std::string& contents) {
    Lines result;
    std::size_t at = 0;
    // "a\r\nb" gives "a" and "b" with `whole` false; empty contents give no lines and stay whole.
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

std::vector<std::string> fields(const std::string& line) {
    // Starts with one field, so "a,,b" gives three and an empty line gives one empty field.
    std::vector<std::string> list(1);
    for (char c : line) {
        if (c == ',')
            list.emplace_back();
        else
            list.back() += c;
    }
    return list;
}

}  // namespace cli
