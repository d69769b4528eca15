// The process on Windows: the start-up's check and its checked steps, the console's control
// events, the division fault, and every way out with the console put back as it was found.
//
// Control events (SetConsoleCtrlHandler) come on a thread of their own. Ctrl-Break, and a
// Ctrl-C that reaches the handler (sent with GenerateConsoleCtrlEvent, or typed while the
// standard input is not the console), are the break: the handler sets the flag and wakes the
// key wait, nothing else. Closing the console window, logoff and shutdown ask the run to end:
// the handler notes it, wakes the main thread and waits for it, which ends the run after the
// console operation under way or in the key wait, the tape's pending record appended first
// (the beforeEnd hook); the system ends a closing console's process after 5 seconds, and the
// handler gives the main thread at most 4 of them.
//
// The division fault: a vectored exception handler takes EXCEPTION_INT_DIVIDE_BY_ZERO (and
// the overflow of a division) before anything else, writes the report as the other editions
// do and ends the process. Any other exception that nobody handles puts the console back and
// ends the process with the exception's code, as the system would, without a debugger.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/codec/fault_report.h"
#include "platform/platform.h"
#include "platform/windows/console.h"
#include "platform/windows/own_console.h"
#include "platform/windows/seam.h"

namespace platform::windows {

namespace {

// What a process ended by its console's close, logoff or shutdown gives, as the system's own
// end of a console program does.
constexpr DWORD endedByConsoleStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT
constexpr DWORD handlerWaitMilliseconds = 4000;

struct Process {
    HANDLE input = nullptr, output = nullptr, error = nullptr;
    bool inputIsConsole = false, outputIsConsole = false, errorIsConsole = false;
    bool checked = false, ready = false;

    HANDLE wake = nullptr;    // the key wait's wake-up: a control event came
    HANDLE ended = nullptr;   // set once the main thread has put the console back
    HANDLE idle = nullptr;    // the test's signal: the program waits with no key pending

    Hooks hooks{};
    volatile LONG breakTaken = 0;          // takeOverBreak has run, giveBackBreak not yet
    volatile LONG breakBeforeTakeOver = 0; // a break that came during the start-up
    volatile LONG endRequested = 0;        // the control event that asks the run to end
    bool handlerSet = false;
    void* vectoredHandler = nullptr;
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
    bool filterSet = false;

    bool tearingDown = false;
    bool ownEnd = false;      // the program is on its own way out
    bool inFault = false;     // writing the division report: no request is acted on
    bool failed = false;      // output could not be written
};

Process process;

char messageText[256];

// Every end of the process, once the console is put back: everything the program writes has
// been written already (no buffers of the C library are used), so nothing of the run-time's
// own end is needed, and after a fault none of it should run.
[[noreturn]] void endProcess(DWORD status) {
    if (status != endedByConsoleStatus) keepOwnConsoleUntilKey();
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);  // not reached
}

void writeError(const char* text) {
    DWORD written = 0;
    if (process.error != nullptr && process.error != INVALID_HANDLE_VALUE)
        WriteFile(process.error, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

bool seamFails(seam::StartStep step) {
    if (seam::failingStartStep != step) return false;
    SetLastError(seam::failingStartError);
    return true;
}

[[noreturn]] void refuseStart(const char* what, DWORD reason) {
    char line[512] = "belvanter: cannot start: ";
    std::strncat(line, what, sizeof line - std::strlen(line) - 1);
    std::strncat(line, ": ", sizeof line - std::strlen(line) - 1);
    std::strncat(line, systemMessage(reason), sizeof line - std::strlen(line) - 1);
    std::strncat(line, "\n", sizeof line - std::strlen(line) - 1);
    writeError(line);
    endProcess(startFailureStatus);
}

// --- Control events -------------------------------------------------------------------------

BOOL WINAPI onControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (InterlockedCompareExchange(&process.breakTaken, 0, 0) != 0) {
            if (process.hooks.onBreak != nullptr) process.hooks.onBreak();
        } else if (!process.ownEnd) {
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

// --- The ways out ---------------------------------------------------------------------------

// Puts the console back: the screen's last output and the cursor (shown when the run ends
// other than by the program's own way), the input's mode, the handlers. Once only.
void tearDown(bool showCursorAnyway) {
    if (process.tearingDown) return;
    process.tearingDown = true;
    if (process.ready && !process.failed) leaveScreen(showCursorAnyway);
    restoreKeyboard();
    if (process.handlerSet) SetConsoleCtrlHandler(onControl, FALSE);
    process.handlerSet = false;
    if (process.vectoredHandler != nullptr) RemoveVectoredExceptionHandler(process.vectoredHandler);
    process.vectoredHandler = nullptr;
    if (process.filterSet) SetUnhandledExceptionFilter(process.previousFilter);
    process.filterSet = false;
    if (process.ended != nullptr) SetEvent(process.ended);
}

// The program's record keeping before an end that the platform makes by itself.
void beforeOwnEnd() {
    static bool ran = false;
    if (ran || process.hooks.beforeEnd == nullptr) return;
    ran = true;
    process.ownEnd = true;  // an end the hook makes (a failed tape) is the program's own
    process.hooks.beforeEnd();
    process.ownEnd = false;
}

[[noreturn]] void endByConsole() {
    beforeOwnEnd();
    tearDown(true);
    endProcess(endedByConsoleStatus);
}

// --- The division fault and other exceptions ------------------------------------------------

[[noreturn]] void reportDivisionFault() {
    process.inFault = true;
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
        !process.inFault)
        reportDivisionFault();
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
    process.inFault = true;
    tearDown(true);
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// --- Start-up -------------------------------------------------------------------------------

const char* const standardNames[] = {"standard input", "standard output", "standard error"};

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

bool openEvents() {
    if (seamFails(seam::StartStep::events)) return false;
    process.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    process.ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return process.wake != nullptr && process.ended != nullptr;
}

void closeEvents() {
    for (HANDLE* event : {&process.wake, &process.ended}) {
        if (*event != nullptr) CloseHandle(*event);
        *event = nullptr;
    }
}

bool takeControlEvents() {
    if (seamFails(seam::StartStep::controlHandler) || !SetConsoleCtrlHandler(onControl, TRUE)) return false;
    process.handlerSet = true;
    return true;
}

void giveBackControlEvents() {
    if (process.handlerSet) SetConsoleCtrlHandler(onControl, FALSE);
    process.handlerSet = false;
}

bool takeExceptions() {
    if (seamFails(seam::StartStep::exceptionHandlers)) return false;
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

bool takeInputMode() {
    return !seamFails(seam::StartStep::inputMode) && startKeyboard(process.input, process.inputIsConsole);
}

bool wantsNoColour() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

bool takeScreen() {
    return !seamFails(seam::StartStep::screenBuffer) &&
           startScreen(process.output, process.outputIsConsole, !wantsNoColour());
}

// The steps of the start-up after the check, in the order of seam::StartStep: the name a
// failure gives, the taking, and the giving back (null: nothing to give back).
struct StartStep {
    const char* name;
    bool (*take)();
    void (*giveBack)();
};

const StartStep startSteps[] = {
    {"the wake-up events", openEvents, closeEvents},
    {"the console's control events", takeControlEvents, giveBackControlEvents},
    {"the exception handlers", takeExceptions, giveBackExceptions},
    {"the console's input mode", takeInputMode, restoreKeyboard},
    {"the console's screen buffer", takeScreen, nullptr},
};

}  // namespace

const char* systemMessage(DWORD error) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), messageText, sizeof messageText, nullptr);
    while (length > 0 && (messageText[length - 1] == '\n' || messageText[length - 1] == '\r' ||
                          messageText[length - 1] == ' '))
        --length;
    if (length == 0) {
        std::strcpy(messageText, "error ");
        char digits[16];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + error % 10);
            error /= 10;
        } while (error != 0);
        length = 6;
        while (n > 0) messageText[length++] = digits[--n];
    }
    messageText[length] = '\0';
    return messageText;
}

HANDLE wakeEvent() { return process.wake; }

void actOnRequests() {
    if (process.inFault || process.ownEnd || process.tearingDown) return;
    if (InterlockedCompareExchange(&process.endRequested, 0, 0) != 0) endByConsole();
}

void beforeWait(bool nothingPending) {
    if (process.hooks.beforeWait != nullptr) process.hooks.beforeWait();
    if (nothingPending && process.idle != nullptr) SetEvent(process.idle);
}

void endAfterFailure() {
    process.failed = true;
    beforeOwnEnd();
    tearDown(true);
    endProcess(1);
}

void endOfInput() {
    if (process.hooks.onEndOfInput != nullptr) process.hooks.onEndOfInput();
    exitProcess(0);
}

namespace seam {
StartStep failingStartStep = StartStep::none;
DWORD failingStartError = ERROR_ACCESS_DENIED;

BOOL controlEvent(DWORD type) { return onControl(type); }
}  // namespace seam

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
        if (windows::seamFails(windows::seam::StartStep::standardHandles) && i == 0)
            windows::refuseStart(windows::standardNames[i], GetLastError());
        if (!windows::handleOpen(*handles[i])) windows::refuseStart(windows::standardNames[i], GetLastError());
    }
    process.inputIsConsole = windows::isConsole(process.input);
    process.outputIsConsole = windows::isConsole(process.output);
    process.errorIsConsole = windows::isConsole(process.error);
    process.checked = true;
}

void startConsole() {
    if (process.ready) return;
    checkConsole();
    for (std::size_t failed = 0; failed < std::size(windows::startSteps); ++failed) {
        if (windows::startSteps[failed].take()) continue;
        const DWORD reason = GetLastError();
        for (std::size_t step = failed; step-- > 0;)
            if (windows::startSteps[step].giveBack != nullptr) windows::startSteps[step].giveBack();
        windows::refuseStart(windows::startSteps[failed].name, reason);
    }
    // The tests' signal that the program waits with no key pending, when they ask for one.
    wchar_t name[128];
    if (GetEnvironmentVariableW(L"BELVANTER_IDLE_EVENT", name, 128) > 0)
        process.idle = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    process.ready = true;
}

void writeStandardOutput(std::string_view text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const char* bytes = text.data();
    std::size_t count = text.size();
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(output, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) return;
        bytes += written;
        count -= written;
    }
}

void takeOverBreak(const Hooks& given) {
    process.hooks = given;
    InterlockedExchange(&process.breakTaken, 1);
    // A break during the start-up reaches the program now, as typed-ahead keys do.
    if (InterlockedExchange(&process.breakBeforeTakeOver, 0) != 0 && process.hooks.onBreak != nullptr)
        process.hooks.onBreak();
}

void giveBackBreak() {
    process.ownEnd = true;
    InterlockedExchange(&process.breakTaken, 0);
}

void exitProcess(int status) {
    process.ownEnd = true;
    if (process.ready && !process.tearingDown) windows::tearDown(false);
    if (process.failed && status == 0) status = 1;  // the screen's last output did not arrive
    windows::endProcess(static_cast<DWORD>(status));
}

void exitProcessWithMessage(int status, StandardStream stream, std::string_view message) {
    process.ownEnd = true;
    if (process.ready && !process.tearingDown) windows::tearDown(false);
    HANDLE handle = stream == StandardStream::output ? process.output : process.error;
    if (handle == nullptr) handle = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    auto writeText = [handle](const char* bytes, std::size_t count) {
        while (count > 0) {
            DWORD written = 0;
            if (!WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) return false;
            bytes += written;
            count -= written;
        }
        return true;
    };
    // After the screen the message begins a line of its own.
    if (process.ready && stream == StandardStream::error && process.errorIsConsole &&
        windows::screenCursorColumn() != 0)
        writeText("\n", 1);
    if (!writeText(message.data(), message.size()) && status == 0) status = 1;
    windows::endProcess(static_cast<DWORD>(status));
}

}  // namespace platform
