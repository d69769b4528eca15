// Running the program, or pieces of it, on the in-memory platform (for the tests and the fuzz
// targets alike).
#pragma once

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/calculator.h"
#include "lifecycle/lifecycle.h"
#include "platform/memory/memory.h"
#include "cursor.h"

namespace testing_support {

namespace memory = platform::memory;

// How a run ended: exited with a status, or waiting for a key that the script does not have.
struct Outcome {
    bool exited = false;
    int status = -1;

    bool operator==(const Outcome&) const = default;
};

inline Outcome exitedWith(int status) { return {true, status}; }
inline Outcome waiting() { return {false, -1}; }

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return o.exited ? out << "exited with " << o.status : out << "waiting for a key";
}

// Runs `body` on a fresh machine whose keyboard holds `keys`, until it ends or waits.
inline Outcome run(const std::function<void()>& body, std::string_view keys = {},
                   std::optional<std::size_t> breakAtKey = std::nullopt) {
    memory::reset();
    memory::typeKeys(keys);
    memory::state.breakAtKey = breakAtKey;
    try {
        body();
    } catch (const memory::ProgramExit& e) {
        return exitedWith(e.status);
    } catch (const memory::KeyboardWaiting&) {
        return waiting();
    }
    return waiting();
}

// The whole program: start-up, then the Calculator from statement 1.
inline Outcome runProgram(std::string_view keys, std::optional<std::size_t> breakAtKey = std::nullopt) {
    return run([] {
        lifecycle::startProgram(calculator::program);
        calculator::runCalculator();
    }, keys, breakAtKey);
}

// Start-up, then `body` on the fresh screen.
inline Outcome runStarted(const std::function<void()>& body, std::string_view keys = {},
                          std::optional<std::size_t> breakAtKey = std::nullopt) {
    return run([&] {
        lifecycle::startProgram(calculator::program);
        body();
    }, keys, breakAtKey);
}

// The screen as 25 rows without their trailing blanks.
inline std::vector<std::string> screenRows() {
    std::vector<std::string> rows;
    for (int r = 0; r < platform::screenRows; ++r) rows.push_back(memory::rowTrimmed(r));
    return rows;
}

// The codes of the whole screen, row after row, trailing blanks and all.
inline std::string screenText() {
    std::string text;
    for (int r = 0; r < platform::screenRows; ++r) text += memory::row(r);
    return text;
}

// `rows` from the top; every row below them blank.
inline std::vector<std::string> screenOf(std::vector<std::string> rows) {
    rows.resize(platform::screenRows);
    return rows;
}

// Every cell carries the light grey on black that the program uses.
inline bool allAttributesSeven() {
    for (const auto& line : memory::state.cells)
        for (const auto& cell : line)
            if (cell.attribute != 7) return false;
    return true;
}

inline Cursor cursor() {
    const auto& s = memory::state;
    return s.cursorShown ? Cursor{true, s.cursorRow, s.cursorColumn} : hidden();
}

}  // namespace testing_support
