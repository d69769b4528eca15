// The paper tape in a POSIX file: opened with O_APPEND, each record one whole write (fd.h),
// the disk brought up to date with fdatasync() only when something was written since the last
// time. What the file must hold, and what goes onto it first, is tape_rules.h's; this room
// keeps the bytes: it opens the file, reads its head and its last byte, locks, appends, syncs
// and removes a new tape refused.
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
#include "platform/tape_rules.h"

namespace platform {

namespace {

using posix::tape;

constexpr int pollMilliseconds = 20;  // between two tries of the lock

bool failed() {
    tape.failure = std::strerror(errno);
    return false;
}

bool failedWith(std::string_view reason) {
    tape.failure = reason;
    return false;
}

// A request to terminate, a stop, a resize: acted on while the tape is waited for, as at any
// console operation. Only once the console is the program's; before that the system's own
// dispositions end the process at once.
void actOnSignalsWhileWaiting() {
    if (posix::run.started && posix::signals.anyNoticed) posix::actOnSignals();
}

// The end under way gives the lock half its clean-up's time, and the write the other half.
bool endsLockWaitOver() {
    return posix::output.cleanUpDeadline >= 0 &&
           posix::nowMilliseconds() >= posix::output.cleanUpDeadline - posix::cleanUpMilliseconds / 2;
}

// A short sleep that a signal's wake-up byte cuts short.
void napBetweenTries() {
    pollfd wake{posix::signals.wakePipe[0], POLLIN, 0};
    const nfds_t count = wake.fd >= 0 ? 1 : 0;
    if (poll(&wake, count, pollMilliseconds) > 0) posix::drainWakePipe();
}

// Waits for the lock at most the rules' bound, acting on signals meanwhile. False without it:
// the wait ran out (failure says so), or a file system without locks.
bool waitForLock() {
    const long start = posix::nowMilliseconds();
    for (;;) {
        if (flock(tape.fd, LOCK_EX | LOCK_NB) == 0) {
            tape.lockGivenUp = false;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (tape.lockGivenUp || endsLockWaitOver() ||
            posix::nowMilliseconds() - start >= taperules::lockWaitMilliseconds) {
            tape.lockGivenUp = true;
            return failedWith(taperules::lockHeld);
        }
        napBetweenTries();
        actOnSignalsWhileWaiting();
    }
}

struct TapeLock {
    bool held = waitForLock();
    ~TapeLock() {
        if (held) flock(tape.fd, LOCK_UN);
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

// Appends `bytes` in one whole write. A piece that cannot be written whole is taken back, where
// the lock says that no program of ours wrote behind it.
bool appendWhole(std::string_view bytes, bool locked) {
    if (bytes.empty()) return true;
    posix::WriteRules rules;
    rules.deadline = posix::output.cleanUpDeadline;
    rules.wakeFd = posix::run.started ? posix::signals.wakePipe[0] : -1;
    rules.beforeEachWrite = beforeTapeWrite;
    const std::size_t done = posix::writeWhole(tape.fd, bytes.data(), bytes.size(), 0, rules);
    if (done == bytes.size()) {
        tape.written = true;
        return true;
    }
    int reason = errno;
    struct stat status {};
    off_t end = lseek(tape.fd, 0, SEEK_CUR);
    if (locked && done > 0 && tape.isFile && end >= static_cast<off_t>(done) && fstat(tape.fd, &status) == 0 &&
        status.st_size == end)
        [[maybe_unused]] int ignored = ftruncate(tape.fd, end - static_cast<off_t>(done));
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

// Opens `name` for appending with `access`, creating it when it is missing (`created`). A
// folder that is missing is noted; a symbolic link to nothing (there for a creation, not
// there for an open) is said in `linkToNothing`.
int openFor(const std::string& name, int access, bool& created, bool& linkToNothing) {
    const int flags = access | O_APPEND | O_CLOEXEC | O_NOCTTY;
    int fd = open(name.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno == ENOENT) tape.missingFolder = taperules::folderOf(name, "/");
    if (errno != EEXIST) return fd;
    // Made by another program meanwhile, or a link to nothing.
    fd = open(name.c_str(), flags);
    linkToNothing = fd < 0 && errno == ENOENT;
    return fd;
}

// The folder that holds a new tape, brought to the disk so that the file is there after a
// power loss as surely as its synced records.
bool syncFolder(const std::string& name) {
    const std::string folder(taperules::folderOf(name, "/"));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed();
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int reason = errno;
    close(fd);
    errno = reason;
    return synced || failed();
}

// The size of the tape, and with `head` its first bytes and its last byte, for the rules.
bool look(taperules::Found& found, std::string& head, bool readable) {
    struct stat status {};
    if (fstat(tape.fd, &status) != 0) return failed();
    found.isFile = tape.isFile;
    found.size = static_cast<std::uint64_t>(status.st_size);
    found.readable = readable;
    if (!tape.isFile || !readable || status.st_size == 0) return true;
    head.resize(taperules::headLength(tape.header));
    const ssize_t got = pread(tape.fd, head.data(), head.size(), 0);
    if (got < 0) return failed();
    head.resize(static_cast<std::size_t>(got));
    found.head = head;
    if (pread(tape.fd, &found.last, 1, status.st_size - 1) != 1) return failed();
    return true;
}

// Looks at the tape with the lock held, and begins it as the rules say.
bool prepare(const std::string& name, bool readable, bool created) {
    TapeLock lock;
    if (!lock.held && tape.lockGivenUp) return false;
    taperules::Found found;
    std::string head;
    if (!look(found, head, readable)) return false;
    const taperules::Start start = taperules::startTape(found, tape.header);
    if (!start.refusal.empty()) return failedWith(start.refusal);
    tape.endUnknown = start.endUnknown;
    return appendWhole(start.write, lock.held) && (!created || syncFolder(name));
}

void closeTape() {
    if (tape.fd >= 0) close(tape.fd);
    tape.fd = -1;
}

}  // namespace

bool openTape(std::string_view path, std::string_view header) {
    const std::string name(path);
    tape = posix::Tape{};
    tape.header = header;
    bool created = false;
    if (!posix::takeWriteSignals()) return failed();
    struct stat status {};
    // A pipe is opened for writing only (opened for reading too it would never lack a
    // reader), and without waiting for a reader: one that has none is refused. Its reader
    // going away is then a failed write, not a signal.
    const bool pipe = stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    int fd = -1;
    bool readable = !pipe;
    bool linkToNothing = false;
    if (pipe) {
        fd = open(name.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == ENXIO) return failedWith(taperules::aPipeWithoutReader);
    } else {
        // Read access, where it is granted, shows whether the tape is one and ends with a line end.
        fd = openFor(name, O_RDWR, created, linkToNothing);
        if (fd < 0 && errno == EACCES) {
            readable = false;
            fd = openFor(name, O_WRONLY, created, linkToNothing);
        }
    }
    if (linkToNothing) return failedWith(taperules::aLinkToNothing);
    if (fd < 0) return failed();
    if (fd < 3) {
        // Not one of the standard descriptors, which the terminal platform takes as such.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    tape.fd = fd;
    bool ready = fd >= 0 || failed();
    if (ready && fstat(tape.fd, &status) != 0) ready = failed();
    tape.isFile = ready && S_ISREG(status.st_mode);
    // The screen's own terminal and the screen's own output are not tapes: the records would
    // go onto the screen, or the screen's bytes over the records.
    if (ready && isatty(tape.fd) == 1) ready = failedWith(taperules::aTerminal);
    if (ready && (tape.isFile || S_ISFIFO(status.st_mode))) {
        if (sameFile(status, posix::outputFd)) ready = failedWith(taperules::theStandardOutput);
        else if (sameFile(status, posix::errorFd)) ready = failedWith(taperules::theStandardError);
    }
    // A tape that is not a file never makes the program wait in a write: the waits are its own.
    if (ready && !tape.isFile) {
        const int flags = fcntl(tape.fd, F_GETFL);
        if (flags < 0 || fcntl(tape.fd, F_SETFL, flags | O_NONBLOCK) != 0) ready = failed();
    }
    if (ready && prepare(name, readable, created)) return true;
    // A tape refused leaves the file as it was: one created here is taken away again.
    closeTape();
    if (created) unlink(name.c_str());
    return false;
}

bool appendToTape(std::string_view record) {
    TapeLock lock;
    // Under the lock, the tape's size once more: one emptied since the last record begins
    // with the header again.
    struct stat status {};
    const bool emptied = tape.isFile && fstat(tape.fd, &status) == 0 && status.st_size == 0;
    if (!appendWhole(taperules::recordWrite(emptied, tape.endUnknown, tape.header, record), lock.held)) return false;
    tape.endUnknown = false;
    return true;
}

bool syncTape() {
    if (!tape.written) return true;
    tape.written = false;
    if (!tape.isFile) return true;
    while (fdatasync(tape.fd) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL) return true;  // a file that cannot be synced: nothing to wait for
        return failed();
    }
    return true;
}

std::string_view tapeFailure() { return tape.failure; }

std::string_view tapeMissingFolder() { return tape.missingFolder; }

void tapeItemBegun() {}

LocalTime localTimeNow() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     static_cast<int>(local.tm_gmtoff / 60)};
}

}  // namespace platform
