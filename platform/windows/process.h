// The process on Windows, in rooms like the POSIX terminal's (the README's code map names them):
// the state they share, and what each room gives the others.
#pragma once

#include <windows.h>

#include <span>

#include "platform/platform.h"
#include "platform/way_out.h"
#include "platform/windows/seam.h"

namespace platform::windows {

// What a process ended by its console's close, logoff or shutdown gives, as the system's own
// end of a console program does.
inline constexpr DWORD endedByConsoleStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// The whole mutable state of the process's rooms. What the control handler's thread or an
// exception handler reads is marked [other thread] or [handler].
struct Process {
    HANDLE input = nullptr, output = nullptr, error = nullptr;
    bool inputIsConsole = false, outputIsConsole = false, errorIsConsole = false;
    bool checked = false;
    volatile LONG ready = 0;        // [handler] every start-up step taken, the console not yet put back
    volatile LONG stepsTaken = 0;   // rows of the start-up's table taken

    HANDLE wake = nullptr;    // [other thread] the key wait's wake-up: a control event came
    HANDLE ended = nullptr;   // [other thread] set once the main thread has put the console back
    HANDLE idle = nullptr;    // the test's signal: the program waits with no key pending

    Hooks hooks{};                          // [other thread, handler] the program's callbacks
    volatile LONG breakTaken = 0;           // [other thread] takeOverBreak has run, giveBackBreak not yet
    volatile LONG breakBeforeTakeOver = 0;  // [other thread] a break that came during the start-up
    volatile LONG endRequested = 0;         // [other thread] the control event that asks the run to end
    // [other thread, handler] the way out (way_out.h), set by setWayOut alone
    volatile LONG wayOut = static_cast<LONG>(WayOut::none);

    bool handlerSet = false;                // the control handler is the program's
    void* vectoredHandler = nullptr;        // the division fault's handler
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
    bool filterSet = false;
};

extern Process process;

inline WayOut wayOut() { return static_cast<WayOut>(InterlockedCompareExchange(&process.wayOut, 0, 0)); }
inline bool endUnderWay() { return wayOut() != WayOut::none; }
// The one place the way out is set.
inline void setWayOut(WayOut way) { InterlockedExchange(&process.wayOut, static_cast<LONG>(way)); }

// --- steps.cpp ------------------------------------------------------------------------------

struct StartStep {
    const char* name;         // what a failure names: "belvanter: cannot start: <name>: <reason>"
    seam::StartStep seamName; // what the test seam calls it
    bool (*take)();           // false with GetLastError() set
    void (*undo)();           // gives the step back; null: nothing to give back
};
// The rows in the order they are taken.
std::span<const StartStep> startSteps();
// True, with the seam's error set, when the test seam makes the step fail.
bool seamFails(seam::StartStep step);
// Gives back every step taken, in reverse; once.
void undoStartSteps();

// --- control.cpp ----------------------------------------------------------------------------

bool takeControlEvents();
void giveBackControlEvents();

// --- fault.cpp ------------------------------------------------------------------------------

bool takeExceptions();
void giveBackExceptions();

// --- ending.cpp -----------------------------------------------------------------------------

// Puts the console back, once: the screen's last output and the cursor (shown when
// `showCursorAnyway`), then the start-up's table walked back.
void tearDown(bool showCursorAnyway);
// Every end of the process, once the console is put back.
[[noreturn]] void endProcess(DWORD status);
// A refusal of the start: its line on the standard error, the start-up's status.
[[noreturn]] void refuseStart(const char* what, DWORD reason);

}  // namespace platform::windows
