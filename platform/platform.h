// The machine underneath the program: a 25 x 80 text console with an attribute per cell, a
// keyboard that delivers 8-bit key codes, the break signal, the standard output stream and
// process exit.
//
// Four implementations are chosen at link time: posix/ drives a real POSIX terminal,
// windows/ the Windows console, browser/ hands the screen to a web page and takes its keys,
// memory/ keeps the screen in memory and plays a scripted keyboard for the tests. Nothing
// above this layer knows which one it runs on.
//
// The output contract. The console operations change the program's screen at once; an
// implementation may gather what they send to the terminal and send it later, in one piece.
// Everything the program has put on the console is on the terminal, cell for cell and in the
// program's order (every character, every scroll and every erase), with the cursor where the
// program last set it and shown or hidden as it last said, no later than
//   - when the platform is about to wait for a key that has not arrived: readKey with no key
//     waiting, and also the short wait that tells a lone Esc from the start of a key sequence
//     (a key whose bytes are already in the system's input queue has arrived: no wait);
//   - when the program ends, whichever way: exitProcess (the orderly end, the run-time error
//     and floating-point reports, Ctrl-C, the end of a keyboard that is not a terminal), a
//     hang-up of the terminal, SIGTERM, SIGHUP and every other signal that ends the process,
//     and the teardown after a fatal signal (after a signal, as much as a terminal that does
//     not read takes within a short time);
//   - when the gathered bytes reach the implementation's cap, which holds a whole redraw of the
//     screen (then at least the bytes leave; the cursor follows at the next of these moments).
// In between, nothing is promised about the terminal: the bytes are still on their way. What
// no screen state needs may be left out (cursor moves and cursor shows between two waits).
// Nobody above this layer asks for output to be sent: there is no flush operation. A terminal
// that reads slowly is waited for, without using the processor, and loses nothing; output that
// cannot be written at all ends the run with status 1, with nothing more written. A request to
// terminate (SIGTERM, SIGHUP, ...) is acted on also while a write waits for such a terminal;
// the clean-up after it then waits only a short time before it gives up writing.
//
// The keyboard: peekKey looks at the keys already in the program's own queue, and at the
// system's input at most once between two waits; it never waits and writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;

// One cell of the screen: a code page 437 character code and its attribute (bits 0-3 the
// character colour, 4-6 the background, 7 blinking).
struct Cell {
    std::uint8_t code;
    std::uint8_t attribute;

    bool operator==(const Cell&) const = default;
};

// --- Console --------------------------------------------------------------------------------
void putCell(int row, int column, std::uint8_t code, std::uint8_t attribute);
void showCursor(int row, int column);
void hideCursor();
void scrollUp(std::uint8_t attribute);  // rows 1-24 move up, row 24 becomes blanks
void blankScreen(std::uint8_t attribute);

// --- Keyboard -------------------------------------------------------------------------------
// Codes: keyBackspace, keyEnter, keyCtrlC, keyNone for a key without a character (cursor and
// function keys), keyEscape, else the character's code page 437 code (Tab is 9). Keys typed
// ahead wait in order.
inline constexpr std::uint8_t keyNone = 0;
inline constexpr std::uint8_t keyCtrlC = 3;
inline constexpr std::uint8_t keyBackspace = 8;
inline constexpr std::uint8_t keyEnter = 13;
inline constexpr std::uint8_t keyEscape = 27;
std::uint8_t readKey();                  // waits for a keystroke and takes it (output first)
bool peekKey(std::uint8_t& code);        // the first waiting keystroke, without waiting
void takeKey();                          // removes the keystroke peekKey reported

// --- Process --------------------------------------------------------------------------------
// Checks that the console can be taken over, changing nothing; called first, before anything
// else of the run is opened or changed. The standard descriptors 0, 1 and 2 must be open:
// else one line on the standard error names the closed one and the system's reason, and the
// process ends with status 3 (startFailureStatus). When the output is a terminal and TERM is
// "dumb", it says so on the standard error and ends with status 4 (unsuitableTerminalStatus).
inline constexpr int startFailureStatus = 3;
inline constexpr int unsuitableTerminalStatus = 4;
// Piped keys whose read fails (a directory, an I/O error) end the run with a message on the
// standard error and this status: not the orderly end of input.
inline constexpr int inputFailureStatus = 5;
void checkConsole();
// Takes over the console for the run; called once, after checkConsole and before the first
// console operation. Its steps, each checked: the wake-up pipe, the alternate signal stack,
// the signal dispositions, the output's flags, the terminal's modes, the window size.
// When a step fails, the steps before it are undone in reverse order, one line on the
// standard error names the step and the system's reason, and the process ends with status 3,
// the terminal as it was found. Nothing is written to the console here.
void startConsole();

// Sets aside `bytes` of working storage; returns how many bytes it could get (0 or `bytes`).
std::size_t reserveStorage(std::size_t bytes);
// Writes to the standard output stream directly; used only before the console is touched.
void writeStandardOutput(std::string_view text);

// The report of a division fault. The operation that faulted cannot go on and nothing else
// may run where the fault is caught, so the platform writes the report itself: `text` from
// the output position (`row`, `column`) on in `attribute`, each character into the next cell,
// wrapping after the last column and scrolling at the last row as the console's output does;
// then the cursor is shown right behind it and the process ends with status 1 (status 0 when
// a Ctrl-C waiting in the keyboard queue cuts the report short, as it does any output).
struct FaultReport {
    char text[64];
    std::size_t length;
    int row, column;
    std::uint8_t attribute;
};

// What the platform calls back into the program. `onBreak` runs in signal context and may
// only set a flag. `onDivisionFault` runs in signal context when the processor reports a
// division fault and may only fill in `report` (plain stores, nothing that allocates, locks or
// calls the console); the platform then writes it and ends the process. `onEndOfInput` runs
// when a keyboard that is not a terminal has no more keys, and does not return.
struct Hooks {
    void (*onBreak)();
    void (*onDivisionFault)(FaultReport& report);
    void (*onEndOfInput)();
    void (*beforeWait)() = nullptr;  // may be null: runs each time the platform is about to wait for a key that has not arrived, once the output is on the console
    // May be null: runs on the main thread, once, when the platform is about to end the run by
    // itself (SIGTERM, SIGHUP and the other requests to terminate, a hang-up of the keyboard's
    // terminal, output that cannot be written), before the terminal is put back. Never from a
    // signal handler, and not on the program's own ways out (exitProcess).
    void (*beforeEnd)() = nullptr;
};

// Takes over the break handling for the rest of the run.
void takeOverBreak(const Hooks& hooks);
// Gives the break handling back to the system. Called once, on the way out.
void giveBackBreak();

// Ends the process: everything put on the console is sent first, the console keeps what it
// shows and the cursor as last set, and a real terminal is put back in the modes it was found
// in.
[[noreturn]] void exitProcess(int status);

// Ends the process as exitProcess does and then, with a real terminal put back, writes
// `message` to the standard output or error stream; a status of 0 becomes 1 when that write
// fails.
enum class StandardStream { output, error };
[[noreturn]] void exitProcessWithMessage(int status, StandardStream stream, std::string_view message);

}  // namespace platform
