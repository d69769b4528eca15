// The terminal's class: what it carries out beyond what every terminal does, decided once at the
// start from its name (TERM), by the table in capabilities.cpp. No terminal is asked anything.
#pragma once

namespace platform::posix {

struct TerminalClass {
    bool erasesWithPen = false;  // erasing and scrolling fill with the pen's background (bce)
    bool cursorColour = false;   // its cursor is painted in its default foreground (render.h)
};

// `term` may be null (TERM unset): a terminal of no known class, whose erasing is not trusted.
TerminalClass classifyTerminal(const char* term);

}  // namespace platform::posix
