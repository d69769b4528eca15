// The program's life: start-up, the orderly end, the run-time error report, the
// floating-point failure and the break handling. None of the ways out returns.
//
// Exit statuses: 0 for the orderly end, Ctrl-C and the break signal; 1 for a run-time error,
// the floating-point failure and a start without enough memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/text.h"
#include "lifecycle/options.h"

namespace lifecycle {

// The number of the statement that is running; 0 during start-up.
extern std::uint16_t currentLine;
// Set by the break signal, read by the line editor after every key; never cleared.
extern std::atomic<bool> breakRequested;

// Room for the texts that text variables hold, set aside at start-up from the working storage.
extern std::size_t textStoreCapacity;

// With a tape in `options`, the tape is opened before the screen is touched.
void startProgram(const Options& options = {});
[[noreturn]] void endProgram();
// The orderly end, then `message` on the standard error once the terminal is put back.
[[noreturn]] void endWithMessage(int status, std::string_view message);
[[noreturn]] void raiseRunTimeError(std::int16_t number);
[[noreturn]] void raiseFloatingPointError();

// Stores a text into a text variable; run-time error 2 when the text store has no room for it.
void storeText(console::Text& variable, std::string_view value);

}  // namespace lifecycle
