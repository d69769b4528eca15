// The keyboard: the system's input read in bulk and decoded into a queue of keys.
#pragma once

namespace platform::posix {

// Whether the first key in the queue, with the bytes read so far decoded, is Ctrl-C; no look
// at the system's input. Plain work only: the division report asks it from a handler.
bool ctrlCWaiting();

}  // namespace platform::posix
