// The output: the console's operations gathered in the render buffer and written in one piece
// at the moments platform.h names.
#pragma once

#include <cstddef>

namespace platform::posix {

// The render buffer's sink: writes a piece whole, waiting as long as the terminal takes. A
// failure is noted (output.failed) and acted on at the top of the call (ending.h).
void sendBytes(const char* bytes, std::size_t count, void*);
// Everything on the terminal before a wait (the contract of platform.h).
void flushBeforeWait();
// The whole screen again, for a terminal of the size it has now.
void redrawAll();

}  // namespace platform::posix
