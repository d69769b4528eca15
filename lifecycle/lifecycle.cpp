#include "lifecycle/lifecycle.h"

#include <algorithm>
#include <cfenv>

#include "calculator/calculator.h"
#include "calculator/tape.h"
#include "console/screen.h"
#include "lifecycle/real.h"
#include "platform/platform.h"

namespace lifecycle {

std::uint16_t currentLine = 0;
std::atomic<bool> breakRequested{false};
std::size_t textStoreCapacity = 0;

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the break flag is set from a signal handler");

constexpr std::size_t minimumStorage = 32768;
constexpr std::size_t wantedStorage = 131072;
constexpr std::size_t largestStack = 65520;

std::size_t textStoreUsed = 0;
bool breakTakenOver = false;

void noteBreak() { breakRequested.store(true, std::memory_order_relaxed); }
// Run-time error 25, in signal context: the report as raiseRunTimeError writes it, for the
// platform to write; plain stores only.
void divisionFault(platform::FaultReport& report) {
    std::size_t length = 0;
    auto put = [&](std::string_view text) {
        for (char c : text) report.text[length++] = c;
    };
    put("Run-time error #25");
    if (currentLine != 0) {
        put(" in line ");
        char digits[5];
        int count = 0;
        for (std::uint16_t n = currentLine; n != 0; n = static_cast<std::uint16_t>(n / 10))
            digits[count++] = static_cast<char>('0' + n % 10);
        while (count > 0) report.text[length++] = digits[--count];
        put(".");
    } else {
        put(" at address 0000:0000");
    }
    report.length = length;
    report.row = console::screenState.cursorRow;
    report.column = console::screenState.cursorColumn;
    report.attribute = console::screenState.attribute;
}
void endOfInput() { endProgram(); }

// Every way out after start-up: the break handling goes back exactly once, the cursor is
// shown where the output stands, and the process ends with the screen as it is.
[[noreturn]] void leave(int status, std::string_view message = {}) {
    calculator::tape::finish();
    if (breakTakenOver) {
        breakTakenOver = false;
        platform::giveBackBreak();
    }
    console::setCursorVisible(true);
    if (!message.empty()) platform::exitProcessWithMessage(status, platform::StandardStream::error, message);
    platform::exitProcess(status);
}

}  // namespace

void startProgram(const Options& options) {
    // Every step is checked explicitly where a result is stored, so only the rounding needs
    // setting: to nearest, ties to even.
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);

    std::size_t storage = platform::reserveStorage(wantedStorage);
    if (storage == 0) storage = platform::reserveStorage(minimumStorage);
    if (storage < minimumStorage) {
        platform::writeStandardOutput("\nNot enough memory\n");
        platform::exitProcess(1);
    }
    textStoreCapacity = storage - std::min(storage / 2, largestStack);
    textStoreUsed = 0;
    calculator::tape::start(options.tapePath);

    calculator::resetVariables();
    currentLine = 0;
    breakRequested.store(false);

    platform::startConsole();
    console::resetScreen();
    console::clearScreen();

    platform::takeOverBreak({noteBreak, divisionFault, endOfInput, calculator::tape::sync, calculator::tape::finish});
    breakTakenOver = true;
}

void endProgram() { leave(0); }

void endWithMessage(int status, std::string_view message) { leave(status, message); }

void raiseRunTimeError(std::int16_t number) {
    console::printText("Run-time error #");
    console::printInteger(number);
    if (currentLine != 0) {
        console::printText(" in line ");
        // Statement numbers go up to 61, so the signed form always shows the number itself.
        console::printInteger(static_cast<std::int16_t>(currentLine));
        console::printText(".");
    } else {
        // Nothing can fail before the first statement; the address form stays for completeness,
        // naming no place in particular.
        console::printText(" at address 0000:0000");
    }
    leave(1);
}

void raiseFloatingPointError() {
    console::printTextUnchecked(" Floating point error.");
    console::newLine();
    leave(1);
}

void storeText(console::Text& variable, std::string_view value) {
    // The old text's room is taken back before the new one is counted.
    std::size_t used = textStoreUsed - variable.length + value.size();
    if (used > textStoreCapacity || value.size() > variable.bytes.size()) raiseRunTimeError(2);
    textStoreUsed = used;
    std::copy(value.begin(), value.end(), variable.bytes.begin());
    variable.length = static_cast<std::uint8_t>(value.size());
}

float storeSingle(Real value) {
    if (!(std::fabs(value) < singleOverflow)) raiseFloatingPointError();
    return static_cast<float>(value);
}

}  // namespace lifecycle
