#include "calculator/receipt.h"

#include <algorithm>

#include "calculator/books.h"
#include "console/conversion.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/options.h"
#include "platform/files.h"

namespace calculator::receipt {

namespace {

constexpr std::string_view lineEnd = "\r\n";

void addLine(std::string& text, std::string_view line) {
    text += line;
    text += lineEnd;
}

// `label` on the left and `value` on the right of one line; a value too wide for the line's
// room goes on a line of its own, to the right.
void addColumns(std::string& text, std::string_view label, std::string_view value) {
    if (label.size() + 1 + value.size() <= width) {
        addLine(text, std::string(label) + std::string(width - label.size() - value.size(), ' ') + std::string(value));
        return;
    }
    addLine(text, label);
    addLine(text, std::string(width - std::min(width, value.size()), ' ') + std::string(value));
}

bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The characters of `text`, a UTF-8 sequence counting as one.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !continues(c); }));
}

// The shop's name as a printer can take it: controls as blanks (a printer would act on them),
// without blanks around it, at most a line's width, a character's bytes never cut apart.
std::string printable(std::string_view shop) {
    std::string name;
    for (char c : shop) {
        const auto byte = static_cast<unsigned char>(c);
        name += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    std::size_t cut = 0;
    for (std::size_t count = 0; cut < name.size(); ++cut)
        if (!continues(name[cut]) && count++ == width) break;
    name.resize(cut);
    return name;
}

void addCentred(std::string& text, std::string_view line) {
    addLine(text, std::string((width - std::min(width, characters(line))) / 2, ' ') + std::string(line));
}

// "13.30" as "$13.30", "-6.65" as "-$6.65".
std::string dollars(std::string_view digits) {
    const bool negative = digits.starts_with('-');
    return std::string(negative ? "-$" : "$") + std::string(digits.substr(negative ? 1 : 0));
}

struct Shown {
    std::string text;  // "$13.30", or the whole amount with its mark when the screen had no room
    books::Cents cents = 0;
    bool overflowed = false;
};

// An amount in the screen's digits, `overflowed` when the screen could only mark it.
Shown shown(std::string_view digits, bool overflowed) {
    Shown result;
    result.overflowed = overflowed;
    result.text = dollars(digits);
    if (overflowed) result.text += " (over the screen)";
    else books::readCents(digits, result.cents);
    return result;
}

Shown shown(float value) {
    const tape::Amount amount = tape::amountText(value);
    return shown(amount.text, amount.overflowed);
}

// One item's lines, from the numbers the run kept or from its record on the tape.
struct Charged {
    Shown price, tax, total;
    bool discounted = false;
    Shown regular;                       // the selling price, for an item on sale
    std::string discountPercent, taxPercent;
    bool exempt = false;
};

Charged chargedOf(const tape::Item& item) {
    Charged c;
    c.price = shown(item.discounted ? item.discountPrice : item.sellingPrice);
    c.tax = shown(item.discounted ? item.discountTax : item.salesTax);
    c.total = shown(item.discounted ? item.discountTotal : item.totalPrice);
    c.discounted = item.discounted;
    if (item.discounted) {
        c.regular = shown(item.sellingPrice);
        c.discountPercent = console::shortestDecimal(item.discountPercent).view();
    }
    c.taxPercent = console::shortestDecimal(item.taxPercent).view();
    c.exempt = item.taxPercent == 0;
    return c;
}

Charged chargedOf(const books::Record& record) {
    const auto amount = [&](books::Column column) { return shown(record.fields[column], record.overflowed(column)); };
    Charged c;
    c.discounted = record.discounted();
    c.price = amount(c.discounted ? books::discountPriceColumn : books::sellingPriceColumn);
    c.tax = amount(c.discounted ? books::newSalesTaxColumn : books::salesTaxColumn);
    c.total = amount(c.discounted ? books::discountedTotalColumn : books::totalColumn);
    if (c.discounted) {
        c.regular = amount(books::sellingPriceColumn);
        c.discountPercent = record.fields[books::discountColumn];
    }
    c.taxPercent = record.fields[books::taxRateColumn];
    c.exempt = record.exempt();
    return c;
}

std::string rulerLine() { return std::string(width, '-'); }

std::string formatCharged(std::string_view shop, const platform::LocalTime& t, const std::vector<Charged>& priced) {
    std::string text;
    const std::string name = printable(shop);
    if (!name.empty()) addCentred(text, name);
    // The tape's time to the minute, without its offset: "2026-12-22 09:44".
    std::string when = tape::timeText(t).substr(0, 16);
    when[10] = ' ';
    addCentred(text, when);
    addLine(text, rulerLine());
    books::Cents tax = 0, total = 0;
    std::size_t leftOut = 0;
    std::size_t number = 0;
    for (const Charged& item : priced) {
        std::string label = std::to_string(++number) + " Item";
        if (item.discounted) label += ", was " + item.regular.text + ", " + item.discountPercent + "% off";
        addColumns(text, label, item.price.text);
        addColumns(text, item.exempt ? "  Tax exempt" : "  Sales tax " + item.taxPercent + "%", item.tax.text);
        addColumns(text, "  Item total", item.total.text);
        if (item.price.overflowed || item.tax.overflowed || item.total.overflowed) {
            ++leftOut;
            continue;
        }
        tax += item.tax.cents;
        total += item.total.cents;
    }
    addLine(text, rulerLine());
    addColumns(text, "Items", std::to_string(priced.size()));
    addColumns(text, "Sales tax", dollars(books::centsText(tax)));
    addColumns(text, "TOTAL", dollars(books::centsText(total)));
    if (leftOut > 0)
        addLine(text, "Not in the sums: " + std::to_string(leftOut) + (leftOut == 1 ? " item" : " items") +
                          " over the screen");
    return text;
}

// --- The run's receipt ----------------------------------------------------------------------

std::string path;
std::string shopName;
std::vector<tape::Item> items;

}  // namespace


std::string format(std::string_view shop, const platform::LocalTime& t, const std::vector<tape::Item>& priced) {
    std::vector<Charged> charged;
    for (const tape::Item& item : priced) charged.push_back(chargedOf(item));
    return formatCharged(shop, t, charged);
}

std::string formatRecords(std::string_view shop, const platform::LocalTime& t, const std::vector<books::Record>& priced) {
    std::vector<Charged> charged;
    for (const books::Record& record : priced)
        if (record.voids == 0 && !record.voided) charged.push_back(chargedOf(record));
    return formatCharged(shop, t, charged);
}

void start(std::string_view receiptPath, std::string_view shop) {
    path = receiptPath;
    shopName = shop;
    items.clear();
}

void itemDone(const tape::Item& item) {
    if (!path.empty()) items.push_back(item);
}

void write() {
    if (path.empty() || items.empty()) return;
    if (!platform::writeWholeFile(path, format(shopName, platform::localTimeNow(), items)))
        lifecycle::endWithMessage(1, "belvanter: receipt " + lifecycle::quotedName(path) + ": cannot write it: " +
                                         std::string(platform::fileFailure()) + "\n");
}

}  // namespace calculator::receipt
