// Job control: while the program is stopped, and whenever its process group is not the
// terminal's foreground group, nothing is written and no mode is set. The terminal goes back
// to the shell as it was found for a stop, and is taken over again (modes, the whole screen)
// once the program continues in the foreground. SIGTTOU is ignored once the modes are set
// (modes.cpp), so that nothing stops the program a second time, and SIGTTIN too: the keyboard
// never reads from the background (keyboard.cpp). The keys typed ahead of a stop stay the
// program's.
#include "platform/posix/jobs.h"

#include <signal.h>

#include "platform/posix/ending.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/modes.h"
#include "platform/posix/output.h"
#include "platform/posix/signals.h"
#include "platform/posix/state.h"

namespace platform::posix {

namespace {

// The whole screen again, for a terminal of the size it has now.
void redrawAll() {
    int rows, columns;
    terminalSize(rows, columns);
    render::redraw(output.display, rows, columns);
    prepareEmergencyText();
}

// The terminal goes back to the shell as it was found (for a stop): the teardown written, the
// modes and the descriptor's flags back.
void releaseTerminal() {
    if (!terminal.held) return;
    render::leave(output.display, true);
    restoreModes();
    restoreOutputFlags();
    terminal.held = 0;
}

// Continued in the background while it held the terminal (a stop it could not see, SIGSTOP,
// then `bg`): the terminal is the shell's now. Nothing is written and no mode is touched from
// here; the screen and the modes are taken again in the foreground.
void leaveTerminalToTheShell() {
    terminal.held = 0;
    terminal.rawModeSet = 0;
}

// ...and is taken over again, once continued in the foreground: the modes, the whole screen.
void takeTerminalAgain() {
    if (!inForeground()) return;  // in the background nothing may touch it: taken at the next SIGCONT
    applyRawMode();
    terminal.held = 1;
    redrawAll();
}

// A SIGTSTP from outside (Ctrl-Z itself is a key): the terminal goes back to the shell while
// the program is stopped, and is taken over again when it continues in the foreground. A job
// ended while stopped (SIGTERM, then SIGCONT) ends without touching the terminal again.
void stopHere() {
    if (terminal.held && inForeground()) {
        keepKeysTypedAhead();
        releaseTerminal();
    }
    endIfDue();                 // a teardown that could not be written: no stop, the end
    defaultActionNow(SIGTSTP);  // stopped here until SIGCONT
    retakeStop();
    signals.continued = 0;
    if (signals.endingSignal != 0) endBySignal(signals.endingSignal);
    if (!terminal.held) {
        takeTerminalAgain();
    } else if (inForeground()) {
        applyRawMode();
        redrawAll();
    } else {
        leaveTerminalToTheShell();
    }
}

}  // namespace

bool stopInBackground() {
    if (!terminal.inputIsTerminal || inForeground()) return false;
    signals.continued = 0;
    defaultActionNow(SIGTTIN);  // stopped here until SIGCONT, unless nothing could continue it
    retakeInputStop();
    if (!signals.continued) return false;
    signals.anyNoticed = 1;
    return true;
}

void actOnSignals() {
    if (endUnderWay()) return;  // the program's own end goes on
    signals.anyNoticed = 0;
    if (signals.endingSignal != 0) endBySignal(signals.endingSignal);
    if (signals.stopRequested) {
        signals.stopRequested = 0;
        stopHere();
    }
    bool again = false;
    if (signals.continued) {
        signals.continued = 0;
        if (!terminal.held) {
            takeTerminalAgain();
        } else if (inForeground()) {
            applyRawMode();  // the shell may have set its own modes while the program was stopped
            again = true;
        } else {
            leaveTerminalToTheShell();
        }
    }
    if (signals.resized) {
        signals.resized = 0;
        again = again || terminal.held != 0;
    }
    if (again) redrawAll();
}

}  // namespace platform::posix
