// The keyboard: the system's input read in bulk into a queue of decoded keys (codec/keydecoder.h),
// the wait for a key (which puts the output on the terminal first) and the short
// wait that tells a lone Esc from the start of a sequence. peekKey looks at the kernel at most
// once between two waits. A hang-up of the keyboard's terminal is noted here and ends the run
// at the top of the call that found it (ending.h), as is a failed read of input that is not a
// terminal. Signals are acted on at every key taken, so that no flood of keys holds them back.
#include "platform/posix/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/ending.h"
#include "platform/posix/fd.h"
#include "platform/posix/jobs.h"
#include "platform/posix/output.h"
#include "platform/posix/signals.h"
#include "platform/posix/state.h"

namespace platform::posix {

namespace {

void pushKeys(const DecodedKeys& keys) {
    for (std::uint8_t i = 0; i < keys.count; ++i) {
        keyQueue.codes[(keyQueue.first + keyQueue.count) % KeyQueue::capacity] = keys.codes[i];
        ++keyQueue.count;
    }
}

std::uint8_t popKey() {
    std::uint8_t code = keyQueue.codes[keyQueue.first];
    keyQueue.first = (keyQueue.first + 1) % KeyQueue::capacity;
    --keyQueue.count;
    return code;
}

// The terminal's answer with its cursor colour, which the decoder took out of the keys: kept
// for every teardown, the one a fatal signal's handler writes included.
void keepColourReply() {
    char colour[cursorColourReplyLimit];
    const std::size_t length = takeCursorColourReply(keyboard.decoder, colour);
    if (length == 0) return;
    render::keepCursorColour(output.display, colour, length);
    prepareEmergencyText();
}

// The decoder's silence, given: a sequence's wait is over.
void giveSilence() {
    pushKeys(decodeSilence(keyboard.decoder));
    keyboard.pendingSince = -1;
}

// Decodes the bytes read so far while the queue has room for what one byte can give. The
// wait for a sequence's rest counts from the arrival of the byte that left the decoder
// wanting it.
void decodeWaitingBytes() {
    while (inputBytes.first < inputBytes.end && keyQueue.count + 2 <= KeyQueue::capacity) {
        pushKeys(decodeByte(keyboard.decoder, inputBytes.bytes[inputBytes.first++]));
        if (keyboard.decoder.colourLength > 0) keepColourReply();
        if (!decoderPending(keyboard.decoder)) {
            keyboard.pendingSince = -1;
        } else if (keyboard.pendingSince < 0) {
            keyboard.pendingSince = keyboard.lastReadAt;
        }
    }
}

// The time left of the wait for a sequence's rest; 0 when it has run out, -1 when there is none.
long sequenceWaitLeft() {
    if (!decoderPending(keyboard.decoder) || keyboard.pendingSince < 0) return -1;
    const long left = keyboard.pendingSince + sequenceWaitMilliseconds - nowMilliseconds();
    return left > 0 ? left : 0;
}

// Everything on the terminal before a wait (the contract of platform.h).
void flushBeforeWait() {
    actOnSignals();
    render::flush(output.display);
    releaseFatalSignals();
    prepareEmergencyText();
    keyboard.kernelLooked = false;
}

bool allBytesDecoded() { return inputBytes.first == inputBytes.end; }

// One read of whatever is there; called when poll says the input is ready and every byte
// read earlier is decoded.
void readInput() {
    ssize_t got = read(inputFd, inputBytes.bytes, sizeof inputBytes.bytes);
    if (got > 0) {
        // Bytes that come after the wait for a sequence's rest has run out are not its rest,
        // however late the program looks.
        if (sequenceWaitLeft() == 0 && keyQueue.count + 2 <= KeyQueue::capacity) giveSilence();
        keyboard.lastReadAt = nowMilliseconds();
        inputBytes.first = 0;
        inputBytes.end = static_cast<std::size_t>(got);
        // A read that did not fill the buffer took everything there was: the next look at
        // the kernel can wait for the next wait.
        if (inputBytes.end < sizeof inputBytes.bytes) keyboard.kernelLooked = true;
        return;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file or a failure: on a terminal either is a hang-up; otherwise the end of input,
    // or a failure that ends the run with its own status.
    if (terminal.inputIsTerminal) keyboard.hungUp = true;
    else if (got < 0) keyboard.readFailure = errno;
    keyboard.inputEnded = true;
}

// Reads what the kernel holds, without waiting; false when it holds nothing.
bool lookAtKernel() {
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
    return keyQueue.count > 0 && keyQueue.codes[keyQueue.first] == keyCtrlC;
}

}  // namespace platform::posix

namespace platform {

using namespace posix;

bool peekKey(std::uint8_t& code) {
    actOnNoticedSignals();
    if (keyQueue.count == 0) {
        decodeWaitingBytes();
        if (keyQueue.count == 0 && !keyboard.kernelLooked && !keyboard.inputEnded && allBytesDecoded()) {
            keyboard.kernelLooked = true;
            lookAtKernel();
            endIfDue();
            decodeWaitingBytes();
        }
    }
    if (keyQueue.count == 0) return false;
    code = keyQueue.codes[keyQueue.first];
    return true;
}

void takeKey() {
    if (keyQueue.count > 0) popKey();
}

std::uint8_t readKey() {
    actOnNoticedSignals();
    for (;;) {
        decodeWaitingBytes();
        if (keyQueue.count > 0) return popKey();
        // Keys the kernel holds already have arrived: no wait, so no write yet.
        if (!keyboard.inputEnded && allBytesDecoded()) {
            const bool found = lookAtKernel();
            endIfDue();
            if (found) continue;
        }
        if (keyboard.inputEnded) {
            giveSilence();
            if (keyQueue.count > 0) continue;
            if (run.hooks.onEndOfInput != nullptr) run.hooks.onEndOfInput();
            exitProcess(0);
        }
        // A sequence whose wait ran out while the program was busy ends now, without a wait.
        if (sequenceWaitLeft() == 0) {
            giveSilence();
            continue;
        }
        flushBeforeWait();
        endIfDue();
        if (run.hooks.beforeWait != nullptr) run.hooks.beforeWait();
        // A signal since the look (its wake-up byte may be gone).
        if (signals.anyNoticed && !endUnderWay()) continue;
        pollfd waits[2] = {{inputFd, POLLIN, 0}, {signals.wakePipe[0], POLLIN, 0}};
        const long left = sequenceWaitLeft();
        int ready = poll(waits, signals.wakePipe[0] >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;  // a signal: act on it, wait on
            endAfterFailure();
        }
        if (ready == 0) continue;  // the sequence's wait is over: its silence, above
        if (waits[1].revents != 0) drainWakePipe();
        if (waits[0].revents & POLLNVAL) {
            keyboard.inputEnded = true;
        } else if (waits[0].revents != 0) {
            readInput();
            endIfDue();
        }
    }
}

}  // namespace platform
