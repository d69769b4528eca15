// The field search and the conversion of typed answers, on arbitrary lines.
//
// Input: one byte that says, bit by bit, whether the first eight fields are taken as numbers
// (0) or texts (1), then the keys typed before Enter. The line is typed on the in-memory
// keyboard and read by the line editor; the fields are then taken one after another until
// one cannot be used, and the line is ended with endInput.
//
// Checked for every line: the line editor keeps what a plain model of its keys says; each
// field is the one the field search rules find, and scanPosition never runs backwards; a text
// is a stretch of the line itself; a number agrees bit for bit with the exact oracle (usable,
// unusable and too large alike), is finite, and a number too large ends the program through
// the floating-point failure. The raw bytes, taken as one field, go to the conversion and the
// oracle directly as well.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/conversion.h"
#include "console/input.h"
#include "fuzz/harness.h"
#include "tests/support/decimal_oracle.h"

namespace {

using fuzzing::check;
using testing_support::printable;

constexpr std::size_t capacity = console::lineCapacity;

std::string describe(const oracle::Result& r) {
    switch (r.outcome) {
    case oracle::Outcome::usable: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "usable %a", r.value);
        return buffer;
    }
    case oracle::Outcome::unusable: return "unusable";
    case oracle::Outcome::overflow: return "overflow";
    }
    return "?";
}

std::string describe(const console::Conversion& c) {
    switch (c.status) {
    case console::ConversionStatus::usable: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "usable %a", c.value);
        return buffer;
    }
    case console::ConversionStatus::unusable: return "unusable";
    case console::ConversionStatus::overflow: return "overflow";
    }
    return "?";
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void checkConversion(std::string_view field) {
    const console::Conversion got = console::convertNumber(field);
    const oracle::Result want = oracle::convertField(field);
    const auto detail = [&] {
        return "field \"" + printable(field) + "\": got " + describe(got) + ", oracle " + describe(want);
    };
    switch (want.outcome) {
    case oracle::Outcome::usable:
        check(got.status == console::ConversionStatus::usable && sameBits(got.value, want.value),
              "the conversion agrees with the oracle", detail);
        check(std::isfinite(got.value), "a usable number is finite", detail);
        break;
    case oracle::Outcome::unusable:
        check(got.status == console::ConversionStatus::unusable,
              "the conversion agrees with the oracle", detail);
        break;
    case oracle::Outcome::overflow:
        check(got.status == console::ConversionStatus::overflow,
              "the conversion agrees with the oracle", detail);
        break;
    }
}

// What the line editor should hold after these keys: Backspace drops the last character,
// Enter ends the line, other control codes are dropped and a full line takes nothing more.
std::string typedLine(std::string_view keys) {
    std::string line;
    for (const char k : keys) {
        const auto code = static_cast<unsigned char>(k);
        if (code == 13) break;
        if (code == 8) {
            if (!line.empty()) line.pop_back();
        } else if (code >= 32 && line.size() < capacity) {
            line.push_back(k);
        }
    }
    return line;
}

// The field search, written from its rules: a quoted field runs to the closing quote, which
// only blanks and then a comma or the end may follow; an unquoted one runs to a comma and
// loses its trailing blanks. `next` above the line's length means past the end.
struct FieldFound {
    bool usable = false;
    std::string_view text;
    std::size_t next = 0;
};

FieldFound searchField(std::string_view line, std::size_t from) {
    const std::size_t past = line.size() + 1;
    if (from > line.size()) return {};
    std::size_t i = from;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) return {true, {}, past};
    if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) return {true, line.substr(i + 1), past};
        std::size_t after = close + 1;
        while (after < line.size() && line[after] == ' ') ++after;
        const std::string_view text = line.substr(i + 1, close - i - 1);
        if (after == line.size()) return {true, text, after};
        if (line[after] == ',') return {true, text, after + 1};
        return {};
    }
    const std::size_t comma = line.find(',', i);
    std::string_view text = line.substr(i, comma == std::string_view::npos ? line.size() - i : comma - i);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return {true, text, comma == std::string_view::npos ? past : comma + 1};
}

bool samePosition(std::size_t got, std::size_t want, std::size_t length) {
    return want > length ? got > length : got == want;
}

// Set just before a takeNumber whose field is too large for a double: only then may the
// program end, and only through the floating-point failure.
bool floatingPointFailureDue = false;
bool finished = false;

void takeFields(std::uint8_t plan, const std::string& expectedLine) {
    lifecycle::startProgram(calculator::program);
    lifecycle::currentLine = 17;
    console::beginInput(-1);
    console::readInputLine();

    const std::string_view line = console::inputLine.view();
    check(line == expectedLine, "the line editor keeps the typed line",
          [&] { return "got \"" + printable(line) + "\", want \"" + printable(expectedLine) + "\""; });
    check(console::inputLine.scanPosition == 0, "a new line is searched from its start");

    const char* const lineBegin = console::inputLine.lineText.data();
    std::size_t modelPosition = 0;
    bool allTaken = true;
    for (int i = 0; i < 8 && allTaken; ++i) {
        const std::size_t before = console::inputLine.scanPosition;
        const FieldFound found = searchField(line, modelPosition);
        const auto where = [&] { return "line \"" + printable(line) + "\", field " + std::to_string(i); };
        bool taken;
        if ((plan >> i) & 1) {
            std::string_view text;
            taken = console::takeText(text);
            check(taken == found.usable, "takeText finds the field the rules find", where);
            if (taken) {
                check(text == found.text, "takeText gives the field's characters", [&] {
                    return where() + ": got \"" + printable(text) + "\", want \"" + printable(found.text) + "\"";
                });
                check(text.empty() ||
                          (text.data() >= lineBegin && text.data() + text.size() <= lineBegin + line.size()),
                      "a text is a stretch of the line", where);
            }
        } else {
            const oracle::Result want =
                found.usable ? oracle::convertField(found.text) : oracle::Result{oracle::Outcome::unusable, 0};
            floatingPointFailureDue = want.outcome == oracle::Outcome::overflow;
            base::Real value = 0;
            taken = console::takeNumber(value);
            check(!floatingPointFailureDue, "a number too large for a double ends the program", where);
            check(taken == (want.outcome == oracle::Outcome::usable), "takeNumber agrees with the oracle",
                  [&] { return where() + ": oracle " + describe(want); });
            if (taken) {
                check(std::isfinite(value), "a usable number is finite", where);
                check(sameBits(value, want.value), "takeNumber agrees with the oracle bit for bit", [&] {
                    char buffer[64];
                    std::snprintf(buffer, sizeof buffer, ": got %a", value);
                    return where() + buffer + ", oracle " + describe(want);
                });
            }
        }
        const std::size_t after = console::inputLine.scanPosition;
        check(after >= before, "scanPosition never runs backwards", where);
        if (taken) {
            check(samePosition(after, found.next, line.size()), "scanPosition moves past the field and its comma",
                  [&] { return where() + ": at " + std::to_string(after) + ", want " + std::to_string(found.next); });
            modelPosition = found.next;
        }
        allTaken = taken;
    }
    if (allTaken) {
        check(console::endInput() == (modelPosition >= line.size()),
              "endInput accepts a line exactly when nothing follows the fields taken");
    }
    finished = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 1024) return 0;
    const std::uint8_t plan = data[0];
    const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);

    checkConversion(payload);

    // A Ctrl-C waiting behind a typed key would end the program during its echo: not what is
    // looked at here. Enter ends the line; the keys behind an earlier Enter stay unread.
    std::string keys;
    for (const char c : payload)
        if (c != 3) keys.push_back(c);
    const std::string expectedLine = typedLine(keys);
    keys.push_back(13);

    floatingPointFailureDue = false;
    finished = false;
    const testing_support::Outcome outcome = testing_support::run([&] { takeFields(plan, expectedLine); }, keys);
    if (outcome.exited) {
        check(floatingPointFailureDue && outcome.status == 1,
              "the only way out while taking fields is the floating-point failure",
              [&] { return "exit status " + std::to_string(outcome.status); });
        check(testing_support::screenText().find(" Floating point error.") != std::string::npos,
              "the floating-point failure shows its message");
    } else {
        check(finished, "taking the fields of a typed line never waits for a key");
    }
    return 0;
}
