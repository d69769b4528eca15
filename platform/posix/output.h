// The output: the bytes the console's operations gather in the render buffer, written in one
// piece at the moments platform.h names.
#pragma once

#include <cstddef>

namespace platform::posix {

// The render buffer's sink: writes a piece whole, waiting as long as the terminal takes. A
// failure is noted (output.failed) and acted on at the top of the call (ending.h).
void sendBytes(const char* bytes, std::size_t count, void*);
// The teardown a fatal signal's handler writes behind the gathered bytes, prepared again
// whenever the program's cursor or the view changes.
void prepareEmergencyText();

}  // namespace platform::posix
