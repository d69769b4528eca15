// The paper tape in a POSIX file: opened with O_APPEND, each record one whole write (fd.h),
// the disk brought up to date with fdatasync() only when something was written since the last
// time.
// Programs appending to the same tape hold an flock() while they look at the tape's end and
// while they write, so that one header is written between them and a write the system cuts
// short can be taken back without cutting into another program's record.
//
// Every wait here is one the program's own signals end: a pipe (or any tape that is not a
// file) does not block, and the wait for its room and the wait for the lock each look at what
// the signals asked for (jobs.h) between two short polls. A request to terminate ends the run
// from inside the wait; the end's own append of the pending record then waits only until the
// clean-up's deadline, and says so when the tape did not take it.
//
// The lock is waited for at most lockWaitMilliseconds: a program stopped while it held it
// must not freeze the others. At the start that is a refusal, naming the reason; during the
// run the record goes out without the lock (still one write, which the system appends whole),
// and the next records do not wait for it again until the lock is had once more.
#include "platform/tape.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/fd.h"
#include "platform/posix/jobs.h"
#include "platform/posix/signals.h"
#include "platform/posix/state.h"

namespace platform {

namespace {

constexpr long lockWaitMilliseconds = 1000;
constexpr int pollMilliseconds = 20;  // between two tries of the lock

int tapeFd = -1;
bool tapeIsFile = false;       // a regular file: it can be synced and cut back
bool written = false;          // appended to since the last sync
bool endUnknown = false;       // the tape's last byte could not be read: the next record starts with a line end
bool lockGivenUp = false;      // the last wait for the lock ran out: the next write does not wait
std::string failure;

bool failed() {
    failure = std::strerror(errno);
    return false;
}

bool failedWith(const char* reason) {
    failure = reason;
    return false;
}

// A request to terminate, a stop, a resize: acted on while the tape is waited for, as at any
// console operation. Only once the console is the program's; before that the system's own
// dispositions end the process at once.
void actOnSignalsWhileWaiting() {
    if (posix::run.started && !posix::run.puttingBack && posix::signals.anyNoticed) posix::actOnSignals();
}

// The end under way gives the lock half its clean-up's time, and the write the other half.
bool endsLockWaitOver() {
    return posix::output.cleanUpDeadline >= 0 &&
           posix::nowMilliseconds() >= posix::output.cleanUpDeadline - posix::cleanUpMilliseconds / 2;
}

// A short sleep that a signal's wake-up byte cuts short.
void pause() {
    pollfd wake{posix::signals.wakePipe[0], POLLIN, 0};
    const nfds_t count = wake.fd >= 0 ? 1 : 0;
    if (poll(&wake, count, pollMilliseconds) > 0) posix::drainWakePipe();
}

// Waits for the lock at most lockWaitMilliseconds, acting on signals meanwhile. False without
// it: the wait ran out (failure says so), or a file system without locks.
bool takeLock() {
    const long start = posix::nowMilliseconds();
    for (;;) {
        if (flock(tapeFd, LOCK_EX | LOCK_NB) == 0) {
            lockGivenUp = false;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (lockGivenUp || endsLockWaitOver() || posix::nowMilliseconds() - start >= lockWaitMilliseconds) {
            lockGivenUp = true;
            return failedWith("another program has held its lock for a second (one that is stopped, perhaps)");
        }
        pause();
        actOnSignalsWhileWaiting();
    }
}

struct TapeLock {
    bool held = takeLock();
    ~TapeLock() {
        if (held) flock(tapeFd, LOCK_UN);
    }
    TapeLock() = default;
    TapeLock(const TapeLock&) = delete;
    TapeLock& operator=(const TapeLock&) = delete;
};

// Before each write of a record: signals acted on, and the end's deadline followed.
void beforeTapeWrite(long& deadline) {
    actOnSignalsWhileWaiting();
    deadline = posix::output.cleanUpDeadline;
}

// A record that cannot be written whole is taken back, where the lock says that no program of
// ours wrote behind it.
bool writeWhole(std::string_view bytes, bool locked) {
    posix::WriteRules rules;
    rules.deadline = posix::output.cleanUpDeadline;
    rules.wakeFd = posix::run.started ? posix::signals.wakePipe[0] : -1;
    rules.beforeEachWrite = beforeTapeWrite;
    const std::size_t done = posix::writeWhole(tapeFd, bytes.data(), bytes.size(), 0, rules);
    if (done == bytes.size()) {
        written = true;
        return true;
    }
    int reason = errno;
    struct stat status {};
    off_t end = lseek(tapeFd, 0, SEEK_CUR);
    if (locked && done > 0 && tapeIsFile && end >= static_cast<off_t>(done) && fstat(tapeFd, &status) == 0 &&
        status.st_size == end)
        [[maybe_unused]] int ignored = ftruncate(tapeFd, end - static_cast<off_t>(done));
    if (reason == ETIMEDOUT)
        return failedWith(done == 0 ? "the tape took none of it in the time the end allows"
                                    : "the tape took only part of it in the time the end allows");
    errno = reason;
    return failed();
}

bool sameFile(const struct stat& a, int fd) {
    struct stat b {};
    return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `name` for appending with `access`, creating it when it is missing (`created`).
int openFor(const std::string& name, int access, bool& created) {
    const int flags = access | O_APPEND | O_CLOEXEC | O_NOCTTY;
    for (;;) {
        int fd = open(name.c_str(), flags);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) created = true;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

// The folder that holds a new tape, brought to the disk so that the file is there after a
// power loss as surely as its synced records.
bool syncFolder(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed();
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int reason = errno;
    close(fd);
    errno = reason;
    return synced || failed();
}

// Looks at the tape's first line and its last byte, with the lock held; writes the header
// or the missing line end.
bool prepare(const std::string& name, std::string_view header, bool readable, bool created) {
    TapeLock lock;
    if (!lock.held && lockGivenUp) return false;
    struct stat status {};
    if (fstat(tapeFd, &status) != 0) return failed();
    if (!tapeIsFile || status.st_size == 0) return writeWhole(header, lock.held) && (!created || syncFolder(name));
    if (!readable) {
        endUnknown = true;
        return true;
    }
    // The first line is the header, with either line end (or the start of it, cut short by a
    // crash).
    std::string first(header.size(), '\0');
    const ssize_t got = pread(tapeFd, first.data(), first.size(), 0);
    if (got < 0) return failed();
    first.resize(static_cast<std::size_t>(got));
    const std::string_view line = header.substr(0, header.find_first_of("\r\n"));
    const std::size_t end = first.find('\n');
    const bool isHeader = end == std::string::npos
                              ? header.starts_with(first)
                              : std::string_view(first).substr(0, end) == line ||
                                    (end > 0 && first[end - 1] == '\r' && std::string_view(first).substr(0, end - 1) == line);
    if (!isHeader) return failedWith("it is not a tape: its first line is not the tape's header");
    char last = '\n';
    if (pread(tapeFd, &last, 1, status.st_size - 1) != 1) return failed();
    if (last == '\r') return writeWhole("\n", lock.held);
    if (last != '\n') return writeWhole("\r\n", lock.held);
    return true;
}

void closeTape() {
    if (tapeFd >= 0) close(tapeFd);
    tapeFd = -1;
}

}  // namespace

bool openTape(std::string_view path, std::string_view header) {
    const std::string name(path);
    written = false;
    endUnknown = false;
    lockGivenUp = false;
    bool created = false;
    struct stat status {};
    // A pipe is opened for writing only (opened for reading too it would never lack a
    // reader), and without waiting for a reader: one that has none is refused. Its reader
    // going away is then a failed write, not a signal.
    const bool pipe = stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    int fd = -1;
    bool readable = !pipe;
    if (pipe) {
        signal(SIGPIPE, SIG_IGN);
        fd = open(name.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == ENXIO) return failedWith("it is a pipe that nobody reads");
    } else {
        // Read access, where it is granted, shows whether the tape is one and ends with a line end.
        fd = openFor(name, O_RDWR, created);
        if (fd < 0 && errno == EACCES) {
            readable = false;
            fd = openFor(name, O_WRONLY, created);
        }
    }
    if (fd < 0) return failed();
    if (fd < 3) {
        // Not one of the standard descriptors, which the terminal platform takes as such.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    tapeFd = fd;
    bool ready = fd >= 0 || failed();
    if (ready && fstat(tapeFd, &status) != 0) ready = failed();
    tapeIsFile = ready && S_ISREG(status.st_mode);
    // The screen's own terminal and the screen's own output are not tapes: the records would
    // go onto the screen, or the screen's bytes over the records.
    if (ready && isatty(tapeFd) == 1) ready = failedWith("it is a terminal");
    if (ready && (tapeIsFile || S_ISFIFO(status.st_mode))) {
        if (sameFile(status, posix::outputFd)) ready = failedWith("it is the standard output");
        else if (sameFile(status, posix::errorFd)) ready = failedWith("it is the standard error");
    }
    // A tape that is not a file never makes the program wait in a write: the waits are its own.
    if (ready && !tapeIsFile) {
        const int flags = fcntl(tapeFd, F_GETFL);
        if (flags < 0 || fcntl(tapeFd, F_SETFL, flags | O_NONBLOCK) != 0) ready = failed();
    }
    if (ready && prepare(name, header, readable, created)) return true;
    // A tape refused leaves the file as it was: one created here is taken away again.
    closeTape();
    if (created) unlink(name.c_str());
    return false;
}

bool appendToTape(std::string_view record) {
    TapeLock lock;
    if (!endUnknown) return writeWhole(record, lock.held);
    // The tape's end could not be read: a line end first, so that no record runs into a
    // line cut short (at worst an empty line).
    std::string whole = "\r\n";
    whole += record;
    if (!writeWhole(whole, lock.held)) return false;
    endUnknown = false;
    return true;
}

bool syncTape() {
    if (!written) return true;
    written = false;
    if (!tapeIsFile) return true;
    while (fdatasync(tapeFd) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL) return true;  // a file that cannot be synced: nothing to wait for
        return failed();
    }
    return true;
}

std::string_view tapeFailure() { return failure; }

void tapeItemBegun() {}

LocalTime localTimeNow() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     static_cast<int>(local.tm_gmtoff / 60)};
}

}  // namespace platform
