/*
 * Reads a typed line into the shared inputLine, cuts it into comma-separated fields and stores one
 * as a number or text. readInputLine fills the line and resets scanPosition; takeNumber and
 * takeText then each consume a field through nextField, which moves scanPosition on, and endInput
 * tells whether anything is left. inputNumber and inputText run this sequence and repeat it on a
 * fresh line after an unusable field or leftovers.
 */
#include "console/input.h"

#include "console/conversion.h"
#include "console/screen.h"
#include "lifecycle/lifecycle.h"
#include "platform/platform.h"

namespace console {

InputLine inputLine;

namespace {

// The codes below it, Backspace and Enter aside, are not typed into the line: a key without a
// character, Ctrl-C, Esc and the other control codes.
constexpr std::uint8_t firstPrintable = 32;
static_assert(platform::keyNone < firstPrintable && platform::keyCtrlC < firstPrintable &&
              platform::keyEscape < firstPrintable);

struct Field {
    bool usable;
    std::string_view text;
};

// One above the length, because a position equal to the length still yields an empty field, while
// this one makes nextField fail.
std::size_t pastTheEnd() { return std::size_t{inputLine.lineLength} + 1; }

std::size_t skipBlanks(std::string_view line, std::size_t position) {
    while (position < line.size() && line[position] == ' ') ++position;
    return position;
}

std::string_view withoutTrailingBlanks(std::string_view text) {
    std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The next field from scanPosition on: a quoted one runs to its closing quote, which only
// blanks and then a comma or the line's end may follow; an unquoted one runs to the next comma
// and loses the blanks at its end. scanPosition moves past the field and its comma.
Field nextField() {
    const std::string_view line = inputLine.view();
    if (inputLine.scanPosition > line.size()) return {false, {}};
    std::size_t start = skipBlanks(line, inputLine.scanPosition);
    // Nothing but blanks left counts as a usable empty field, so Enter alone gives 0 or an empty
    // text.
    if (start == line.size()) {
        inputLine.scanPosition = pastTheEnd();
        return {true, {}};
    }
    if (line[start] == '"') {
        std::size_t close = line.find('"', start + 1);
        if (close == std::string_view::npos) {
            inputLine.scanPosition = pastTheEnd();
            // Without a closing quote the rest of the line is the field, commas and trailing
            // blanks included.
            return {true, line.substr(start + 1)};
        }
        // For "a,b" , 2 with its quotes, close is 4, the text is a,b and after is 6, the comma, so
        // scanning resumes at 7.
        std::string_view text = line.substr(start + 1, close - start - 1);
        std::size_t after = skipBlanks(line, close + 1);
        if (after == line.size()) {
            inputLine.scanPosition = after;
        } else if (line[after] == ',') {
            inputLine.scanPosition = after + 1;
        } else {
            return {false, {}};
        }
        return {true, text};
    }
    std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
        inputLine.scanPosition = pastTheEnd();
        return {true, withoutTrailingBlanks(line.substr(start))};
    }
    inputLine.scanPosition = comma + 1;
    return {true, withoutTrailingBlanks(line.substr(start, comma - start))};
}

}  // namespace

void beginInput(std::int16_t channel) { inputLine.inputChannel = channel; }

void readInputLine() {
    const bool wasVisible = screenState.cursorVisible;
    setCursorVisible(true);
    inputLine.lineLength = 0;
    inputLine.scanPosition = 0;
    for (;;) {
        std::uint8_t code = platform::readKey();
        // Tested after readKey returns and before the code is used, so a break ends the program
        // without the key reaching the line.
        if (lifecycle::breakRequested.load(std::memory_order_relaxed)) lifecycle::endProgram();
        if (code == platform::keyBackspace) {
            if (inputLine.lineLength > 0) {
                --inputLine.lineLength;
                eraseBack();
            }
        } else if (code == platform::keyEnter) {
            // Enter is not echoed; the callers print the line end.
            break;
        } else if (inputLine.lineLength < lineCapacity && code >= firstPrintable) {
            // At 254 characters further keys are neither stored nor echoed, so screen and line
            // stay in step, and the length still fits its 8 bits.
            inputLine.lineText[inputLine.lineLength++] = static_cast<char>(code);
            writeChar(code);
        }
    }
    setCursorVisible(wasVisible);
}

// `value` is written only on success.
bool takeNumber(base::Real& value) {
    Field field = nextField();
    if (!field.usable) return false;
    Conversion conversion = convertNumber(field.text);
    switch (conversion.status) {
    case ConversionStatus::usable:
        value = conversion.value;
        return true;
    case ConversionStatus::overflow:
        // An overflow such as 9E308 is raised as an error instead of prompting a redo.
        lifecycle::raiseFloatingPointError();
    case ConversionStatus::unusable:
        break;
    }
    return false;
}

// The view points into inputLine, so it must be stored before the next readInputLine overwrites
// the characters.
bool takeText(std::string_view& text) {
    Field field = nextField();
    text = field.text;
    return field.usable;
}

bool endInput() { return inputLine.scanPosition >= inputLine.lineLength; }

void redoFromStart() {
    newLine();
    printText("?REDO FROM START");
    newLine();
    readInputLine();
}

void inputNumber(std::string_view prompt, float& variable) {
    printText(prompt);
    beginInput(-1);
    readInputLine();
    for (;;) {
        printChar(lineEnd);
        base::Real value;
        if (takeNumber(value)) {
            // Stored before the check for leftovers: "5,6" sets the variable to 5 and still asks
            // again.
            variable = lifecycle::storeSingle(value);
            if (endInput()) return;
        }
        redoFromStart();
    }
}

void inputText(std::string_view prompt, base::Text& variable, bool questionMark) {
    printText(prompt);
    beginInput(-1);
    // Printed once, like the prompt; a redo repeats neither.
    if (questionMark) printChar('?');
    readInputLine();
    for (;;) {
        printChar(lineEnd);
        std::string_view text;
        if (takeText(text)) {
            lifecycle::storeText(variable, text);
            if (endInput()) return;
        }
        redoFromStart();
    }
}

}  // namespace console
