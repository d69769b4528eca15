// What a paper tape's file must hold, decided once for every edition: each platform opens the
// file, reads its head and its last byte with the lock held, and hands them here; the answer
// says whether the file is a tape, and what goes onto it first (the header, the rest of a
// header cut short, a line end, or nothing). Before each record, the same for a tape emptied
// since the last one. The reasons given for a refusal are written here too, so that every
// edition says them alike. No system calls: the bytes are the platform's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::taperules {

// How long a program waits for the lock of a tape that another program holds, at most: one
// stopped while it held it must not freeze the others.
inline constexpr long lockWaitMilliseconds = 1000;

// The reasons a file is not taken as a tape, in the message's words.
inline constexpr std::string_view notATape = "it is not a tape: its first line is not the tape's header";
inline constexpr std::string_view aTerminal = "it is a terminal";
inline constexpr std::string_view theStandardOutput = "it is the standard output";
inline constexpr std::string_view theStandardError = "it is the standard error";
inline constexpr std::string_view aPipeWithoutReader = "it is a pipe that nobody reads";
inline constexpr std::string_view aLinkToNothing = "it is a symbolic link to a file that does not exist";
inline constexpr std::string_view lockHeld =
    "another program has held its lock for a second (one that is stopped, perhaps)";

// A spreadsheet's mark of UTF-8 text, which it puts before the header when it saves the tape.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// What the platform found of the tape's file, with the lock held.
struct Found {
    bool isFile = false;    // a regular file; a pipe or a device has no head or end to look at
    bool readable = false;  // its bytes can be read (a tape this user may only write cannot)
    std::uint64_t size = 0;
    std::string_view head;  // its first headLength(header) bytes, or all of it when it is shorter
    char last = '\n';       // its last byte, when it has one and is readable
};

// Whether `line` (without its line end, and without a byte order mark before it) is a tape's
// first line; `header` ends with its line end.
bool isHeaderLine(std::string_view line, std::string_view header);

// How many of the file's first bytes the rules look at.
std::size_t headLength(std::string_view header);

struct Start {
    std::string_view refusal;  // not empty: the file is not a tape, for this reason
    std::string_view write;    // what goes onto the tape before anything else (may be empty)
    bool endUnknown = false;   // its end could not be seen: the first record starts with a line end
};

// What the tape needs when the run opens it; `header` ends with its line end.
Start startTape(const Found& found, std::string_view header);

// A record's one write: in front of it the header when the tape is a file found empty now,
// emptied since it was opened (a rotation that cuts the file back, `: > tape.csv`), a line end
// when the tape's end could not be seen, or nothing.
std::string recordWrite(bool emptied, bool endUnknown, std::string_view header, std::string_view record);

// The folder part of `name` (without its last separator), "." when it has none; `separators`
// are the characters that separate a folder from a name on this system.
std::string_view folderOf(std::string_view name, std::string_view separators);

}  // namespace platform::taperules
