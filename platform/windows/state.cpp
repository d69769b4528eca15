// The one definition of the Windows process's state (process.h).
#include "platform/windows/process.h"

namespace platform::windows {

Process process;

}  // namespace platform::windows
