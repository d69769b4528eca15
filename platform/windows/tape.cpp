// The paper tape in a Windows file: opened for appending (every write lands at the end, as
// one piece, also beside other programs appending), each record one WriteFile, the disk
// brought up to date with FlushFileBuffers only when something was written since the last
// time. Programs appending to the same tape hold a LockFileEx lock while they look at the
// tape's end and while they write, so that one header is written between them and a write
// that the system cuts short can be taken back without cutting into another program's record.
//
// Windows locks are mandatory for the bytes they cover, so the lock is taken on one byte far
// beyond any tape's end, which nobody reads or writes: it orders the programs and stands in
// no one's way.
#include <windows.h>

#include <string>

#include "platform/tape.h"
#include "platform/windows/console.h"

namespace platform {

namespace {

constexpr DWORD lockOffsetHigh = 0x7FFFFFFF;  // the lock's byte: 2^62 and some, never written

struct Tape {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool isFile = false;    // a disk file: it can be flushed and cut back
    bool readable = false;  // read access was granted: the tape's last byte can be looked at
    bool written = false;   // appended to since the last flush
    std::string failure;
};

Tape tape;

bool failed(DWORD error) {
    tape.failure = windows::systemMessage(error);
    return false;
}

// Held while the tape's end is looked at or written; a file system without locks goes on
// without.
struct TapeLock {
    OVERLAPPED place{};
    bool held = false;
    TapeLock() {
        place.OffsetHigh = lockOffsetHigh;
        held = LockFileEx(tape.file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place) != 0;
    }
    ~TapeLock() {
        if (held) UnlockFileEx(tape.file, 0, 1, 0, &place);
    }
    TapeLock(const TapeLock&) = delete;
    TapeLock& operator=(const TapeLock&) = delete;
};

bool sizeOf(LARGE_INTEGER& size) { return GetFileSizeEx(tape.file, &size) != 0; }

// Called with the lock held. Every write goes to the end of the file; a record that cannot be
// written whole is taken back.
bool writeWhole(std::string_view bytes) {
    LARGE_INTEGER before{};
    const bool sized = tape.isFile && sizeOf(before);
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD count = 0;
        const BOOL wrote = WriteFile(tape.file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &count,
                                     tape.isFile ? &atEnd : nullptr);
        if (wrote && count > 0) {
            done += count;
            continue;
        }
        const DWORD reason = wrote ? ERROR_DISK_FULL : GetLastError();
        LARGE_INTEGER now{};
        if (sized && sizeOf(now) && now.QuadPart > before.QuadPart) {
            FILE_END_OF_FILE_INFO end{};
            end.EndOfFile = before;
            SetFileInformationByHandle(tape.file, FileEndOfFileInfo, &end, sizeof end);
        }
        return failed(reason);
    }
    tape.written = true;
    return true;
}

}  // namespace

bool openTape(std::string_view path, std::string_view header) {
    const std::string name(path);
    // Appending and, where it is granted, reading (to see whether the tape ends with a line
    // end); writing at a place of its own is asked for only to take back a record cut short.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    tape.readable = true;
    tape.file = CreateFileA(name.c_str(), FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | SYNCHRONIZE, share,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (tape.file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        tape.readable = false;
        tape.file = CreateFileA(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (tape.file == INVALID_HANDLE_VALUE) return failed(GetLastError());
    // Not handed to the programs the tape's program starts.
    SetHandleInformation(tape.file, HANDLE_FLAG_INHERIT, 0);
    tape.isFile = GetFileType(tape.file) == FILE_TYPE_DISK;
    tape.written = false;

    TapeLock lock;
    LARGE_INTEGER size{};
    if (!tape.isFile) return writeWhole(header);
    if (!sizeOf(size)) return failed(GetLastError());
    if (size.QuadPart == 0) return writeWhole(header);
    char last = '\n';
    OVERLAPPED place{};
    const long long lastByte = size.QuadPart - 1;
    place.Offset = static_cast<DWORD>(lastByte & 0xFFFFFFFF);
    place.OffsetHigh = static_cast<DWORD>(lastByte >> 32);
    DWORD got = 0;
    if (tape.readable && ReadFile(tape.file, &last, 1, &got, &place) && got == 1 && last != '\n')
        return writeWhole("\r\n");
    return true;
}

bool appendToTape(std::string_view record) {
    TapeLock lock;
    return writeWhole(record);
}

bool syncTape() {
    if (!tape.written) return true;
    tape.written = false;
    if (!tape.isFile) return true;
    if (!FlushFileBuffers(tape.file)) return failed(GetLastError());
    return true;
}

std::string_view tapeFailure() { return tape.failure; }

void tapeItemBegun() {}

LocalTime localTimeNow() {
    SYSTEMTIME utc{}, local{};
    GetSystemTime(&utc);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    FILETIME utcTime{}, localTime{};
    SystemTimeToFileTime(&utc, &utcTime);
    SystemTimeToFileTime(&local, &localTime);
    auto ticks = [](FILETIME t) {
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    // 100-nanosecond ticks; the offset in whole minutes.
    const long long offset = (ticks(localTime) - ticks(utcTime)) / 600000000LL;
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, static_cast<int>(offset)};
}

}  // namespace platform
