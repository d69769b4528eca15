// The keyboard: the system's input read in bulk into the key queue (keyqueue.h), the wait for a
// key (which puts the output on the terminal first) for as long as the queue's wait for a
// sequence's rest allows, and nothing read or waited for from the background. peekKey looks at the kernel at most
// once between two waits. A hang-up of the keyboard's terminal is noted here and ends the run
// at the top of the call that found it (ending.h), as is a failed read of input that is not a
// terminal. Signals are acted on at every key taken, so that no flood of keys holds them back.
#include "platform/posix/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/ending.h"
#include "platform/posix/fd.h"
#include "platform/posix/jobs.h"
#include "platform/posix/modes.h"
#include "platform/posix/output.h"
#include "platform/posix/signals.h"
#include "platform/posix/state.h"

namespace platform::posix {

namespace {

// The terminal's answer with its cursor colour, which the decoder took out of the keys: kept
// for every teardown, the one a fatal signal's handler writes included.
void keepColourReply() {
    if (!answerArrived(keyQueue)) return;
    char colour[cursorColourReplyLimit];
    const std::size_t length = takeAnswer(keyQueue, colour);
    if (length == 0) return;
    render::keepCursorColour(output.display, colour, length);
    prepareEmergencyText();
}

void decodeWaitingBytes() {
    decodeWaiting(keyQueue);
    keepColourReply();
}

// The time left of the wait for a sequence's rest; 0 when it has run out, -1 when there is none.
long waitLeft() { return static_cast<long>(sequenceWaitLeft(keyQueue, nowMilliseconds())); }

// Everything on the terminal before a wait (the contract of platform.h). The question for the
// cursor colour, once it has gone out, waits for its answer from then on.
void flushBeforeWait() {
    actOnSignals();
    render::flush(output.display);
    releaseFatalSignals();
    prepareEmergencyText();
    keyboard.kernelLooked = false;
    if (output.display.cursorColourAsked && !keyboard.questionSeen) {
        keyboard.questionSeen = true;
        awaitAnswer(keyQueue, nowMilliseconds());
    }
}

// The keyboard's terminal is read only from its foreground: a read from the background would
// stop the program, or fail, and its keys are the shell's then.
bool mayRead() { return !terminal.inputIsTerminal || inForeground(); }

// One read of whatever is there and fits; called when poll says the input is ready.
void readInput() {
    const std::size_t room = byteRoom(keyQueue);
    if (room == 0) return;
    ssize_t got = read(inputFd, byteSpace(keyQueue), room);
    if (got > 0) {
        bytesArrived(keyQueue, static_cast<std::size_t>(got), nowMilliseconds());
        // A read that did not fill the room took everything there was: the next look at the
        // kernel can wait for the next wait.
        if (static_cast<std::size_t>(got) < room) keyboard.kernelLooked = true;
        return;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Put in the background between the look and the read (SIGTTIN is ignored): no keys, no end.
    if (got < 0 && errno == EIO && terminal.inputIsTerminal && !inForeground()) return;
    // End of file or a failure: on a terminal either is a hang-up; otherwise the end of input,
    // or a failure that ends the run with its own status.
    if (terminal.inputIsTerminal) keyboard.hungUp = true;
    else if (got < 0) keyboard.readFailure = errno;
    keyboard.inputEnded = true;
}

// Reads what the kernel holds, without waiting; false when it holds nothing.
bool lookAtKernel() {
    if (!mayRead()) return false;
    pollfd wait{inputFd, POLLIN, 0};
    if (poll(&wait, 1, 0) <= 0) return false;
    if (wait.revents & POLLNVAL) {
        keyboard.inputEnded = true;
        return true;
    }
    readInput();
    return true;
}

// Signals are acted on at every key taken too: keys that arrive faster than they are taken
// (a flood, piped input without end) and keys that make no console operation must not keep a
// request to terminate waiting.
void actOnNoticedSignals() {
    if (!signals.anyNoticed || endUnderWay()) return;
    actOnSignals();
    releaseFatalSignals();
    endIfDue();
}

}  // namespace

bool ctrlCWaiting() {
    decodeWaitingBytes();
    return keysWaiting(keyQueue) && firstKey(keyQueue) == keyCtrlC;
}

// Before a stop: the keys typed ahead are the program's, not the shell's. What the kernel holds
// is read while there is room; what is left then is dropped.
void keepKeysTypedAhead() {
    if (!terminal.inputIsTerminal || !inForeground()) return;
    while (!keyboard.inputEnded) {
        decodeWaitingBytes();
        if (byteRoom(keyQueue) == 0) break;
        pollfd wait{inputFd, POLLIN, 0};
        if (poll(&wait, 1, 0) <= 0 || (wait.revents & POLLNVAL)) break;
        readInput();
    }
    tcflush(inputFd, TCIFLUSH);
}

}  // namespace platform::posix

namespace platform {

using namespace posix;

bool peekKey(std::uint8_t& code) {
    actOnNoticedSignals();
    if (!keysWaiting(keyQueue)) {
        decodeWaitingBytes();
        if (!keysWaiting(keyQueue) && !keyboard.kernelLooked && !keyboard.inputEnded && allBytesDecoded(keyQueue)) {
            keyboard.kernelLooked = true;
            lookAtKernel();
            endIfDue();
            decodeWaitingBytes();
        }
    }
    if (!keysWaiting(keyQueue)) return false;
    code = firstKey(keyQueue);
    return true;
}

void takeKey() {
    if (keysWaiting(keyQueue)) popKey(keyQueue);
}

std::uint8_t readKey() {
    actOnNoticedSignals();
    for (;;) {
        decodeWaitingBytes();
        if (keysWaiting(keyQueue)) return popKey(keyQueue);
        // Keys the kernel holds already have arrived: no wait, so no write yet.
        if (!keyboard.inputEnded && allBytesDecoded(keyQueue)) {
            const bool found = lookAtKernel();
            endIfDue();
            if (found) continue;
        }
        if (keyboard.inputEnded) {
            giveSilence(keyQueue);
            decodeWaitingBytes();
            if (keysWaiting(keyQueue)) continue;
            if (run.hooks.onEndOfInput != nullptr) run.hooks.onEndOfInput();
            exitProcess(0);
        }
        // A sequence whose wait ran out while the program was busy ends now, without a wait.
        if (waitLeft() == 0) {
            giveSilence(keyQueue);
            continue;
        }
        flushBeforeWait();
        endIfDue();
        if (run.hooks.beforeWait != nullptr) run.hooks.beforeWait();
        // A signal since the look (its wake-up byte may be gone).
        if (signals.anyNoticed && !endUnderWay()) continue;
        // In the background the keys are the shell's: the program stops until `fg`, or, where
        // nothing can stop it, waits for a signal only.
        const bool background = !mayRead();
        if (background && stopInBackground()) continue;
        pollfd waits[2] = {{background ? -1 : inputFd, POLLIN, 0}, {signals.wakePipe[0], POLLIN, 0}};
        const long left = waitLeft();
        int ready = poll(waits, signals.wakePipe[0] >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;  // a signal: act on it, wait on
            endAfterFailure();
        }
        if (ready == 0) continue;  // the sequence's wait is over: its silence, above
        if (waits[1].revents != 0) drainWakePipe();
        if (waits[0].fd < 0) {
            // the input is not looked at from the background
        } else if (waits[0].revents & POLLNVAL) {
            keyboard.inputEnded = true;
        } else if (waits[0].revents != 0) {
            readInput();
            endIfDue();
        }
    }
}

}  // namespace platform
