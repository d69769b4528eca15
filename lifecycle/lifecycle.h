// The program's life: start-up, the orderly end, the run-time error report, the
// floating-point failure and the break handling. None of the ways out returns.
//
// Exit statuses: 0 for the orderly end, Ctrl-C and the break signal; 1 for a run-time error,
// the floating-point failure and a start without enough memory.
//
// The lifecycle lies below the console and the Calculator, which call its ways out; what it
// needs of them in turn (the screen for its reports, the Calculator's variables and tape) it
// is handed at start-up, as a Program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/real.h"
#include "base/text.h"
#include "lifecycle/options.h"

namespace lifecycle {

// The run-time error numbers the lifecycle raises itself; printUsing has its own two
// (console/picture.cpp).
inline constexpr std::int16_t textStoreFull = 2;    // no room left for a text in the text store
inline constexpr std::int16_t divisionFault = 25;   // a division fault reported by the processor

// The number of the statement that is running; 0 during start-up.
extern std::uint16_t currentLine;
// Set by the break signal, read by the line editor after every key; never cleared.
extern std::atomic<bool> breakRequested;

// Room for the texts that text variables hold, set aside at start-up from the working storage.
extern std::size_t textStoreCapacity;

// The operations of the layers above that start-up and the ways out call.
struct Program {
    struct Screen {                                      // the console's
        void (*resetScreen)();
        void (*clearScreen)();
        void (*printText)(std::string_view text);        // Ctrl-C looked for before each character
        void (*printTextUnchecked)(std::string_view text);  // written whole
        void (*newLine)();
        void (*setCursorVisible)(bool visible);
        // Where the next character goes, and in which attribute; plain loads, so that a
        // signal handler may ask.
        void (*outputPosition)(int& row, int& column, std::uint8_t& attribute);
    } screen;
    struct Calculator {                                  // the Calculator's
        void (*resetVariables)();                        // every number 0, every text empty
        void (*startTape)(std::string_view path);        // opens the tape, or ends the process
        void (*syncTape)();                              // before each wait for a key
        void (*finishTape)();                            // on every way out
    } calculator;
};

// Start-up, before the first statement: with a tape in `options`, the tape is opened before the
// screen is touched. Every way out below needs start-up to have run.
void startProgram(const Program& program, const Options& options = {});
[[noreturn]] void endProgram();
// The orderly end, then `message` on the standard error once the terminal is put back.
[[noreturn]] void endWithMessage(int status, std::string_view message);
[[noreturn]] void raiseRunTimeError(std::int16_t number);
[[noreturn]] void raiseFloatingPointError();

// Rounds `value` to single precision for a store; raiseFloatingPointError when the magnitude
// is base::singleOverflow or more, or the value is not a number. Nothing is stored then.
float storeSingle(base::Real value);

// Stores a text into a text variable; run-time error textStoreFull when the text store has no
// room for it.
void storeText(base::Text& variable, std::string_view value);

}  // namespace lifecycle
