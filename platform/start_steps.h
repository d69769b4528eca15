// The start-up's table of steps, walked the same way on every platform that has one: down, each
// step taken in order, and back up, each step taken given back in reverse. A row is the
// platform's own (its name, its seam, its take and undo); the walks ask only for `take` and
// `undo` of it.
#pragma once

#include <cstddef>
#include <span>

namespace platform {

// Takes the steps in order: `take(row)` false is a refusal of the system, and `refuse(row)`,
// which does not return, gives back the rows before it and says so; `taken()` counts a row
// taken, and may end the start-up there.
template <typename Row, typename Take, typename Taken, typename Refuse>
void walkDownSteps(std::span<const Row> rows, Take take, Taken taken, Refuse refuse) {
    for (const Row& row : rows) {
        if (!take(row)) refuse(row);
        taken();
    }
}

// Gives back the first `taken` rows in reverse (a row without an undo has nothing to give back).
template <typename Row, typename Undo>
void walkBackSteps(std::span<const Row> rows, std::size_t taken, Undo undo) {
    for (std::size_t row = taken; row-- > 0;)
        if (undo(rows[row]) != nullptr) undo(rows[row])();
}

}  // namespace platform
