// The start-up: checkConsole's look at the three standard handles, then startConsole's walk
// down the table of steps (steps.cpp), each taken in order and, on a failure, the ones before
// it given back in reverse.
#include <windows.h>

#include <cstring>
#include <iterator>

#include "platform/start_refusal.h"
#include "platform/start_steps.h"
#include "platform/windows/console.h"
#include "platform/windows/process.h"
#include "platform/windows/seam.h"

namespace platform::windows {

namespace {

void writeError(const char* text) { writeWhole(process.error, text, std::strlen(text)); }

// A standard handle that is there: not missing, not closed.
bool handleOpen(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    SetLastError(NO_ERROR);
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return false;
    return true;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void refuseStart(const char* what, DWORD reason) {
    char line[512];
    startRefusalLine(line, sizeof line, what, systemMessage(reason));
    writeError(line);
    endProcess(startFailureStatus);
}

}  // namespace platform::windows

namespace platform {

using windows::process;

void checkConsole() {
    if (process.checked) return;
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE* handles[] = {&process.input, &process.output, &process.error};
    // All three first: the one that names a missing handle is said on the standard error.
    for (std::size_t i = 0; i < std::size(which); ++i) *handles[i] = GetStdHandle(which[i]);
    if (!windows::handleOpen(process.error)) process.error = nullptr;
    for (std::size_t i = 0; i < std::size(which); ++i) {
        if (i == 0 && windows::seamFails(windows::seam::StartStep::standardHandles))
            windows::refuseStart(standardNames[i], GetLastError());
        if (!windows::handleOpen(*handles[i])) windows::refuseStart(standardNames[i], GetLastError());
    }
    process.inputIsConsole = windows::isConsole(process.input);
    process.outputIsConsole = windows::isConsole(process.output);
    process.errorIsConsole = windows::isConsole(process.error);
    process.checked = true;
}

void startConsole() {
    if (process.ready) return;
    checkConsole();
    // The steps in order. The ones before a step that fails are given back in reverse.
    walkDownSteps(
        windows::startSteps(),
        [](const windows::StartStep& step) { return !windows::seamFails(step.seamName) && step.take(); },
        [] { InterlockedIncrement(&process.stepsTaken); },
        [](const windows::StartStep& step) {
            const DWORD reason = GetLastError();
            windows::undoStartSteps();
            windows::refuseStart(step.name, reason);
        });
    // The tests' signal that the program waits with no key pending, when they ask for one.
    wchar_t name[128];
    if (GetEnvironmentVariableW(L"BELVANTER_IDLE_EVENT", name, 128) > 0)
        process.idle = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    InterlockedExchange(&process.ready, 1);
}

}  // namespace platform
