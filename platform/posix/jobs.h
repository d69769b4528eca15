// Job control and the signals the main thread acts on: stop, continue, resize, a request to
// terminate.
#pragma once

namespace platform::posix {

// Acts on the signals noticed since the last time: called after each console operation and
// before each wait.
void actOnSignals();

// In the background the program waits for its keys stopped, as the system stops a read from
// there, and `fg` continues it (a job running in the background is brought to the foreground
// without a signal it could notice). True once stopped and continued; false in the foreground,
// and where no stop can stop it (a group no shell continues): it then waits for a signal.
bool stopInBackground();

}  // namespace platform::posix
