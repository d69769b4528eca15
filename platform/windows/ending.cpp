// The ways out on Windows, each one value of way_out.h set here (setWayOut), and in the fault's
// handlers (fault.cpp). Each puts the console back once (tearDown): the screen's last output
// and the cursor, then every step of the start-up given back in reverse (steps.cpp).
//   exitProcess, exitProcessWithMessage  the program's own end
//   endByConsole     a closed console, logoff, shutdown: ends as the system ends a console
//                    program (endedByConsoleStatus), the tape's pending record kept first
//   endAfterFailure  output that cannot be written, a wait that cannot be made: status 1
//   endOfInput       the end of a keyboard that is not a console: the program's own end
// Every one of them ends the process in endProcess, the last thing the run does.
#include <windows.h>

#include "platform/windows/console.h"
#include "platform/windows/own_console.h"
#include "platform/windows/process.h"

namespace platform::windows {

namespace {

// An end the platform makes by itself begins here, where way_out.h lets it: its way out set,
// then the program's record keeping (an end that the hook makes, a failed tape, is the
// program's own, and keeps this way out).
void beginEnd(WayOut next) {
    if (!endMayBegin(wayOut(), next)) return;
    setWayOut(next);
    if (process.hooks.beforeEnd != nullptr) process.hooks.beforeEnd();
}

[[noreturn]] void endByConsole() {
    beginEnd(WayOut::signal);
    tearDown(true);
    endProcess(endedByConsoleStatus);
}

// The status the process ends with: a closed console's end stays the console's when the tape's
// message closes it.
DWORD endingStatus(int status) {
    if (wayOut() == WayOut::signal) return endedByConsoleStatus;
    return static_cast<DWORD>(status);
}

}  // namespace

void tearDown(bool showCursorAnyway) {
    if (InterlockedExchange(&process.ready, 0) != 0 && wayOut() != WayOut::failure) leaveScreen(showCursorAnyway);
    undoStartSteps();
}

// Everything the program writes has been written already (no buffers of the C library are
// used), so nothing of the run-time's own end is needed, and after a fault none of it should
// run. The console and the steps are given back before this; anything the run does last of all
// goes right here, before the process ends.
void endProcess(DWORD status) {
    if (status != endedByConsoleStatus) keepOwnConsoleUntilKey();
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);  // not reached
}

HANDLE wakeEvent() { return process.wake; }

void actOnRequests() {
    if (InterlockedCompareExchange(&process.endRequested, 0, 0) != 0 && endMayBegin(wayOut(), WayOut::signal))
        endByConsole();
}

void beforeWait(bool nothingPending) {
    if (process.hooks.beforeWait != nullptr) process.hooks.beforeWait();
    if (nothingPending && process.idle != nullptr) SetEvent(process.idle);
}

void endAfterFailure() {
    beginEnd(WayOut::failure);
    setWayOut(WayOut::failure);  // nothing more is written, inside any end
    tearDown(true);
    endProcess(1);
}

void endOfInput() {
    if (process.hooks.onEndOfInput != nullptr) process.hooks.onEndOfInput();
    exitProcess(0);
}

}  // namespace platform::windows

namespace platform {

using windows::process;

void takeOverBreak(const Hooks& given) {
    process.hooks = given;
    InterlockedExchange(&process.breakTaken, 1);
    // A break during the start-up reaches the program now, as typed-ahead keys do.
    if (InterlockedExchange(&process.breakBeforeTakeOver, 0) != 0 && process.hooks.onBreak != nullptr)
        process.hooks.onBreak();
}

void giveBackBreak() {
    if (!windows::endUnderWay()) windows::setWayOut(WayOut::own);
    InterlockedExchange(&process.breakTaken, 0);
}

void exitProcess(int status) {
    if (!windows::endUnderWay()) windows::setWayOut(WayOut::own);
    windows::tearDown(windows::wayOut() == WayOut::signal);
    if (windows::wayOut() == WayOut::failure && status == 0) status = 1;  // the screen's last output did not arrive
    windows::endProcess(windows::endingStatus(status));
}

void exitProcessWithMessage(int status, StandardStream stream, std::string_view message) {
    const bool started = process.ready != 0;
    if (!windows::endUnderWay()) windows::setWayOut(WayOut::own);
    windows::tearDown(windows::wayOut() == WayOut::signal);
    HANDLE handle = stream == StandardStream::output ? process.output : process.error;
    if (handle == nullptr) handle = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // After the screen the message begins a line of its own.
    if (started && stream == StandardStream::error && process.errorIsConsole && windows::screenCursorColumn() != 0)
        windows::writeWhole(handle, "\n", 1);
    if (!windows::writeWhole(handle, message.data(), message.size()) && status == 0) status = 1;
    windows::endProcess(windows::endingStatus(status));
}

}  // namespace platform
