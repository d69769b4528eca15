// The way the run ends, one value for every platform, and the rules between two ways out. Each
// platform sets its value in one place (posix/ending.cpp, windows/ending.cpp) and reads it
// wherever it asks whether an end is under way; the rules here are the same for all.
#pragma once

namespace platform {

enum class WayOut : int {
    none,     // the run goes on
    own,      // the program's own end: the farewell, the end of piped input, a failure it reports
    signal,   // a request to terminate from outside (SIGTERM, a closed console window, ...)
    hangUp,   // the keyboard's terminal has gone
    failure,  // output that cannot be written, input that cannot be read, a wait that cannot be made
    fault,    // the processor's fault or a fatal signal: the handler puts the terminal back and ends
};

// Whether an end the platform makes by itself (`next`: a signal, a hang-up, a failure) begins
// while the run is on its way out `current`. The program's own end may still be cut short by
// what is found during it (a failed write, a hang-up) and, until it gives the break back, by a
// request to terminate; an end the platform makes is never begun twice, nor one inside
// another, nor anything once a fault is being handled. An end that begins keeps the program's
// records first (its beforeEnd hook): so they are kept once by an end the platform makes, and
// after the program's own end kept them itself, again where that end is cut short (the hook
// then has nothing left to do).
constexpr bool endMayBegin(WayOut current, WayOut next) {
    if (current == WayOut::none) return true;
    if (current == WayOut::own) return next == WayOut::failure || next == WayOut::hangUp;
    return false;
}

}  // namespace platform
