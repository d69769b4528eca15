// The keyboard on Windows: the console's key events read in bulk with ReadConsoleInputW and
// turned into the program's key codes (codec.h), or, when the standard input is not a console
// (a file, a pipe), its bytes decoded as the terminal's are, so that a piped run reads the same
// keys on both editions. Keys wait in order in the key queue every edition uses (keyqueue.h),
// with its wait for a sequence's rest.
//
// The wait for a key is WaitForMultipleObjects on the input and the wake-up event that the
// console's control events set: no processor time while idle. The console input is waitable
// itself; a pipe is not, so a thread of its own reads a pipe and hands each piece over
// through an event. A file is read straight away, as reading it never waits.
//
// peekKey looks at the system's input at most once between two waits; a key that is in the
// system's input already has arrived: readKey takes it without a wait, so without a write.
#include <windows.h>

#include <cstring>

#include "platform/keyqueue.h"
#include "platform/windows/codec.h"
#include "platform/windows/console.h"

namespace platform::windows {

namespace {

constexpr std::size_t pieceSize = 1024;
constexpr DWORD recordCapacity = 128;
// How long the main thread waits for the pipe's reader to hand over bytes that are in the pipe.
constexpr DWORD readerWaitMilliseconds = 1000;

enum class Source { console, file, pipe };

struct Keyboard {
    HANDLE input = INVALID_HANDLE_VALUE;
    Source source = Source::console;
    DWORD foundMode = 0;
    bool modeSet = false;

    KeyQueue queue;

    // Console events read but not yet decoded, and the repeats of a key that did not fit.
    INPUT_RECORD records[recordCapacity];
    DWORD recordsFirst = 0, recordsEnd = 0;
    std::uint8_t heldCode = 0;
    std::uint16_t heldCount = 0;
    bool looked = false;  // the system's input looked at since the last wait

    bool ended = false;  // a standard input that is not a console has no more bytes

    // The reader of a pipe: it reads a piece, says so through `pieceReady`, and reads the next
    // once the main thread has taken it (`pieceTaken`).
    HANDLE reader = nullptr;
    HANDLE pieceReady = nullptr, pieceTaken = nullptr;
    std::uint8_t piece[pieceSize];
    DWORD pieceLength = 0;
    bool pieceEnds = false;
};

Keyboard keyboard;

long long now() { return static_cast<long long>(GetTickCount64()); }

// --- The console's key events ---------------------------------------------------------------

// Turns the events read but not yet decoded into keys while the queue has room; a repeated
// key that does not fit waits with the rest of its repeats. Nothing read is ever dropped.
void decodeRecords() {
    while (keyboard.heldCount > 0 && roomForKey(keyboard.queue)) {
        pushKey(keyboard.queue, keyboard.heldCode);
        --keyboard.heldCount;
    }
    while (keyboard.heldCount == 0 && keyboard.recordsFirst < keyboard.recordsEnd && roomForKey(keyboard.queue)) {
        const INPUT_RECORD& record = keyboard.records[keyboard.recordsFirst++];
        if (record.EventType != KEY_EVENT) continue;  // mouse, focus, menu, size: not keys
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        const EventKeys keys = keysOf({key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                                       static_cast<char16_t>(key.uChar.UnicodeChar)});
        std::uint16_t n = 0;
        for (; n < keys.count && roomForKey(keyboard.queue); ++n) pushKey(keyboard.queue, keys.code);
        keyboard.heldCode = keys.code;
        keyboard.heldCount = static_cast<std::uint16_t>(keys.count - n);
    }
}

bool recordsWaiting() { return keyboard.heldCount > 0 || keyboard.recordsFirst < keyboard.recordsEnd; }

// Reads every event waiting (as many as are read at once), without waiting; false when there
// was none.
bool readConsoleEvents() {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(keyboard.input, &waiting)) endAfterFailure();
    if (waiting == 0) return false;
    DWORD got = 0;
    if (!ReadConsoleInputW(keyboard.input, keyboard.records, recordCapacity, &got)) endAfterFailure();
    keyboard.recordsFirst = 0;
    keyboard.recordsEnd = got;
    decodeRecords();
    return true;
}

// --- The bytes of a file or a pipe ----------------------------------------------------------

// The bytes of a piece read, into the queue; called when every byte read earlier is decoded.
void takeBytes(const std::uint8_t* bytes, DWORD length, bool ends) {
    if (length > 0) {
        byteRoom(keyboard.queue);  // all of it: a piece is smaller than the queue's bytes
        std::memcpy(byteSpace(keyboard.queue), bytes, length);
        bytesArrived(keyboard.queue, length, now());
        // A read that did not fill the buffer took everything there was.
        if (length < pieceSize) keyboard.looked = true;
    }
    if (ends) keyboard.ended = true;
}

DWORD WINAPI readPipe(void*) {
    for (;;) {
        DWORD got = 0;
        const BOOL read = ReadFile(keyboard.input, keyboard.piece, pieceSize, &got, nullptr);
        keyboard.pieceLength = got;
        // A pipe whose writer has gone, or a read that fails, is the end of the keys.
        keyboard.pieceEnds = !read || got == 0;
        const bool ends = keyboard.pieceEnds;
        SetEvent(keyboard.pieceReady);
        if (ends) return 0;
        WaitForSingleObject(keyboard.pieceTaken, INFINITE);
    }
}

// Takes what the system holds, without waiting; false when it holds nothing.
bool lookAtInput() {
    if (keyboard.source == Source::console) return readConsoleEvents();
    if (keyboard.source == Source::file) {
        DWORD got = 0;
        const BOOL read = ReadFile(keyboard.input, keyboard.piece, pieceSize, &got, nullptr);
        takeBytes(keyboard.piece, got, !read || got == 0);
        return true;
    }
    // pieceReady stays set until the piece is taken here: the key wait only looks at it.
    if (WaitForSingleObject(keyboard.pieceReady, 0) != WAIT_OBJECT_0) {
        // Bytes in the pipe already (or its end) have arrived, as on the terminal: the reader
        // is about to hand them over, and is waited for rather than the keyboard.
        DWORD available = 0;
        const bool inPipe = PeekNamedPipe(keyboard.input, nullptr, 0, nullptr, &available, nullptr)
                                ? available > 0
                                : GetLastError() == ERROR_BROKEN_PIPE;
        if (!inPipe || WaitForSingleObject(keyboard.pieceReady, readerWaitMilliseconds) != WAIT_OBJECT_0)
            return false;
    }
    ResetEvent(keyboard.pieceReady);
    takeBytes(keyboard.piece, keyboard.pieceLength, keyboard.pieceEnds);
    if (!keyboard.pieceEnds) SetEvent(keyboard.pieceTaken);
    return true;
}

// Input read but not yet decoded into keys.
bool inputWaiting() {
    if (keyboard.source == Source::console) return recordsWaiting();
    return !allBytesDecoded(keyboard.queue);
}

void decodeAll() {
    if (keyboard.source == Source::console) {
        decodeRecords();
    } else {
        decodeWaiting(keyboard.queue);
    }
}

}  // namespace

bool startKeyboard(HANDLE input, bool isConsole) {
    keyboard.input = input;
    if (isConsole) {
        keyboard.source = Source::console;
        if (!GetConsoleMode(input, &keyboard.foundMode)) return false;
        // No line input, echo, processed input (Ctrl-C is a key), window, mouse or
        // virtual-terminal input; the extended flags with quick edit and insert mode off.
        if (!SetConsoleMode(input, ENABLE_EXTENDED_FLAGS)) return false;
        keyboard.modeSet = true;
        return true;
    }
    keyboard.source = GetFileType(input) == FILE_TYPE_DISK ? Source::file : Source::pipe;
    if (keyboard.source == Source::file) return true;
    keyboard.pieceReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    keyboard.pieceTaken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (keyboard.pieceReady == nullptr || keyboard.pieceTaken == nullptr) return false;
    keyboard.reader = CreateThread(nullptr, 64 * 1024, readPipe, nullptr, 0, nullptr);
    return keyboard.reader != nullptr;
}

void restoreKeyboard() {
    if (!keyboard.modeSet) return;
    keyboard.modeSet = false;
    SetConsoleMode(keyboard.input, keyboard.foundMode | ENABLE_EXTENDED_FLAGS);
}

bool ctrlCWaiting() {
    decodeAll();
    return keysWaiting(keyboard.queue) && firstKey(keyboard.queue) == keyCtrlC;
}

}  // namespace platform::windows

namespace platform {

using windows::keyboard;

bool peekKey(std::uint8_t& code) {
    if (!keysWaiting(keyboard.queue)) {
        windows::decodeAll();
        if (!keysWaiting(keyboard.queue) && !keyboard.looked && !keyboard.ended && !windows::inputWaiting()) {
            keyboard.looked = true;
            windows::lookAtInput();
            windows::decodeAll();
        }
    }
    if (!keysWaiting(keyboard.queue)) return false;
    code = firstKey(keyboard.queue);
    return true;
}

void takeKey() {
    if (keysWaiting(keyboard.queue)) popKey(keyboard.queue);
}

std::uint8_t readKey() {
    for (;;) {
        windows::decodeAll();
        if (keysWaiting(keyboard.queue)) return popKey(keyboard.queue);
        windows::actOnRequests();
        // Keys the system holds already have arrived: no wait, so no write yet.
        if (!keyboard.ended && !windows::inputWaiting() && windows::lookAtInput()) continue;
        if (keyboard.ended) {
            giveSilence(keyboard.queue);
            if (keysWaiting(keyboard.queue)) continue;
            windows::endOfInput();
        }
        // A sequence whose wait ran out while the program was busy ends now, without a wait.
        const long long left = sequenceWaitLeft(keyboard.queue, windows::now());
        if (left == 0) {
            giveSilence(keyboard.queue);
            continue;
        }
        if (!windows::flushScreen()) windows::endAfterFailure();
        keyboard.looked = false;
        DWORD pending = 0;
        if (keyboard.source == windows::Source::console) GetNumberOfConsoleInputEvents(keyboard.input, &pending);
        windows::beforeWait(pending == 0);
        HANDLE waits[2] = {windows::wakeEvent(), keyboard.source == windows::Source::console ? keyboard.input
                                                                                             : keyboard.pieceReady};
        // A file is never waited for: what it holds is read above, and its end ends the keys.
        const DWORD count = keyboard.source == windows::Source::file ? 1 : 2;
        const DWORD timeout = left < 0 ? INFINITE : static_cast<DWORD>(left);
        const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, timeout);
        if (woke == WAIT_FAILED) windows::endAfterFailure();
        if (woke == WAIT_OBJECT_0 + 1) windows::lookAtInput();
        // WAIT_OBJECT_0: a control event, acted on at the top; a timeout: the silence, above.
    }
}

}  // namespace platform
