// The receipt made from a tape's records (the page's) against the one the run writes at its
// farewell: the same text for the same items, voided items and their voids left out.
#include <gtest/gtest.h>

#include "calculator/books.h"
#include "calculator/calculator.h"
#include "calculator/receipt.h"
#include "calculator/tape.h"
#include "lifecycle/lifecycle.h"
#include "platform/memory/files_memory.h"
#include "platform/memory/tape_memory.h"
#include "support/program.h"

namespace {

using namespace testing_support;
namespace books = calculator::books;
namespace receipt = calculator::receipt;

struct Morning {
    std::string receipt, tape;
};

Morning runMorning(std::string_view keys) {
    memory::resetTape();
    memory::resetFiles();
    const Outcome outcome = run([&] {
        receipt::start("receipt.txt", "Corner Shop");
        lifecycle::startProgram(calculator::program, {"tape.csv"});
        calculator::runCalculator();
    }, keys);
    EXPECT_EQ(outcome, exitedWith(0)) << keys;
    return {memory::files.contents["receipt.txt"], memory::tape.contents};
}

std::string fromRecords(std::string_view tape) {
    books::Tape read;
    std::string why;
    EXPECT_TRUE(books::readTape(tape, read, why)) << why;
    return receipt::formatRecords("Corner Shop", memory::tape.time, read.records);
}

// Items on sale and not, a rate of two decimals, an exempt one, amounts over the screen (one too
// wide for the receipt's line), a discount above a hundred percent, a negative markup.
const char* const mornings[] = {
    "\r7.77\r41\r5\rn\ry\r10\r\r6\ry\r20\ry\r12.5\r10\r0\ry\rn\rn\r",
    "\r100000\r\r7\rn\ry\r10\r33\r7\rn\ry\r3E38\r-50\r0\ry\rn\rn\r",
    "\r10\r\r6\ry\r150\ry\r12.5\r-40\r8.25\rn\rn\r",
};

TEST(ReceiptFromRecords, IsTheReceiptTheRunWrites) {
    for (const char* keys : mornings) {
        const Morning morning = runMorning(keys);
        EXPECT_EQ(fromRecords(morning.tape), morning.receipt) << keys;
    }
}

TEST(ReceiptFromRecords, LeavesOutTheVoidedItemsAndTheirVoids) {
    // The same morning without its last item, and with it voided.
    const Morning shorter = runMorning("\r7.77\r41\r5\rn\ry\r10\r\r6\ry\r20\rn\r");
    const Morning longer = runMorning("\r7.77\r41\r5\rn\ry\r10\r\r6\ry\r20\ry\r12.5\r10\r0\ry\rn\rn\r");
    books::Tape read;
    std::string why;
    ASSERT_TRUE(books::readTape(longer.tape, read, why)) << why;
    ASSERT_EQ(read.records.size(), 3u);
    const std::string voided = longer.tape + books::voidRecord(read.records.back(), "2026-12-22T09:50:00+01:00");
    EXPECT_EQ(fromRecords(voided), shorter.receipt);
}

}  // namespace
