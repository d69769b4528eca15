// What only the fuzz targets need: a broken invariant reported as a crash that libFuzzer keeps.
// Running the program on the in-memory platform and looking at its screen come from
// tests/support, which the unit tests use too.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "console/screen.h"
#include "platform/memory/memory.h"
#include "tests/support/bytes.h"
#include "tests/support/program.h"

namespace fuzzing {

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

// The output position is a cell of the screen, and a shown cursor stands on it.
inline void checkOutputPosition() {
    const auto& s = console::screenState;
    const auto& shown = platform::memory::state;
    check(s.cursorRow < platform::screenRows && s.cursorColumn < platform::screenColumns,
          "the output position is on the screen",
          "row " + std::to_string(s.cursorRow) + ", column " + std::to_string(s.cursorColumn));
    if (shown.cursorShown) {
        check(shown.cursorRow == s.cursorRow && shown.cursorColumn == s.cursorColumn,
              "a shown cursor stands at the output position");
    }
}

}  // namespace fuzzing
