// The ways out: the program's own (exitProcess), and the ends the platform makes by itself
// (a request to terminate, a hang-up, output that cannot be written). Every one puts the
// terminal back through the start-up's table walked in reverse.
#pragma once

#include "platform/posix/state.h"

namespace platform::posix {

// The one place the way out is set (run.wayOut); a plain store, safe in a signal handler.
inline void setWayOut(WayOut way, int sig = 0) {
    run.wayOutSignal = sig;
    run.wayOut = static_cast<int>(way);
}

// The one place the platform ends the run for what a call found deep down (a failed write, a
// hang-up of the keyboard's terminal, piped input that cannot be read): called at the top of
// every platform call, behind the work that may have found it. Does nothing while the terminal
// is put back, or where way_out.h lets no such end begin. Inline: where nothing was found it
// costs the test of three values.
void endForWhatWasFound();
inline void endIfDue() {
    if (output.failed || keyboard.hungUp || keyboard.readFailure != 0) endForWhatWasFound();
}

[[noreturn]] void endAfterFailure();     // output that cannot be written, a wait that cannot be done
[[noreturn]] void endBySignal(int sig);  // a request to terminate

}  // namespace platform::posix
