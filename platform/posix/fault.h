// The fatal signals: the handler that writes the gathered bytes and the teardown itself, or the
// division fault's report, before the signal ends the process.
#pragma once

#include <signal.h>

namespace platform::posix {

void onFatal(int sig, siginfo_t* info, void*);
// The teardown that handler writes, prepared again whenever the cursor or the view changes.
void prepareEmergencyText();

}  // namespace platform::posix
