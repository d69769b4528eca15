// The program's pieces on the Windows console platform with a fault to order, for the fault
// tests of console_faults.py (run on a real console by console_harness):
//   fault_child divide                  the program started, "Total" written, then a division
//                                       by zero in statement 30
//   fault_child access                  the program started, then a write through a null
//                                       pointer: an exception nobody handles
//   fault_child start-fails STEP        the start-up with step STEP (seam.h's order, from 0)
//                                       refused by the system
//   fault_child control EVENT TYPE [TAPE]
//                                       the dialogue (with a tape), and the console's control
//                                       event TYPE handed to the platform's handler, on a
//                                       thread of its own, once the named EVENT is set: what
//                                       wine cannot send (a closed console, logoff, shutdown,
//                                       Ctrl-Break)
//   fault_child own-console [OPTIONS...]
//                                       the program with its options, its console taken as
//                                       its own (as if started from Explorer)
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "calculator/calculator.h"
#include "console/screen.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/options.h"
#include "platform/windows/seam.h"

namespace {

// Both operands unknown to the compiler, so that the division is made.
__attribute__((noinline)) int divide(const volatile int& dividend, const volatile int& divisor) {
    return dividend / divisor;
}

struct Control {
    HANDLE event;
    DWORD type;
};

DWORD WINAPI sendControl(void* given) {
    const Control* control = static_cast<const Control*>(given);
    WaitForSingleObject(control->event, INFINITE);
    platform::windows::seam::controlEvent(control->type);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (what == "divide") {
        lifecycle::startProgram(calculator::program);
        console::printText("Total");
        lifecycle::currentLine = 30;
        const volatile int one = 1, zero = 0;
        return divide(one, zero);
    }
    if (what == "access") {
        lifecycle::startProgram(calculator::program);
        console::printText("Total");
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
        return 0;
    }
    if (what == "start-fails" && argc > 2) {
        platform::windows::seam::failingStartStep = static_cast<platform::windows::seam::StartStep>(std::atoi(argv[2]));
        lifecycle::startProgram(calculator::program);
        calculator::runCalculator();
    }
    if (what == "own-console") {
        platform::windows::seam::consoleTakenAsOwn = true;
        const lifecycle::Options options = lifecycle::takeCommandLine(argc - 1, argv + 1);
        lifecycle::startProgram(calculator::program, options);
        calculator::runCalculator();
    }
    if (what == "control" && argc > 3) {
        static Control control{CreateEventA(nullptr, FALSE, FALSE, argv[2]), static_cast<DWORD>(std::atoi(argv[3]))};
        CreateThread(nullptr, 0, sendControl, &control, 0, nullptr);
        lifecycle::Options options;
        if (argc > 4) options.tapePath = argv[4];
        lifecycle::startProgram(calculator::program, options);
        calculator::runCalculator();
    }
    return 2;
}
