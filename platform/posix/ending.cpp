// The ways out, each one value of way_out.h set here (setWayOut) and nowhere else but in a fatal
// signal's handler (fault.cpp). Each puts the terminal back once (tearDown): the teardown
// written behind the gathered bytes (unless writing is over), then every step of the start-up
// given back in reverse (steps.h). The cursor is left as the program last set it on the program's own way
// out, and shown on any other.
//   exitProcess, exitProcessWithMessage  the program's own end
//   endBySignal      a request to terminate (SIGTERM, SIGHUP, ...): the clean-up waits for
//                    room at most cleanUpMilliseconds; the process then ends by that signal
//   endAfterHangUp   the keyboard's terminal has gone: ends as by SIGHUP
//   endAfterFailure  output that cannot be written: status 1, nothing more written
//   endAfterReadFailure  piped input that cannot be read: a message, inputFailureStatus
// takeOverBreak and giveBackBreak are here too: giving the break back is the program's own
// way out begun.
// A fatal signal's handler ends the process itself (fault.cpp).
#include "platform/posix/ending.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/fd.h"
#include "platform/posix/modes.h"
#include "platform/posix/signals.h"
#include "platform/posix/steps.h"
#include "platform/posix/state.h"

namespace platform::posix {

namespace {

// Puts the terminal back, once: the console is no longer the program's from here on (a fatal
// signal's handler then writes nothing).
void tearDown(bool writeTeardown, bool showCursorAnyway) {
    const bool started = run.started != 0;
    run.started = 0;
    // An end that waits only a short time gives the terminal a clean-up time of its own: the
    // tape's last record may have used up all of the first.
    if (output.cleanUpDeadline >= 0) output.cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
    if (started && writeTeardown && !output.failed) render::leave(output.display, showCursorAnyway);
    undoStartSteps();
}

// An end the platform makes by itself begins here, where way_out.h lets it: its way out set,
// then the program's record keeping (an end that the hook makes, a failed tape, is the
// program's own, and keeps this way out).
void beginEnd(WayOut next, int sig = 0) {
    if (!endMayBegin(wayOut(), next)) return;
    setWayOut(next, sig);
    if (run.hooks.beforeEnd != nullptr) run.hooks.beforeEnd();
}

// The keyboard's terminal has gone. The output may go elsewhere and still take what is
// gathered; to a terminal that has hung up the write fails at once, and that is the end of it.
[[noreturn]] void endAfterHangUp() {
    output.cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
    makeOutputNonBlocking();
    beginEnd(WayOut::hangUp);
    tearDown(true, true);
    defaultActionNow(SIGHUP);
    _exit(128 + SIGHUP);
}

// The keyboard's input that is not a terminal failed to read: that is not its end. The pending
// record is kept, the screen's output goes out, and a message says why.
[[noreturn]] void endAfterReadFailure() {
    std::string message = "belvanter: cannot read the standard input: ";
    message += std::strerror(keyboard.readFailure);
    message += '\n';
    keyboard.readFailure = 0;
    beginEnd(WayOut::failure);
    exitProcessWithMessage(inputFailureStatus, StandardStream::error, message);
}

// The status the process ends with: a signal's end ends by that signal, and so does the
// program's own end when a request to terminate cut its last write short.
int endingStatus(int status) {
    if (wayOut() == WayOut::own && output.endCutShort && signals.endingSignal != 0)
        setWayOut(WayOut::signal, signals.endingSignal);
    if (wayOut() != WayOut::signal) return status;
    defaultActionNow(run.wayOutSignal);
    return 128 + run.wayOutSignal;
}

}  // namespace

void endForWhatWasFound() {
    if (!run.started) return;
    const WayOut current = wayOut();
    if (output.failed && endMayBegin(current, WayOut::failure)) endAfterFailure();
    if (keyboard.hungUp && endMayBegin(current, WayOut::hangUp)) endAfterHangUp();
    if (keyboard.readFailure != 0 && endMayBegin(current, WayOut::failure)) endAfterReadFailure();
}

// Output that cannot be written (or a wait that cannot be done) ends the run at once, without
// another try: the modes are put back, nothing more is written.
void endAfterFailure() {
    output.failed = true;
    beginEnd(WayOut::failure);
    tearDown(false, true);
    _exit(1);
}

void endBySignal(int sig) {
    output.cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
    if (terminal.held) makeOutputNonBlocking();
    beginEnd(WayOut::signal, sig);
    tearDown(true, true);
    defaultActionNow(sig);
    _exit(128 + sig);
}

}  // namespace platform::posix

namespace platform {

using namespace posix;

void takeOverBreak(const Hooks& given) {
    run.hooks = given;
    run.divisionFaultTaken = true;
    takeBreak();
}

void giveBackBreak() {
    run.divisionFaultTaken = false;
    if (!endUnderWay()) setWayOut(WayOut::own);
    giveBackBreakSignal();
}

void exitProcess(int status) {
    if (!endUnderWay()) setWayOut(WayOut::own);
    tearDown(true, wayOut() == WayOut::signal);
    if (output.failed && status == 0) status = 1;  // the screen's last output did not arrive
    _exit(endingStatus(status));
}

// The program's record keeping may end a signal's end with a message (a record the tape did not
// take in time): the process still ends by that signal.
void exitProcessWithMessage(int status, StandardStream stream, std::string_view message) {
    const bool started = run.started != 0;
    if (!endUnderWay()) setWayOut(WayOut::own);
    tearDown(true, wayOut() == WayOut::signal);
    const int fd = stream == StandardStream::output ? outputFd : errorFd;
    // After the screen the message begins a line of its own.
    if (started && output.display.cursorColumn != 0 && stream == StandardStream::error && isatty(errorFd) == 1)
        writeAll(fd, "\n", 1, WriteRules{});
    if (!writeAll(fd, message.data(), message.size(), WriteRules{}) && status == 0) status = 1;
    _exit(endingStatus(status));
}

}  // namespace platform
