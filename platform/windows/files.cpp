// Whole files on Windows: read to their end, written after the file is emptied (a device such
// as a printer's port is not emptied, only written).
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/windows/console.h"

namespace platform {

namespace {

// Words of the latest failed read or write, shared by both; a success leaves them as they were.
std::string failure;

bool failed(DWORD error) {
    failure = windows::systemMessage(error);
    return false;
}

}  // namespace

bool readWholeFile(std::string_view path, std::string& contents) {
    const std::string name(path);
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(GetLastError());
    // Emptied only once the file is open, so a failed open leaves the caller's text alone; a read
    // that fails midway leaves the part already read.
    contents.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            // Taken before CloseHandle, which may replace the thread's last error.
            const DWORD reason = GetLastError();
            CloseHandle(file);
            if (reason == ERROR_BROKEN_PIPE) return true;  // a pipe's writer has gone: its end
            return failed(reason);
        }
        if (got == 0) break;
        contents.append(buffer, got);
    }
    CloseHandle(file);
    return true;
}

bool writeWholeFile(std::string_view path, std::string_view contents) {
    const std::string name(path);
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(GetLastError());
    DWORD reason = ERROR_SUCCESS;
    // A newly opened file's position is 0, so setting the end there empties it. A failure here
    // skips the write loop.
    if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) reason = GetLastError();
    std::size_t done = 0;
    // A write may take only part: if 4 of 10 bytes go, the next pass offers the 6 from offset 4.
    while (reason == ERROR_SUCCESS && done < contents.size()) {
        DWORD count = 0;
        if (!WriteFile(file, contents.data() + done, static_cast<DWORD>(contents.size() - done), &count, nullptr))
            reason = GetLastError();
        else if (count == 0)
            reason = ERROR_DISK_FULL;
        done += count;
    }
    // A failed close counts as a failed write, but an earlier reason is kept.
    if (!CloseHandle(file) && reason == ERROR_SUCCESS) reason = GetLastError();
    return reason == ERROR_SUCCESS || failed(reason);
}

// The view points into the shared string, so the next failure invalidates it.
std::string_view fileFailure() { return failure; }

}  // namespace platform
