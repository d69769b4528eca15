// The wait at the end in a console of the program's own (own_console.h).
//
// A console is the program's own when the program is the only process attached to it
// (GetConsoleProcessList): a Command Prompt or PowerShell that started the program shares its
// console and counts too. The wait takes a key as the console's raw input gives it (no line
// input, and Ctrl-C a key like any other), ignores the modifier keys alone, and puts the
// input's mode back before the process ends.
#include "platform/windows/own_console.h"

#include <windows.h>

#include "platform/windows/console.h"
#include "platform/windows/seam.h"

namespace platform::windows {

namespace {

constexpr wchar_t closingTitle[] = L"Belvanter has ended: press a key to close this window";
constexpr wchar_t closingLine[] = L"Belvanter has ended: press a key to close this window.";

constexpr DWORD handlerWaitMilliseconds = 4000;

HANDLE ended = nullptr;  // set by a control event during the wait

bool consoleIsOwn() {
    if (seam::consoleTakenAsOwn) return true;
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

bool onConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// A control event during the wait (Ctrl-Break, the window closed, logoff, shutdown) ends the
// wait as a key does; the handler holds the system off until the main thread has ended the
// process with the status of its end (a closing console's process is ended after 5 seconds).
BOOL WINAPI onControlWhileWaiting(DWORD) {
    SetEvent(ended);
    Sleep(handlerWaitMilliseconds);
    return TRUE;
}

bool isModifierAlone(WORD key) {
    switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LWIN: case VK_RWIN:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// The closing line: below the screen where the window shows that row, else at the cursor: on
// the line after what was written (a message before the screen was taken, the usage), which
// always ends its last line.
void sayHowToClose(HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output, &info)) return;
    const int below = screenRowBelow();
    DWORD done = 0;
    constexpr DWORD length = sizeof closingLine / sizeof closingLine[0] - 1;
    if (below >= 0) {
        if (below <= info.srWindow.Bottom)
            WriteConsoleOutputCharacterW(output, closingLine, length, COORD{0, static_cast<SHORT>(below)}, &done);
        return;
    }
    WriteConsoleW(output, closingLine, length, &done, nullptr);
}

// The tests' signal that the program waits with no key pending, when they ask for one.
HANDLE openIdleSignal() {
    wchar_t name[128];
    if (GetEnvironmentVariableW(L"BELVANTER_IDLE_EVENT", name, 128) == 0) return nullptr;
    return OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
}

}  // namespace

void keepOwnConsoleUntilKey() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE), output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!onConsole(input) || !onConsole(output) || !consoleIsOwn()) return;
    ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ended == nullptr) return;
    SetConsoleCtrlHandler(onControlWhileWaiting, TRUE);
    DWORD found = 0;
    GetConsoleMode(input, &found);
    const DWORD cooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                         ENABLE_MOUSE_INPUT;
    SetConsoleMode(input, (found & ~cooked) | ENABLE_EXTENDED_FLAGS);
    SetConsoleTitleW(closingTitle);
    sayHowToClose(output);
    FlushConsoleInputBuffer(input);
    HANDLE idle = openIdleSignal();
    const HANDLE waits[2] = {input, ended};
    for (;;) {
        if (idle != nullptr) SetEvent(idle);
        // The input is read only once it holds an event, so that no read is under way when
        // the process ends.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read)) break;
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !isModifierAlone(record.Event.KeyEvent.wVirtualKeyCode))
            break;
    }
    SetConsoleMode(input, found | ENABLE_EXTENDED_FLAGS);
}

namespace seam {
bool consoleTakenAsOwn = false;
}  // namespace seam

}  // namespace platform::windows
