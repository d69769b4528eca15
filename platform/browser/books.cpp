// The counter's books on the page: a module of its own (belvanter-books.js), apart from the
// program's, loaded by the page (web/page/books.js) only when the cashier first asks for a
// receipt, a void or the totals. Each call takes the page's tape as the browser keeps it and
// answers with a text the module keeps until the next call; the receipt, the void and the
// totals are the terminal's own (calculator/receipt, voids, totals).
//
// What the page calls, by the exported names below: belvanter_books_receipt,
// belvanter_books_void and belvanter_books_totals; the texts it gives are its own, freed by the
// page after the call.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/books.h"
#include "calculator/receipt.h"
#include "calculator/tape.h"
#include "calculator/totals.h"
#include "calculator/voids.h"
#include "platform/tape.h"

namespace {

std::string answer;

const char* give(std::string text) {
    answer = std::move(text);
    return answer.c_str();
}

platform::LocalTime timeOf(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                           std::int32_t minute, std::int32_t second, std::int32_t offset) {
    return {year, month, day, hour, minute, second, offset};
}

// A tape that is not one is answered with "!" and why.
bool read(const char* contents, calculator::books::Tape& tape, std::string& why) {
    if (calculator::books::readTape(contents, tape, why)) return true;
    why = "!" + why;
    return false;
}

}  // namespace

extern "C" {

// The receipt of the items of `contents` from line `firstLine` on (the run's), at the time given.
EMSCRIPTEN_KEEPALIVE const char* belvanter_books_receipt(const char* shop, const char* contents, std::uint32_t firstLine,
                                                         std::int32_t year, std::int32_t month, std::int32_t day,
                                                         std::int32_t hour, std::int32_t minute, std::int32_t second,
                                                         std::int32_t offset) {
    calculator::books::Tape tape;
    std::string why;
    if (!read(contents, tape, why)) return give(why);
    std::vector<calculator::books::Record> run;
    for (const auto& record : tape.records)
        if (record.line >= firstLine) run.push_back(record);
    return give(calculator::receipt::formatRecords(shop, timeOf(year, month, day, hour, minute, second, offset), run));
}

// The void of the tape's last item at the time given: what is said of it, a line end and the
// record to append; empty when no item is left to void.
EMSCRIPTEN_KEEPALIVE const char* belvanter_books_void(const char* contents, const char* name, std::int32_t year,
                                                      std::int32_t month, std::int32_t day, std::int32_t hour,
                                                      std::int32_t minute, std::int32_t second, std::int32_t offset) {
    calculator::books::Tape tape;
    std::string why;
    if (!read(contents, tape, why)) return give(why);
    const calculator::books::Record* item = calculator::voids::lastItem(tape);
    if (item == nullptr) return give("");
    const std::string time = calculator::tape::timeText(timeOf(year, month, day, hour, minute, second, offset));
    return give(calculator::voids::voidedText(*item, name) + "\n" + calculator::books::voidRecord(*item, time));
}

// The totals table of the tape, named `name` in it.
EMSCRIPTEN_KEEPALIVE const char* belvanter_books_totals(const char* contents, const char* name) {
    std::vector<calculator::totals::NamedTape> tapes(1);
    tapes[0].name = name;
    std::string why;
    if (!read(contents, tapes[0].tape, why)) return give(why);
    return give(calculator::totals::textTable(calculator::totals::compute(tapes)));
}

}
