// The tape's cases that every edition's tape must pass alike (the in-memory tape here, the
// terminal's file in tests/cli, the Windows file in tests/windows): what a file holds before a
// run, and what the run writes in front of its first record, or why it refuses the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tapecases {

inline const std::string header =
    "time,wholesale_cost,markup_percent,tax_rate_percent,tax_exempt,selling_price,sales_tax,total,"
    "discount_percent,discount_price,new_sales_tax,discounted_total,overflowed\r\n";
inline const std::string headerWithLf = header.substr(0, header.size() - 2) + "\n";
inline const std::string byteOrderMark = "\xEF\xBB\xBF";
inline const std::string record = "2026-12-22T09:44:05+01:00,10,33,7,no,13.30,0.93,14.23,,,,,\r\n";
inline const std::string notATape = "it is not a tape: its first line is not the tape's header";

struct Case {
    const char* what;
    bool exists;              // false: no such file yet
    std::string before;       // the file's bytes before the run
    std::string first;        // what the run writes before its first record
    std::string refusal;      // not empty: the run refuses the file, for this reason
};

inline std::vector<Case> cases() {
    return {
        {"a new tape", false, "", header, ""},
        {"an empty file", true, "", header, ""},
        {"whole records", true, header + record, "", ""},
        {"a record cut short", true, header + "2026-12-22T09:44:05+01:00,10,3", "\r\n", ""},
        {"a record whose LF a crash took", true, header + record.substr(0, record.size() - 1), "\n", ""},
        {"a tail of NUL bytes a crash left", true, header + std::string(3, '\0'), "\r\n", ""},
        {"saved by a spreadsheet: a BOM and LF alone", true, byteOrderMark + headerWithLf + "2026,10\n", "", ""},
        {"a BOM and CR LF, the last line cut short", true, byteOrderMark + header + "2026,1", "\r\n", ""},
        {"a header cut short by a crash", true, header.substr(0, 40), header.substr(40), ""},
        {"a header without its LF", true, header.substr(0, header.size() - 1), "\n", ""},
        {"a BOM alone", true, byteOrderMark, header, ""},
        {"prose", true, "hello\r\n", "", notATape},
        {"a README", true, "# Read me\r\nfirst\r\n", "", notATape},
        {"a word without a line end", true, "hello", "", notATape},
        {"one byte, not the header's first", true, "#", "", notATape},
        {"the header with a column more", true, header.substr(0, header.size() - 2) + ",extra\n", "", notATape},
        {"the header with a short column more", true, header.substr(0, header.size() - 2) + ",x\r\n", "", notATape},
        {"a header cut short, then records", true, header.substr(0, 40) + "\r\n" + record, "", notATape},
    };
}

}  // namespace tapecases
