// Job control and the signals the main thread acts on: stop, continue, resize, a request to
// terminate.
#pragma once

namespace platform::posix {

// Acts on the signals noticed since the last time: called after each console operation and
// before each wait.
void actOnSignals();

}  // namespace platform::posix
