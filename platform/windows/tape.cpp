// The paper tape in a Windows file: opened for appending (every write lands at the end, as
// one piece, also beside other programs appending), each record one WriteFile, the disk
// brought up to date with FlushFileBuffers only when something was written since the last
// time. What the file must hold and what goes onto it first is tape_rules.h's, as on every
// edition; this room keeps the bytes. Programs appending to the same tape hold a LockFileEx
// lock while they look at the tape's end and while they write, so that one header is written
// between them and a write that the system cuts short can be taken back without cutting into
// another program's record. The lock is waited for at most the rules' bound: at the start a
// refusal, during the run the record goes out without it, and the next records do not wait
// for it again until it is had once more.
//
// Windows locks are mandatory for the bytes they cover, so the lock is taken on one byte far
// beyond any tape's end, which nobody reads or writes: it orders the programs and stands in
// no one's way.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/tape.h"
#include "platform/tape_rules.h"
#include "platform/windows/console.h"

namespace platform {

namespace {

constexpr DWORD lockOffsetHigh = 0x7FFFFFFF;  // the lock's byte: 2^62 and some, never written
constexpr DWORD pollMilliseconds = 20;        // between two tries of the lock

struct Tape {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool isFile = false;       // a disk file: it can be flushed and cut back
    bool written = false;      // appended to since the last flush
    bool endUnknown = false;   // its end could not be read: the next record starts with a line end
    bool lockGivenUp = false;  // the last wait for the lock ran out: the next write does not wait
    std::string header;        // written again in front of a record when the tape has been emptied
    std::string failure;
    std::string missingFolder;
};

Tape tape;

bool failed(DWORD error) {
    tape.failure = windows::systemMessage(error);
    return false;
}

bool failedWith(std::string_view reason) {
    tape.failure = reason;
    return false;
}

// Held while the tape's end is looked at or written, waited for at most the rules' bound; a
// file system without locks goes on without.
struct TapeLock {
    OVERLAPPED place{};
    bool held = false;
    TapeLock() {
        place.OffsetHigh = lockOffsetHigh;
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            held = LockFileEx(tape.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != 0;
            if (held) {
                tape.lockGivenUp = false;
                return;
            }
            if (GetLastError() != ERROR_LOCK_VIOLATION) return;
            if (tape.lockGivenUp || GetTickCount64() - start >= static_cast<ULONGLONG>(taperules::lockWaitMilliseconds)) {
                tape.lockGivenUp = true;
                failedWith(taperules::lockHeld);
                return;
            }
            Sleep(pollMilliseconds);
        }
    }
    ~TapeLock() {
        if (held) UnlockFileEx(tape.file, 0, 1, 0, &place);
    }
    TapeLock(const TapeLock&) = delete;
    TapeLock& operator=(const TapeLock&) = delete;
};

bool sizeOf(LARGE_INTEGER& size) { return GetFileSizeEx(tape.file, &size) != 0; }

// Every write goes to the end of the file; a piece that cannot be written whole is taken back,
// where the lock says that no program of ours wrote behind it.
bool appendWhole(std::string_view bytes, bool locked) {
    if (bytes.empty()) return true;
    LARGE_INTEGER before{};
    const bool sized = locked && tape.isFile && sizeOf(before);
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

bool readAt(long long offset, char* into, DWORD count, DWORD& got) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    got = 0;
    return ReadFile(tape.file, into, count, &got, &place) != 0 || GetLastError() == ERROR_HANDLE_EOF;
}

// The file's identity: its volume and its number there. A standard stream that wine hands
// over from the machine underneath says its number but not its volume (0).
struct FileIdentity {
    bool known = false;
    ULONGLONG volume = 0;
    FILE_ID_128 id{};
};

FileIdentity identityOf(HANDLE file) {
    FileIdentity identity;
    FILE_ID_INFO info{};
    BY_HANDLE_FILE_INFORMATION older{};
    if (GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
        identity.volume = info.VolumeSerialNumber;
        identity.id = info.FileId;
        identity.known = true;
    } else if (GetFileInformationByHandle(file, &older)) {
        identity.volume = older.dwVolumeSerialNumber;
        const ULONGLONG index = (static_cast<ULONGLONG>(older.nFileIndexHigh) << 32) | older.nFileIndexLow;
        static_assert(sizeof index <= sizeof identity.id.Identifier);
        std::memcpy(identity.id.Identifier, &index, sizeof index);
        identity.known = true;
    }
    return identity;
}

// The same file as the handle of a standard stream (the screen's bytes would go over the records).
bool sameFileAs(DWORD stream) {
    const HANDLE other = GetStdHandle(stream);
    if (other == nullptr || other == INVALID_HANDLE_VALUE || GetFileType(other) != FILE_TYPE_DISK) return false;
    const FileIdentity a = identityOf(tape.file), b = identityOf(other);
    return a.known && b.known && std::memcmp(a.id.Identifier, b.id.Identifier, sizeof a.id.Identifier) == 0 &&
           (a.volume == b.volume || a.volume == 0 || b.volume == 0);
}

// What the tape is, with the lock held, and its beginning as the rules say.
bool prepare(bool readable) {
    TapeLock lock;
    if (!lock.held && tape.lockGivenUp) return false;
    taperules::Found found;
    found.isFile = tape.isFile;
    found.readable = readable;
    std::string head;
    if (tape.isFile) {
        LARGE_INTEGER size{};
        if (!sizeOf(size)) return failed(GetLastError());
        found.size = static_cast<std::uint64_t>(size.QuadPart);
        if (readable && size.QuadPart > 0) {
            head.resize(taperules::headLength(tape.header));
            DWORD got = 0;
            if (!readAt(0, head.data(), static_cast<DWORD>(head.size()), got)) return failed(GetLastError());
            head.resize(got);
            found.head = head;
            if (!readAt(size.QuadPart - 1, &found.last, 1, got) || got != 1) return failed(GetLastError());
        }
    }
    const taperules::Start start = taperules::startTape(found, tape.header);
    if (!start.refusal.empty()) return failedWith(start.refusal);
    tape.endUnknown = start.endUnknown;
    return appendWhole(start.write, lock.held);
}

// Opens `name` with `access`, creating it when it is missing (`created`).
HANDLE openFor(const std::string& name, DWORD access, bool& created) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file = CreateFileA(name.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) created = GetLastError() != ERROR_ALREADY_EXISTS;
    return file;
}

}  // namespace

bool openTape(std::string_view path, std::string_view header) {
    const std::string name(path);
    tape = Tape{};
    tape.header = header;
    bool created = false;
    // Appending and, where it is granted, reading (to see whether the tape is one and ends with
    // a line end); writing at a place of its own is asked for only to take back a record cut short.
    bool readable = true;
    tape.file = openFor(name, FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | SYNCHRONIZE, created);
    if (tape.file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        readable = false;
        tape.file = openFor(name, FILE_APPEND_DATA | SYNCHRONIZE, created);
    }
    if (tape.file == INVALID_HANDLE_VALUE) {
        const DWORD reason = GetLastError();
        if (reason == ERROR_PATH_NOT_FOUND) tape.missingFolder = taperules::folderOf(name, "\\/");
        return failed(reason);
    }
    // Not handed to the programs the tape's program starts.
    SetHandleInformation(tape.file, HANDLE_FLAG_INHERIT, 0);
    const DWORD type = GetFileType(tape.file);
    tape.isFile = type == FILE_TYPE_DISK;
    DWORD mode = 0;
    bool ready = true;
    if (type == FILE_TYPE_CHAR && GetConsoleMode(tape.file, &mode)) ready = failedWith(taperules::aTerminal);
    else if (tape.isFile && sameFileAs(STD_OUTPUT_HANDLE)) ready = failedWith(taperules::theStandardOutput);
    else if (tape.isFile && sameFileAs(STD_ERROR_HANDLE)) ready = failedWith(taperules::theStandardError);
    if (ready && prepare(readable)) return true;
    // A tape refused leaves the file as it was: one created here is taken away again.
    CloseHandle(tape.file);
    tape.file = INVALID_HANDLE_VALUE;
    if (created) DeleteFileA(name.c_str());
    return false;
}

bool appendToTape(std::string_view record) {
    TapeLock lock;
    // Under the lock, the tape's size once more: one emptied since the last record begins
    // with the header again.
    LARGE_INTEGER size{};
    const bool emptied = tape.isFile && sizeOf(size) && size.QuadPart == 0;
    if (!appendWhole(taperules::recordWrite(emptied, tape.endUnknown, tape.header, record), lock.held)) return false;
    tape.endUnknown = false;
    return true;
}

bool syncTape() {
    if (!tape.written) return true;
    tape.written = false;
    if (!tape.isFile) return true;
    if (!FlushFileBuffers(tape.file)) return failed(GetLastError());
    return true;
}

std::string_view tapeFailure() { return tape.failure; }

std::string_view tapeMissingFolder() { return tape.missingFolder; }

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
