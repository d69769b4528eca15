// The terminal's class: what it carries out beyond what every terminal does, decided once at the
// start from its name (TERM) and the multiplexer's mark in the environment (STY, TMUX), by the
// table in capabilities.cpp. No terminal is asked anything for its class.
#pragma once

namespace platform::posix {

struct TerminalClass {
    bool erasesWithPen = false;  // erasing and scrolling fill with the pen's background (bce)
    bool cursorColour = false;   // its cursor is painted in its default foreground (render.h)
};

// `term` may be null (TERM unset): a terminal of no known class, whose erasing is not trusted.
// `screenSession` and `tmuxSession` (STY and TMUX, null when unset) outweigh `term`.
TerminalClass classifyTerminal(const char* term, const char* screenSession = nullptr,
                               const char* tmuxSession = nullptr);
// The class of the terminal of this process's environment.
TerminalClass classifyThisTerminal();

}  // namespace platform::posix
