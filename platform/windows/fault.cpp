// The division fault and the exceptions nobody handles. A vectored exception handler takes
// EXCEPTION_INT_DIVIDE_BY_ZERO (and the overflow of a division) before anything else, writes
// the report as the other editions do and ends the process. Any other exception that nobody
// handles puts the console back and ends the process with the exception's code, as the system
// would, without a debugger.
#include <windows.h>

#include "platform/codec/fault_report.h"
#include "platform/windows/console.h"
#include "platform/windows/process.h"

namespace platform::windows {

namespace {

[[noreturn]] void reportDivisionFault() {
    setWayOut(WayOut::fault);
    FaultReport report{};
    process.hooks.onDivisionFault(report);
    int row = 0, column = 0;
    // Before each character, as the console does: a Ctrl-C waiting in the keyboard queue
    // ends the output. Only the queue is looked at.
    const bool whole = walkFaultReport(
        report, row, column, [] { return ctrlCWaiting(); },
        [](int r, int c, std::uint8_t code, std::uint8_t attribute) { putCell(r, c, code, attribute); },
        [](std::uint8_t attribute) { scrollUp(attribute); });
    showCursor(row, column);
    tearDown(false);
    endProcess(whole ? 1 : 0);
}

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if ((code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_INT_OVERFLOW) && process.ready &&
        process.hooks.onDivisionFault != nullptr && InterlockedCompareExchange(&process.breakTaken, 0, 0) != 0 &&
        wayOut() != WayOut::fault)
        reportDivisionFault();
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
    setWayOut(WayOut::fault);
    tearDown(true);
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool takeExceptions() {
    process.vectoredHandler = AddVectoredExceptionHandler(1, onException);
    if (process.vectoredHandler == nullptr) return false;
    process.previousFilter = SetUnhandledExceptionFilter(onUnhandled);
    process.filterSet = true;
    return true;
}

void giveBackExceptions() {
    if (process.vectoredHandler != nullptr) RemoveVectoredExceptionHandler(process.vectoredHandler);
    process.vectoredHandler = nullptr;
    if (process.filterSet) SetUnhandledExceptionFilter(process.previousFilter);
    process.filterSet = false;
}

}  // namespace platform::windows
