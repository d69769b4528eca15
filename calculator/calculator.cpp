#include "calculator/calculator.h"

#include "calculator/receipt.h"
#include "calculator/tape.h"
#include "console/input.h"
#include "console/picture.h"
#include "console/screen.h"
#include "lifecycle/lifecycle.h"

namespace calculator {

Variables variables;

namespace {

using console::inputNumber;
using console::inputText;
using base::Real;
using lifecycle::storeSingle;

constexpr Real defaultMarkup = 33;
constexpr Real percentFactor = 0.01;

// Each statement stores its number before its work; a jump lands on the work itself, so the
// number of the statement that jumped stays until the next statement reached in sequence.
void statement(std::uint16_t number) { lifecycle::currentLine = number; }

void printLine(std::string_view text) {
    console::printText(text);
    console::printChar(console::lineEnd);
}

void printBlankLine() { console::printChar(console::lineEnd); }

// A result line is two statements: the label, then the amount with the line end.
void printResult(std::uint16_t labelStatement, std::string_view label, float amount) {
    statement(labelStatement);
    console::printText(label);
    statement(static_cast<std::uint16_t>(labelStatement + 1));
    console::printUsing(console::moneyPicture, amount);
    console::printChar(console::lineEnd);
}

// Only the one-character answers "Y" and "y" are a yes; "yes", "N" and nothing are a no.
bool isYes(const base::Text& answer) { return answer.view() == "Y" || answer.view() == "y"; }

// The percentages as typed (33 for 33%), for the paper tape: each variable holds its
// percentage as a fraction from the statement after its question on.
struct TypedPercentages {
    float markup = 0, taxRate = 0, discount = 0;
};

// The item as the tape records it once its result lines are shown: the numbers as stored,
// the percentages as typed, and the discount's when its three lines were shown too.
tape::Item shownItem(const Variables& v, const TypedPercentages& typed, bool discounted) {
    tape::Item item;
    item.wholesaleCost = v.wholesaleCost;
    item.markupPercent = typed.markup;
    item.taxPercent = typed.taxRate;
    item.sellingPrice = v.sellingPrice;
    item.salesTax = v.salesTax;
    item.totalPrice = v.totalPrice;
    if (discounted) {
        item.discounted = true;
        item.discountPercent = typed.discount;
        item.discountPrice = v.discountPrice;
        item.discountTax = v.discountTax;
        item.discountTotal = v.discountTotal;
    }
    return item;
}

}  // namespace

void resetVariables() { variables = Variables{}; }

constinit const lifecycle::Program program = {
    .screen =
        {
            .resetScreen = console::resetScreen,
            .clearScreen = console::clearScreen,
            .printText = console::printText,
            .printTextUnchecked = console::printTextUnchecked,
            .newLine = console::newLine,
            .setCursorVisible = console::setCursorVisible,
            .outputPosition = console::outputPosition,
        },
    .calculator =
        {
            .resetVariables = resetVariables,
            .startTape = tape::start,
            .syncTape = tape::sync,
            .finishTape = tape::finish,
        },
};

void runCalculator() {
    Variables& v = variables;
    TypedPercentages typed;
    tape::Item shown;  // the item as its screen shows it, for the tape and the receipt

    // The opening screen.
    statement(1);
    console::clearScreen();
    statement(2);
    printLine("                 Belvanter");
    statement(3);
    printLine("                               Version 1.0");
    statement(4);
    printBlankLine();
    statement(7);
    printLine("No Guarantees Express or Implied");
    statement(8);
    printBlankLine();
    statement(13);
    printBlankLine();

    statement(14);
pause:  // also where a cost of zero or less comes back to
    printBlankLine();
    statement(15);
    inputText("Hit <return> to continue...", v.pauseAnswer);

    statement(16);
nextItem:
    console::clearScreen();

    // Pricing.
    statement(17);
    inputNumber("Wholesale Cost: $", v.wholesaleCost);
    statement(18);
    if (base::atMostZero(v.wholesaleCost)) goto pause;
    tape::itemBegun();
    statement(19);
    inputNumber("Markup on this item (IE. 33% = 33) (DEFAULT=33) ", v.markupRate);
    statement(20);
    if (base::equalsZero(v.markupRate)) v.markupRate = storeSingle(defaultMarkup);
    statement(21);
    typed.markup = v.markupRate;
    v.markupRate = storeSingle(Real{v.markupRate} * percentFactor);
    statement(22);
    v.markupAmount = storeSingle(Real{v.wholesaleCost} * Real{v.markupRate});
    statement(23);
    v.sellingPrice = storeSingle(Real{v.markupAmount} + Real{v.wholesaleCost});

    statement(24);
askTaxRate:
    inputNumber("Sales Tax Rate (in percent) (0 for exempt customers) ", v.taxRate);
    statement(25);
    if (base::lessThanZero(v.taxRate)) goto askTaxRate;
    statement(26);
    if (!base::equalsZero(v.taxRate)) goto taxAsFraction;
    // Statement 27, reached only by the jump of statement 26.
    inputText("Tax Exempt Customer (Y/N)", v.exemptAnswer, true);
    statement(28);
    if (!isYes(v.exemptAnswer)) goto askTaxRate;
taxAsFraction:  // statement 29, reached only by jumps
    typed.taxRate = v.taxRate;
    v.taxRate = storeSingle(Real{v.taxRate} * percentFactor);
    statement(30);
    v.salesTax = storeSingle(Real{v.sellingPrice} * Real{v.taxRate});
    statement(31);
    v.totalPrice = storeSingle(Real{v.sellingPrice} + Real{v.salesTax});
    statement(32);
    printBlankLine();
    printResult(33, "Selling Price: ", v.sellingPrice);
    printResult(35, "Sales Tax    : ", v.salesTax);
    printResult(37, "Total        : ", v.totalPrice);
    shown = shownItem(v, typed, false);
    tape::pricingShown(shown);
    statement(39);
    printBlankLine();

    // The sale discount.
    statement(40);
    inputText("Is this item on sale? ", v.saleAnswer);
    statement(41);
    if (!isYes(v.saleAnswer)) goto askAgain;
    // Statement 42, reached only by the jump of statement 41.
    inputNumber("Sale Discount (in percent, 20%=20) ", v.discountRate);
    statement(43);
    typed.discount = v.discountRate;
    v.discountRate = storeSingle(Real{v.discountRate} * percentFactor);
    statement(44);
    v.discountAmount = storeSingle(Real{v.sellingPrice} * Real{v.discountRate});
    statement(45);
    v.discountPrice = storeSingle(Real{v.sellingPrice} - Real{v.discountAmount});
    statement(46);
    v.discountTax = storeSingle(Real{v.discountPrice} * Real{v.taxRate});
    statement(47);
    v.discountTotal = storeSingle(Real{v.discountPrice} + Real{v.discountTax});
    statement(48);
    printBlankLine();
    printResult(49, "Discount Price            :", v.discountPrice);
    printResult(51, "New Sales Tax             :", v.discountTax);
    printResult(53, "Discount Price + Sales Tax:", v.discountTotal);
    shown = shownItem(v, typed, true);
    tape::discountShown(shown);

    statement(55);
askAgain:
    tape::itemDone();
    receipt::itemDone(shown);
    printBlankLine();
    statement(56);
    inputText("Another Calculation (Y/N) ? ", v.againAnswer);
    statement(57);
    if (isYes(v.againAnswer)) goto nextItem;

    // The farewell: statement 58, reached only by the jump of statement 57.
    console::clearScreen();
    statement(59);
    printLine("Thanks for using our program!  -- ORV");
    statement(61);
    receipt::write();
    lifecycle::endProgram();
}

}  // namespace calculator
