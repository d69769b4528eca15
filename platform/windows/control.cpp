// The console's control events (SetConsoleCtrlHandler), which come on a thread of their own.
// Ctrl-Break, and a Ctrl-C that reaches the handler (sent with GenerateConsoleCtrlEvent, or
// typed while the standard input is not the console), are the break: the handler sets the flag
// and wakes the key wait, nothing else. Closing the console window, logoff and shutdown ask the
// run to end: the handler notes it, wakes the main thread and waits for it, which ends the run
// after the console operation under way or in the key wait (actOnRequests, ending.cpp); the
// system ends a closing console's process after 5 seconds, and the handler gives the main
// thread at most 4 of them.
#include <windows.h>

#include "platform/windows/process.h"
#include "platform/windows/seam.h"

namespace platform::windows {

namespace {

constexpr DWORD handlerWaitMilliseconds = 4000;

BOOL WINAPI onControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (InterlockedCompareExchange(&process.breakTaken, 0, 0) != 0) {
            if (process.hooks.onBreak != nullptr) process.hooks.onBreak();
        } else if (!endUnderWay()) {
            InterlockedExchange(&process.breakBeforeTakeOver, 1);
        }
        if (process.wake != nullptr) SetEvent(process.wake);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedCompareExchange(&process.endRequested, static_cast<LONG>(type) + 1, 0);
        if (process.wake != nullptr) SetEvent(process.wake);
        // The main thread ends the process; until then the system must not.
        if (process.ended != nullptr) WaitForSingleObject(process.ended, handlerWaitMilliseconds);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool takeControlEvents() {
    if (!SetConsoleCtrlHandler(onControl, TRUE)) return false;
    process.handlerSet = true;
    return true;
}

void giveBackControlEvents() {
    if (process.handlerSet) SetConsoleCtrlHandler(onControl, FALSE);
    process.handlerSet = false;
}

namespace seam {
BOOL controlEvent(DWORD type) { return onControl(type); }
}  // namespace seam

}  // namespace platform::windows
