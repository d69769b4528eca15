// Running the built program as a command: arguments, an environment, standard input from
// text, standard output and error gathered; or started with pipes to drive it key by key.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cli {

inline const std::string program = BELVANTER_PROGRAM;

struct Result {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out, err;
};

// Runs `command` (the program and its arguments, or another command) to its end with `input`
// as its standard input (a file), `environment` added to the test's own.
Result runCommand(const std::vector<std::string>& command, const std::string& input = "",
                  const std::vector<std::string>& environment = {});

// Runs the program with `arguments`.
Result run(const std::vector<std::string>& arguments, const std::string& input = "");

// A started program whose standard input and output are pipes.
struct Running {
    pid_t pid = -1;
    int keys = -1;    // write end of its standard input
    int screen = -1;  // read end of its standard output
};
Running start(const std::vector<std::string>& arguments, int outputPipeSize = 0);
// Waits for the program's end; the exit status, or 128 + the signal.
int finish(Running& running);

// A fresh empty directory, removed with everything in it at the end of the test binary.
std::string scratchDirectory();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);

// The CRLF lines of a tape; `whole` is false when it ends in the middle of a line.
struct Lines {
    std::vector<std::string> lines;
    bool whole = true;
};
Lines tapeLines(const std::string& contents);
std::vector<std::string> fields(const std::string& line);

}  // namespace cli
