// The table of terminal classes (capabilities.h), keyed on the family of the terminal's name:
// TERM up to its first '-' or '.' ("xterm-256color" is of the family xterm, "screen.xterm-256color"
// of screen, "rxvt-unicode-256color" of rxvt).
//
// Erasing with the pen (bce in the terminal's terminfo entry) is trusted only for the families
// known to do it; every other terminal, GNU screen and dvtm among them (their entries lack bce,
// and they erase in the terminal's own colours), gets its blanks written as blanks, which is
// right everywhere and costs more bytes. rxvt-unicode paints its cursor in its default
// foreground, black on its default white: it is the one family that gets the cursor's colour.
#include "platform/posix/capabilities.h"

#include <cstring>

namespace platform::posix {

namespace {

// The families whose terminals erase and scroll in the pen's background: tmux does so whatever
// its TERM says (its entries lack bce), kitty too (its entry leaves bce out).
const char* const erasingWithPen[] = {"xterm", "rxvt", "st", "mlterm", "kitty", "alacritty", "tmux", "linux"};

bool familyIs(const char* term, std::size_t length, const char* family) {
    return std::strlen(family) == length && std::strncmp(term, family, length) == 0;
}

}  // namespace

TerminalClass classifyTerminal(const char* term) {
    TerminalClass found;
    if (term == nullptr) return found;
    const std::size_t length = std::strcspn(term, "-.");
    for (const char* family : erasingWithPen)
        if (familyIs(term, length, family)) found.erasesWithPen = true;
    found.cursorColour = std::strncmp(term, "rxvt-unicode", 12) == 0;
    return found;
}

}  // namespace platform::posix
