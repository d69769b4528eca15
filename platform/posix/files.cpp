// Whole files on a POSIX system: read to their end, written in one whole write after the
// file is emptied (a device such as /dev/usb/lp0 is not emptied, only written).
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/fd.h"

namespace platform {

namespace {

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
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return failed();
    bool done = posix::writeAll(fd, contents.data(), contents.size(), {});
    int reason = errno;
    if (close(fd) != 0 && done) {
        done = false;
        reason = errno;
    }
    errno = reason;
    return done || failed();
}

std::string_view fileFailure() { return failure; }

}  // namespace platform
