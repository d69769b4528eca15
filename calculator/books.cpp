#include "calculator/books.h"

#include <algorithm>
#include <limits>

#include "calculator/tape.h"
#include "platform/tape_rules.h"

namespace calculator::books {

namespace {

constexpr std::size_t mostIntegerDigits = 10;
constexpr std::string_view voidPrefix = "void of line ";

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A record's line without its line end, split at its commas.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        line.remove_prefix(comma + 1);
    }
}

// Whether the fields make a record: the tape's columns (and for a void "void of line N" after
// them), a time that begins with its date, the exempt flag, the discount's four all there or
// all empty, every amount in cents unless `overflowed` names it.
bool isRecord(Record& record) {
    std::vector<std::string_view>& f = record.fields;
    if (f.size() == voidColumn) f.emplace_back();
    if (f.size() != columnCount) return false;
    const std::string_view time = f[timeColumn];
    if (time.size() < 10 || time[4] != '-' || time[7] != '-' || !isDigits(time.substr(0, 4)) ||
        !isDigits(time.substr(5, 2)) || !isDigits(time.substr(8, 2)))
        return false;
    if (f[exemptColumn] != "yes" && f[exemptColumn] != "no") return false;
    if (f[costColumn].empty() || f[markupColumn].empty() || f[taxRateColumn].empty()) return false;
    const bool discounted = !f[discountColumn].empty();
    for (std::size_t c = sellingPriceColumn; c <= discountedTotalColumn; ++c) {
        if (c == discountColumn) continue;
        const bool wanted = c < discountColumn || discounted;
        Cents cents = 0;
        if (!wanted) {
            if (!f[c].empty()) return false;
        } else if (!record.overflowed(static_cast<Column>(c)) && !readCents(f[c], cents)) {
            return false;
        }
    }
    std::string_view voids = f[voidColumn];
    if (voids.empty()) return true;
    if (!voids.starts_with(voidPrefix)) return false;
    voids.remove_prefix(voidPrefix.size());
    if (!isDigits(voids) || voids.size() > 18) return false;
    record.voids = 0;
    for (char c : voids) record.voids = record.voids * 10 + static_cast<std::size_t>(c - '0');
    // Line 0 is no line: such a void names no item, as one beyond the tape's end does.
    if (record.voids == 0) record.voids = std::numeric_limits<std::size_t>::max();
    return true;
}

// The amount with its sign turned; a zero stays "0.00".
std::string turned(std::string_view amount) {
    if (amount.starts_with('-')) return std::string(amount.substr(1));
    if (amount.find_first_not_of("0.") == std::string_view::npos) return std::string(amount);
    std::string negative(1, '-');
    negative += amount;
    return negative;
}

}  // namespace

bool readCents(std::string_view text, Cents& cents) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || point == 0 || point > mostIntegerDigits || text.size() != point + 3)
        return false;
    if (!isDigits(text.substr(0, point)) || !isDigits(text.substr(point + 1))) return false;
    Cents value = 0;
    for (char c : text)
        if (c != '.') value = value * 10 + (c - '0');
    cents = negative ? -value : value;
    return true;
}

std::string centsText(Cents cents) {
    const bool negative = cents < 0;
    // Whole cents of a sum stay far inside the range, so the magnitude can be taken.
    const Cents magnitude = negative ? -cents : cents;
    std::string text = std::to_string(magnitude / 100);
    const Cents fraction = magnitude % 100;
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return negative ? "-" + text : text;
}

bool Record::overflowed(Column column) const {
    static constexpr std::string_view names[] = {"selling_price", "sales_tax",     "total",          "",
                                                 "discount_price", "new_sales_tax", "discounted_total"};
    const std::string_view name = names[column - sellingPriceColumn];
    std::string_view list = fields[overflowedColumn];
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        if (list.substr(0, blank) == name) return true;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

Charge chargeOf(const Record& item) {
    Charge charge;
    const bool discounted = item.discounted();
    const Column price = discounted ? discountPriceColumn : sellingPriceColumn;
    const Column tax = discounted ? newSalesTaxColumn : salesTaxColumn;
    const Column total = discounted ? discountedTotalColumn : totalColumn;
    for (Column c : {price, tax, total, sellingPriceColumn})
        if (item.overflowed(c)) charge.overflowed = true;
    if (charge.overflowed) return charge;
    readCents(item.fields[price], charge.price);
    readCents(item.fields[tax], charge.tax);
    readCents(item.fields[total], charge.total);
    if (discounted) {
        Cents selling = 0;
        readCents(item.fields[sellingPriceColumn], selling);
        charge.discount = selling - charge.price;
    }
    return charge;
}

bool readTape(std::string_view contents, Tape& tape, std::string& why) {
    tape = Tape{};
    // A tape that a spreadsheet saved again keeps its byte order mark, as the tape's own rule
    // lets it.
    if (contents.starts_with(platform::taperules::byteOrderMark))
        contents.remove_prefix(platform::taperules::byteOrderMark.size());
    std::size_t line = 0;
    bool first = true;
    while (!contents.empty()) {
        ++line;
        const std::size_t end = contents.find('\n');
        std::string_view text = contents.substr(0, end);
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (first) {
            first = false;
            // The header, or the start of it where a crash cut it short.
            const bool cutShort = end == std::string_view::npos && !text.empty() && tape::header.starts_with(text);
            if (!platform::taperules::isHeaderLine(text, tape::header) && !cutShort) {
                why = platform::taperules::notATape;
                return false;
            }
            continue;
        }
        if (text.empty()) continue;
        Record record;
        record.line = line;
        record.fields = split(text);
        // A line cut short by a crash is followed by the line end the next run wrote for it.
        if (end == std::string_view::npos || !isRecord(record)) {
            tape.notRecords.push_back(line);
            continue;
        }
        if (record.voids != 0) {
            // The records are in the order of their lines.
            const auto item = std::lower_bound(tape.records.begin(), tape.records.end(), record.voids,
                                               [](const Record& r, std::size_t l) { return r.line < l; });
            if (item == tape.records.end() || item->line != record.voids || item->voids != 0 || item->voided) {
                tape.strayVoids.push_back(line);
                continue;
            }
            item->voided = true;
        }
        tape.records.push_back(std::move(record));
    }
    if (first) {
        why = "it is empty";
        return false;
    }
    return true;
}

std::string voidRecord(const Record& item, std::string_view time) {
    std::string record(time);
    for (std::size_t c = costColumn; c < voidColumn; ++c) {
        record += ',';
        const bool amount = c >= sellingPriceColumn && c <= discountedTotalColumn && c != discountColumn;
        record += amount && !item.fields[c].empty() ? turned(item.fields[c]) : std::string(item.fields[c]);
    }
    record += ',';
    record += voidPrefix;
    record += std::to_string(item.line);
    record += "\r\n";
    return record;
}

}  // namespace calculator::books
