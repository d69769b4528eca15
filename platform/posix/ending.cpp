// The ways out. Each puts the terminal back once (tearDown): the teardown written behind the
// gathered bytes (unless writing is over), then every step of the start-up given back in
// reverse (steps.h). The cursor is left as the program last set it on the program's own way
// out, and shown on any other.
//   exitProcess, exitProcessWithMessage  the program's own end
//   endBySignal      a request to terminate (SIGTERM, SIGHUP, ...): the clean-up waits for
//                    room at most cleanUpMilliseconds; the process then ends by that signal
//   endAfterHangUp   the keyboard's terminal has gone: ends as by SIGHUP
//   endAfterFailure  output that cannot be written: status 1, nothing more written
//   endAfterReadFailure  piped input that cannot be read: a message, inputFailureStatus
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

void tearDown(bool writeTeardown, bool showCursorAnyway) {
    if (run.puttingBack) return;
    run.puttingBack = true;
    // An end that waits only a short time gives the terminal a clean-up time of its own: the
    // tape's last record may have used up all of the first.
    if (output.cleanUpDeadline >= 0) output.cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
    if (run.started && writeTeardown && !output.failed) render::leave(output.display, showCursorAnyway);
    undoStartSteps();
}

// An end the platform makes by itself begins here: the program's record keeping runs first
// (an end that its hook makes, a failed tape, is the program's own).
void beginOwnEnd() {
    if (run.beforeEndRan || run.hooks.beforeEnd == nullptr) return;
    run.beforeEndRan = true;
    run.programEnding = true;
    run.hooks.beforeEnd();
    run.programEnding = false;
}

// The keyboard's terminal has gone. The output may go elsewhere and still take what is
// gathered; to a terminal that has hung up the write fails at once, and that is the end of it.
[[noreturn]] void endAfterHangUp() {
    run.endingForHangUp = true;
    output.cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
    makeOutputNonBlocking();
    beginOwnEnd();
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
    beginOwnEnd();
    exitProcessWithMessage(inputFailureStatus, StandardStream::error, message);
}

}  // namespace

void endForWhatWasFound() {
    if (run.puttingBack) return;
    if (output.failed && !run.endingForFailure) endAfterFailure();
    if (keyboard.hungUp && !run.endingForHangUp) endAfterHangUp();
    if (keyboard.readFailure != 0) endAfterReadFailure();
}

// Output that cannot be written (or a wait that cannot be done) ends the run at once, without
// another try: the modes are put back, nothing more is written.
void endAfterFailure() {
    run.endingForFailure = true;
    output.failed = true;
    beginOwnEnd();
    tearDown(false, true);
    _exit(1);
}

void endBySignal(int sig) {
    run.endingBy = sig;
    output.cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
    if (terminal.held) makeOutputNonBlocking();
    beginOwnEnd();
    tearDown(true, true);
    defaultActionNow(sig);
    _exit(128 + sig);
}

}  // namespace platform::posix

namespace platform {

using namespace posix;

void exitProcess(int status) {
    if (run.started && !run.puttingBack) tearDown(true, false);
    if (output.failed && status == 0) status = 1;  // the screen's last output did not arrive
    // A request to terminate that cut the last write short ends the process as it asked.
    if (output.endCutShort && signals.endingSignal != 0) {
        defaultActionNow(signals.endingSignal);
        status = 128 + signals.endingSignal;
    }
    _exit(status);
}

// The program's record keeping may end a signal's end with a message (a record the tape did not
// take in time): the process still ends by that signal.
void exitProcessWithMessage(int status, StandardStream stream, std::string_view message) {
    if (run.started && !run.puttingBack) tearDown(true, run.endingBy != 0);
    const int fd = stream == StandardStream::output ? outputFd : errorFd;
    // After the screen the message begins a line of its own.
    if (run.started && output.display.cursorColumn != 0 && stream == StandardStream::error && isatty(errorFd) == 1)
        writeAll(fd, "\n", 1, WriteRules{});
    if (!writeAll(fd, message.data(), message.size(), WriteRules{}) && status == 0) status = 1;
    if (run.endingBy != 0) {
        defaultActionNow(run.endingBy);
        status = 128 + run.endingBy;
    }
    _exit(status);
}

}  // namespace platform
