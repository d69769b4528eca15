// The Calculator: the opening screen, the loop over items with their pricing and sale
// dialogues, and the farewell. One fixed sequence of numbered statements; each stores its
// number into currentLine before it runs.
#pragma once

#include "base/text.h"
#include "lifecycle/lifecycle.h"

namespace calculator {

// The Calculator's variables, for the whole run. Numbers are held in single precision.
struct Variables {
    float wholesaleCost, markupRate, markupAmount, sellingPrice, taxRate, salesTax, totalPrice;
    float discountRate, discountAmount, discountPrice, discountTax, discountTotal;
    base::Text pauseAnswer, exemptAnswer, saleAnswer, againAnswer;
};

extern Variables variables;

// Every number to 0, every text to the empty text.
void resetVariables();

// What the lifecycle reaches of the layers above it: the console's screen, and the
// Calculator's variables and tape. The program's entry hands it to lifecycle::startProgram.
extern const lifecycle::Program program;

// Statement 1 onwards; ends the program and does not return.
[[noreturn]] void runCalculator();

}  // namespace calculator
