// The keyboard: the system's input read in bulk and decoded into a queue of keys.
#pragma once

namespace platform::posix {

// Whether the first key in the queue, with the bytes read so far decoded, is Ctrl-C; no look
// at the system's input. Plain work only: the division report asks it from a handler.
bool ctrlCWaiting();

// Before the program stops: the keys the kernel holds are read into the queue while it has
// room, the rest dropped, so that none goes to the shell.
void keepKeysTypedAhead();

}  // namespace platform::posix
