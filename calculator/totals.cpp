/*
 * Turns parsed tapes into one table of sums and prints it as aligned text or as CSV. printTotals
 * reads and parses each file, hands them together to compute, and passes the resulting Table to
 * one of the two printers, which only format. compute gathers records into cells keyed by date,
 * rate text and exempt flag, then builds the sums per date, per rate and overall from those cells
 * alone, so the levels agree. The file contents must outlive compute, because the parsed records
 * point into them.
 */
#include "calculator/totals.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "lifecycle/options.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace calculator::totals {

namespace {

// A rate's place among the rates: by its value, read from its decimal digits ("0.5" before
// "7" before "8.25" before "10"), the text deciding between equal values and texts that are
// not such numbers coming last.
struct DecimalParts {
    bool number = false;
    std::string_view whole, fraction;  // without the zeros that do not count
};

// Splits at the first point and trims, so that equal values give equal parts: "08.250" gives "8"
// and "25", "0.5" gives an empty whole part and "5". A second point lands in the fraction and
// fails the digit test.
DecimalParts partsOf(std::string_view text) {
    DecimalParts parts;
    const std::size_t point = text.find('.');
    parts.whole = text.substr(0, point);
    parts.fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
    parts.number = !text.empty() && digits(parts.whole) && digits(parts.fraction);
    // For a part of zeros alone the search yields npos; the minimum turns that into the full
    // length, so "0" becomes empty.
    parts.whole.remove_prefix(std::min(parts.whole.find_first_not_of('0'), parts.whole.size()));
    // With no digit but 0, npos + 1 wraps to 0 and the fraction becomes empty: "7.00" has the same
    // parts as "7".
    parts.fraction = parts.fraction.substr(0, parts.fraction.find_last_not_of('0') + 1);
    return parts;
}

struct RateOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        const DecimalParts x = partsOf(a), y = partsOf(b);
        if (x.number != y.number) return x.number;
        if (x.number) {
            // Leading zeros are gone, so more digits mean a larger number: "7" comes before "10",
            // which plain text order would reverse.
            if (x.whole.size() != y.whole.size()) return x.whole.size() < y.whole.size();
            if (x.whole != y.whole) return x.whole < y.whole;
            // Behind the point text order is value order: "25" precedes "5" as 0.25 is below 0.5.
            if (x.fraction != y.fraction) return x.fraction < y.fraction;
        }
        // Different texts of one value still need an order, or the map would take "7" and "7.0"
        // for the same key and merge their rows.
        return a < b;
    }
};

using RateKey = std::pair<std::string, std::string>;  // the rate, the exempt flag
struct RateKeyOrder {
    bool operator()(const RateKey& a, const RateKey& b) const {
        if (a.first != b.first) return RateOrder{}(a.first, b.first);
        return a.second < b.second;
    }
};

// Folds one cell into a wider sum field by field; a field added to Sums but not here would stay 0
// in the rows per date, per rate and overall.
void add(Sums& into, const Sums& one) {
    into.items += one.items;
    into.voids += one.voids;
    into.overflowed += one.overflowed;
    into.sales += one.sales;
    into.salesTax += one.salesTax;
    into.total += one.total;
    into.discounts += one.discounts;
}

std::string plural(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string lineList(const std::vector<std::size_t>& lines) {
    std::string text;
    for (std::size_t line : lines) {
        if (!text.empty()) text += ", ";
        text += std::to_string(line);
    }
    return text;
}

std::string padLeft(std::string_view text, std::size_t width) {
    return std::string(width - std::min(width, text.size()), ' ') + std::string(text);
}

std::string padRight(std::string_view text, std::size_t width) {
    return std::string(text) + std::string(width - std::min(width, text.size()), ' ');
}

}  // namespace

Table compute(const std::vector<NamedTape>& tapes) {
    Table table;
    std::map<std::string, std::map<RateKey, Sums, RateKeyOrder>> byDate;
    for (const NamedTape& named : tapes) {
        const std::string name = lifecycle::quotedName(named.name);
        std::int64_t items = 0, voids = 0;
        for (const books::Record& record : named.tape.records) {
            // A void record adds no sale of its own; the item it takes back carries the voided
            // flag tested below, so here it only counts toward the tape's line.
            if (record.voids != 0) {
                ++voids;
                continue;
            }
            // Counts voided and overflowed items as well, so the tape's line can exceed the sums:
            // three items, one of them voided, give "3 items, 1 void" there but 2 items and 1 void
            // in the rows.
            ++items;
            // Taking the cell creates it at zero, so a date whose items were all voided or
            // overflowed still gets its rows.
            Sums& sums = byDate[std::string(record.date())][{std::string(record.fields[books::taxRateColumn]),
                                                              std::string(record.fields[books::exemptColumn])}];
            // Tested before the amounts, so a voided item that also overflowed counts once, as a
            // void, and leaves no note.
            if (record.voided) {
                ++sums.voids;
                continue;
            }
            const books::Charge charge = books::chargeOf(record);
            if (charge.overflowed) {
                ++sums.overflowed;
                table.notes.push_back(name + " line " + std::to_string(record.line) + " (" +
                                      std::string(record.fields[books::timeColumn]) +
                                      "): an amount over the screen's picture; the item is not in the sums");
                continue;
            }
            ++sums.items;
            sums.sales += charge.price;
            sums.salesTax += charge.tax;
            sums.total += charge.total;
            sums.discounts += charge.discount;
        }
        table.tapes.push_back(name + ": " + plural(items, "item", "items") + ", " + plural(voids, "void", "voids"));
        if (!named.tape.notRecords.empty())
            table.notes.push_back(name + " line" + (named.tape.notRecords.size() == 1 ? " " : "s ") +
                                  lineList(named.tape.notRecords) + ": not a whole record; left out");
        if (!named.tape.strayVoids.empty())
            table.notes.push_back(name + " line" + (named.tape.strayVoids.size() == 1 ? " " : "s ") +
                                  lineList(named.tape.strayVoids) +
                                  ": a void of no item, or of one voided already; left out");
    }
    std::map<RateKey, Sums, RateKeyOrder> byRate;
    Sums everything;
    std::vector<Row> dayRows;
    for (const auto& [date, rates] : byDate) {
        Sums day;
        for (const auto& [key, sums] : rates) {
            table.rows.push_back({date, key.first, key.second, sums});
            add(day, sums);
            add(byRate[key], sums);
        }
        // Held back so that the rows per date follow the whole block of rows per date and rate.
        dayRows.push_back({date, "", "", day});
        add(everything, day);
    }
    table.rows.insert(table.rows.end(), dayRows.begin(), dayRows.end());
    for (const auto& [key, sums] : byRate) table.rows.push_back({"all", key.first, key.second, sums});
    table.rows.push_back({"all", "", "", everything});
    return table;
}

std::string csvTable(const Table& table) {
    std::string text(csvHeader);
    for (const Row& row : table.rows) {
        const Sums& s = row.sums;
        for (const std::string& field :
             {row.date, row.taxRate, row.exempt, std::to_string(s.items), std::to_string(s.voids),
              books::centsText(s.sales), books::centsText(s.salesTax), books::centsText(s.total),
              books::centsText(s.discounts), std::to_string(s.overflowed)}) {
            text += field;
            text += ',';
        }
        // The comma after the last field becomes the CR of the CRLF line end, so no row ends in an
        // extra empty field.
        text.back() = '\r';
        text += '\n';
    }
    return text;
}

std::string textTable(const Table& table) {
    std::string text = "Totals of ";
    for (std::size_t i = 0; i < table.tapes.size(); ++i) {
        text += i == 0 ? "" : i + 1 == table.tapes.size() ? " and " : "; ";
        text += table.tapes[i];
    }
    text += "\n\n";
    const auto line = [&](std::string_view date, std::string_view rate, std::string_view exempt,
                          const std::vector<std::string>& numbers) {
        std::string row = padRight(date, 10) + padLeft(rate, 7) + padLeft(exempt, 7);
        for (std::size_t i = 0; i < numbers.size(); ++i) row += padLeft(numbers[i], i < 2 ? 6 : 11);
        text += row;
        text += '\n';
    };
    line("Date", "Rate %", "Exempt", {"Items", "Voids", "Sales", "Sales tax", "Total", "Discounts"});
    // Starts as the kind of the rows per date and rate, so no blank line parts them from the
    // headings; after that a change of kind brings one.
    std::string previousKind = "rate";
    for (const Row& row : table.rows) {
        const std::string kind = row.date == "all" ? (row.taxRate.empty() ? "all" : "rates") : row.taxRate.empty() ? "day" : "rate";
        if (kind != previousKind) text += '\n';
        previousKind = kind;
        const Sums& s = row.sums;
        line(row.date, row.taxRate.empty() ? "all" : row.taxRate, row.exempt,
             {std::to_string(s.items), std::to_string(s.voids), books::centsText(s.sales), books::centsText(s.salesTax),
              books::centsText(s.total), books::centsText(s.discounts)});
    }
    if (!table.notes.empty()) text += '\n';
    for (const std::string& note : table.notes) text += note + "\n";
    return text;
}

void printTotals(const std::vector<std::string_view>& paths, bool csv) {
    // Each tape's contents stay for the records that point into them.
    std::vector<std::string> contents(paths.size());
    // Both vectors get their full size up front, so reading a later tape never moves an earlier
    // string that records point into.
    std::vector<NamedTape> tapes(paths.size());
    // Every tape is read before anything is printed, so one bad tape ends the run without partial
    // totals.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = "belvanter: tape " + lifecycle::quotedName(paths[i]) + ": ";
        if (!platform::readWholeFile(paths[i], contents[i]))
            platform::exitProcessWithMessage(2, platform::StandardStream::error,
                                             name + "cannot read it: " + std::string(platform::fileFailure()) + "\n");
        std::string why;
        tapes[i].name = paths[i];
        if (!books::readTape(contents[i], tapes[i].tape, why))
            platform::exitProcessWithMessage(2, platform::StandardStream::error, name + why + "\n");
    }
    const Table table = compute(tapes);
    if (!csv) platform::exitProcessWithMessage(0, platform::StandardStream::output, textTable(table));
    // The CSV alone on the standard output; what is left out, and why, on the standard error.
    if (table.notes.empty()) platform::exitProcessWithMessage(0, platform::StandardStream::output, csvTable(table));
    std::string notes;
    for (const std::string& note : table.notes) notes += "belvanter: " + note + "\n";
    // Must come before the exit call, which ends the process with the notes; records left out do
    // not change the status 0.
    platform::writeStandardOutput(csvTable(table));
    platform::exitProcessWithMessage(0, platform::StandardStream::error, notes);
}

}  // namespace calculator::totals
