// The paper tape on the in-memory platform: each record compared with the screen it was made
// from, the moment it is written and synced, and every way a tape can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "calculator/tape.h"
#include "platform/memory/tape_memory.h"
#include "platform/tape_rules.h"
#include "support/program.h"
#include "unit/tape_cases.h"

namespace {

using namespace testing_support;
namespace tape = calculator::tape;

// From the opening screen: the pause, then the item's answers.
Outcome runWithTape(std::string_view keys, std::optional<std::size_t> breakAtKey = std::nullopt) {
    memory::resetTape();
    return run([] {
        lifecycle::startProgram(calculator::program, {"tape.csv"});
        calculator::runCalculator();
    }, keys, breakAtKey);
}

std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : line) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// The records after the header, each split into its fields; every one must end in CRLF.
std::vector<std::vector<std::string>> records() {
    std::vector<std::vector<std::string>> result;
    std::string_view contents = memory::tape.contents;
    EXPECT_TRUE(contents.starts_with(tape::header));
    contents.remove_prefix(std::min(contents.size(), tape::header.size()));
    while (!contents.empty()) {
        std::size_t end = contents.find("\r\n");
        EXPECT_NE(end, std::string_view::npos) << "a record without its line end";
        if (end == std::string_view::npos) break;
        result.push_back(split(contents.substr(0, end)));
        contents.remove_prefix(end + 2);
    }
    return result;
}

// The amount field of the screen row that begins with `label`, as the screen shows it.
std::string shownAmount(std::string_view label) {
    for (const std::string& row : screenRows())
        if (row.starts_with(label)) return row.substr(row.find('$', label.size()) + 1, 8);
    return "(not on the screen)";
}

enum Column {
    time, cost, markup, taxRate, exempt, sellingPrice, salesTax, total, discount, discountPrice,
    newSalesTax, discountedTotal, overflowed, columns
};

struct Case {
    const char* name;
    const char* keys;  // after the pause
    std::vector<std::string> expected;  // every column but the time
};

const Case cases[] = {
    {"WorkedExample", "10\r33\r7\rn\r", {"10", "33", "7", "no", "13.30", "0.93", "14.23", "", "", "", "", ""}},
    {"DefaultMarkupAndSale", "10\r\r6\ry\r20\r",
     {"10", "33", "6", "no", "13.30", "0.80", "14.10", "20", "10.64", "0.64", "11.28", ""}},
    {"TaxExempt", "12.5\r10\r0\ry\rn\r", {"12.5", "10", "0", "yes", "13.75", "0.00", "13.75", "", "", "", "", ""}},
    {"TypedNumbersAsStored", "&H10\r1E1\r.5\rn\r",
     {"16", "10", "0.5", "no", "17.60", "0.09", "17.69", "", "", "", "", ""}},
    {"NegativeZeroMarkup", "0.001\r-1E-50\r0\ry\ry\r200\r",
     {"0.001", "-0", "0", "yes", "0.00", "0.00", "0.00", "200", "-0.00", "0.00", "-0.00", ""}},
    {"OverflowedAmountsInFull", "100000\r\r0\ry\ry\r20\r",
     {"100000", "33", "0", "yes", "133000.00", "0.00", "133000.00", "20", "106400.00", "0.00", "106400.00",
      "selling_price total discount_price discounted_total"}},
    {"NegativeFiveDigitsOverflow", "10000\r-1E-50\r0\ry\ry\r223.4567\r",
     {"10000", "-0", "0", "yes", "10000.00", "0.00", "10000.00", "223.4567", "-12345.67", "0.00", "-12345.67",
      "discount_price discounted_total"}},
    {"LargestAmounts", "3E38\r-50\r0\ry\rn\r",
     {"300000000000000000000000000000000000000", "-50", "0", "yes",
      "150000000274890000000000000000000000000.00", "0.00", "150000000274890000000000000000000000000.00",
      "", "", "", "", "selling_price total"}},
};

class TapeRecord : public ::testing::TestWithParam<Case> {};

TEST_P(TapeRecord, HoldsWhatTheScreenShows) {
    const Case& c = GetParam();
    ASSERT_EQ(runWithTape(std::string("\r") + c.keys), waiting());
    auto all = records();
    ASSERT_EQ(all.size(), 1u);
    const std::vector<std::string>& r = all[0];
    ASSERT_EQ(r.size(), static_cast<std::size_t>(columns));
    EXPECT_EQ(r[time], "2026-12-22T09:44:05+01:00");
    EXPECT_EQ(std::vector<std::string>(r.begin() + 1, r.end()), c.expected);

    // Every amount is the screen's field without its padding, or, where the screen shows "%",
    // written in full and named in the last column.
    struct Shown {
        Column column;
        const char* label;
        const char* name;
    };
    const Shown shown[] = {
        {sellingPrice, "Selling Price:", "selling_price"}, {salesTax, "Sales Tax    :", "sales_tax"},
        {total, "Total        :", "total"}, {discountPrice, "Discount Price            :", "discount_price"},
        {newSalesTax, "New Sales Tax             :", "new_sales_tax"},
        {discountedTotal, "Discount Price + Sales Tax:", "discounted_total"}};
    std::istringstream names(r[overflowed]);
    std::vector<std::string> marked{std::istream_iterator<std::string>(names), {}};
    for (auto [column, label, name] : shown) {
        if (r[column].empty()) {
            EXPECT_EQ(shownAmount(label), "(not on the screen)") << label;
            continue;
        }
        std::string field = shownAmount(label);
        bool isMarked = std::find(marked.begin(), marked.end(), name) != marked.end();
        if (field.find('%') == std::string::npos) {
            EXPECT_EQ(std::string(8 - std::min<std::size_t>(8, r[column].size()), ' ') + r[column], field) << label;
            EXPECT_FALSE(isMarked) << label;
        } else {
            EXPECT_TRUE(isMarked) << label;
            EXPECT_TRUE(field.ends_with(r[column].substr(r[column].size() - 3))) << label << ": the cents";
            // The digits the screen kept are the last ones of the full amount.
            std::string kept = field.substr(field.find_last_of('%') + 1);
            EXPECT_TRUE(r[column].ends_with(kept)) << label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Items, TapeRecord, ::testing::ValuesIn(cases),
                         [](const auto& item) { return std::string(item.param.name); });

TEST(Tape, TheRecordIsWrittenBeforeTheAnotherPromptAndSyncedWhenTheProgramWaits) {
    ASSERT_EQ(runWithTape("\r10\r33\r7\r"), waiting());  // at the sale question
    EXPECT_EQ(records().size(), 0u) << "not before the sale question is answered";
    ASSERT_EQ(runWithTape("\r10\r33\r7\rn\r"), waiting());  // at the another-calculation prompt
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(memory::tape.syncs, 1u);
    EXPECT_EQ(memory::rowTrimmed(10), "Another Calculation (Y/N) ?");
}

TEST(Tape, ATypedAheadBurstCostsOneSync) {
    ASSERT_EQ(runWithTape("\r10\r33\r7\rn\ry\r20\r\r5\ry\r50\ry\r1\r1\r1\rn\r"), waiting());
    EXPECT_EQ(records().size(), 3u);
    EXPECT_EQ(memory::tape.syncs, 1u);
}

TEST(Tape, TheFarewellSyncsAndExitsWithZero) {
    ASSERT_EQ(runWithTape("\r10\r33\r7\rn\rn\r"), exitedWith(0));
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(memory::tape.syncs, 1u);
}

TEST(Tape, AWayOutAfterTheResultsKeepsTheItem) {
    // The break signal as the sale answer is typed: the pricing results were shown.
    ASSERT_EQ(runWithTape("\r10\r33\r7\ry\r", 9), exitedWith(0));
    auto all = records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][total], "14.23");
    EXPECT_EQ(all[0][discount], "");
    EXPECT_EQ(memory::tape.syncs, 1u);
}

TEST(Tape, AFloatingPointErrorInTheDiscountKeepsThePricing) {
    ASSERT_EQ(runWithTape("\r100000\r33\r7\ry\r1E38\r"), exitedWith(1));
    EXPECT_EQ(memory::rowTrimmed(10), " Floating point error.");
    auto all = records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][sellingPrice], "133000.00");
    EXPECT_EQ(all[0][discountPrice], "");
}

TEST(Tape, NoResultsNoRecord) {
    ASSERT_EQ(runWithTape("\r0\r\r-5\r"), waiting());  // a cost of zero, then a second try
    EXPECT_EQ(memory::tape.contents, tape::header);
    ASSERT_EQ(runWithTape("\r10\r33\r1E39\r"), exitedWith(1));
    EXPECT_EQ(memory::tape.contents, tape::header);
}

TEST(Tape, WithoutTheOptionNothingIsOpened) {
    memory::resetTape();
    ASSERT_EQ(runProgram("\r10\r33\r7\rn\rn\r"), exitedWith(0));
    EXPECT_FALSE(memory::tape.opened);
    EXPECT_EQ(memory::tape.contents, "");
}

TEST(Tape, AnExistingTapeGetsNoSecondHeader) {
    memory::resetTape();
    std::string before = std::string(tape::header) + "earlier record\r\n";
    memory::tape.contents = before;
    run([] {
        lifecycle::startProgram(calculator::program, {"tape.csv"});
        calculator::runCalculator();
    }, "\r10\r33\r7\rn\r");
    EXPECT_TRUE(memory::tape.contents.starts_with(before));
    EXPECT_EQ(memory::tape.contents.find(tape::header, 1), std::string::npos);
}

// The cases every edition's tape passes alike, on the in-memory tape: what a file holds
// before, what goes in front of the first record, or the refusal and the file left as it was.
TEST(TapeRules, EveryEditionsCasesOnTheMemoryTape) {
    EXPECT_EQ(tape::header, tapecases::header);
    for (const tapecases::Case& c : tapecases::cases()) {
        SCOPED_TRACE(c.what);
        memory::resetTape();
        memory::tape.contents = c.before;
        const bool opened = platform::openTape("tape.csv", tapecases::header);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(platform::tapeFailure(), c.refusal);
            EXPECT_EQ(memory::tape.contents, c.before);
            continue;
        }
        ASSERT_TRUE(opened) << platform::tapeFailure();
        ASSERT_TRUE(platform::appendToTape(tapecases::record));
        EXPECT_EQ(memory::tape.contents, c.before + c.first + tapecases::record);
    }
}

// A tape emptied from outside between two records (a rotation that copies and cuts it back)
// gets its header again in front of the next record; a pipe, which is never looked at, and a
// tape that was not empty get none.
TEST(TapeRules, ATapeEmptiedSinceTheLastRecordGetsItsHeaderAgain) {
    memory::resetTape();
    ASSERT_TRUE(platform::openTape("tape.csv", tapecases::header));
    ASSERT_TRUE(platform::appendToTape("1\r\n"));
    memory::tape.contents.clear();
    ASSERT_TRUE(platform::appendToTape("2\r\n"));
    ASSERT_TRUE(platform::appendToTape("3\r\n"));
    EXPECT_EQ(memory::tape.contents, tapecases::header + "2\r\n3\r\n");

    memory::resetTape();
    memory::tape.isFile = false;
    ASSERT_TRUE(platform::openTape("pipe", tapecases::header));
    memory::tape.contents.clear();
    ASSERT_TRUE(platform::appendToTape("1\r\n"));
    EXPECT_EQ(memory::tape.contents, "1\r\n");
}

// A tape this user may only write cannot be looked at: taken as it is, its first record after
// a line end, which no later record repeats; an empty one still gets its header.
TEST(TapeRules, ATapeWhoseEndCannotBeReadStartsTheFirstRecordOnANewLine) {
    memory::resetTape();
    memory::tape.readable = false;
    memory::tape.contents = "anything, cut";
    ASSERT_TRUE(platform::openTape("tape.csv", tapecases::header));
    ASSERT_TRUE(platform::appendToTape("1\r\n"));
    ASSERT_TRUE(platform::appendToTape("2\r\n"));
    EXPECT_EQ(memory::tape.contents, "anything, cut\r\n1\r\n2\r\n");

    memory::resetTape();
    memory::tape.readable = false;
    ASSERT_TRUE(platform::openTape("tape.csv", tapecases::header));
    ASSERT_TRUE(platform::appendToTape("1\r\n"));
    EXPECT_EQ(memory::tape.contents, tapecases::header + "1\r\n");
}

TEST(TapeRules, AFoldersNameIsWhatComesBeforeTheLastSeparator) {
    const struct {
        std::string_view name, separators, folder;
    } names[] = {
        {"tape.csv", "/", "."},
        {"shop/tape.csv", "/", "shop"},
        {"/srv/shop/tape.csv", "/", "/srv/shop"},
        {"/tape.csv", "/", "/"},
        {"C:\\shop\\tape.csv", "/", "."},
        {"C:\\shop\\tape.csv", "\\/", "C:\\shop"},
        {"C:\\tape.csv", "\\/", "C:\\"},
        {"C:\\shop2\\tape.csv", "\\/", "C:\\shop2"},
        {"C:/shop/day/tape.csv", "\\/", "C:/shop/day"},
    };
    for (const auto& c : names) EXPECT_EQ(platform::taperules::folderOf(c.name, c.separators), c.folder) << c.name;
}

// A new tape whose folder is missing is said with the folder's name and what to do, quoted as
// every name in a message is.
TEST(TapeFailure, AMissingFolderIsNamedWithWhatToDo) {
    memory::resetTape();
    memory::tape.missingFolder = "C:\\shop\x1b";
    Outcome outcome = run([] {
        lifecycle::startProgram(calculator::program, {"C:\\shop\x1b\\tape.csv"});
        ADD_FAILURE() << "start-up went on";
    });
    EXPECT_EQ(outcome, exitedWith(2));
    EXPECT_EQ(memory::tape.exitMessage,
              "belvanter: tape 'C:\\shop\\x1b\\tape.csv': cannot open it for appending: its folder 'C:\\shop\\x1b' does "
              "not exist (make the folder first, or give a tape in a folder that exists)\n");
}

TEST(TapeFailure, ATapeThatCannotBeOpenedEndsBeforeTheScreenIsTouched) {
    memory::resetTape();
    memory::tape.failOpen = true;
    Outcome outcome = run([] {
        lifecycle::startProgram(calculator::program, {"tape.csv"});
        ADD_FAILURE() << "start-up went on";
    });
    EXPECT_EQ(outcome, exitedWith(2));
    EXPECT_EQ(memory::tape.exitStream, platform::StandardStream::error);
    EXPECT_EQ(memory::tape.exitMessage, "belvanter: tape 'tape.csv': cannot open it for appending: Permission denied\n");
    EXPECT_EQ(memory::rowTrimmed(0), std::string(80, '?'));
    EXPECT_EQ(memory::state.breakTakeOvers, 0);
}

TEST(TapeFailure, AFailedWriteEndsInOrderAndCountsTheRecords) {
    memory::resetTape();
    memory::tape.failAppend = 2;
    Outcome outcome = run([] {
        lifecycle::startProgram(calculator::program, {"tape.csv"});
        calculator::runCalculator();
    }, "\r10\r33\r7\rn\ry\r10\r33\r7\rn\ry\r10\r33\r7\rn\ry\r");
    EXPECT_EQ(outcome, exitedWith(1));
    EXPECT_EQ(memory::tape.exitMessage,
              "belvanter: tape 'tape.csv': cannot write a record: No space left on device; the tape holds "
              "the 2 records written before it in this run\n");
    EXPECT_EQ(memory::state.breakGiveBacks, 1);
    EXPECT_TRUE(memory::state.cursorShown);
    EXPECT_EQ(memory::tape.appends, 2u);
}

TEST(TapeFailure, AFailedSyncSaysWhatMayBeLost) {
    memory::resetTape();
    memory::tape.failSync = true;
    Outcome outcome = run([] {
        lifecycle::startProgram(calculator::program, {"tape.csv"});
        calculator::runCalculator();
    }, "\r10\r33\r7\rn\ry\r10\r33\r7\rn\r");
    EXPECT_EQ(outcome, exitedWith(1));
    EXPECT_EQ(memory::tape.exitMessage,
              "belvanter: tape 'tape.csv': cannot bring it to the disk: Input/output error; 2 records were "
              "written to it in this run, of which the last 2 may not be on the disk\n");
    EXPECT_EQ(memory::state.breakGiveBacks, 1);
}

TEST(TapeFormat, TheTimeCarriesItsOffsetFromUtc) {
    const tape::Item item;
    EXPECT_TRUE(tape::formatRecord({987, 1, 2, 3, 4, 5, -210}, item).starts_with("0987-01-02T03:04:05-03:30,"));
    EXPECT_TRUE(tape::formatRecord({2026, 12, 31, 23, 59, 59, 0}, item).starts_with("2026-12-31T23:59:59+00:00,"));
}

// The record holds what the Calculator hands over, and the discount's numbers only with the
// flag that its lines were shown.
TEST(TapeFormat, TheItemAsHandedOver) {
    tape::Item item;
    item.wholesaleCost = 10;
    item.markupPercent = 33;
    item.taxPercent = 0;
    item.sellingPrice = 13.3f;
    item.totalPrice = 13.3f;
    item.discountPercent = 20;
    item.discountPrice = 10.64f;
    item.discountTotal = 10.64f;
    const platform::LocalTime time{2026, 12, 22, 9, 44, 5, 60};
    EXPECT_EQ(tape::formatRecord(time, item), "2026-12-22T09:44:05+01:00,10,33,0,yes,13.30,0.00,13.30,,,,,\r\n");
    item.discounted = true;
    EXPECT_EQ(tape::formatRecord(time, item),
              "2026-12-22T09:44:05+01:00,10,33,0,yes,13.30,0.00,13.30,20,10.64,0.00,10.64,\r\n");
}

}  // namespace
