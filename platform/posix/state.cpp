// The one definition of each of the POSIX terminal's state structures (state.h).
#include "platform/posix/state.h"

namespace platform::posix {

Run run;
Terminal terminal;
Output output;
Signals signals;
SignalsTaken signalsTaken;
KeyQueue keyQueue;
Keyboard keyboard;
Tape tape;

}  // namespace platform::posix
