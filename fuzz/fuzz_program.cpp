// The whole program on the in-memory platform, driven by arbitrary key streams.
//
// Input: two bytes, a little-endian number N (the break signal arrives as key N is awaited,
// when N is below 4096), then up to 4096 keys. The key ":" is typed as ";": no answer can
// then hold a colon, so a row that begins with a result label (each has one) is the
// program's own output and never an echo of what was typed.
//
// Checked while the program runs, through the in-memory platform's observer: every key is
// awaited with the cursor shown at the output position, and a cell is written while the cursor
// is shown only as the echo or rubbing out of a key of the line being typed; at any other time
// the cursor is hidden. Every cell is written in attribute 7.
//
// Checked after every run: the program ended only through one of its ways out (the farewell,
// Ctrl-C or the break signal with status 0, the floating-point failure with status 1), or it
// waits for a key with the cursor shown at the output position; the output position is on
// the screen; every cell has attribute 7; and every result line shows " $" and a field of
// exactly eight characters in the shape of "#####.##", with nothing after it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calculator/calculator.h"
#include "fuzz/harness.h"

namespace {

using fuzzing::check;
using platform::memory::state;
using testing_support::printable;

constexpr std::size_t maxKeys = 4096;
constexpr std::string_view farewell = "Thanks for using our program!  -- ORV";
constexpr std::string_view floatingPointMessage = " Floating point error.";
constexpr std::string_view resultLabels[] = {
    "Selling Price:  $",           "Sales Tax    :  $",           "Total        :  $",
    "Discount Price            : $", "New Sales Tax             : $", "Discount Price + Sales Tax: $",
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "#####.##" with an amount in it: five integer places holding blanks, then an optional "-"
// directly before digits without a leading zero (a lone 0 aside); or "%%%%%"; or "%" and the
// last four of five digits of a negative amount. Then the point and two decimals.
bool moneyShaped(std::string_view f) {
    if (f.size() != 8 || f[5] != '.' || !isDigit(f[6]) || !isDigit(f[7])) return false;
    const std::string_view integer = f.substr(0, 5);
    if (integer == "%%%%%") return true;
    if (integer[0] == '%') {
        for (const char c : integer.substr(1))
            if (!isDigit(c)) return false;
        return true;
    }
    std::size_t i = 0;
    while (i < 5 && integer[i] == ' ') ++i;
    if (i < 5 && integer[i] == '-') ++i;
    const std::string_view digits = integer.substr(i);
    if (digits.empty()) return false;
    for (const char c : digits)
        if (!isDigit(c)) return false;
    return digits.size() == 1 || digits[0] != '0';
}

void checkResultLines() {
    for (int r = 0; r < platform::screenRows; ++r) {
        const std::string row = platform::memory::row(r);
        for (const std::string_view label : resultLabels) {
            if (row.compare(0, label.size(), label) != 0) continue;
            const std::string_view rest = std::string_view(row).substr(label.size());
            const auto where = [&] { return "row " + std::to_string(r) + ": \"" + printable(row) + "\""; };
            check(moneyShaped(rest.substr(0, 8)), "a result line shows an eight-character amount field", where);
            check(rest.substr(8).find_first_not_of(' ') == std::string_view::npos,
                  "nothing follows the amount field", where);
        }
    }
}

bool blankBelow(int firstRow) {
    for (int r = firstRow; r < platform::screenRows; ++r)
        if (!platform::memory::rowTrimmed(r).empty()) return false;
    return true;
}

// What the observed operations have seen since the last cell was written.
struct Probe {
    bool keySinceLastCell = false;
    std::uint8_t lastKey = 0;
};
Probe probe;

void onPutCell(int, int, std::uint8_t, std::uint8_t attribute) {
    check(attribute == 7, "every cell is written in attribute 7");
    if (state.cursorShown) {
        check(probe.keySinceLastCell && probe.lastKey != platform::keyEnter,
              "a cell is written with the cursor shown only as the echo of a key of the line being typed");
    }
    probe.keySinceLastCell = false;
}

void onReadKey() {
    const auto& screen = console::screenState;
    check(state.cursorShown && state.cursorRow == screen.cursorRow && state.cursorColumn == screen.cursorColumn,
          "a key is awaited with the cursor shown at the output position");
}

void onKeyRead(std::uint8_t key) {
    probe.keySinceLastCell = true;
    probe.lastKey = key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size - 2 > maxKeys) return 0;
    const std::size_t breakNumber = data[0] | static_cast<std::size_t>(data[1]) << 8;
    const std::optional<std::size_t> breakAtKey =
        breakNumber < maxKeys ? std::optional<std::size_t>(breakNumber) : std::nullopt;
    std::string keys(reinterpret_cast<const char*>(data + 2), size - 2);
    for (char& k : keys)
        if (k == ':') k = ';';

    probe = Probe{};
    const testing_support::Outcome outcome = testing_support::run(
        [] {
            state.observer = {.onPutCell = onPutCell, .onReadKey = onReadKey, .onKeyRead = onKeyRead};
            lifecycle::startProgram(calculator::program);
            calculator::runCalculator();
        },
        keys, breakAtKey);

    fuzzing::checkOutputPosition();
    check(testing_support::allAttributesSeven(), "every cell has attribute 7");
    checkResultLines();

    const auto& screen = console::screenState;
    const bool cursorAtOutput = state.cursorShown && state.cursorRow == screen.cursorRow &&
                                state.cursorColumn == screen.cursorColumn;
    const std::string how = outcome.exited ? "exit status " + std::to_string(outcome.status) : "waiting";
    check(cursorAtOutput, "the cursor is shown at the output position at the end and while a line is typed", how);
    if (!outcome.exited) return 0;

    if (outcome.status == 1) {
        check(screen.cursorColumn == 0 && screen.cursorRow > 0 &&
                  platform::memory::rowTrimmed(screen.cursorRow - 1) == floatingPointMessage,
              "status 1 only after the floating-point failure, its message on the row above the cursor");
        return 0;
    }
    check(outcome.status == 0, "the program exits with status 0 or 1", how);
    const bool farewellScreen = platform::memory::rowTrimmed(0) == farewell && blankBelow(1) &&
                                screen.cursorRow == 1 && screen.cursorColumn == 0;
    const bool ctrlC = state.keysRead > 0 && keys[state.keysRead - 1] == platform::keyCtrlC;
    const bool breakSignal = breakAtKey && !state.breakAtKey && state.keysRead == *breakAtKey + 1;
    check(farewellScreen || ctrlC || breakSignal, "status 0 only through the farewell, a Ctrl-C or the break signal",
          [&] { return "keys read " + std::to_string(state.keysRead) + ", row 0 \"" + printable(platform::memory::rowTrimmed(0)) + "\""; });
    return 0;
}
