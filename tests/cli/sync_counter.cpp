// Put before the C library in the program under test (LD_PRELOAD), it stands in for fdatasync:
// every call appends one byte to the file named by BELVANTER_TEST_SYNC_LOG, and from the call
// numbered BELVANTER_TEST_SYNC_FAILS_FROM on (the first is 1) the call fails with EIO, as on a
// disk that cannot write; the calls before that are the system's own. fsync is the system's,
// each call appending one byte to the file named by BELVANTER_TEST_FSYNC_LOG. flock is the
// system's too, each try for an exclusive lock appending to BELVANTER_TEST_FLOCK_LOG 'l' when
// it got the lock and 'w' when another holds it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int fdatasync(int fd) {
    static long calls = 0;
    ++calls;
    if (const char* log = std::getenv("BELVANTER_TEST_SYNC_LOG")) {
        const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (out >= 0) {
            [[maybe_unused]] const ssize_t ignored = write(out, "s", 1);
            close(out);
        }
    }
    const char* failsFrom = std::getenv("BELVANTER_TEST_SYNC_FAILS_FROM");
    if (failsFrom != nullptr && calls >= std::atol(failsFrom)) {
        errno = EIO;
        return -1;
    }
    using Sync = int (*)(int);
    static const Sync system = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    if (system == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return system(fd);
}

extern "C" int fsync(int fd) {
    if (const char* log = std::getenv("BELVANTER_TEST_FSYNC_LOG")) {
        const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (out >= 0) {
            [[maybe_unused]] const ssize_t ignored = write(out, "f", 1);
            close(out);
        }
    }
    using Sync = int (*)(int);
    static const Sync system = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    if (system == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return system(fd);
}

extern "C" int flock(int fd, int operation) {
    using Lock = int (*)(int, int);
    static const Lock system = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "flock"));
    if (system == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int result = system(fd, operation);
    const int reason = errno;
    const char* log = std::getenv("BELVANTER_TEST_FLOCK_LOG");
    if (log != nullptr && (operation & LOCK_EX) != 0) {
        const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (out >= 0) {
            [[maybe_unused]] const ssize_t ignored = write(out, result == 0 ? "l" : "w", 1);
            close(out);
        }
    }
    errno = reason;
    return result;
}
