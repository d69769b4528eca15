// Belvanter: a retail price calculator for the counter.
#include "calculator/calculator.h"
#include "calculator/receipt.h"
#include "calculator/totals.h"
#include "calculator/voids.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/options.h"

int main(int argc, char** argv) {
    // Help, version and a wrong command line end here, before the terminal is touched; so do
    // the books' own commands, which never use it.
    const lifecycle::Options options = lifecycle::takeCommandLine(argc, argv);
    if (options.mode == lifecycle::Options::Mode::voidLast) calculator::voids::voidLast(options.voidPath);
    if (options.mode == lifecycle::Options::Mode::totals)
        calculator::totals::printTotals(options.totalsPaths, options.csv);
    calculator::receipt::start(options.receiptPath, options.shopName);
    lifecycle::startProgram(calculator::program, options);
    calculator::runCalculator();
}
