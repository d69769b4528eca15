// The terminal's modes (raw while the program runs, as found on every way out), the output
// descriptor's flags (non-blocking only while a signal ends the run), SIGTTOU while the modes
// are set, the foreground and the window size. Each setting sits beside its giving back.
#include "platform/posix/modes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/state.h"

namespace platform::posix {

namespace {

termios rawModesOf(const termios& modes) {
    termios raw = modes;
    // Input: bytes arrive exactly as the keys send them.
    raw.c_iflag &= ~static_cast<tcflag_t>(
        BRKINT     // a break condition on the line reads as a NUL byte, not as an interrupt
        | ICRNL    // Enter arrives as CR; CR is not turned into LF...
        | INLCR    // ...nor LF into CR...
        | IGNCR    // ...and CR is not dropped
        | ISTRIP   // all eight bits: the keys' UTF-8
        | INPCK | PARMRK  // no parity checking and no marker bytes in the stream
        | IXON);   // Ctrl-S and Ctrl-Q are keys and never stop the output
    // Output: every byte sent goes to the screen as it is (no LF to CR LF, no tab expansion).
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Eight-bit characters without parity, for UTF-8.
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(
        ECHO | ECHONL  // the program draws every character itself
        | ICANON       // each key is readable at once, not lines
        | ISIG         // Ctrl-C arrives as the key 3, Ctrl-Z and Ctrl-\ as keys too
        | IEXTEN);     // Ctrl-V and Ctrl-O are keys, not editing functions of the driver
    raw.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there...
    raw.c_cc[VTIME] = 0;  // ...and has no timer of its own: the wait for Esc is the program's
    return raw;
}

// The modes that matter to the program took: tcsetattr succeeds when any of them did.
bool rawModesTook(const termios& wanted) {
    termios now{};
    if (tcgetattr(inputFd, &now) != 0) return false;
    const tcflag_t lflags = ECHO | ICANON | ISIG | IEXTEN;
    return (now.c_lflag & lflags) == (wanted.c_lflag & lflags) && (now.c_oflag & OPOST) == (wanted.c_oflag & OPOST) &&
           (now.c_iflag & (ICRNL | IXON)) == (wanted.c_iflag & (ICRNL | IXON)) && now.c_cc[VMIN] == wanted.c_cc[VMIN] &&
           now.c_cc[VTIME] == wanted.c_cc[VTIME];
}

// The terminal whose foreground the program must be in to touch it.
int controllingFd() {
    return terminal.inputIsTerminal ? inputFd : terminal.outputIsTerminal ? outputFd : -1;
}

}  // namespace

// --- Modes ----------------------------------------------------------------------------------

// TCSANOW, not TCSAFLUSH: keys typed before the start wait in the queue, in order.
bool applyRawMode() {
    if (!terminal.inputIsTerminal) return true;
    const termios raw = rawModesOf(terminal.foundModes);
    if (tcsetattr(inputFd, TCSANOW, &raw) != 0) return false;
    terminal.rawModeSet = 1;
    if (rawModesTook(raw)) return true;
    errno = EINVAL;
    return false;
}

void restoreModes() {
    if (terminal.rawModeSet) tcsetattr(inputFd, TCSANOW, &terminal.foundModes);
    terminal.rawModeSet = 0;
}

// --- The output's flags ---------------------------------------------------------------------

// A regular file never blocks; anything else may, and is made non-blocking when a request to
// terminate must not wait for it.
bool takeOutputFlags() {
    const int flags = fcntl(outputFd, F_GETFL);
    if (flags < 0) return false;
    terminal.foundOutputFlags = flags;
    struct stat status {};
    terminal.outputMayBlock =
        terminal.outputIsTerminal || !(fstat(outputFd, &status) == 0 && S_ISREG(status.st_mode));
    return true;
}

// Once the run is ending by a signal, writes to the output must not block: the waits for room
// are then the program's own, with a deadline.
bool makeOutputNonBlocking() {
    if (!terminal.outputMayBlock || terminal.outputMadeNonBlocking || (terminal.foundOutputFlags & O_NONBLOCK))
        return true;
    if (fcntl(outputFd, F_SETFL, terminal.foundOutputFlags | O_NONBLOCK) != 0) return false;
    terminal.outputMadeNonBlocking = 1;
    return true;
}

// The descriptor is shared with the shell: its flags go back as they were found.
void restoreOutputFlags() {
    if (terminal.outputMadeNonBlocking) fcntl(outputFd, F_SETFL, terminal.foundOutputFlags);
    terminal.outputMadeNonBlocking = 0;
}

// --- SIGTTOU --------------------------------------------------------------------------------

// Ignored once the modes are set: neither a mode change nor a write may stop the program
// again (it checks the foreground itself).
bool ignoreTtou() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGTTOU, &action, &terminal.foundTtou) != 0) return false;
    terminal.ttouIgnored = true;
    return true;
}

void giveBackTtou() {
    if (terminal.ttouIgnored) sigaction(SIGTTOU, &terminal.foundTtou, nullptr);
    terminal.ttouIgnored = false;
}

// --- The start-up's step --------------------------------------------------------------------

namespace {

// Started in the background, the program stops itself before it sets the modes, as the system
// would stop it for the change (SIGTTOU), and looks again each time it continues: a job ended
// meanwhile (`kill %1`: SIGTERM, then SIGCONT) is not stopped again, and ends without touching
// the terminal. Where a stop cannot stop it (a group without a shell to continue it) the mode
// change itself then fails. A caller that ignores SIGTTOU lets the modes be set from anywhere.
void waitForForeground() {
    struct sigaction found {};
    if (sigaction(SIGTTOU, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
    while (signals.endingSignal == 0 && !inForeground()) {
        signals.continued = 0;
        sigset_t ttou, previous;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_UNBLOCK, &ttou, &previous);
        raise(SIGTTOU);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (!signals.continued && signals.endingSignal == 0) return;  // not stopped: nothing will continue it
    }
}

}  // namespace

// The modes are set from the foreground (waitForForeground). foundModes: as the descriptors'
// check found them. A request to terminate that came meanwhile leaves them as found: the
// start-up ends at once behind this step.
bool takeModes() {
    if (!terminal.inputIsTerminal) return ignoreTtou();
    waitForForeground();
    if (signals.endingSignal != 0) return true;
    if (!applyRawMode() || !ignoreTtou()) {
        const int reason = errno;
        restoreModes();
        errno = reason;
        return false;
    }
    return true;
}

// The modes first, while SIGTTOU is still ignored: from the background the change must not
// stop the program on its way out.
void giveBackModes() {
    restoreModes();
    giveBackTtou();
}

// --- Foreground and size --------------------------------------------------------------------

bool inForeground() {
    const int fd = controllingFd();
    if (fd < 0) return true;
    const pid_t group = tcgetpgrp(fd);
    // A terminal that is not the controlling one has no foreground to be out of.
    return group < 0 || group == getpgrp();
}

bool terminalSize(int& rows, int& columns) {
    rows = screenRows;
    columns = screenColumns;
    if (!terminal.outputIsTerminal) return true;
    winsize size{};
    if (ioctl(outputFd, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    return true;
}

}  // namespace platform::posix
