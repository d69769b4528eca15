// The signals: the program's dispositions taken and given back, the wake-up pipe that wakes
// the key wait, the alternate stack of the fatal signals' handler, and the fatal signals held
// back around a write.
#pragma once

#include <signal.h>

#include "platform/posix/state.h"

namespace platform::posix {

void wake();                 // a byte into the wake-up pipe; async-signal-safe
void drainWakePipe();
void holdFatalSignals();     // from the end of a write until its bytes are noted as sent
void unblockFatalSignals();
// Behind every console operation: inline, as it costs a test of a flag when nothing is held.
inline void releaseFatalSignals() {
    if (signals.fatalSignalsHeld) unblockFatalSignals();
}
void retakeStop();           // SIGTSTP's handler back after its default action stopped the program
// The signals of a failed write (SIGPIPE, SIGXFSZ) as the table has them, before the tape is
// opened ahead of the others: a write past the file-size limit or to a pipe without a reader
// then fails with its reason instead of ending the process.
bool takeWriteSignals();
void takeBreak();            // SIGINT's handler: the program's hooks' onBreak (takeOverBreak, ending.cpp)
void giveBackBreakSignal();  // SIGINT as found
void retakeInputStop();      // SIGTTIN ignored again after its default action stopped the program
// The default action of a signal, now. Returns if that action is to stop, once continued.
void defaultActionNow(int sig);

// The fatal signals' handler, which writes the gathered bytes and the teardown itself, or the
// division fault's report, before the signal ends the process: the room above (fault.cpp).
void onFatal(int sig, siginfo_t* info, void*);

// The start-up's steps of this room (startup.cpp's table).
bool openWakePipe();
void closeWakePipe();
bool takeSignalStack();
void giveBackSignalStack();
bool takeSignals();
void giveBackAllSignals();

}  // namespace platform::posix
