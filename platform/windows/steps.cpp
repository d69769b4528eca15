// The start-up's steps in one table: startConsole takes them in order (startup.cpp), and every
// way out walks the rows taken in reverse (undoStartSteps): a failed start-up from the step
// before the one that failed, any end of the run from the last. The test seam makes a step
// fail by its name.
#include <windows.h>

#include <cstdlib>
#include <iterator>

#include "platform/start_refusal.h"
#include "platform/start_steps.h"
#include "platform/windows/console.h"
#include "platform/windows/process.h"
#include "platform/windows/seam.h"

namespace platform::windows {

namespace {

bool openEvents() {
    process.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    process.ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return process.wake != nullptr && process.ended != nullptr;
}

// A control handler waiting for the end lets go. The events themselves go with the process,
// which ends right behind: a handler that is about to wait must find them still there.
void releaseEvents() {
    if (process.ended != nullptr) SetEvent(process.ended);
}

bool takeInputMode() { return startKeyboard(process.input, process.inputIsConsole); }

bool takeScreen() {
    return startScreen(process.output, process.outputIsConsole, !wantsNoColour(std::getenv("NO_COLOR")));
}

// In the order of seam::StartStep. The screen has nothing to give back but its last output and
// the cursor's look, which the teardown writes before the walk (ending.cpp).
constexpr StartStep steps[] = {
    {"the wake-up events", seam::StartStep::events, openEvents, releaseEvents},
    {"the console's control events", seam::StartStep::controlHandler, takeControlEvents, giveBackControlEvents},
    {"the exception handlers", seam::StartStep::exceptionHandlers, takeExceptions, giveBackExceptions},
    {"the console's input mode", seam::StartStep::inputMode, takeInputMode, restoreKeyboard},
    {"the console's screen buffer", seam::StartStep::screenBuffer, takeScreen, nullptr},
};

}  // namespace

std::span<const StartStep> startSteps() { return steps; }

bool seamFails(seam::StartStep step) {
    if (seam::failingStartStep != step) return false;
    SetLastError(seam::failingStartError);
    return true;
}

void undoStartSteps() {
    const auto taken = static_cast<std::size_t>(InterlockedExchange(&process.stepsTaken, 0));
    walkBackSteps(startSteps(), taken, [](const StartStep& s) { return s.undo; });
}

namespace seam {
StartStep failingStartStep = StartStep::none;
DWORD failingStartError = ERROR_ACCESS_DENIED;
}  // namespace seam

}  // namespace platform::windows
