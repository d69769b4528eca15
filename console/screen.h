// The 25 x 80 text screen: the output position, the cursor and every character written.
//
// Characters go where the output position says; writing into column 79 moves to the next
// row at once, and a new row below row 24 scrolls the screen up. Before each character,
// writeChar looks at the first waiting keystroke and ends the program if it is Ctrl-C.
// Every operation's output is on the screen when it returns; the platform puts it on the
// terminal no later than the next wait for a key or the end of the program (platform.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// The control codes that printChar acts on; every other code takes one cell.
inline constexpr std::uint8_t lineEnd = 13;     // to the start of the next row
inline constexpr std::uint8_t stepBack = 8;     // one cell back, writing nothing
inline constexpr std::uint8_t tab = 9;          // blanks up to the next tab stop (every 8th column)

struct ScreenState {
    std::uint8_t cursorRow = 0;      // 0 to 24
    std::uint8_t cursorColumn = 0;   // 0 to 79
    bool cursorVisible = false;
    std::uint8_t attribute = 7;      // light grey on black
};

extern ScreenState screenState;

void resetScreen();
void clearScreen();
void printText(std::string_view text);
void printChar(std::uint8_t code);   // lineEnd, stepBack, tab or one cell
void writeChar(std::uint8_t code);   // stepBack moves back; every other code takes one cell
void newLine();
void cursorBack();
void eraseBack();
void printInteger(std::int16_t value);
void setCursorVisible(bool visible);
// The output position and attribute, read with plain loads only (also from a signal handler).
void outputPosition(int& row, int& column, std::uint8_t& attribute);

// Writes a text the way writeChar does, but without looking at the keyboard: for the message
// of a failure that must appear whole.
void printTextUnchecked(std::string_view text);

}  // namespace console
