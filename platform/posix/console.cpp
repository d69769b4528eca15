// The console's operations on a POSIX terminal (platform.h): each one drawn into the render
// buffer (output.cpp), and behind it a signal noticed in the meantime, or a write that failed,
// acted on.
#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/ending.h"
#include "platform/posix/jobs.h"
#include "platform/posix/output.h"
#include "platform/posix/signals.h"
#include "platform/posix/state.h"

namespace platform {

using namespace posix;

namespace {

// Behind every console operation: a write that the cap made is over, and a signal noticed in
// the meantime, or a write that failed, is acted on now. Nothing is written here otherwise.
void afterOperation() {
    releaseFatalSignals();
    if (signals.anyNoticed) {
        actOnSignals();
        releaseFatalSignals();
        endIfDue();
    }
}

}  // namespace

void putCell(int row, int column, std::uint8_t code, std::uint8_t attribute) {
    render::putCell(output.display, row, column, code, attribute);
    afterOperation();
}

void showCursor(int row, int column) {
    const render::Display& d = output.display;
    const bool moved = !d.cursorShown || d.cursorRow != row || d.cursorColumn != column;
    render::showCursor(output.display, row, column);
    if (moved) prepareEmergencyText();
    afterOperation();
}

void hideCursor() {
    if (output.display.cursorShown) {
        render::hideCursor(output.display);
        prepareEmergencyText();
    }
    afterOperation();
}

void scrollUp(std::uint8_t attribute) {
    render::scrollUp(output.display, attribute);
    afterOperation();
}

void blankScreen(std::uint8_t attribute) {
    render::blankScreen(output.display, attribute);
    afterOperation();
}

}  // namespace platform
