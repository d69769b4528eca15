#include "calculator/tape.h"

#include <cmath>

#include "base/digits.h"
#include "calculator/calculator.h"
#include "console/conversion.h"
#include "console/picture.h"
#include "lifecycle/lifecycle.h"
#include "platform/platform.h"

namespace calculator::tape {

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

std::string timeText(const platform::LocalTime& t) {
    int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    return twoDigits(t.year / 100) + twoDigits(t.year % 100) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) +
           "T" + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second) +
           (t.utcOffsetMinutes < 0 ? "-" : "+") + twoDigits(offset / 60) + ":" + twoDigits(offset % 60);
}

// --- The run's tape -------------------------------------------------------------------------

bool open = false;
std::string path;
Item item;
bool pending = false;
int written = 0;
int unsynced = 0;

std::string failureMessage(std::string_view what) {
    return "belvanter: tape '" + path + "': " + std::string(what) + ": " +
           std::string(platform::tapeFailure());
}

[[noreturn]] void failed(std::string message) {
    open = false;
    pending = false;
    lifecycle::endWithMessage(1, message + "\n");
}

void append() {
    if (!pending) return;
    pending = false;
    if (!platform::appendToTape(formatRecord(item)))
        failed(failureMessage("cannot write a record") + "; the tape holds the " + std::to_string(written) +
               " records written before it in this run");
    ++written;
    ++unsynced;
}

}  // namespace

Amount amountText(float value) {
    static const console::NumberField field = moneyField();
    const double wide = value;
    console::DecimalForm form;
    const console::DecimalForm* digits = nullptr;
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
    full.integerPlaces = 41;
    full.width = static_cast<std::uint16_t>(full.integerPlaces + 1 + field.fractionPlaces);
    console::formatNumberField(digits, full, text);
    return {std::string(trimmed({text, full.width})), true};
}

std::string numberText(float value) {
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    // The fewest of the value's significant digits that the program reads back as the same
    // single: nine are always enough, the program's own reading of typed numbers decides.
    const console::DecimalExpansion expansion = console::expandDecimal(value);
    for (std::size_t count = 1; count <= 12; ++count) {
        std::string digits;
        for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + expansion.digits[i]);
        int exponent = expansion.exponent;
        if (expansion.digits[count] >= 5) {
            std::size_t i = count;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++exponent;
            } else {
                ++digits[i - 1];
            }
        }
        std::string text = expansion.negative ? "-" : "";
        if (exponent >= static_cast<int>(count)) {
            text += digits + std::string(static_cast<std::size_t>(exponent) - count, '0');
        } else if (exponent > 0) {
            std::size_t whole = static_cast<std::size_t>(exponent);
            text += digits.substr(0, whole) + "." + digits.substr(whole);
        } else {
            text += "0." + std::string(static_cast<std::size_t>(-exponent), '0') + digits;
        }
        if (text.find('.') != std::string::npos) {
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.') text.pop_back();
        }
        // Read back as the digits times a power of ten: the reading takes at most 19 digits.
        std::string reading = (expansion.negative ? "-" : "") + digits + "E" +
                              std::to_string(exponent - static_cast<int>(count));
        console::Conversion back = console::convertNumber(reading);
        if (back.status == console::ConversionStatus::usable && static_cast<float>(back.value) == value)
            return text;
    }
    return amountText(value).text;  // not reached: nine digits always read back
}

std::string formatRecord(const Item& i) {
    std::string record = timeText(i.time);
    std::string overflowed;
    auto addAmount = [&](std::string_view column, float value) {
        Amount amount = amountText(value);
        record += ",";
        record += amount.text;
        if (amount.overflowed) {
            if (!overflowed.empty()) overflowed += " ";
            overflowed += column;
        }
    };
    // Appended piece by piece: a text put in front of another makes GCC 12 at -O3 warn of an
    // overlap that cannot happen.
    for (float typed : {i.wholesaleCost, i.markupPercent, i.taxPercent}) {
        record += ',';
        record += numberText(typed);
    }
    record += i.taxPercent == 0 ? ",yes" : ",no";
    addAmount("selling_price", i.sellingPrice);
    addAmount("sales_tax", i.salesTax);
    addAmount("total", i.totalPrice);
    if (i.discounted) {
        record += ',';
        record += numberText(i.discountPercent);
        addAmount("discount_price", i.discountPrice);
        addAmount("new_sales_tax", i.discountTax);
        addAmount("discounted_total", i.discountTotal);
    } else {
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
    path = tapePath;
    if (tapePath.empty()) return;
    if (!platform::openTape(tapePath, header))
        platform::exitProcessWithMessage(2, platform::StandardStream::error,
                                         failureMessage("cannot open it for appending") + "\n");
    open = true;
}

void markupTyped(float percent) {
    if (open) item.markupPercent = percent;
}

void taxRateTyped(float percent) {
    if (open) item.taxPercent = percent;
}

void discountTyped(float percent) {
    if (open) item.discountPercent = percent;
}

void pricingShown() {
    if (!open) return;
    const Variables& v = variables;
    item.time = platform::localTimeNow();
    item.wholesaleCost = v.wholesaleCost;
    item.sellingPrice = v.sellingPrice;
    item.salesTax = v.salesTax;
    item.totalPrice = v.totalPrice;
    item.discounted = false;
    pending = true;
}

void discountShown() {
    if (!open) return;
    const Variables& v = variables;
    item.discountPrice = v.discountPrice;
    item.discountTax = v.discountTax;
    item.discountTotal = v.discountTotal;
    item.discounted = true;
}

void itemDone() {
    if (open) append();
}

void finish() {
    if (!open) return;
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
