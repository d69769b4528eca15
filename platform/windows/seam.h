// A seam for the tests of the Windows console platform, and nothing else: the start-up step
// named here fails as if the system had refused it with `failingStartError`, a control
// event can be handed to the platform's handler as the console would hand it (wine cannot
// send every one of them: a closed console, logoff, shutdown, Ctrl-Break), and the console
// can be taken as the program's own. The program never sets or calls them.
#pragma once

#include <windows.h>

namespace platform::windows::seam {

// The steps of the start-up in the order they are taken: the standard handles checked by
// checkConsole, then the ones startConsole takes (and undoes in reverse).
enum class StartStep { standardHandles, events, controlHandler, exceptionHandlers, inputMode, screenBuffer, none };

extern StartStep failingStartStep;  // none: every step does what the system says
extern DWORD failingStartError;

// The platform's handler of the console's control events (CTRL_C_EVENT, CTRL_BREAK_EVENT,
// CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT), called as the console calls it:
// on a thread other than the program's.
BOOL controlEvent(DWORD type);

// The console taken as the program's own (as if started from Explorer: its only process),
// whatever the system says: the console harness shares its console with the program.
extern bool consoleTakenAsOwn;

}  // namespace platform::windows::seam
