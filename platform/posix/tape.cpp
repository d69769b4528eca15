// The paper tape in a POSIX file: opened with O_APPEND, each record one whole write (fd.h),
// the disk brought up to date with fdatasync() only when something was written since the last
// time.
// Programs appending to the same tape hold an flock() while they look at the tape's end and
// while they write, so that one header is written between them and a write the system cuts
// short can be taken back without cutting into another program's record.
#include "platform/tape.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/fd.h"

namespace platform {

namespace {

int tapeFd = -1;
bool tapeIsFile = false;      // a regular file: it can be synced and cut back
bool written = false;         // appended to since the last sync
const char* failure = "";

bool failed() {
    failure = std::strerror(errno);
    return false;
}

// Held while the tape's end is looked at or written; a file system without locks goes on
// without.
struct TapeLock {
    TapeLock() {
        while (flock(tapeFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TapeLock() { flock(tapeFd, LOCK_UN); }
    TapeLock(const TapeLock&) = delete;
    TapeLock& operator=(const TapeLock&) = delete;
};

// Called with the lock held, so that no program of ours writes between the parts of a record
// that the system cut short. A record that cannot be written whole is taken back.
bool writeWhole(std::string_view bytes) {
    const std::size_t done = posix::writeWhole(tapeFd, bytes.data(), bytes.size(), 0, posix::WriteRules{});
    if (done == bytes.size()) {
        written = true;
        return true;
    }
    int reason = errno;
    struct stat status {};
    off_t end = lseek(tapeFd, 0, SEEK_CUR);
    if (done > 0 && tapeIsFile && end >= static_cast<off_t>(done) && fstat(tapeFd, &status) == 0 &&
        status.st_size == end)
        [[maybe_unused]] int ignored = ftruncate(tapeFd, end - static_cast<off_t>(done));
    errno = reason;
    return failed();
}

}  // namespace

bool openTape(std::string_view path, std::string_view header) {
    std::string name(path);
    struct stat status {};
    // A pipe is opened for writing only (opened for reading too it would never lack a
    // reader); its reader going away is then a failed write, not a signal.
    bool pipe = stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    if (pipe) signal(SIGPIPE, SIG_IGN);
    // Read access, where it is granted, shows whether the tape ends with a line end.
    int fd = -1;
    bool readable = !pipe;
    if (readable) fd = open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && (!readable || errno == EACCES)) {
        readable = false;
        fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) return failed();
    if (fd < 3) {
        // Not one of the standard descriptors, which the terminal platform takes as such.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        if (moved < 0) return failed();
        fd = moved;
    }
    tapeFd = fd;
    written = false;

    TapeLock lock;
    if (fstat(tapeFd, &status) != 0) return failed();
    tapeIsFile = S_ISREG(status.st_mode);
    if (!tapeIsFile || status.st_size == 0) return writeWhole(header);
    char last = '\n';
    if (readable && pread(tapeFd, &last, 1, status.st_size - 1) == 1 && last != '\n')
        return writeWhole("\r\n");
    return true;
}

bool appendToTape(std::string_view record) {
    TapeLock lock;
    return writeWhole(record);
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

LocalTime localTimeNow() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     static_cast<int>(local.tm_gmtoff / 60)};
}

}  // namespace platform
