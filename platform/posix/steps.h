// The start-up's steps, in one table: startConsole takes them in order (startup.cpp). Each row
// names the step (what a failure says, and what the test seam calls it), takes it, and gives it
// back; every way out walks the rows taken in reverse (undoStartSteps), a fatal signal's
// handler in their async-signal-safe form.
#pragma once

#include <cstddef>
#include <span>

namespace platform::posix {

struct StartStep {
    const char* name;            // what a failure names: "belvanter: cannot start: <name>: <reason>"
    bool (*take)();              // false with errno set; undoes its own part when it fails
    void (*undo)();              // gives the step back; null: nothing to give back
    void (*undoFromHandler)();   // the same from a fatal signal's handler (async-signal-safe);
                                 // null: nothing, or nothing a handler may do
};

// The rows in the order they are taken.
std::span<const StartStep> startSteps();

// What the check of the standard descriptors is called, for the seam (its failure names the
// descriptor that is closed).
inline constexpr const char* descriptorsCheck = "standard input";

// Gives back every step taken, in reverse; once. The terminal is then as it was found.
void undoStartSteps();
// The same from a fatal signal's handler.
void undoStartStepsFromHandler();

// True, with errno set, when the test seam makes the step of that name fail.
bool seamFails(const char* name);

}  // namespace platform::posix

// A seam for the tests of the start-up, and nothing else: the step of that name (a row of
// startSteps(), or descriptorsCheck) fails as if the system had refused it with
// `failingStartErrno`, so that every step's failure, and the undoing of the steps before it,
// can be made to happen in turn. The program never sets it.
namespace platform::seam {

extern const char* failingStartStep;  // null: every step does what the system says
extern int failingStartErrno;

}  // namespace platform::seam
