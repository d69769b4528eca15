// Belvanter: a retail price calculator for the counter.
#include "calculator/calculator.h"
#include "lifecycle/lifecycle.h"

int main() {
    lifecycle::startProgram();
    calculator::runCalculator();
}
