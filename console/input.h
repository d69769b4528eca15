// Line input: the line editor, the fields of a typed line and their conversion, and the input
// statement that asks for one value and asks again with "?REDO FROM START" until it can be
// used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/real.h"
#include "base/text.h"

namespace console {

inline constexpr std::size_t lineCapacity = 254;

struct InputLine {
    std::array<char, lineCapacity> lineText{};
    std::uint8_t lineLength = 0;
    std::size_t scanPosition = 0;   // above lineLength: past the end
    std::int16_t inputChannel = -1;

    std::string_view view() const { return {lineText.data(), lineLength}; }
};

extern InputLine inputLine;

void beginInput(std::int16_t channel);
void readInputLine();
// Each returns false when the line cannot be used; the input statement then redoes.
bool takeNumber(base::Real& value);
bool takeText(std::string_view& text);   // a view into inputLine
bool endInput();
void redoFromStart();

// The input statement: the prompt, the line, its line end, the field and its store, and the
// check for leftovers, again from the line end with every new line that redoFromStart reads.
void inputNumber(std::string_view prompt, float& variable);
void inputText(std::string_view prompt, base::Text& variable, bool questionMark = false);

}  // namespace console
