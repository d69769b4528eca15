// The counter's books left out, for an edition without a command line or files of its own (the
// page): the receipt, the void and the totals that the dialogue and the program's entry call,
// each doing nothing. Linked in place of receipt.cpp, voids.cpp and totals.cpp, so that none
// of them is carried where they cannot be used.
#include "calculator/receipt.h"
#include "calculator/totals.h"
#include "calculator/voids.h"
#include "platform/platform.h"

namespace calculator {

namespace receipt {

void start(std::string_view, std::string_view) {}
void itemDone(const tape::Item&) {}
void write() {}

}  // namespace receipt

// Never reached: the page's command line is always empty.
void voids::voidLast(std::string_view) { platform::exitProcess(2); }

void totals::printTotals(const std::vector<std::string_view>&, bool) { platform::exitProcess(2); }

}  // namespace calculator
