// The Calculator: the opening screen, the loop over items with their pricing and sale
// dialogues, and the farewell. One fixed sequence of numbered statements; each stores its
// number into currentLine before it runs.
#pragma once

#include "console/text.h"

namespace calculator {

// The Calculator's variables, for the whole run. Numbers are held in single precision.
struct Variables {
    float wholesaleCost, markupRate, markupAmount, sellingPrice, taxRate, salesTax, totalPrice;
    float discountRate, discountAmount, discountPrice, discountTax, discountTotal;
    console::Text pauseAnswer, exemptAnswer, saleAnswer, againAnswer;
};

extern Variables variables;

// Every number to 0, every text to the empty text.
void resetVariables();

// Statement 1 onwards; ends the program and does not return.
[[noreturn]] void runCalculator();

}  // namespace calculator
