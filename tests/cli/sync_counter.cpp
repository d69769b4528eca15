// Put before the C library in the program under test (LD_PRELOAD), it stands in for fdatasync:
// every call appends one byte to the file named by BELVANTER_TEST_SYNC_LOG, and from the call
// numbered BELVANTER_TEST_SYNC_FAILS_FROM on (the first is 1) the call fails with EIO, as on a
// disk that cannot write; the calls before that are the system's own. fsync is the system's,
// each call appending one byte to the file named by BELVANTER_TEST_FSYNC_LOG.
#include <dlfcn.h>
#include <fcntl.h>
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
