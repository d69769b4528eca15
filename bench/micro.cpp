// The program's own pieces against the plain alternatives, side by side in the same iteration
// so that both see the same clock, cache and frequency:
//   Conversion/*   convertNumber against strtod on the same fields
//   Money/*        toDecimalForm + formatNumberField against snprintf "%8.2f" on the same values
//   Screen/*       printText of an 80-character line on the in-memory screen against storing
//                  the 80 cells directly
//   Render/*       the terminal encoding of a line, a full screen, a clear and an echoed key,
//                  in bytes and time, against plain text with line ends
//   Dialogue/*     whole items on the in-memory platform: time per item, and the waits for a
//                  key per item when the answers arrive one at a time
//
// Each pair reports its own time as the benchmark's time and the alternative's as a counter;
// "ratio" is ours over theirs. Every timed stretch covers a batch of calls, so the clock's own
// cost stays small against what it measures, and the two sides take turns going first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/calculator.h"
#include "console/conversion.h"
#include "console/picture.h"
#include "console/screen.h"
#include "lifecycle/lifecycle.h"
#include "platform/codec/glyphs.h"
#include "platform/memory/memory.h"
#include "platform/codec/render.h"

#include "dialogue.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Runs `ours` and `theirs` over `units` units of work per call, alternating which goes first,
// and reports: the benchmark time is ours, "theirs_ns" and "ours_ns" are per unit, "ratio" is
// ours / theirs.
template <typename Ours, typename Theirs>
void sideBySide(benchmark::State& state, double units, Ours ours, Theirs theirs) {
    double oursSeconds = 0, theirsSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double a, b;
        if (oursFirst) {
            auto t0 = Clock::now();
            ours();
            auto t1 = Clock::now();
            theirs();
            auto t2 = Clock::now();
            a = secondsBetween(t0, t1);
            b = secondsBetween(t1, t2);
        } else {
            auto t0 = Clock::now();
            theirs();
            auto t1 = Clock::now();
            ours();
            auto t2 = Clock::now();
            b = secondsBetween(t0, t1);
            a = secondsBetween(t1, t2);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(a);
        oursSeconds += a;
        theirsSeconds += b;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ours_ns"] = oursSeconds / iterations / units * 1e9;
    state.counters["theirs_ns"] = theirsSeconds / iterations / units * 1e9;
    state.counters["ratio"] = theirsSeconds > 0 ? oursSeconds / theirsSeconds : 0;
}

// --- Conversion ------------------------------------------------------------------------------

struct FieldSet {
    const char* name;
    std::vector<std::string> fields;
};

// Fields that both conversions read whole. The two need not agree on every last bit: the
// program rounds through 64-bit-significand steps, not to the nearest double.
const std::vector<FieldSet>& fieldSets() {
    static const std::vector<FieldSet> sets = {
        {"shortPrices", {"12.50", "6", "40", "20", "0.05", "199.99", "7.25", "100", "3.5", "1234.56"}},
        // Up to the 19 or 20 digits whose whole number stays below 2^64: longer ones are
        // not usable answers.
        {"longDigits",
         {"9999999999999999999", "1234567890.123456789", "0.000000000012345678901234567",
          "3.141592653589793238", "18446744073709551615", "271828182845904523.5"}},
        {"exponents",
         {"1.5E+10", "6.02214076e23", "1E-300", "2.5e-5", "1.7976931348623157E308", "3.4E38", "1e39",
          "-7.25E-3"}},
    };
    return sets;
}

constexpr int conversionBatch = 32;

void conversionPair(benchmark::State& state, const FieldSet& set) {
    for (const std::string& f : set.fields) {
        char* end = nullptr;
        std::strtod(f.c_str(), &end);
        console::Conversion c = console::convertNumber(f);
        if (*end != '\0' || c.status != console::ConversionStatus::usable) {
            state.SkipWithError(("a field that one side does not read whole: " + f).c_str());
            return;
        }
    }
    const auto& fields = set.fields;
    sideBySide(
        state, static_cast<double>(fields.size() * conversionBatch),
        [&] {
            for (int r = 0; r < conversionBatch; ++r)
                for (const std::string& f : fields) {
                    console::Conversion c = console::convertNumber(std::string_view{f});
                    benchmark::DoNotOptimize(c);
                }
        },
        [&] {
            for (int r = 0; r < conversionBatch; ++r)
                for (const std::string& f : fields) {
                    char* end;
                    double v = std::strtod(f.c_str(), &end);
                    benchmark::DoNotOptimize(v);
                    benchmark::DoNotOptimize(end);
                }
        });
}

// --- The money picture -------------------------------------------------------------------------

struct ValueSet {
    const char* name;
    std::vector<double> values;
};

// Amounts as the Calculator holds them: single-precision values widened to double.
const std::vector<ValueSet>& valueSets() {
    static const std::vector<ValueSet> sets = {
        {"dialogueAmounts",
         {double{13.3f}, double{0.798f}, double{14.098f}, double{10.64f}, double{0.6384f},
          double{11.2784f}, double{17.5f}, double{1.05f}, double{18.55f}}},
        {"mixed",
         {0.0, double{99999.99f}, double{123456.78f}, double{-12345.67f}, double{0.004f}, double{-0.001f},
          double{5.0f}, double{1e20f}}},
    };
    return sets;
}

constexpr int formatBatch = 32;

console::NumberField moneyField() {
    std::size_t position = 2;   // past the literal " $"
    return console::readNumberField(console::moneyPicture, position);
}

void moneyPair(benchmark::State& state, const ValueSet& set) {
    const console::NumberField field = moneyField();
    const auto& values = set.values;
    char ours[256];
    char theirs[64];
    sideBySide(
        state, static_cast<double>(values.size() * formatBatch),
        [&] {
            for (int r = 0; r < formatBatch; ++r)
                for (double v : values) {
                    benchmark::DoNotOptimize(v);
                    if (v != 0.0) {
                        const console::DecimalForm form = console::toDecimalForm(v);
                        console::formatNumberField(&form, field, ours);
                    } else {
                        console::formatNumberField(nullptr, field, ours);
                    }
                    benchmark::DoNotOptimize(ours);
                    benchmark::ClobberMemory();
                }
        },
        [&] {
            for (int r = 0; r < formatBatch; ++r)
                for (double v : values) {
                    benchmark::DoNotOptimize(v);
                    int n = std::snprintf(theirs, sizeof theirs, "%8.2f", v);
                    benchmark::DoNotOptimize(n);
                    benchmark::DoNotOptimize(theirs);
                    benchmark::ClobberMemory();
                }
        });
}

// --- The in-memory screen ----------------------------------------------------------------------

const std::string& eightyCharacters() {
    static const std::string line = [] {
        std::string s;
        for (int i = 0; i < platform::screenColumns; ++i) s.push_back(static_cast<char>('!' + (i * 7) % 90));
        return s;
    }();
    return line;
}

constexpr int lineBatch = 16;

void BM_printTextLine(benchmark::State& state) {
    platform::memory::reset();
    console::resetScreen();
    const std::string& line = eightyCharacters();
    sideBySide(
        state, static_cast<double>(lineBatch * platform::screenColumns),
        [&] {
            for (int r = 0; r < lineBatch; ++r) {
                // Row 0 each time: the line fills it and leaves the output at row 1, no scroll.
                console::screenState.cursorRow = 0;
                console::screenState.cursorColumn = 0;
                console::printText(line);
            }
        },
        [&] {
            for (int r = 0; r < lineBatch; ++r) {
                auto& cells = platform::memory::state.cells[1];
                for (int c = 0; c < platform::screenColumns; ++c)
                    cells[c] = {static_cast<std::uint8_t>(line[static_cast<std::size_t>(c)]), 7};
                benchmark::ClobberMemory();
            }
        });
}

// --- The terminal encoding ---------------------------------------------------------------------

struct ByteCount {
    std::size_t bytes = 0;
    std::size_t sends = 0;
};

void countBytes(const char*, std::size_t count, void* context) {
    auto* c = static_cast<ByteCount*>(context);
    c->bytes += count;
    ++c->sends;
}

// Bytes per screen against what a plain program would send for the same glyphs.
void reportScreenBytes(benchmark::State& state, std::size_t bytes, std::int64_t screens,
                       std::size_t plainBytes) {
    const double perScreen = static_cast<double>(bytes) / static_cast<double>(screens);
    state.counters["bytes_per_screen"] = perScreen;
    state.counters["plain_bytes_per_screen"] = static_cast<double>(plainBytes);
    state.counters["bytes_ratio"] = perScreen / static_cast<double>(plainBytes);
}

// What a plain program would send for the same cells: their glyphs, rows ended with CR LF.
std::size_t plainScreen(const platform::render::Display& d, char* out, int rows) {
    char* p = out;
    for (int r = 0; r < rows; ++r) {
        for (const auto& cell : d.cells[r]) {
            std::string_view g = platform::glyphUtf8(cell.code);
            std::memcpy(p, g.data(), g.size());
            p += g.size();
        }
        if (r + 1 < rows) {
            *p++ = '\r';
            *p++ = '\n';
        }
    }
    return static_cast<std::size_t>(p - out);
}

platform::render::Display& display() {
    static platform::render::Display d;
    return d;
}

// A terminal taken over and cleared, as start-up leaves it.
void startDisplay(ByteCount& count) {
    platform::render::Display& d = display();
    platform::render::start(d, platform::screenRows, platform::screenColumns, countBytes, &count);
    platform::render::blankScreen(d, 7);
    platform::render::flush(d);
    count = {};
}

// Text the way the Calculator shows it: mostly ASCII, the odd accented letter and line glyph.
std::uint8_t screenCode(int row, int column) {
    int k = (row * 31 + column * 7) % 97;
    if (k == 13) return 0x82;
    if (k == 29) return 0xC4;
    return static_cast<std::uint8_t>(' ' + k % 95);
}

// One 80-character line written cell by cell, row after row, with no flush in between: the
// terminal platform sends only before a wait or when its buffer is full, so "sends_per_line"
// counts the sends the buffer's cap makes.
void BM_renderLine(benchmark::State& state) {
    ByteCount count;
    startDisplay(count);
    auto& d = display();
    const std::string& line = eightyCharacters();
    static char plain[4 * platform::screenColumns];
    std::size_t plainBytes = 0;
    std::int64_t lines = 0;
    sideBySide(
        state, lineBatch,
        [&] {
            for (int r = 0; r < lineBatch; ++r) {
                const int row = r % platform::screenRows;
                for (int c = 0; c < platform::screenColumns; ++c)
                    platform::render::putCell(d, row, c, static_cast<std::uint8_t>(line[static_cast<std::size_t>(c)]), 7);
            }
            lines += lineBatch;
        },
        [&] {
            for (int r = 0; r < lineBatch; ++r) {
                char* p = plain;
                for (char ch : line) {
                    std::string_view g = platform::glyphUtf8(static_cast<std::uint8_t>(ch));
                    std::memcpy(p, g.data(), g.size());
                    p += g.size();
                }
                *p++ = '\r';
                *p++ = '\n';
                plainBytes = static_cast<std::size_t>(p - plain);
                benchmark::DoNotOptimize(plain);
                benchmark::ClobberMemory();
            }
        });
    platform::render::flush(d);
    state.counters["bytes_per_line"] = static_cast<double>(count.bytes) / static_cast<double>(lines);
    state.counters["plain_bytes_per_line"] = static_cast<double>(plainBytes);
    state.counters["sends_per_line"] = static_cast<double>(count.sends) / static_cast<double>(lines);
}

// A full screen of text, row after row, and one flush behind it, as before the next wait.
void BM_renderFullScreen(benchmark::State& state) {
    ByteCount count;
    startDisplay(count);
    auto& d = display();
    static char plain[4 * platform::screenRows * platform::screenColumns + 64];
    std::size_t plainBytes = 0;
    std::int64_t screens = 0;
    int flip = 0;
    sideBySide(
        state, 1,
        [&] {
            // Alternate two contents so that every cell really changes each time.
            ++flip;
            for (int r = 0; r < platform::screenRows; ++r) {
                for (int c = 0; c < platform::screenColumns; ++c)
                    platform::render::putCell(d, r, c, screenCode(r + flip % 2, c), 7);
            }
            platform::render::flush(d);
            ++screens;
        },
        [&] {
            plainBytes = plainScreen(d, plain, platform::screenRows);
            benchmark::DoNotOptimize(plain);
            benchmark::ClobberMemory();
        });
    reportScreenBytes(state, count.bytes, screens, plainBytes);
}

// The whole screen drawn again from the model, as after a resize or a stop.
void BM_renderRedraw(benchmark::State& state) {
    ByteCount count;
    startDisplay(count);
    auto& d = display();
    for (int r = 0; r < platform::screenRows; ++r)
        for (int c = 0; c < platform::screenColumns; ++c) platform::render::putCell(d, r, c, screenCode(r, c), 7);
    platform::render::flush(d);
    count = {};
    static char plain[4 * platform::screenRows * platform::screenColumns + 64];
    std::size_t plainBytes = 0;
    std::int64_t screens = 0;
    sideBySide(
        state, 1,
        [&] {
            platform::render::redraw(d, platform::screenRows, platform::screenColumns);
            platform::render::flush(d);
            ++screens;
        },
        [&] {
            plainBytes = plainScreen(d, plain, platform::screenRows);
            benchmark::DoNotOptimize(plain);
            benchmark::ClobberMemory();
        });
    reportScreenBytes(state, count.bytes, screens, plainBytes);
}

// The clear at the start of every item, against the sequences a plain program sends for it.
void BM_renderClear(benchmark::State& state) {
    ByteCount count;
    startDisplay(count);
    auto& d = display();
    std::size_t clearBytes = 0;
    for (auto _ : state) {
        platform::render::putCell(d, 3, 5, 'x', 7);   // something to clear
        platform::render::flush(d);
        const std::size_t before = count.bytes;
        platform::render::blankScreen(d, 7);
        platform::render::flush(d);
        clearBytes = count.bytes - before;
    }
    state.counters["bytes_per_clear"] = static_cast<double>(clearBytes);
    state.counters["plain_bytes_per_clear"] = static_cast<double>(std::strlen("\x1b[H\x1b[2J"));
}

// One typed key echoed with the cursor shown behind it: the glyph and nothing else.
void BM_renderEcho(benchmark::State& state) {
    ByteCount count;
    startDisplay(count);
    auto& d = display();
    int column = 0;
    std::int64_t keys = 0;
    std::size_t firstBytes = 0;
    bool first = true;
    platform::render::showCursor(d, 7, column);
    platform::render::flush(d);
    count = {};
    for (auto _ : state) {
        if (column == platform::screenColumns - 1) {
            // A fresh row once in 79 keys, as the line editor's wrap would give.
            column = 0;
            platform::render::showCursor(d, 7, column);
            platform::render::flush(d);
        }
        const std::size_t before = count.bytes;
        platform::render::putCell(d, 7, column, 'k', 7);
        ++column;
        platform::render::showCursor(d, 7, column);
        platform::render::flush(d);
        if (first) {
            firstBytes = count.bytes - before;
            first = false;
        }
        ++keys;
    }
    state.counters["bytes_per_key"] = static_cast<double>(firstBytes);
    state.counters["avg_bytes_per_key"] = static_cast<double>(count.bytes) / static_cast<double>(keys);
}

// --- The whole dialogue in memory --------------------------------------------------------------

// Runs the whole dialogue on the in-memory platform; the exit status, or -1 when the keys ran
// out first.
int runDialogueInMemory() {
    int status = -1;
    try {
        lifecycle::startProgram(calculator::program);
        calculator::runCalculator();
    } catch (const platform::memory::ProgramExit& e) {
        status = e.status;
    } catch (const platform::memory::KeyboardWaiting&) {
    }
    return status;
}

// The dialogue typed ahead, timed per item; "waits_per_item" comes from one more run with the
// answers arriving one at a time, each at the next wait for a key: the waits, and so the writes
// the terminal platform makes, that an item costs when answered answer by answer.
void BM_dialogueInMemory(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string keys = dialogueKeys(items);
    for (auto _ : state) {
        state.PauseTiming();
        platform::memory::reset();
        platform::memory::typeKeys(keys);
        state.ResumeTiming();
        if (runDialogueInMemory() != 0 || !platform::memory::state.keys.empty()) {
            state.SkipWithError("the dialogue did not end with the farewell");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * items);

    platform::memory::reset();
    std::size_t answers = 0;
    for (std::size_t from = 0; from < keys.size();) {
        const std::size_t end = keys.find('\r', from) + 1;
        platform::memory::state.arrivals.push_back(keys.substr(from, end - from));
        from = end;
        ++answers;
    }
    if (runDialogueInMemory() != 0) {
        state.SkipWithError("the dialogue answered one answer at a time did not end with the farewell");
        return;
    }
    state.counters["waits_per_item"] =
        static_cast<double>(platform::memory::state.waits) / static_cast<double>(items);
    state.counters["answers_per_item"] = static_cast<double>(answers) / static_cast<double>(items);
}

void registerAll() {
    for (const FieldSet& set : fieldSets())
        benchmark::RegisterBenchmark((std::string("Conversion/") + set.name).c_str(),
                                     [&set](benchmark::State& s) { conversionPair(s, set); })
            ->UseManualTime();
    for (const ValueSet& set : valueSets())
        benchmark::RegisterBenchmark((std::string("Money/") + set.name).c_str(),
                                     [&set](benchmark::State& s) { moneyPair(s, set); })
            ->UseManualTime();
    benchmark::RegisterBenchmark("Screen/printText80", BM_printTextLine)->UseManualTime();
    benchmark::RegisterBenchmark("Render/line80", BM_renderLine)->UseManualTime();
    benchmark::RegisterBenchmark("Render/fullScreen", BM_renderFullScreen)->UseManualTime();
    benchmark::RegisterBenchmark("Render/redraw", BM_renderRedraw)->UseManualTime();
    benchmark::RegisterBenchmark("Render/clear", BM_renderClear);
    benchmark::RegisterBenchmark("Render/echoKey", BM_renderEcho);
    benchmark::RegisterBenchmark("Dialogue/inMemory", BM_dialogueInMemory)->Arg(1000)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
