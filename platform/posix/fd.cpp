// The descriptors' own helpers: the clock and the one whole write (fd.h).
#include "platform/posix/fd.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform::posix {

long nowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void drainPipe(int fd) {
    char bytes[64];
    while (fd >= 0 && read(fd, bytes, sizeof bytes) > 0) {
    }
}

namespace {

// Waits until `fd`, which does not block, takes more, or the wake-up descriptor has a byte.
// False when it never will take more, or the deadline has come.
bool waitForRoom(int fd, const WriteRules& rules, long deadline) {
    int timeout = -1;
    if (deadline >= 0) {
        const long left = deadline - nowMilliseconds();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        timeout = static_cast<int>(left);
    }
    pollfd waits[2] = {{fd, POLLOUT, 0}, {rules.wakeFd, POLLIN, 0}};
    const int ready = poll(waits, rules.wakeFd >= 0 ? 2 : 1, timeout);
    if (ready < 0) return errno == EINTR || errno == EAGAIN;
    if (ready > 0 && rules.wakeFd >= 0 && waits[1].revents != 0) drainPipe(rules.wakeFd);
    if (ready == 0 || (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) return true;
    errno = EIO;
    return false;
}

}  // namespace

std::size_t writeWhole(int fd, const char* bytes, std::size_t count, std::size_t done, const WriteRules& rules) {
    long deadline = rules.deadline;
    while (done < count) {
        if (rules.beforeEachWrite != nullptr) rules.beforeEachWrite(deadline);
        if (deadline >= 0 && nowMilliseconds() >= deadline) {
            errno = ETIMEDOUT;
            return done;
        }
        const ssize_t written = write(fd, bytes + done, count - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            if (rules.progress != nullptr) rules.progress->store(done);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitForRoom(fd, rules, deadline)) return done;
            continue;
        }
        if (written == 0) errno = ENOSPC;
        return done;
    }
    return done;
}

}  // namespace platform::posix
