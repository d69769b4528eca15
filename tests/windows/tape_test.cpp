// The paper tape's Windows file: the header on a new tape, a line end behind a record cut
// short, whole records at the end, and the failures of a place that cannot be written, in
// the system's words.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/tape.h"
#include "platform/windows/console.h"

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
