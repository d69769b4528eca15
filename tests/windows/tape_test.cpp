// The paper tape's Windows file: every edition's cases, a tape emptied from outside, the lock
// another process holds, the standard output under the tape's name, a refused new tape
// removed, and the failures of a place that cannot be written, in the system's words.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/tape.h"
#include "platform/tape_rules.h"
#include "platform/windows/console.h"
#include "unit/tape_cases.h"

namespace {

constexpr std::string_view header = "time,cost\r\n";

std::string temporaryPath(const char* name) {
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    std::string path = std::string(directory) + "belvanter-tape-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    DeleteFileA(path.c_str());
    return path;
}

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void write(const std::string& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

TEST(WindowsTape, ANewTapeGetsTheHeaderThenWholeRecords) {
    const std::string path = temporaryPath("new.csv");
    ASSERT_TRUE(platform::openTape(path, header)) << platform::tapeFailure();
    EXPECT_TRUE(platform::appendToTape("1,2\r\n"));
    EXPECT_TRUE(platform::appendToTape("3,4\r\n"));
    EXPECT_TRUE(platform::syncTape()) << platform::tapeFailure();
    EXPECT_EQ(contents(path), "time,cost\r\n1,2\r\n3,4\r\n");
}

TEST(WindowsTape, AnOldTapeIsAppendedToAndARecordCutShortGetsItsLineEnd) {
    const struct {
        const char* what;
        std::string_view before;
        std::string_view after;
    } cases[] = {
        {"whole records", "time,cost\r\n1,2\r\n", "time,cost\r\n1,2\r\n5,6\r\n"},
        {"a record cut short", "time,cost\r\n1,", "time,cost\r\n1,\r\n5,6\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = temporaryPath("old.csv");
        write(path, c.before);
        ASSERT_TRUE(platform::openTape(path, header)) << platform::tapeFailure();
        EXPECT_TRUE(platform::appendToTape("5,6\r\n"));
        EXPECT_TRUE(platform::syncTape());
        EXPECT_EQ(contents(path), c.after);
    }
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A handle of this process's own on the file, as another program would hold it.
HANDLE openAgain(const std::string& path, DWORD access) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The cases every edition's tape passes alike, on a Windows file.
TEST(WindowsTape, EveryEditionsCases) {
    int n = 0;
    for (const tapecases::Case& c : tapecases::cases()) {
        SCOPED_TRACE(c.what);
        const std::string path = temporaryPath(("case" + std::to_string(++n) + ".csv").c_str());
        if (c.exists) write(path, c.before);
        const bool opened = platform::openTape(path, tapecases::header);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(platform::tapeFailure(), c.refusal);
            EXPECT_EQ(contents(path), c.before);
            continue;
        }
        ASSERT_TRUE(opened) << platform::tapeFailure();
        ASSERT_TRUE(platform::appendToTape(tapecases::record)) << platform::tapeFailure();
        EXPECT_TRUE(platform::syncTape());
        EXPECT_EQ(contents(path), c.before + c.first + tapecases::record);
    }
}

// Cut back to nothing from outside between two records: the next one comes under the header.
TEST(WindowsTape, ATapeEmptiedFromOutsideGetsItsHeaderAgain) {
    const std::string path = temporaryPath("emptied.csv");
    ASSERT_TRUE(platform::openTape(path, header)) << platform::tapeFailure();
    ASSERT_TRUE(platform::appendToTape("1,2\r\n"));
    write(path, "");
    ASSERT_TRUE(platform::appendToTape("3,4\r\n"));
    EXPECT_EQ(contents(path), "time,cost\r\n3,4\r\n");
}

// A file that is not a tape stays as it was; a tape whose folder is missing names that folder,
// and creates nothing.
TEST(WindowsTape, ARefusedTapeIsLeftAsItWas) {
    const std::string path = temporaryPath("refused.csv");
    write(path, "prose\r\n");
    EXPECT_FALSE(platform::openTape(path, header));
    EXPECT_EQ(platform::tapeFailure(), platform::taperules::notATape);
    EXPECT_EQ(contents(path), "prose\r\n");
    const std::string folder = temporaryPath("no-such-folder");
    EXPECT_FALSE(platform::openTape(folder + "\\tape.csv", header));
    EXPECT_EQ(platform::tapeMissingFolder(), folder);
    EXPECT_FALSE(exists(folder));
}

// The standard output or error is the tape's file under its own name: refused, and left as it was.
TEST(WindowsTape, TheStandardOutputOrErrorUnderAnyNameIsRefused) {
    for (const auto& [stream, reason] : {std::pair{STD_OUTPUT_HANDLE, platform::taperules::theStandardOutput},
                                         std::pair{STD_ERROR_HANDLE, platform::taperules::theStandardError}}) {
        SCOPED_TRACE(reason);
        const std::string path = temporaryPath("same.csv");
        write(path, "");
        const HANDLE output = openAgain(path, GENERIC_WRITE);
        ASSERT_NE(output, INVALID_HANDLE_VALUE);
        const HANDLE found = GetStdHandle(stream);
        SetStdHandle(stream, output);
        const bool opened = platform::openTape(path, header);
        SetStdHandle(stream, found);
        CloseHandle(output);
        EXPECT_FALSE(opened);
        EXPECT_EQ(platform::tapeFailure(), reason);
        EXPECT_EQ(contents(path), "");
    }
}

// Another program holds the lock: the start waits a second at most and refuses the tape; during
// the run the record goes out without it, and the next one does not wait again.
TEST(WindowsTape, ALockHeldElsewhereIsWaitedForASecondAtMost) {
    const std::string path = temporaryPath("locked.csv");
    write(path, "time,cost\r\n");
    const HANDLE holder = openAgain(path, GENERIC_READ);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    OVERLAPPED place{};
    place.OffsetHigh = 0x7FFFFFFF;  // the tape's lock byte
    const auto lock = [&] { return LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place); };
    ASSERT_TRUE(lock());
    EXPECT_FALSE(platform::openTape(path, header));
    EXPECT_EQ(platform::tapeFailure(), platform::taperules::lockHeld);
    UnlockFileEx(holder, 0, 1, 0, &place);

    ASSERT_TRUE(platform::openTape(path, header)) << platform::tapeFailure();
    ASSERT_TRUE(lock());
    EXPECT_TRUE(platform::appendToTape("1,2\r\n"));
    EXPECT_TRUE(platform::appendToTape("3,4\r\n"));
    UnlockFileEx(holder, 0, 1, 0, &place);
    CloseHandle(holder);
    EXPECT_EQ(contents(path), "time,cost\r\n1,2\r\n3,4\r\n");
}

// Places that cannot take a tape, on the machine underneath wine: a file the system never
// lets anyone write, and a device that is always full.
TEST(WindowsTape, APlaceThatCannotBeWrittenSaysWhy) {
    EXPECT_FALSE(platform::openTape("Z:\\proc\\version", header));
    EXPECT_FALSE(platform::tapeFailure().empty());
    EXPECT_FALSE(platform::openTape("Z:\\no-such-directory\\tape.csv", header));
    EXPECT_FALSE(platform::tapeFailure().empty());
}

TEST(WindowsTape, AFullPlaceFailsTheHeaderWithTheSystemsReason) {
    EXPECT_FALSE(platform::openTape("Z:\\dev\\full", header));
    EXPECT_EQ(platform::tapeFailure(), std::string_view(platform::windows::systemMessage(ERROR_DISK_FULL)));
}

TEST(WindowsTape, LocalTimeHasItsOffsetFromUtc) {
    const platform::LocalTime now = platform::localTimeNow();
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_LE(now.utcOffsetMinutes, 14 * 60);
    EXPECT_GE(now.utcOffsetMinutes, -12 * 60);
}

}  // namespace
