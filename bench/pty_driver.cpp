// Runs a program on a pseudo-terminal of 25 x 80, as a user at a terminal would, and measures
// it from outside. The master side is read all the time, so the program never waits for the
// terminal to take its output.
//
//   belvanter_pty_driver dialogue PROGRAM ITEMS
//       types the whole dialogue of ITEMS items ahead (as fast as the terminal takes it) and
//       prints one JSON object: the child's CPU time, its memory sampled every 2 ms (peak
//       resident size and anonymous memory after exec; the rusage peak also counts the forked
//       copy of this driver before exec, which holds the keys), the bytes the terminal received
//       (split into text and control sequences, by final byte), and the child's write and read
//       calls and bytes (/proc/PID/io, read before it is reaped).
//   belvanter_pty_driver startup RUNS PROGRAM...
//       for each program in turn, RUNS times: the time from just before fork and exec until
//       the text "Hit <return> to continue..." has arrived, and the child's CPU time and page
//       faults up to its first wait for a key (or its end); one JSON object per program.
//   belvanter_pty_driver answers PROGRAM ITEMS
//       the same dialogue answer by answer: each answer sent whole once the prompt before it
//       has arrived; per answer the program's write calls and the time from the answer to the
//       next prompt's text, and the child's CPU time.
//   belvanter_pty_driver keys PROGRAM ITEMS
//       the same dialogue key by key: each key once the echo of the one before has arrived and
//       the program sleeps again, Enter once the answer's last key is echoed; per character key
//       the time from its arrival to the first byte of its echo and the write calls it cost.
//   belvanter_pty_driver piped PROGRAM ITEMS OUTPUT
//       the same dialogue (lines ended with LF) from a pipe, with the standard output going to
//       the file OUTPUT: the child's CPU time and its read and write calls, and what the file
//       holds.
//   belvanter_pty_driver script ITEMS
//       prints the piped dialogue's keys, for a run under another tool (callgrind).
//   belvanter_pty_driver echo PROGRAM KEYS
//       at the opening prompt, types KEYS keys one at a time, each once the program has gone
//       quiet, then a rub-out: per key the bytes that came back, the program's write calls and
//       the time until the first byte arrived.
//
// The dialogue (dialogue.h): Enter at the pause, then per item the cost "12.50", the default
// markup or "40" (every other item), the tax "6", on every third item a sale with "20" percent,
// and "y" for another item until the last, which gets "n".
//
// CPU time is the child's own run time as the scheduler counts it (/proc/PID/schedstat, in
// nanoseconds, read before the child is reaped), next to the rusage split into user and
// system time, whose clock ticks are too coarse for a run of a few hundred milliseconds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "belvanter_pty_driver: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

const std::string_view openingMarker = "Hit <return> to continue...";
const std::string_view farewellMarker = "Thanks for using our program!";
const std::string_view totalMarker = "Total        :";
const std::string_view discountMarker = "Discount Price + Sales Tax:";

// What arrives at the terminal, split as the terminal would read it: text, and control
// sequences (ESC [ ... final) counted by their final byte. The text alone, without the
// sequences in between, is searched for the markers.
struct Tally {
    std::uint64_t bytes = 0, textBytes = 0, controlBytes = 0, lineEnds = 0;
    std::map<char, std::uint64_t> sequences;
    int phase = 0;   // 0 text, 1 after ESC, 2 inside CSI
    std::uint64_t sequenceLength = 0;
    std::string text;   // the text seen so far, or its tail once it grows long
    std::size_t keepWhole = 0;   // keep all text up to this size (0: only a tail)

    void feed(const char* data, std::size_t n) {
        bytes += n;
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(data[i]);
            switch (phase) {
            case 0:
                if (c == 0x1B) {
                    phase = 1;
                    sequenceLength = 1;
                } else {
                    ++textBytes;
                    if (c == '\n') ++lineEnds;
                    text.push_back(static_cast<char>(c));
                }
                break;
            case 1:
                ++sequenceLength;
                if (c == '[') {
                    phase = 2;
                } else {
                    ++sequences[static_cast<char>(c)];
                    controlBytes += sequenceLength;
                    phase = 0;
                }
                break;
            default:
                ++sequenceLength;
                if (c >= 0x40 && c <= 0x7E) {
                    ++sequences[static_cast<char>(c)];
                    controlBytes += sequenceLength;
                    phase = 0;
                }
                break;
            }
        }
    }
};

// Counts a marker in a text that arrives in pieces.
struct Counter {
    explicit Counter(std::string_view m) : marker(m) {}

    std::string_view marker;
    std::uint64_t count = 0;
    std::string carry;

    void feed(std::string_view piece) {
        std::string joined = carry + std::string(piece);
        std::size_t from = 0;
        for (;;) {
            std::size_t at = joined.find(marker, from);
            if (at == std::string::npos) break;
            ++count;
            from = at + marker.size();
        }
        std::size_t keep = std::min(joined.size() - std::min(from, joined.size()), marker.size() - 1);
        carry = joined.substr(joined.size() - keep);
    }
};

struct Child {
    pid_t pid = -1;
    int master = -1;
};

Child spawn(const char* program) {
    testing_support::Pty pty = testing_support::openPty(25, 80);
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        setsid();
        // The terminal as an emulator hands it over, in line mode with echo; a program that
        // wants single keys changes that itself.
        testing_support::makeControlling(pty.slave);
        dup2(pty.slave, 0);
        dup2(pty.slave, 1);
        dup2(pty.slave, 2);
        if (!getenv("TERM")) setenv("TERM", "xterm-256color", 1);
        char* argv[] = {const_cast<char*>(program), nullptr};
        execv(program, argv);
        _exit(127);
    }
    // Only the child holds the program's side: its end closes the terminal (drain sees it).
    testing_support::closeFd(pty.slave);
    int flags = fcntl(pty.master, F_GETFL);
    fcntl(pty.master, F_SETFL, flags | O_NONBLOCK);
    return {pid, pty.master};
}

using testing_support::ProcessIo;
using testing_support::readIo;
using testing_support::readRunNanoseconds;

// The child's minor and major page faults so far.
std::uint64_t readFaults(pid_t pid) {
    const testing_support::ProcessStat stat = testing_support::readStat(pid);
    return stat.minorFaults + stat.majorFaults;
}

// Waits until the child sleeps (waits for input) or has ended; it has then done all it does for
// the keys it has had.
void awaitAsleep(pid_t pid) {
    for (int spins = 0; spins < 200000; ++spins) {
        const char state = testing_support::readStat(pid).state;
        if (state == 'S' || state == 'Z' || state == '?' || state == 'X') return;
        if (spins > 100) usleep(50);
    }
}

// How a child ended and what it cost: waited for without reaping, so that its counts can still
// be read, then reaped for its resource use.
struct Reaped {
    testing_support::Ending how;
    ProcessIo io;
    std::uint64_t runNs = 0;
    rusage usage{};
};

Reaped reap(pid_t pid) {
    Reaped e;
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    e.io = readIo(pid);
    e.runNs = readRunNanoseconds(pid);
    int status = 0;
    wait4(pid, &status, 0, &e.usage);
    e.how = testing_support::Ending::of(status);
    return e;
}

// The child's memory as it runs: its peak resident size, and the largest anonymous part seen
// (heap, stack and data: what would grow with the items; shared library pages come and go
// with the page cache and make the peak alone jitter between runs).
struct Memory {
    std::uint64_t peakKb = 0, anonymousKb = 0;

    void sample(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        while (in >> key) {
            std::uint64_t value = 0;
            if (key == "VmHWM:" && in >> value) peakKb = std::max(peakKb, value);
            if (key == "RssAnon:" && in >> value) anonymousKb = std::max(anonymousKb, value);
        }
    }
};

// Reads whatever the master holds. Returns false once the terminal has been closed on the
// program's side (every byte before that has been read).
bool drain(Child& child, Tally& tally, std::vector<Counter*> counters = {}) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(child.master, buffer, sizeof buffer);
        if (n > 0) {
            std::size_t before = tally.text.size();
            tally.feed(buffer, static_cast<std::size_t>(n));
            std::string_view fresh(tally.text.data() + before, tally.text.size() - before);
            for (Counter* c : counters) c->feed(fresh);
            if (tally.keepWhole == 0 && tally.text.size() > 4096)
                tally.text.erase(0, tally.text.size() - 256);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false;   // EIO or end: the program's side is closed
    }
}

bool awaitText(Child& child, Tally& tally, std::string_view marker, int timeoutMs);

void printList(const char* name, const std::vector<double>& values, const char* format) {
    std::printf(", \"%s\": [", name);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) std::printf(", ");
        std::printf(format, values[i]);
    }
    std::printf("]");
}


double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

void printSequences(const Tally& tally) {
    std::printf("{");
    bool first = true;
    for (const auto& [final, count] : tally.sequences) {
        std::printf("%s\"%c\": %llu", first ? "" : ", ", final, static_cast<unsigned long long>(count));
        first = false;
    }
    std::printf("}");
}

int runDialogue(const char* program, long items) {
    const std::string keys = dialogueKeys(items);
    Tally tally;
    Counter totals{totalMarker}, discounts{discountMarker}, farewell{farewellMarker};
    const auto start = Clock::now();
    Child child = spawn(program);
    // The keys are typed once the opening screen is there: a program that has not yet taken
    // its terminal into single-key mode would have them echoed by the terminal itself.
    if (!awaitText(child, tally, openingMarker, 5000)) {
        std::fprintf(stderr, "belvanter_pty_driver: %s never showed its first screen\n", program);
        return 1;
    }
    std::size_t written = 0;
    Memory memory;
    memory.sample(child.pid);
    auto lastSample = Clock::now();
    bool open = true;
    while (open) {
        pollfd p{child.master, static_cast<short>(POLLIN | (written < keys.size() ? POLLOUT : 0)), 0};
        int ready = poll(&p, 1, 20000);
        if (ready == 0) {
            std::fprintf(stderr, "belvanter_pty_driver: no output for 20 s, %zu of %zu keys typed\n", written,
                         keys.size());
            kill(child.pid, SIGKILL);
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) open = drain(child, tally, {&totals, &discounts, &farewell});
        if (open && (p.revents & POLLOUT) && written < keys.size()) {
            std::size_t n = std::min<std::size_t>(keys.size() - written, 4096);
            ssize_t w = write(child.master, keys.data() + written, n);
            if (w > 0)
                written += static_cast<std::size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        // The memory every 2 ms for the whole run, so that its largest value is seen however
        // late it comes.
        if (open && Clock::now() - lastSample > std::chrono::milliseconds(2)) {
            memory.sample(child.pid);
            lastSample = Clock::now();
        }
    }
    const auto end = Clock::now();

    const Reaped ending = reap(child.pid);
    const ProcessIo& io = ending.io;
    const rusage& usage = ending.usage;
    const int status = ending.how.shellStatus();
    close(child.master);

    const double user = seconds(usage.ru_utime), system = seconds(usage.ru_stime);
    std::printf("{\"program\": \"%s\", \"items\": %ld, \"keys\": %zu, \"keys_typed\": %zu, \"exit\": %d, "
                "\"farewell\": %s, \"totals\": %llu, \"sales\": %llu, "
                "\"user_s\": %.6f, \"sys_s\": %.6f, \"cpu_s\": %.6f, \"run_s\": %.9f, \"wall_s\": %.6f, "
                "\"maxrss_kb\": %ld, \"anon_kb\": %llu, \"hwm_kb\": %llu, "
                "\"terminal_bytes\": %llu, \"text_bytes\": %llu, \"control_bytes\": %llu, \"sequences\": ",
                program, items, keys.size(), written, status,
                farewell.count == 1 ? "true" : "false", static_cast<unsigned long long>(totals.count),
                static_cast<unsigned long long>(discounts.count), user, system, user + system,
                static_cast<double>(ending.runNs) * 1e-9, std::chrono::duration<double>(end - start).count(),
                usage.ru_maxrss,
                static_cast<unsigned long long>(memory.anonymousKb), static_cast<unsigned long long>(memory.peakKb),
                static_cast<unsigned long long>(tally.bytes), static_cast<unsigned long long>(tally.textBytes),
                static_cast<unsigned long long>(tally.controlBytes));
    printSequences(tally);
    std::printf(", \"wchar\": %llu, \"syscw\": %llu, \"rchar\": %llu, \"syscr\": %llu}\n",
                static_cast<unsigned long long>(io.wchar), static_cast<unsigned long long>(io.syscw),
                static_cast<unsigned long long>(io.rchar), static_cast<unsigned long long>(io.syscr));
    return 0;
}

// Reads until `marker` has arrived in the text; false if the program ended or went silent first.
bool awaitText(Child& child, Tally& tally, std::string_view marker, int timeoutMs) {
    Counter seen{marker};
    for (;;) {
        pollfd p{child.master, POLLIN, 0};
        int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        bool open = drain(child, tally, {&seen});
        if (seen.count > 0) return true;
        if (!open) return false;
    }
}

// Reads until nothing has come for `quietMs`.
bool awaitQuiet(Child& child, Tally& tally, int quietMs) {
    bool any = false;
    for (;;) {
        pollfd p{child.master, POLLIN, 0};
        int ready = poll(&p, 1, any ? quietMs : 2000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return any;
        any = true;
        if (!drain(child, tally)) return any;
    }
}

void finish(Child& child) {
    kill(child.pid, SIGKILL);
    Tally sink;
    while (true) {
        pollfd p{child.master, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        if (!drain(child, sink)) break;
    }
    waitpid(child.pid, nullptr, 0);
    close(child.master);
}

int runStartup(long runs, int programCount, char** programs) {
    std::vector<std::vector<double>> times(static_cast<std::size_t>(programCount)),
        cpu(static_cast<std::size_t>(programCount)), faults(static_cast<std::size_t>(programCount));
    const long warmUp = 3;
    for (long r = 0; r < runs + warmUp; ++r) {
        for (int k = 0; k < programCount; ++k) {
            Tally tally;
            const auto start = Clock::now();
            Child child = spawn(programs[k]);
            bool seen = awaitText(child, tally, openingMarker, 5000);
            const auto end = Clock::now();
            // What the child has run on a processor and the pages it faulted in, from the fork
            // to its first wait (or its end, for the one-line programs).
            awaitAsleep(child.pid);
            const double runS = static_cast<double>(readRunNanoseconds(child.pid)) * 1e-9;
            const double faultCount = static_cast<double>(readFaults(child.pid));
            finish(child);
            if (!seen) {
                std::fprintf(stderr, "belvanter_pty_driver: %s never showed its first screen\n", programs[k]);
                return 1;
            }
            if (r >= warmUp) {
                const auto i = static_cast<std::size_t>(k);
                times[i].push_back(std::chrono::duration<double>(end - start).count());
                cpu[i].push_back(runS);
                faults[i].push_back(faultCount);
            }
        }
    }
    for (int k = 0; k < programCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        std::printf("{\"program\": \"%s\"", programs[k]);
        printList("seconds", times[i], "%.6f");
        printList("run_s", cpu[i], "%.6f");
        printList("faults", faults[i], "%.0f");
        std::printf("}\n");
    }
    return 0;
}

// The bytes as text to read: ESC as \e, other control and non-ASCII bytes in hex; then made
// fit for a JSON string.
std::string escaped(std::string_view bytes) {
    std::string shown;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0x1B) {
            shown += "\\e";
        } else if (u < 0x20 || u >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            shown += hex;
        } else {
            shown += c;
        }
    }
    std::string json;
    for (char c : shown) {
        if (c == '"' || c == '\\') json += '\\';
        json += c;
    }
    return json;
}

int runEcho(const char* program, long keys) {
    Tally tally;
    tally.keepWhole = 1;
    Child child = spawn(program);
    if (!awaitText(child, tally, openingMarker, 5000)) {
        std::fprintf(stderr, "belvanter_pty_driver: %s never showed its first screen\n", program);
        finish(child);
        return 1;
    }
    awaitQuiet(child, tally, 100);

    struct Probe {
        std::uint64_t bytes, writes;
        double latency;
        std::string response;
    };
    auto probe = [&](char key) {
        const ProcessIo before = readIo(child.pid);
        const std::uint64_t bytesBefore = tally.bytes;
        std::string response;
        const auto sent = Clock::now();
        if (write(child.master, &key, 1) != 1) fail("write");
        Clock::time_point first = sent;
        bool any = false;
        for (;;) {
            pollfd p{child.master, POLLIN, 0};
            int ready = poll(&p, 1, any ? 30 : 2000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[4096];
            ssize_t n = read(child.master, buffer, sizeof buffer);
            if (n <= 0) break;
            if (!any) first = Clock::now();
            any = true;
            tally.feed(buffer, static_cast<std::size_t>(n));
            response.append(buffer, static_cast<std::size_t>(n));
        }
        const ProcessIo after = readIo(child.pid);
        return Probe{tally.bytes - bytesBefore, after.syscw - before.syscw,
                     std::chrono::duration<double>(first - sent).count(), response};
    };

    std::vector<Probe> probes;
    for (long k = 0; k < keys; ++k) probes.push_back(probe(static_cast<char>('a' + k % 26)));
    Probe rubOut = probe('\x7f');
    finish(child);

    std::printf("{\"program\": \"%s\", \"keys\": %ld, \"bytes\": [", program, keys);
    for (std::size_t i = 0; i < probes.size(); ++i)
        std::printf("%s%llu", i ? ", " : "", static_cast<unsigned long long>(probes[i].bytes));
    std::printf("], \"writes\": [");
    for (std::size_t i = 0; i < probes.size(); ++i)
        std::printf("%s%llu", i ? ", " : "", static_cast<unsigned long long>(probes[i].writes));
    std::printf("], \"latency_s\": [");
    for (std::size_t i = 0; i < probes.size(); ++i) std::printf("%s%.7f", i ? ", " : "", probes[i].latency);
    std::printf("], \"first_response\": \"%s\", \"rubout_bytes\": %llu, \"rubout_writes\": %llu, "
                "\"rubout_response\": \"%s\"}\n",
                escaped(probes.empty() ? "" : probes[0].response).c_str(),
                static_cast<unsigned long long>(rubOut.bytes), static_cast<unsigned long long>(rubOut.writes),
                escaped(rubOut.response).c_str());
    return 0;
}

// Reads the master until the program's side is closed (or nothing comes for 5 s).
void drainToEnd(Child& child, Tally& tally) {
    for (;;) {
        pollfd p{child.master, POLLIN, 0};
        int ready = poll(&p, 1, 5000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !drain(child, tally)) return;
    }
}

// The dialogue answer by answer or key by key (see the top of the file).
int runAnswers(const char* program, long items, bool keyByKey) {
    const std::vector<Answer> answers = dialogueAnswers(items);
    Tally tally;
    Child child = spawn(program);
    if (!awaitText(child, tally, openingMarker, 5000)) {
        std::fprintf(stderr, "belvanter_pty_driver: %s never showed its first screen\n", program);
        finish(child);
        return 1;
    }
    awaitAsleep(child.pid);
    std::vector<double> answerWrites, answerLatency, keyLatency, keyWrites, keyBytes;
    const std::uint64_t startNs = readRunNanoseconds(child.pid);
    const ProcessIo startIo = readIo(child.pid);
    const auto start = Clock::now();
    bool complete = true;
    for (const Answer& a : answers) {
        std::string_view rest = a.keys;
        if (keyByKey) {
            for (; rest.size() > 1; rest.remove_prefix(1)) {
                const ProcessIo before = readIo(child.pid);
                const std::uint64_t bytesBefore = tally.bytes;
                const auto sent = Clock::now();
                if (write(child.master, rest.data(), 1) != 1) fail("write");
                Clock::time_point first = sent;
                for (;;) {
                    pollfd p{child.master, POLLIN, 0};
                    int ready = poll(&p, 1, 5000);
                    if (ready < 0 && errno == EINTR) continue;
                    if (ready <= 0) break;
                    const std::uint64_t had = tally.bytes;
                    if (!drain(child, tally)) break;
                    if (tally.bytes > had) {
                        first = Clock::now();
                        break;
                    }
                }
                if (first == sent) {
                    complete = false;
                    break;
                }
                keyLatency.push_back(std::chrono::duration<double>(first - sent).count());
                awaitAsleep(child.pid);
                drain(child, tally);
                keyWrites.push_back(static_cast<double>(readIo(child.pid).syscw - before.syscw));
                keyBytes.push_back(static_cast<double>(tally.bytes - bytesBefore));
            }
            if (!complete) break;
        }
        const ProcessIo before = readIo(child.pid);
        const auto sent = Clock::now();
        if (write(child.master, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) fail("write");
        if (!awaitText(child, tally, a.next, 10000)) {
            complete = false;
            break;
        }
        answerLatency.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
        if (&a != &answers.back()) awaitAsleep(child.pid);
        answerWrites.push_back(static_cast<double>(readIo(child.pid).syscw - before.syscw));
    }
    const auto end = Clock::now();
    if (!complete) {
        std::fprintf(stderr, "belvanter_pty_driver: %s stopped answering after %zu answers\n", program,
                     answerLatency.size());
        finish(child);
        return 1;
    }
    drainToEnd(child, tally);
    const Reaped ending = reap(child.pid);
    close(child.master);
    std::printf("{\"program\": \"%s\", \"mode\": \"%s\", \"items\": %ld, \"answers\": %zu, \"exit\": %d, "
                "\"run_s\": %.9f, \"user_s\": %.6f, \"sys_s\": %.6f, \"wall_s\": %.6f, \"syscw\": %llu, "
                "\"syscr\": %llu, \"terminal_bytes\": %llu",
                program, keyByKey ? "keys" : "answers", items, answers.size(), ending.how.shellStatus(),
                static_cast<double>(ending.runNs - startNs) * 1e-9, seconds(ending.usage.ru_utime),
                seconds(ending.usage.ru_stime), std::chrono::duration<double>(end - start).count(),
                static_cast<unsigned long long>(ending.io.syscw - startIo.syscw),
                static_cast<unsigned long long>(ending.io.syscr - startIo.syscr),
                static_cast<unsigned long long>(tally.bytes));
    printList("answer_writes", answerWrites, "%.0f");
    printList("answer_latency_s", answerLatency, "%.7f");
    if (keyByKey) {
        printList("key_writes", keyWrites, "%.0f");
        printList("key_bytes", keyBytes, "%.0f");
        printList("key_latency_s", keyLatency, "%.7f");
    }
    std::printf("}\n");
    return 0;
}

// The dialogue from a pipe into a file (see the top of the file).
int runPiped(const char* program, long items, const char* outputPath) {
    std::string keys = dialogueKeys(items);
    std::replace(keys.begin(), keys.end(), '\r', '\n');
    int ends[2];
    if (pipe(ends) != 0) fail("pipe");
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        setsid();
        int output = open(outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        if (output < 0 || null < 0) _exit(126);
        dup2(ends[0], 0);
        dup2(output, 1);
        dup2(null, 2);
        close(ends[0]);
        close(ends[1]);
        close(output);
        close(null);
        char* argv[] = {const_cast<char*>(program), nullptr};
        execv(program, argv);
        _exit(127);
    }
    close(ends[0]);
    std::size_t written = 0;
    while (written < keys.size()) {
        ssize_t w = write(ends[1], keys.data() + written, keys.size() - written);
        if (w > 0) {
            written += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        break;   // the program has stopped reading
    }
    close(ends[1]);
    const Reaped ending = reap(pid);
    const auto end = Clock::now();

    Tally tally;
    Counter totals{totalMarker}, farewell{farewellMarker};
    std::ifstream in(outputPath, std::ios::binary);
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const std::size_t before = tally.text.size();
        tally.feed(buffer, static_cast<std::size_t>(in.gcount()));
        std::string_view fresh(tally.text.data() + before, tally.text.size() - before);
        totals.feed(fresh);
        farewell.feed(fresh);
        if (tally.text.size() > 4096) tally.text.erase(0, tally.text.size() - 256);
    }
    std::printf("{\"program\": \"%s\", \"mode\": \"piped\", \"items\": %ld, \"keys\": %zu, \"keys_written\": %zu, "
                "\"exit\": %d, \"farewell\": %s, \"totals\": %llu, \"run_s\": %.9f, \"user_s\": %.6f, "
                "\"sys_s\": %.6f, \"wall_s\": %.6f, \"maxrss_kb\": %ld, \"output_bytes\": %llu, "
                "\"syscw\": %llu, \"syscr\": %llu}\n",
                program, items, keys.size(), written, ending.how.shellStatus(), farewell.count == 1 ? "true" : "false",
                static_cast<unsigned long long>(totals.count), static_cast<double>(ending.runNs) * 1e-9,
                seconds(ending.usage.ru_utime), seconds(ending.usage.ru_stime),
                std::chrono::duration<double>(end - start).count(), ending.usage.ru_maxrss,
                static_cast<unsigned long long>(tally.bytes), static_cast<unsigned long long>(ending.io.syscw),
                static_cast<unsigned long long>(ending.io.syscr));
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: belvanter_pty_driver dialogue PROGRAM ITEMS\n"
                 "       belvanter_pty_driver startup RUNS PROGRAM...\n"
                 "       belvanter_pty_driver answers PROGRAM ITEMS\n"
                 "       belvanter_pty_driver keys PROGRAM ITEMS\n"
                 "       belvanter_pty_driver piped PROGRAM ITEMS OUTPUT\n"
                 "       belvanter_pty_driver script ITEMS\n"
                 "       belvanter_pty_driver echo PROGRAM KEYS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage();
    const std::string_view mode = argv[1];
    if (mode == "dialogue" && argc == 4) return runDialogue(argv[2], std::strtol(argv[3], nullptr, 10));
    if (mode == "startup" && argc >= 4) return runStartup(std::strtol(argv[2], nullptr, 10), argc - 3, argv + 3);
    if (mode == "answers" && argc == 4) return runAnswers(argv[2], std::strtol(argv[3], nullptr, 10), false);
    if (mode == "keys" && argc == 4) return runAnswers(argv[2], std::strtol(argv[3], nullptr, 10), true);
    if (mode == "piped" && argc == 5) return runPiped(argv[2], std::strtol(argv[3], nullptr, 10), argv[4]);
    if (mode == "script" && argc == 3) {
        std::string keys = dialogueKeys(std::strtol(argv[2], nullptr, 10));
        std::replace(keys.begin(), keys.end(), '\r', '\n');
        return std::fwrite(keys.data(), 1, keys.size(), stdout) == keys.size() ? 0 : 1;
    }
    if (mode == "echo" && argc == 4) return runEcho(argv[2], std::strtol(argv[3], nullptr, 10));
    return usage();
}
