// The program's life: start-up, the orderly end, the run-time error report, the
// floating-point failure and the break handling. None of the ways out returns.
#pragma once

#include <atomic>
#include <cstdint>

namespace lifecycle {

// The number of the statement that is running; 0 during start-up.
extern std::uint16_t currentLine;
// Set by the break signal, read by the line editor after every key; never cleared.
extern std::atomic<bool> breakRequested;

void startProgram();
[[noreturn]] void endProgram();
[[noreturn]] void raiseRunTimeError(std::int16_t number);
[[noreturn]] void raiseFloatingPointError();

// Room left in the text store, in bytes, for the texts held by text variables.
std::size_t textStoreRoom();

}  // namespace lifecycle
