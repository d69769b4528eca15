// The terminal's modes and the output descriptor's flags: taken, set and given back.
#pragma once

namespace platform::posix {

bool applyRawMode();           // the raw modes from the found ones; true on a keyboard that is no terminal
void restoreModes();           // the found modes back; async-signal-safe (tcsetattr)
bool makeOutputNonBlocking();  // once the run is ending by a signal; async-signal-safe (fcntl)
void restoreOutputFlags();     // the found flags back; async-signal-safe (fcntl)
bool ignoreTtou();             // SIGTTOU ignored while the modes are the program's
void giveBackTtou();

bool inForeground();  // the program's process group is the terminal's foreground
bool terminalSize(int& rows, int& columns);  // the output terminal's size (25 x 80 for no terminal)

// The start-up's steps of this room (startup.cpp's table).
bool takeOutputFlags();
bool takeModes();
void giveBackModes();

}  // namespace platform::posix
