// A fatal signal's handler and the division fault's report: the only places that write to the
// terminal from a handler, with write() and poll() alone (fd.h's whole write with a fixed
// deadline), and that end the process themselves, the start-up's table walked back in its
// async-signal-safe form.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/codec/fault_report.h"
#include "platform/posix/ending.h"
#include "platform/posix/fd.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/modes.h"
#include "platform/posix/signals.h"
#include "platform/posix/steps.h"
#include "platform/posix/state.h"

namespace platform::posix {

namespace {

bool writeFromHandler(const char* bytes, std::size_t count) {
    WriteRules rules;
    rules.deadline = output.handlerDeadline;
    return writeAll(outputFd, bytes, count, rules);
}

void sinkFromHandler(const char* bytes, std::size_t count, void*) {
    if (!output.failed) output.failed = !writeFromHandler(bytes, count);
}

// The handler runs only outside a write of the main thread's (the fatal signals are held from
// its end until the bytes are noted as sent), so the gathered bytes are exactly those not sent.
void writeEmergencyRestore() {
    if (run.started && terminal.held && !output.failed) {
        output.handlerDeadline = nowMilliseconds() + cleanUpMilliseconds;
        makeOutputNonBlocking();
        const char* gathered = nullptr;
        std::size_t count = render::gathered(output.display, gathered);
        int copy = output.emergencyCopy.load(std::memory_order_acquire);
        if (writeFromHandler(gathered, count))
            writeFromHandler(output.emergencyText[copy], output.emergencyLength[copy]);
    }
    undoStartStepsFromHandler();
}

// A division fault that the processor reported, or on 32-bit ARM the division routine's own
// SIGFPE (it divides in software and raises the signal itself, with tgkill: SI_TKILL from this
// very process). Nobody else can send a signal with a kernel's code.
bool isDivisionFault(const siginfo_t* info) {
    if (info == nullptr) return false;
    if (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF) return true;
#if defined(__arm__)
    if (info->si_code == SI_TKILL && info->si_pid == getpid()) return true;
#endif
    return false;
}

// The processor has faulted on a division: the operation cannot be completed and the handler
// cannot return to it. The report is written from here, in the handler, with async-signal-safe
// work only: the lifecycle's hook fills in the text and the output position (plain stores);
// the render operations below copy bytes within the display (memcpy, memmove) and hand them to
// a sink that calls write() and poll(); the key look reads the program's own queue; then
// tcsetattr, fcntl and _exit. The main thread is never inside the display or the keyboard
// queue when the processor faults on a division: they divide by constants only.
[[noreturn]] void reportDivisionFault() {
    FaultReport report{};
    run.hooks.onDivisionFault(report);
    output.handlerDeadline = nowMilliseconds() + cleanUpMilliseconds;
    makeOutputNonBlocking();
    render::Display& display = output.display;
    display.sink = sinkFromHandler;
    int row = 0, column = 0;
    // Before each character, as the console does: a Ctrl-C waiting in the keyboard queue ends
    // the output. Only the queue and the bytes read already are looked at here: a look at the
    // system's input could find a hang-up, whose end is not for a handler.
    const bool whole = walkFaultReport(
        report, row, column, [] { return ctrlCWaiting(); },
        [](int r, int c, std::uint8_t code, std::uint8_t attribute) {
            render::putCell(output.display, r, c, code, attribute);
        },
        [](std::uint8_t attribute) { render::scrollUp(output.display, attribute); });
    const int status = whole ? 1 : 0;
    render::showCursor(display, row, column);
    if (terminal.held && !output.failed) render::leave(display, false);
    undoStartStepsFromHandler();
    _exit(status);
}

}  // namespace

void onFatal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    if (output.writing.load()) {
        // Inside the main thread's write, which alone knows how much is out: it ends the run
        // (a signal from outside: a fault of the processor does not happen in a write).
        signals.fatalPending = sig;
        if (terminal.held) makeOutputNonBlocking();
        wake();
        errno = savedErrno;
        return;
    }
    setWayOut(WayOut::fault, sig);
    if (sig == SIGFPE && run.divisionFaultTaken && run.hooks.onDivisionFault != nullptr && run.started &&
        !output.writing.load() && isDivisionFault(info))
        reportDivisionFault();
    writeEmergencyRestore();
    raise(sig);  // SA_RESETHAND has put the default action back; it runs when this returns
    errno = savedErrno;
}

}  // namespace platform::posix
