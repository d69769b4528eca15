// belvanter --totals FILE... [--csv]: the day's totals of one tape or of several summed
// together (one a counter), per date (the counter's local date, as the record's time writes
// it) and tax rate, then the sums of each date, of each rate over every date and of
// everything. Each row: the items, the voids, the sales charged (the discounted price where
// on sale), the sales tax charged, the totals charged and the discounts given, in exact cents
// of the screens' digits; exempt sales in rows of their own. A voided item is left out of its
// row's sums and counted as a void there; an item whose amounts overflowed the screen's
// picture is left out too, counted in `overflowed` and named.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/books.h"

namespace calculator::totals {

inline constexpr std::string_view csvHeader =
    "date,tax_rate_percent,tax_exempt,items,voids,sales,sales_tax,total,discounts,overflowed\r\n";

struct Sums {
    std::int64_t items = 0, voids = 0, overflowed = 0;
    books::Cents sales = 0, salesTax = 0, total = 0, discounts = 0;
};

struct Row {
    std::string date;     // "all" in the sums over every date
    std::string taxRate;  // empty in the sums over every rate
    std::string exempt;   // "yes", "no", or empty where the row sums both
    Sums sums;
};

struct NamedTape {
    std::string_view name;
    books::Tape tape;
};

struct Table {
    std::vector<Row> rows;           // per date and rate, then per date, per rate, everything
    std::vector<std::string> tapes;  // "'a.csv': 22 items, 1 void"
    std::vector<std::string> notes;  // what is left out, and why, one line each
};

Table compute(const std::vector<NamedTape>& tapes);

std::string textTable(const Table& table);
std::string csvTable(const Table& table);

// Reads the tapes and prints their totals (the notes, for the CSV, on the standard error);
// ends with status 0, or with status 2 for a tape that cannot be read or is not a tape.
[[noreturn]] void printTotals(const std::vector<std::string_view>& paths, bool csv);

}  // namespace calculator::totals
