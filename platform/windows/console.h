// What the pieces of the Windows console platform ask of one another: the screen, the keyboard,
// and the process's rooms (process.h), each with its state in one named struct. The README's
// code map says what each file owns. Nothing here is seen above the platform: platform.h is the
// whole of what the program knows.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform::windows {

// --- screen.cpp -----------------------------------------------------------------------------

// Takes the output over: on a console, the buffer's place for the screen (grown to hold 80 x
// 25 where it is smaller), the cursor's look as found; otherwise the terminal's byte stream
// as if it were 80 x 25. False with GetLastError() when the console refuses.
bool startScreen(HANDLE output, bool isConsole, bool colour);
// Everything put on the screen is on the console, with the cursor where the program set it:
// one write of the changed rows at most, then the cursor. False when the output failed.
bool flushScreen();
// The last flush, then the cursor as the program last set it (or shown, when the run ends
// other than by the program's own way out), and the console's cursor look as found.
void leaveScreen(bool showCursorAnyway);
// The screen's own writes to the output since the start, for the benchmark's figure.
std::size_t screenWrites();
// Where the program's cursor is, for a message that must begin a line of its own.
int screenCursorColumn();
// The console buffer's row just below the screen, or -1 when the screen is not on the console.
int screenRowBelow();

// --- keyboard.cpp ---------------------------------------------------------------------------

// Takes the input over: on a console, the raw mode (no line input, echo, processed input or
// quick edit, no mouse or window events). False with GetLastError() when refused.
bool startKeyboard(HANDLE input, bool isConsole);
// The console input's mode back as found.
void restoreKeyboard();
// Whether the first key in the queue is Ctrl-C; looks at the queue only (safe in the fault's
// handler, which runs where the main thread faulted).
bool ctrlCWaiting();

// --- the process (control.cpp, ending.cpp) --------------------------------------------------

// The event that wakes the key wait when a control event came (the break, a closed console).
HANDLE wakeEvent();
// Acts on a control event that asks the run to end (a closed console, logoff, shutdown):
// the run ends from here, the tape's record kept. Called behind every console operation and
// in the key wait.
void actOnRequests();
// Before a wait for a key that has not arrived, once the screen is up to date: the program's
// hook, then the test's signal that the program waits with no key pending.
void beforeWait(bool nothingPending);
// Output that cannot be written, or a wait that cannot be made: the run ends at once with
// status 1, nothing more written.
[[noreturn]] void endAfterFailure();
// The end of a keyboard that is not a console.
[[noreturn]] void endOfInput();

// --- handles.cpp ----------------------------------------------------------------------------

// Writes all of `count` bytes to `handle`, in pieces a console takes; false when a write fails
// or takes nothing (or the handle is missing).
bool writeWhole(HANDLE handle, const char* bytes, std::size_t count);
// The system's words for an error code, without the line end ("Access is denied.").
const char* systemMessage(DWORD error);

}  // namespace platform::windows
