// The start-up's table of steps and the way back down it (steps.h), and the test seam that
// makes a step fail.
#include "platform/posix/steps.h"

#include <cerrno>
#include <cstring>

#include "platform/posix/modes.h"
#include "platform/posix/signals.h"
#include "platform/posix/state.h"
#include "platform/start_steps.h"

namespace platform::seam {

const char* failingStartStep = nullptr;
int failingStartErrno = EIO;

}  // namespace platform::seam

namespace platform::posix {

namespace {

bool takeSize() { return terminalSize(terminal.startRows, terminal.startColumns); }

// Signals before the output's flags, and the flags before the modes: walked back, the modes go
// first, then the flags while the program's handlers still keep a request to terminate from
// ending it with the descriptor non-blocking, then the signals, their stack, the pipe.
constexpr StartStep steps[] = {
    {"the wake-up pipe", openWakePipe, closeWakePipe, nullptr},
    {"the alternate signal stack", takeSignalStack, giveBackSignalStack, nullptr},
    {"the signal dispositions", takeSignals, giveBackAllSignals, nullptr},
    {"standard output", takeOutputFlags, restoreOutputFlags, restoreOutputFlags},
    {"the terminal's modes", takeModes, giveBackModes, restoreModes},
    {"the window size", takeSize, nullptr, nullptr},
};

}  // namespace

bool seamFails(const char* name) {
    if (seam::failingStartStep == nullptr || std::strcmp(seam::failingStartStep, name) != 0) return false;
    errno = seam::failingStartErrno;
    return true;
}

std::span<const StartStep> startSteps() { return steps; }

void undoStartSteps() {
    walkBackSteps(startSteps(), static_cast<std::size_t>(run.stepsTaken), [](const StartStep& s) { return s.undo; });
    run.stepsTaken = 0;
}

void undoStartStepsFromHandler() {
    walkBackSteps(startSteps(), static_cast<std::size_t>(run.stepsTaken),
                  [](const StartStep& s) { return s.undoFromHandler; });
}

}  // namespace platform::posix
