// The table of terminal classes (capabilities.h), keyed on the family of the terminal's name:
// TERM up to its first '-' or '.' ("xterm-256color" is of the family xterm, "screen.xterm-256color"
// of screen, "rxvt-unicode-256color" of rxvt).
//
// Erasing with the pen (bce in the terminal's terminfo entry) is trusted only for the families
// known to do it; every other terminal, GNU screen and dvtm among them (their entries lack bce,
// and they erase in the terminal's own colours), gets its blanks written as blanks, which is
// right everywhere and costs more bytes. rxvt-unicode paints its cursor in its default
// foreground, black on its default white: it is the one family that gets the cursor's colour.
//
// A multiplexer is the terminal the program talks to whatever TERM claims: a `.screenrc` with
// `term xterm-256color`, or a tmux told so, names the terminal outside. GNU screen sets STY in
// the programs it runs, tmux sets TMUX: inside screen the blanks are written (screen erases in
// its own colours), inside tmux the pen erases (tmux erases with it whatever its TERM); inside
// either the cursor's colour is not asked for (neither answers the question).
#include "platform/posix/capabilities.h"

#include <cstdlib>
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

TerminalClass classifyTerminal(const char* term, const char* screenSession, const char* tmuxSession) {
    TerminalClass found;
    if (screenSession != nullptr && *screenSession != '\0') return found;
    if (tmuxSession != nullptr && *tmuxSession != '\0') {
        found.erasesWithPen = true;
        return found;
    }
    if (term == nullptr) return found;
    const std::size_t length = std::strcspn(term, "-.");
    for (const char* family : erasingWithPen)
        if (familyIs(term, length, family)) found.erasesWithPen = true;
    found.cursorColour = std::strncmp(term, "rxvt-unicode", 12) == 0;
    return found;
}

TerminalClass classifyThisTerminal() {
    return classifyTerminal(std::getenv("TERM"), std::getenv("STY"), std::getenv("TMUX"));
}

}  // namespace platform::posix
