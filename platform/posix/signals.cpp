// The signals: what each one does to the run, their handlers (but the fatal signals', in
// fault.cpp), the wake-up pipe and the alternate signal stack. Handlers only set flags and wake
// the key wait through the pipe; the main thread acts on them after each console operation,
// while it waits for a key and while it waits to write (jobs.cpp, console.cpp, keyboard.cpp,
// output.cpp).
#include "platform/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/fd.h"
#include "platform/posix/modes.h"
#include "platform/posix/state.h"

namespace platform::posix {

namespace {

// fatal: the default action ends the process and the signal may come from the processor (or
// is a request that must act at once, SIGQUIT); the handler restores the terminal and the
// signal goes on with its default action. ending: a request to terminate, acted on by the main
// thread at the next console operation, in a wait for a key or in a wait to write. noticed: a
// flag for the main thread. ignored: a closed pipe on the standard output or the tape is a
// write failure like any other, not a silent death that would leave the keyboard in raw mode.
// sizeLimit: sent by another program, a request to terminate; raised by the system for a write
// past the file-size limit (ulimit -f), nothing: that write fails (EFBIG) and says so. interrupt: the
// break. A signal that was ignored when the program started stays ignored, the break aside.
enum class Kind { fatal, ending, noticed, ignored, sizeLimit, interrupt };

struct Disposition {
    int signal;
    Kind kind;
};

constexpr Disposition dispositions[] = {
    {SIGSEGV, Kind::fatal},    {SIGBUS, Kind::fatal},     {SIGILL, Kind::fatal},    {SIGABRT, Kind::fatal},
    {SIGFPE, Kind::fatal},     {SIGQUIT, Kind::fatal},    {SIGTRAP, Kind::fatal},   {SIGSYS, Kind::fatal},
    {SIGTERM, Kind::ending},   {SIGHUP, Kind::ending},    {SIGUSR1, Kind::ending},  {SIGUSR2, Kind::ending},
    {SIGALRM, Kind::ending},   {SIGVTALRM, Kind::ending}, {SIGPROF, Kind::ending},  {SIGXCPU, Kind::ending},
    {SIGXFSZ, Kind::sizeLimit},
#ifdef SIGPWR
    {SIGPWR, Kind::ending},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, Kind::ending},
#endif
#ifdef SIGIO
    {SIGIO, Kind::ending},     // SIGPOLL is the same signal
#endif
    {SIGWINCH, Kind::noticed}, {SIGCONT, Kind::noticed},  {SIGTSTP, Kind::noticed}, {SIGPIPE, Kind::ignored},
    {SIGTTIN, Kind::ignored},  // the keyboard is not read from the background; a read that is fails (jobs.cpp)
    {SIGINT, Kind::interrupt},
};

const Disposition& dispositionOf(int sig) {
    for (const Disposition& d : dispositions)
        if (d.signal == sig) return d;
    return dispositions[0];  // not reached: every signal taken is in the table
}

// --- Handlers -------------------------------------------------------------------------------

void onNoticed(int sig) {
    int savedErrno = errno;
    switch (sig) {
    case SIGWINCH:
        signals.resized = 1;
        break;
    case SIGCONT:
        signals.continued = 1;
        break;
    case SIGTSTP:
        signals.stopRequested = 1;
        break;
    default:
        if (signals.endingSignal == 0) signals.endingSignal = sig;
        if (terminal.held) makeOutputNonBlocking();  // a write that blocks now returns
        break;
    }
    signals.anyNoticed = 1;
    wake();
    errno = savedErrno;
}

// The system raises SIGXFSZ for a write past the limit as if the process had sent it to
// itself (SI_USER, its own pid); only one that another program sends is a request.
void onSizeLimit(int sig, siginfo_t* info, void*) {
    if (info->si_code <= 0 && info->si_pid != getpid()) onNoticed(sig);
}

void onInterrupt(int) {
    int savedErrno = errno;
    if (run.hooks.onBreak != nullptr) run.hooks.onBreak();
    errno = savedErrno;
}

// --- Taking and giving back -----------------------------------------------------------------

bool take(const Disposition& d) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    switch (d.kind) {
    case Kind::fatal:
        action.sa_sigaction = onFatal;
        action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND | SA_ONSTACK);
        break;
    case Kind::ending:
    case Kind::noticed:
        action.sa_handler = onNoticed;
        action.sa_flags = SA_RESTART;
        break;
    case Kind::ignored:
        action.sa_handler = SIG_IGN;
        break;
    case Kind::sizeLimit:
        action.sa_sigaction = onSizeLimit;
        action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESTART);
        break;
    case Kind::interrupt:
        action.sa_handler = onInterrupt;
        action.sa_flags = SA_RESTART;
        break;
    }
    bool& taken = signalsTaken.taken[d.signal];
    if (sigaction(d.signal, &action, taken ? nullptr : &signalsTaken.found[d.signal]) != 0) return false;
    taken = true;
    return true;
}

void giveBack(const Disposition& d) {
    if (!signalsTaken.taken[d.signal]) return;
    sigaction(d.signal, &signalsTaken.found[d.signal], nullptr);
    signalsTaken.taken[d.signal] = false;
}

// Every signal of the table but the break, which takeOverBreak takes. One call a signal: each
// is taken, and what it had before seen, at once; one that the caller ignored is given that
// back at once, as the caller wants. They are held back meanwhile, so that none reaches a
// handler the caller did not want: an ignored one that comes meanwhile is dropped when its
// SIG_IGN goes back, as it would have been. On a failure some may stay taken (given back by
// the caller).
bool takeTerminalSignals() {
    sigset_t taken, previousMask;
    sigemptyset(&signals.fatalSignals);
    sigemptyset(&taken);
    for (const Disposition& d : dispositions) {
        if (d.kind == Kind::fatal) sigaddset(&signals.fatalSignals, d.signal);
        if (d.kind != Kind::interrupt) sigaddset(&taken, d.signal);
    }
    if (sigprocmask(SIG_BLOCK, &taken, &previousMask) != 0) return false;
    bool tookAll = true;
    for (const Disposition& d : dispositions) {
        if (d.kind == Kind::interrupt) continue;
        if (!take(d)) {
            tookAll = false;
            break;
        }
        if (d.kind != Kind::ignored && signalsTaken.found[d.signal].sa_handler == SIG_IGN) {
            if (sigaction(d.signal, &signalsTaken.found[d.signal], nullptr) != 0) {
                tookAll = false;
                break;
            }
            signalsTaken.taken[d.signal] = false;
        }
    }
    const int reason = errno;
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    errno = reason;
    return tookAll;
}

}  // namespace

// --- The wake-up pipe -----------------------------------------------------------------------

bool openWakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    signals.wakePipe[0] = ends[0];
    signals.wakePipe[1] = ends[1];
    return true;
}

void closeWakePipe() {
    for (int& fd : signals.wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void wake() {
    if (signals.wakePipe[1] < 0) return;
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = write(signals.wakePipe[1], &byte, 1);  // a full pipe wakes anyway
}

void drainWakePipe() { drainPipe(signals.wakePipe[0]); }

// --- The alternate signal stack -------------------------------------------------------------

bool takeSignalStack() {
    stack_t stack{};
    stack.ss_sp = signalsTaken.stack;
    stack.ss_size = sizeof signalsTaken.stack;
    if (sigaltstack(&stack, &signalsTaken.foundStack) != 0) return false;
    signalsTaken.stackTaken = true;
    return true;
}

void giveBackSignalStack() {
    if (!signalsTaken.stackTaken || (signalsTaken.foundStack.ss_flags & SS_ONSTACK)) return;
    sigaltstack(&signalsTaken.foundStack, nullptr);
    signalsTaken.stackTaken = false;
}

// --- The dispositions -----------------------------------------------------------------------

bool takeSignals() {
    if (takeTerminalSignals()) return true;
    const int reason = errno;
    giveBackAllSignals();
    errno = reason;
    return false;
}

void giveBackAllSignals() {
    for (const Disposition& d : dispositions) giveBack(d);
}

void retakeStop() { take(dispositionOf(SIGTSTP)); }

bool takeWriteSignals() { return take(dispositionOf(SIGPIPE)) && take(dispositionOf(SIGXFSZ)); }

void takeBreak() { take(dispositionOf(SIGINT)); }

void giveBackBreakSignal() { giveBack(dispositionOf(SIGINT)); }

void retakeInputStop() { take(dispositionOf(SIGTTIN)); }

void defaultActionNow(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// --- The fatal signals around a write -------------------------------------------------------

void holdFatalSignals() {
    if (signals.fatalSignalsHeld) return;
    signals.fatalSignalsHeld = true;
    sigprocmask(SIG_BLOCK, &signals.fatalSignals, nullptr);
}

void unblockFatalSignals() {
    signals.fatalSignalsHeld = false;
    sigprocmask(SIG_UNBLOCK, &signals.fatalSignals, nullptr);
}

}  // namespace platform::posix
