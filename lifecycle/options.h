// The command line, read before anything touches the terminal:
//   belvanter [--tape FILE] [--receipt FILE [--shop NAME]]
//                                the dialogue, with every priced item appended to FILE, and
//                                at the farewell the customer's receipt written to FILE
//   belvanter --void-last FILE   a void of the tape's last item appended to it
//   belvanter --totals FILE... [--csv]
//                                the totals of the tapes, as a table or as CSV
//   belvanter -h | --help        the usage on the standard output, status 0
//   belvanter -V | --version     the name and version, status 0
// An unknown option, an option without its value, an option given twice or an argument
// other than an option is one line on the standard error naming it, then a hint at --help,
// status 2; so is an option beside one it cannot go with (--void-last and --totals go with
// no option of the dialogue, nor with each other; --shop needs --receipt, --csv --totals).
// --totals takes every argument after it up to the next option; "--" ends the options, and
// after it the program takes only more tapes for --totals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lifecycle {

// What a run of the dialogue is given.
struct Options {
    std::string_view tapePath;     // empty: no tape
    enum class Mode { dialogue, voidLast, totals };
    Mode mode = Mode::dialogue;
    std::string_view receiptPath = {};  // empty: no receipt
    std::string_view shopName = {};     // the receipt's heading; empty: none
    std::string_view voidPath = {};     // the tape to void the last item of
    std::vector<std::string_view> totalsPaths = {};
    bool csv = false;              // the totals as CSV
};

struct CommandLine {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    Options options;
    std::string complaint;  // for refuse: what is wrong, in one line without its line end
};

// Reads the arguments after the program's name; the first help, version or fault decides.
CommandLine readCommandLine(int count, const char* const* arguments);

// The usage (for --help) and the version line (for --version), each with its line end.
extern const std::string_view usageText;
extern const std::string_view versionText;

// `name` in single quotes, as messages name a file or an argument: every control character
// (and a byte that is not UTF-8) as \xHH and a quote behind a backslash, so that nothing of it
// acts on the terminal; a backslash stays as it is, as in a Windows path (C:\shop\tape.csv).
std::string quotedName(std::string_view name);

// Reads the command line of main(). Help, version and a refusal end the process here, with
// status 0, 0 and 2; otherwise the options for the run are returned.
Options takeCommandLine(int count, char** arguments);

}  // namespace lifecycle
