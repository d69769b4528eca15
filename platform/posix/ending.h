// The ways out: the program's own (exitProcess), and the ends the platform makes by itself
// (a request to terminate, a hang-up, output that cannot be written). Every one puts the
// terminal back through the start-up's table walked in reverse.
#pragma once

#include "platform/posix/state.h"

namespace platform::posix {

// The one place the platform ends the run for what a call found deep down (a failed write, a
// hang-up of the keyboard's terminal, piped input that cannot be read): called at the top of every platform call, behind the
// work that may have found it. Does nothing while the terminal is put back, or while the
// same end is under way already. Inline: where nothing was found it costs the test of two
// flags.
void endForWhatWasFound();
inline void endIfDue() {
    if (output.failed || keyboard.hungUp || keyboard.readFailure != 0) endForWhatWasFound();
}

[[noreturn]] void endAfterFailure();     // output that cannot be written, a wait that cannot be done
[[noreturn]] void endBySignal(int sig);  // a request to terminate

}  // namespace platform::posix
