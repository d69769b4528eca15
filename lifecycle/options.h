// The command line, read before anything touches the terminal:
//   belvanter [--tape FILE]      the dialogue, with every priced item appended to FILE
//   belvanter -h | --help        the usage on the standard output, status 0
//   belvanter -V | --version     the name and version, status 0
// An unknown option, an option without its value, an option given twice or an argument
// other than an option is one line on the standard error naming it, then a hint at --help,
// status 2. "--" ends the options; the program takes no other arguments.
#pragma once

#include <string>
#include <string_view>

namespace lifecycle {

// What a run of the dialogue is given.
struct Options {
    std::string_view tapePath;  // empty: no tape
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
