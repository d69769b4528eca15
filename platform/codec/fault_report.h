// The walk of a division fault's report over the screen, shared by the terminal and the page:
// each character into the next cell from the output position on, wrapping after the last
// column and scrolling at the last row, as the console's output does (platform.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

// Puts `report` on the screen through `put(row, column, code, attribute)` and
// `scroll(attribute)`, asking `cutShort()` before each character whether a waiting Ctrl-C
// ends it. Leaves `row` and `column` right behind the last character written; false when cut
// short. Plain work only: the terminal calls it from a signal handler.
template <class CutShort, class Put, class Scroll>
bool walkFaultReport(const FaultReport& report, int& row, int& column, CutShort cutShort, Put put, Scroll scroll) {
    row = report.row;
    column = report.column;
    for (std::size_t i = 0; i < report.length && i < sizeof report.text; ++i) {
        if (cutShort()) return false;
        put(row, column, static_cast<std::uint8_t>(report.text[i]), report.attribute);
        if (column < screenColumns - 1) {
            ++column;
        } else {
            column = 0;
            if (row == screenRows - 1) {
                scroll(report.attribute);
            } else {
                ++row;
            }
        }
    }
    return true;
}

}  // namespace platform
