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

// The longest report: "Run-time error #-32768 at address 0000:0000".
constexpr std::size_t runTimeErrorTextMaximum = 43;
static_assert(runTimeErrorTextMaximum <= sizeof platform::FaultReport{}.text);

// The text of the run-time error report for error `number` in statement `line` (0: before
// the first statement), the one builder for raiseRunTimeError and for a division fault's
// report in signal context: plain stores into `out` only, which has room for
// runTimeErrorTextMaximum characters. Returns the length.
//   2, 40 -> "Run-time error #2 in line 40."    25, 0 -> "Run-time error #25 at address 0000:0000"
std::size_t putRunTimeErrorText(std::int16_t number, std::uint16_t line, char* out) {
    char* const start = out;
    const auto put = [&out](std::string_view text) {
        for (char c : text) *out++ = c;
    };
    put("Run-time error #");
    // As printInteger shows it: the sign, then the magnitude, which -32768 has too.
    if (number < 0) *out++ = '-';
    const std::int32_t magnitude = number < 0 ? -static_cast<std::int32_t>(number) : number;
    out = base::putDigits(out, static_cast<unsigned>(magnitude));
    if (line != 0) {
        put(" in line ");
        out = base::putDigits(out, line);
        put(".");
    } else {
        // Nothing can fail before the first statement; the address form stays for completeness,
        // naming no place in particular.
        put(" at address 0000:0000");
    }
    return static_cast<std::size_t>(out - start);
}

// Run-time error 25, in signal context: the report as raiseRunTimeError writes it, for the
// platform to write; plain loads and stores only.
void reportDivisionFault(platform::FaultReport& report) {
    report.length = putRunTimeErrorText(divisionFault, currentLine, report.text);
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
    // Every character through writeChar, so that a waiting Ctrl-C cuts the report short.
    char text[runTimeErrorTextMaximum];
    program.screen.printText({text, putRunTimeErrorText(number, currentLine, text)});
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
