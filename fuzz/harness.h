// What the fuzz targets share: running a piece of the program on the in-memory platform, and
// reporting a broken invariant as a crash that libFuzzer keeps.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "console/screen.h"
#include "lifecycle/lifecycle.h"
#include "platform/memory.h"
#include "tests/support/program.h"

namespace fuzzing {

namespace memory = platform::memory;

// How a run ended, and running a piece of the program on a fresh machine whose keyboard holds
// the given keys; the body usually starts with lifecycle::startProgram().
using testing_support::Outcome;
using testing_support::run;

// A broken invariant: says which, and aborts so that libFuzzer saves the input.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "    %s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// `detail` is a text, or a callable that makes one: it is only worked out when the check fails,
// so that the runs stay fast.
template <typename Detail>
inline void check(bool condition, const char* what, const Detail& detail) {
    if (condition) [[likely]] return;
    if constexpr (std::is_invocable_v<Detail>) {
        fail(what, std::string(detail()));
    } else {
        fail(what, std::string(detail));
    }
}

inline void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// The codes of one row, and of the whole screen row after row.
inline std::string rowText(int r) {
    std::string text;
    for (const memory::Cell& cell : memory::state.cells[r]) text.push_back(static_cast<char>(cell.code));
    return text;
}

inline std::string rowTrimmed(int r) {
    std::string text = rowText(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

inline std::string screenText() {
    std::string text;
    for (int r = 0; r < platform::screenRows; ++r) text += rowText(r);
    return text;
}

inline bool allAttributesSeven() {
    for (const auto& line : memory::state.cells)
        for (const auto& cell : line)
            if (cell.attribute != 7) return false;
    return true;
}

// The output position is a cell of the screen, and a shown cursor stands on it.
inline void checkOutputPosition() {
    const auto& s = console::screenState;
    check(s.cursorRow < platform::screenRows && s.cursorColumn < platform::screenColumns,
          "the output position is on the screen",
          "row " + std::to_string(s.cursorRow) + ", column " + std::to_string(s.cursorColumn));
    if (memory::state.cursorShown) {
        check(memory::state.cursorRow == s.cursorRow && memory::state.cursorColumn == s.cursorColumn,
              "a shown cursor stands at the output position");
    }
}

// Bytes as C escapes, for messages.
inline std::string printable(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 32 && c < 127 && c != '\\') {
            out.push_back(byte);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

}  // namespace fuzzing
