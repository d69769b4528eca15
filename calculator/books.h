// The counter's books read back from a tape: the records as the tape holds them, each amount
// in whole cents of the digits the screen showed (never a binary fraction summed), the voids
// matched to the items they take back.
//
// A void is one more record on the tape, appended by --void-last, in the tape's own columns
// and one more after them:
//
//   2026-12-22T11:02:40+01:00,10,33,70,no,-13.30,-9.31,-22.61,,,,,,void of line 5
//
// Its time is when the item was voided; its other columns are those of the item it voids, the
// six amounts with their signs turned, so that a plain sum of a column in a spreadsheet comes
// out net of the voids; its last field names the line of the voided item's record in the file
// (the header is line 1: in a spreadsheet, the item's row number), which no other record
// shares, however many were written in one second. An item's record has no such field, so
// that a tape written before voids is the same as one written since, and the header stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calculator::books {

// An amount in cents: what the screen's digits say, exactly.
using Cents = std::int64_t;

// "13.30", "-0.64", "0.00": an optional "-", one to ten digits, ".", two digits. False for
// anything else.
bool readCents(std::string_view text, Cents& cents);
// 1330 -> "13.30", -64 -> "-0.64".
std::string centsText(Cents cents);

// The tape's columns, in their order.
enum Column : std::size_t {
    timeColumn, costColumn, markupColumn, taxRateColumn, exemptColumn, sellingPriceColumn, salesTaxColumn,
    totalColumn, discountColumn, discountPriceColumn, newSalesTaxColumn, discountedTotalColumn, overflowedColumn,
    voidColumn, columnCount
};

// One record read back; its texts point into the tape's contents.
struct Record {
    std::size_t line = 0;                   // from 1, the header being line 1
    std::vector<std::string_view> fields;   // columnCount of them (the void field empty for an item)
    std::size_t voids = 0;                  // for a void: the line of the item it voids; 0 for an item
    bool voided = false;                    // an item taken back by a void further on
    bool discounted() const { return !fields[discountColumn].empty(); }
    bool exempt() const { return fields[exemptColumn] == "yes"; }
    std::string_view date() const { return fields[timeColumn].substr(0, 10); }
    // Whether `column`'s amount overflowed the screen's picture (is named in `overflowed`).
    bool overflowed(Column column) const;
};

// What an item charged, from the amounts its screens showed: the discounted price, its tax and
// their sum where the item was on sale, the selling price, its tax and the total otherwise.
struct Charge {
    Cents price = 0, tax = 0, total = 0;
    Cents discount = 0;    // the selling price less the discounted price; 0 when not on sale
    bool overflowed = false;  // one of the amounts it rests on overflowed: none of them counts
};
Charge chargeOf(const Record& item);

struct Tape {
    std::vector<Record> records;        // items and voids, in the tape's order
    std::vector<std::size_t> notRecords;  // lines that are not whole records (a crash's half line)
    std::vector<std::size_t> strayVoids;  // voids that name no item not already voided
};

// Reads a tape's contents. False, with `why`, when its first line is not a tape's header.
bool readTape(std::string_view contents, Tape& tape, std::string& why);

// The void record, with its line end, of `item` at `time` (the tape's time form).
std::string voidRecord(const Record& item, std::string_view time);

}  // namespace calculator::books
