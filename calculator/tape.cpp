/*
 * Turns priced items into comma-separated records and appends them to the tape, one at a time. An
 * item's results are held as a single pending record from the moment they are shown; sale results
 * replace them, and the item's end appends them, or finish does if the run ends first. Without a
 * path the tape stays closed, and the later calls of the dialogue do nothing.
 */
#include "calculator/tape.h"

#include "base/digits.h"
#include "console/conversion.h"
#include "console/picture.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/options.h"
#include "platform/platform.h"

namespace calculator::tape {

// Thirteen names in the order of books::Column, which formatRecord must follow; the names it gives
// to addAmount are spelled as here.
const std::string_view header =
    "time,wholesale_cost,markup_percent,tax_rate_percent,tax_exempt,selling_price,sales_tax,total,"
    "discount_percent,discount_price,new_sales_tax,discounted_total,overflowed\r\n";

namespace {

// The money picture's number field, read from the picture itself.
console::NumberField moneyField() {
    char literal[console::moneyPicture.size()];
    console::PictureScan scan = console::scanPicture(console::moneyPicture, 0, literal);
    std::size_t position = scan.fieldStart;
    return console::readNumberField(console::moneyPicture, position);
}

// Drops leading blanks only. The result points into `text`, so amountText copies it before its
// buffer goes.
std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// The last two digits of `value`, which is not negative.
std::string twoDigits(int value) {
    char text[2];
    base::putDigits(text, static_cast<unsigned>(value % 100), 2);
    return {text, 2};
}

// --- The run's tape -------------------------------------------------------------------------

bool open = false;
std::string path;
platform::LocalTime shownAt{};  // when the pending item's results were shown
Item item;
bool pending = false;
int written = 0;
// Records appended since the last sync that succeeded, for its failure message.
int unsynced = 0;

std::string failureMessage(std::string_view what) {
    return "belvanter: tape " + lifecycle::quotedName(path) + ": " + std::string(what) + ": " +
           std::string(platform::tapeFailure());
}

// Closes the tape first: the lifecycle holds finish as a hook, and a call of it while the run ends
// must not try the failed tape again.
[[noreturn]] void failed(std::string message) {
    open = false;
    pending = false;
    lifecycle::endWithMessage(1, message + "\n");
}

// The record stays pending while it is written: an end that comes in the middle of the
// write (a request to terminate while the tape waits) appends it itself.
void append() {
    if (!pending) return;
    if (!platform::appendToTape(formatRecord(shownAt, item)))
        failed(failureMessage("cannot write a record") + "; the tape holds the " + std::to_string(written) +
               " records written before it in this run");
    pending = false;
    ++written;
    ++unsynced;
}

}  // namespace

// The offset is made positive before it is split, as twoDigits needs: -90 minutes gives "-01:30".
// receipt.cpp cuts this text at fixed places, so the widths must stay.
std::string timeText(const platform::LocalTime& t) {
    int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    return twoDigits(t.year / 100) + twoDigits(t.year % 100) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) +
           "T" + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second) +
           (t.utcOffsetMinutes < 0 ? "-" : "+") + twoDigits(offset / 60) + ":" + twoDigits(offset % 60);
}

Amount amountText(float value) {
    static const console::NumberField field = moneyField();
    const double wide = value;
    console::DecimalForm form;
    const console::DecimalForm* digits = nullptr;
    // Zero is handed to the formatter as a null form.
    if (wide != 0.0) {
        form = console::toDecimalForm(wide);
        digits = &form;
    }
    char text[256];
    console::formatNumberField(digits, field, text);
    std::string_view shown(text, field.width);
    if (shown.find('%') == std::string_view::npos) return {std::string(trimmed(shown)), false};
    // Room for every integer digit a single can have (39) and the sign.
    console::NumberField full = field;
    // The 39 digits and the sign leave one place spare; with two decimals the width is 41 + 1 + 2
    // = 44, well inside `text`.
    full.integerPlaces = 41;
    full.width = static_cast<std::uint16_t>(full.integerPlaces + 1 + field.fractionPlaces);
    console::formatNumberField(digits, full, text);
    return {std::string(trimmed({text, full.width})), true};
}

std::string formatRecord(const platform::LocalTime& time, const Item& i) {
    std::string record = timeText(time);
    std::string overflowed;
    auto addAmount = [&](std::string_view column, float value) {
        Amount amount = amountText(value);
        record += ",";
        record += amount.text;
        if (amount.overflowed) {
            // Names are parted by blanks, since a comma would start another field.
            if (!overflowed.empty()) overflowed += " ";
            overflowed += column;
        }
    };
    // Appended piece by piece: a text put in front of another makes GCC 12 at -O3 warn of an
    // overlap that cannot happen.
    for (float typed : {i.wholesaleCost, i.markupPercent, i.taxPercent}) {
        record += ',';
        record += console::shortestDecimal(typed).view();
    }
    record += i.taxPercent == 0 ? ",yes" : ",no";
    addAmount("selling_price", i.sellingPrice);
    addAmount("sales_tax", i.salesTax);
    addAmount("total", i.totalPrice);
    if (i.discounted) {
        record += ',';
        record += console::shortestDecimal(i.discountPercent).view();
        addAmount("discount_price", i.discountPrice);
        addAmount("new_sales_tax", i.discountTax);
        addAmount("discounted_total", i.discountTotal);
    } else {
        // Keeps the column count without a sale: 7 commas so far, these 4 and the one before
        // `overflowed` make 12, for 13 fields. The empty discount is also how books::Record tells
        // that there was no sale.
        record += ",,,,";
    }
    record += ',';
    record += overflowed;
    record += "\r\n";
    return record;
}

void start(std::string_view tapePath) {
    open = false;
    pending = false;
    written = 0;
    unsynced = 0;
    // Set before the opening is tried, because the failure message quotes it.
    path = tapePath;
    if (tapePath.empty()) return;
    if (!platform::openTape(tapePath, header))
        platform::exitProcessWithMessage(2, platform::StandardStream::error,
                                         failureMessage("cannot open it for appending") + "\n");
    open = true;
}

void itemBegun() {
    if (open) platform::tapeItemBegun();
}

void pricingShown(const Item& shown) {
    if (!open) return;
    shownAt = platform::localTimeNow();
    item = shown;
    pending = true;
}

void discountShown(const Item& shown) {
    // The time stays that of pricingShown, which must have come first: this call alone makes
    // nothing pending.
    if (open) item = shown;
}

void itemDone() {
    if (open) append();
}

void finish() {
    if (!open) return;
    // Comes before the sync so that a record still pending reaches the disk too; after itemDone it
    // adds nothing.
    append();
    sync();
}

void sync() {
    if (!open) return;
    if (!platform::syncTape())
        failed(failureMessage("cannot bring it to the disk") + "; " + std::to_string(written) +
               " records were written to it in this run, of which the last " + std::to_string(unsynced) +
               " may not be on the disk");
    unsynced = 0;
}

}  // namespace calculator::tape
