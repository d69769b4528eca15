#include "lifecycle/lifecycle.h"

#include <algorithm>
#include <cfenv>

#include "base/digits.h"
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
// The layers above, as start-up was given them.
Program program{};

void noteBreak() { breakRequested.store(true, std::memory_order_relaxed); }
// Run-time error 25, in signal context: the report as raiseRunTimeError writes it, for the
// platform to write; plain loads and stores only.
void reportDivisionFault(platform::FaultReport& report) {
    char* out = report.text;
    auto put = [&](std::string_view text) {
        for (char c : text) *out++ = c;
    };
    put("Run-time error #");
    out = base::putDigits(out, static_cast<unsigned>(divisionFault));
    if (currentLine != 0) {
        put(" in line ");
        out = base::putDigits(out, currentLine);
        put(".");
    } else {
        put(" at address 0000:0000");
    }
    report.length = static_cast<std::size_t>(out - report.text);
    program.screen.outputPosition(report.row, report.column, report.attribute);
}
void endOfInput() { endProgram(); }

// Every way out after start-up: the break handling goes back exactly once, the cursor is
// shown where the output stands, and the process ends with the screen as it is.
[[noreturn]] void leave(int status, std::string_view message = {}) {
    program.calculator.finishTape();
    if (breakTakenOver) {
        breakTakenOver = false;
        platform::giveBackBreak();
    }
    program.screen.setCursorVisible(true);
    if (!message.empty()) platform::exitProcessWithMessage(status, platform::StandardStream::error, message);
    platform::exitProcess(status);
}

}  // namespace

void startProgram(const Program& given, const Options& options) {
    program = given;
    // What can be checked without changing anything comes first: a console that cannot be
    // taken over leaves no trace (no tape created, no header written).
    platform::checkConsole();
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
    program.calculator.startTape(options.tapePath);

    program.calculator.resetVariables();
    currentLine = 0;
    breakRequested.store(false);

    // The screen: the terminal is taken over (after the tape, so that a tape that cannot be
    // opened is said before the terminal is touched), then the first console operations.
    platform::startConsole();
    program.screen.resetScreen();
    program.screen.clearScreen();

    platform::takeOverBreak({
        .onBreak = noteBreak,
        .onDivisionFault = reportDivisionFault,
        .onEndOfInput = endOfInput,
        .beforeWait = program.calculator.syncTape,
        .beforeEnd = program.calculator.finishTape,
    });
    breakTakenOver = true;
}

void endProgram() { leave(0); }

void endWithMessage(int status, std::string_view message) { leave(status, message); }

void raiseRunTimeError(std::int16_t number) {
    program.screen.printText("Run-time error #");
    program.screen.printInteger(number);
    if (currentLine != 0) {
        program.screen.printText(" in line ");
        // Statement numbers go up to 61, so the signed form always shows the number itself.
        program.screen.printInteger(static_cast<std::int16_t>(currentLine));
        program.screen.printText(".");
    } else {
        // Nothing can fail before the first statement; the address form stays for completeness,
        // naming no place in particular.
        program.screen.printText(" at address 0000:0000");
    }
    leave(1);
}

void raiseFloatingPointError() {
    program.screen.printTextUnchecked(" Floating point error.");
    program.screen.newLine();
    leave(1);
}

void storeText(base::Text& variable, std::string_view value) {
    // The old text's room is taken back before the new one is counted.
    std::size_t used = textStoreUsed - variable.length + value.size();
    if (used > textStoreCapacity || value.size() > variable.bytes.size()) raiseRunTimeError(textStoreFull);
    textStoreUsed = used;
    std::copy(value.begin(), value.end(), variable.bytes.begin());
    variable.length = static_cast<std::uint8_t>(value.size());
}

float storeSingle(base::Real value) {
    if (!(std::fabs(value) < base::singleOverflow)) raiseFloatingPointError();
    return static_cast<float>(value);
}

}  // namespace lifecycle
