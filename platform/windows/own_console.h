// The end of a run in a console of the program's own. Started from Explorer (a double click,
// a shortcut) the program gets a console that the system made for it alone and closes the
// moment it ends: its last screen, the farewell or a refusal's message, would flash past
// unread. So before such an end the console is kept until a key is pressed. In a console
// shared with the program that started it (Command Prompt, PowerShell) nothing changes.
#pragma once

#include <windows.h>

namespace platform::windows {

// Called once the console is put back, just before the process ends. In a console whose only
// process is this one, with the standard input and output on it: the window's title, and
// the row below the screen where the window shows one (else the line after the text
// written), say that a key closes the window, and it waits for one, keys typed before the
// end not counted; a control event (Ctrl-Break, the window closed) ends the wait too, and
// the input's mode is put back. Elsewhere it returns at once.
void keepOwnConsoleUntilKey();

}  // namespace platform::windows
