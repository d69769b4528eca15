// The descriptors' own helpers: the monotonic clock for deadlines, and the one whole write
// that every writer of the POSIX terminal goes through (the screen's output, a fatal signal's
// teardown, the standard streams, the tape).
#pragma once

#include <atomic>
#include <cstddef>

namespace platform::posix {

// Milliseconds on the monotonic clock. Async-signal-safe (clock_gettime).
long nowMilliseconds();

// How a whole write waits and when it stops.
struct WriteRules {
    // When it gives up waiting for room; noDeadline (-1): never. Looked at before every
    // write() once set, so that a descriptor that takes a byte at a time cannot hold it.
    long deadline = -1;
    // A descriptor (the wake-up pipe) whose byte also ends a wait for room; its bytes are read
    // away. -1: none.
    int wakeFd = -1;
    // Called before every write(): may end the run, or set or move the deadline. Null: none.
    void (*beforeEachWrite)(long& deadline) = nullptr;
    // Where the count written so far is kept after every write(), for a signal handler that
    // must know it. Null: none.
    std::atomic<std::size_t>* progress = nullptr;
};

// Writes bytes[done, count) to `fd`: again after EINTR; on EAGAIN it waits for room (poll)
// until the deadline. Returns how far it got: `count` when the whole is out; less after a
// failure, with errno saying why (ENOSPC for a write that took nothing, ETIMEDOUT when the
// deadline came). Only write(), poll(), read() of the wake-up pipe and clock_gettime():
// usable from a signal handler with rules that call nothing else.
std::size_t writeWhole(int fd, const char* bytes, std::size_t count, std::size_t done, const WriteRules& rules);

inline bool writeAll(int fd, const char* bytes, std::size_t count, const WriteRules& rules) {
    return writeWhole(fd, bytes, count, 0, rules) == count;
}

// Reads every byte waiting in a non-blocking pipe.
void drainPipe(int fd);

}  // namespace platform::posix
