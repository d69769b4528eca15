// Belvanter: a retail price calculator for the counter.
#include "calculator/calculator.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/options.h"

int main(int argc, char** argv) {
    // Help, version and a wrong command line end here, before the terminal is touched.
    lifecycle::startProgram(lifecycle::takeCommandLine(argc, argv));
    calculator::runCalculator();
}
