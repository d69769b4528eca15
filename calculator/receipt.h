// The customer's receipt: with --receipt FILE, the farewell writes every item priced in the
// run onto FILE, in plain text of 42 characters a line (what every 80 mm receipt printer
// holds) with CRLF line ends, so that a printer's device (/dev/usb/lp0) or `lp` takes it as
// it is:
//
//                  Corner Shop
//               2026-12-22 09:44
//   ------------------------------------------
//   1 Item                              $13.30
//     Sales tax 7%                       $0.93
//     Item total                        $14.23
//   2 Item, was $13.30, 20% off         $10.64
//     Sales tax 6%                       $0.64
//     Item total                        $11.28
//   ------------------------------------------
//   Items                                    2
//   Sales tax                            $1.57
//   TOTAL                               $25.51
//
// The price charged (the discounted price for an item on sale), its tax and its total, each in
// the screen's digits; the wholesale cost and the markup never. The sums are of the cents the
// screens showed. An amount the screen could only mark with "%" is printed in full and marked,
// and its item is left out of the sums, with a line saying so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "calculator/books.h"
#include "calculator/tape.h"
#include "platform/tape.h"

namespace calculator::receipt {

inline constexpr std::size_t width = 42;

// The receipt's text for `items` at `time`, headed with `shop` (blank: no shop line).
std::string format(std::string_view shop, const platform::LocalTime& time, const std::vector<tape::Item>& items);

// The same receipt for the items of `records` as a tape holds them (the page's), leaving out
// its voids and the items they take back.
std::string formatRecords(std::string_view shop, const platform::LocalTime& time,
                          const std::vector<books::Record>& records);

// --- The run's receipt ----------------------------------------------------------------------

// Keeps where the receipt goes (nowhere when `path` is empty) and the shop's name.
void start(std::string_view path, std::string_view shop);
// An item whose results were shown, at its end (statement 55).
void itemDone(const tape::Item& item);
// At the farewell: the receipt written, when there is one and an item was priced. A receipt
// that cannot be written ends the run with its message and status 1.
void write();

}  // namespace calculator::receipt
