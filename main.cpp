// Belvanter: a retail price calculator for the counter.
#include "calculator/calculator.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/options.h"

int main(int argc, char** argv) {
    // Help, version and a wrong command line end here, before the terminal is touched.
    const lifecycle::Options options = lifecycle::takeCommandLine(argc, argv);
    lifecycle::startProgram(calculator::program, options);
    calculator::runCalculator();
}
