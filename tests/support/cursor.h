// The cursor as a test expects it: shown or hidden, and where (screen cells from 0). The
// in-memory platform's cursor (program.h) and the emulator's (e2e/terminal_session.h) are
// both read as one.
#pragma once

#include <ostream>

namespace testing_support {

struct Cursor {
    bool shown;
    int row, column;

    bool operator==(const Cursor&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Cursor& c) {
    return out << (c.shown ? "shown" : "hidden") << " at row " << c.row << ", column " << c.column;
}

inline Cursor shownAt(int row, int column) { return {true, row, column}; }
inline Cursor hidden() { return {false, 0, 0}; }

}  // namespace testing_support
