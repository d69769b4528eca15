// Whole files on a POSIX system: read to their end, written in one whole write after the
// file is emptied (a device such as /dev/usb/lp0 is not emptied, only written).
//
// A write never holds the program for good: the file is opened without waiting (a pipe that
// nobody reads is refused at once) and a device that takes no more (a printer out of paper) is
// given up after writeWaitMilliseconds.
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/fd.h"

namespace platform {

namespace {

constexpr long writeWaitMilliseconds = 10000;

std::string failure;

bool failed() {
    failure = std::strerror(errno);
    return false;
}

}  // namespace

bool readWholeFile(std::string_view path, std::string& contents) {
    const std::string name(path);
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed();
    contents.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int reason = errno;
            close(fd);
            errno = reason;
            return failed();
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}

bool writeWholeFile(std::string_view path, std::string_view contents) {
    const std::string name(path);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ENXIO) {
        failure = "it is a pipe that nobody reads";
        return false;
    }
    if (fd < 0) return failed();
    posix::WriteRules rules;
    rules.deadline = posix::nowMilliseconds() + writeWaitMilliseconds;
    bool done = posix::writeAll(fd, contents.data(), contents.size(), rules);
    int reason = errno;
    if (!done && reason == ETIMEDOUT) {
        close(fd);
        failure = "it took no more for ten seconds";
        return false;
    }
    if (close(fd) != 0 && done) {
        done = false;
        reason = errno;
    }
    errno = reason;
    return done || failed();
}

std::string_view fileFailure() { return failure; }

}  // namespace platform
