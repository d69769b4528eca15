// The paper tape: with --tape FILE, every item whose results the screen has shown becomes one
// CSV record (RFC 4180: fields without quotes, as none holds a comma, a quote or a line end;
// CRLF after each record), under a header line when the file is new or empty:
//
//   time,wholesale_cost,markup_percent,tax_rate_percent,tax_exempt,selling_price,sales_tax,
//   total,discount_percent,discount_price,new_sales_tax,discounted_total,overflowed
//   2026-12-22T09:44:05+01:00,10,33,7,no,13.30,0.93,14.23,,,,,
//
// The time is local, with its offset from UTC, taken when the results were shown. The cost
// and the three percentages are the numbers as stored from the user's answers (33 for 33%,
// the default markup as 33), in the shortest decimal that reads back as the same value
// (console::shortestDecimal). The six amounts are the screen's digits (the money picture's
// field without its padding); one the screen shows with "%" is written in full, in the same
// digits and rounding, and its column is named in `overflowed`. The discount columns are
// empty unless the three discount lines were shown. A void (books.h) is a record of one more
// field, after these.
//
// When the record is written: an item becomes pending once its three result lines are on the
// screen, gains its discount once those three lines are there too, and is appended just
// before the blank line and the "Another Calculation" prompt. A way out through the
// lifecycle before that (a break, Ctrl-C while writing, the end of piped input, a
// floating-point error in the discount) appends the pending record as it stands. Appended
// records reach the disk when the program next waits for a key, and on the way out.
#pragma once

#include <string>
#include <string_view>

#include "platform/tape.h"

namespace calculator::tape {

extern const std::string_view header;
// The record's time: local, with its offset from UTC ("2026-12-22T09:44:05+01:00").
std::string timeText(const platform::LocalTime& time);

// What the Calculator hands the tape of one item: its numbers as stored, the three
// percentages as typed (33 for 33%, before they become fractions), and whether the discount
// lines were shown (the discount's four numbers count only then).
struct Item {
    float wholesaleCost = 0, markupPercent = 0, taxPercent = 0;
    float sellingPrice = 0, salesTax = 0, totalPrice = 0;
    bool discounted = false;
    float discountPercent = 0, discountPrice = 0, discountTax = 0, discountTotal = 0;
};

// An amount as the screen shows it, without "$" and padding; when the screen shows "%"
// marks, the amount in full with the same rounding to cents, and `overflowed`.
struct Amount {
    std::string text;
    bool overflowed;
};
Amount amountText(float value);

// One record with its line end: the item, its results shown at `time`.
std::string formatRecord(const platform::LocalTime& time, const Item& item);

// --- The run's tape -------------------------------------------------------------------------

// Opens the tape at `path`, or leaves the run without one when `path` is empty. A tape that
// cannot be opened ends the process with a message and status 2, before the screen is used.
void start(std::string_view path);

// Called by the Calculator with the item as it stands; each does nothing without a tape.
void itemBegun();                      // after statement 18: the cost is taken, a record is to come
void pricingShown(const Item& item);   // after statement 38: the item is pending, timed now
void discountShown(const Item& item);  // after statement 54: the pending item with its discount
void itemDone();                       // statement 55: the pending record is appended

// Every way out: the pending record is appended, then everything goes to the disk.
void finish();

// Brings the records appended so far to the disk; the platform calls it before it waits.
void sync();

}  // namespace calculator::tape
