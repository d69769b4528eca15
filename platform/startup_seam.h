// A seam for the tests of the terminal platform's start-up, and nothing else: the step named
// here fails as if the system had refused it with `failingStartErrno`, so that every step's
// failure, and the undoing of the steps before it, can be made to happen in turn. The program
// never sets it.
#pragma once

namespace platform::seam {

// The steps of the start-up in the order they are taken: the descriptors checked by
// checkConsole, then the ones startConsole takes (and undoes in reverse).
enum class StartStep { descriptors, wakePipe, signalStack, signalDispositions, terminalModes, windowSize, none };

extern StartStep failingStartStep;  // none: every step does what the system says
extern int failingStartErrno;

}  // namespace platform::seam
