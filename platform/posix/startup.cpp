// The start-up: checkConsole's look at the standard descriptors and the terminal, then
// startConsole's walk down the table of steps (steps.h), each taken in order and, on a
// failure, the ones before it given back in reverse; then the first picture of the screen.
#include "platform/posix/steps.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/capabilities.h"
#include "platform/posix/ending.h"
#include "platform/posix/fd.h"
#include "platform/posix/output.h"
#include "platform/posix/signals.h"
#include "platform/posix/state.h"
#include "platform/start_refusal.h"
#include "platform/start_steps.h"

namespace platform::posix {

namespace {

void writeError(const char* text) { writeAll(errorFd, text, std::strlen(text), WriteRules{}); }

[[noreturn]] void refuseStart(const char* what, int reason) {
    char line[256];
    startRefusalLine(line, sizeof line, what, std::strerror(reason));
    writeError(line);
    _exit(startFailureStatus);
}

// The three standard descriptors are open (a closed one would be taken by the next file
// opened, and the keyboard or the screen would be that file). One look at each: asking for the
// terminal's modes of the input and the output says also whether they are open (EBADF); the
// input's modes are kept, to be given back at the end.
bool checkDescriptors(const char*& what) {
    what = standardNames[inputFd];
    if (seamFails(descriptorsCheck)) return false;
    terminal.inputIsTerminal = tcgetattr(inputFd, &terminal.foundModes) == 0;
    if (!terminal.inputIsTerminal && errno == EBADF) return false;
    what = standardNames[outputFd];
    termios outputModes{};
    terminal.outputIsTerminal = tcgetattr(outputFd, &outputModes) == 0;
    if (!terminal.outputIsTerminal && errno == EBADF) return false;
    what = standardNames[errorFd];
    return fcntl(errorFd, F_GETFD) >= 0;
}

// A terminal that cannot position the cursor cannot show the screen.
void refuseDumbTerminal() {
    const char* term = std::getenv("TERM");
    if (!terminal.outputIsTerminal || term == nullptr || std::strcmp(term, "dumb") != 0) return;
    writeError("belvanter: this terminal (TERM=dumb) cannot position the cursor, and the program needs one "
               "that can.\n"
               "Run it in a terminal emulator, or pipe the keys in and the output out: "
               "belvanter < keys.txt > screen.txt\n");
    _exit(unsuitableTerminalStatus);
}

// A request to terminate during the start-up (one that waited in the background for the
// foreground, say): every step given back, nothing written (the screen is not begun), the end
// the signal asked for.
void endIfAskedBeforeTheScreen() {
    if (signals.endingSignal != 0) endBySignal(signals.endingSignal);
}

}  // namespace

}  // namespace platform::posix

namespace platform {

using namespace posix;

void checkConsole() {
    if (run.checked) return;
    const char* what = "";
    if (!checkDescriptors(what)) refuseStart(what, errno);
    refuseDumbTerminal();
    run.checked = true;
}

void startConsole() {
    if (run.started) return;
    checkConsole();
    // The steps in order. One that fails has undone its own part; the ones before it are
    // undone in reverse.
    walkDownSteps(
        startSteps(), [](const StartStep& step) { return !seamFails(step.name) && step.take(); },
        [] {
            run.stepsTaken = run.stepsTaken + 1;
            endIfAskedBeforeTheScreen();
        },
        [](const StartStep& step) {
            const int reason = errno;
            undoStartSteps();
            refuseStart(step.name, reason);
        });
    terminal.held = 1;
    output.display.colour = !wantsNoColour(std::getenv("NO_COLOR"));
    const TerminalClass found = classifyThisTerminal();
    output.display.erasesWithPen = found.erasesWithPen;
    output.display.cursorColour = found.cursorColour && output.display.colour;
    render::start(output.display, terminal.startRows, terminal.startColumns, sendBytes, nullptr);
    prepareEmergencyText();
    run.started = 1;
}

}  // namespace platform
