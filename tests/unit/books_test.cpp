// The counter's books on the in-memory platform: the customer's receipt of a run, a void on a
// tape written before voids and on one written since, and the totals against sums computed
// apart from the records that were generated.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "calculator/books.h"
#include "calculator/receipt.h"
#include "calculator/tape.h"
#include "calculator/totals.h"
#include "calculator/voids.h"
#include "platform/memory/files_memory.h"
#include "platform/memory/tape_memory.h"
#include "support/program.h"

namespace {

using namespace testing_support;
namespace books = calculator::books;
namespace receipt = calculator::receipt;
namespace tape = calculator::tape;
namespace totals = calculator::totals;

// The tapes below are built from this string. It ends in the header's CRLF, so a record can follow
// it at once. It has to stand before oldTape, because objects at namespace scope in one file are
// set up in the order of their definitions.
const std::string header(tape::header);

// Splits at CRLF alone; a lone LF stays inside its line. A CRLF at the very end adds no empty
// line, so "a\r\nb\r\n" and "a\r\nb" both give two lines, and an empty text gives none.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        lines.emplace_back(text.substr(0, end));
        // Without a line end the rest of the text is dropped whole. Adding 2 to npos would wrap
        // round to 1, and the loop would hand out the same tail again, one character shorter each
        // time.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    }
    return lines;
}

// --- Cents ----------------------------------------------------------------------------------

TEST(Cents, OnlyTheScreensTwoDecimalsAreRead) {
    // Exactly two decimals, at least one digit before the point, and no sign but a single minus.
    // Ten digits before the point are read, eleven are refused. "1.3O" ends in the letter O, and
    // "-0.00" reads as plain 0. The cents of a refused row are not compared.
    const struct {
        std::string_view text;
        bool read;
        books::Cents cents;
    } rows[] = {
        {"13.30", true, 1330},   {"-0.64", true, -64},     {"0.00", true, 0},         {"-0.00", true, 0},
        {"99999.99", true, 9999999}, {"1234567890.01", true, 123456789001}, {"13.3", false, 0},
        {"13", false, 0},        {".30", false, 0},        {"1,30", false, 0},       {"+1.30", false, 0},
        {"1.3O", false, 0},      {"", false, 0},           {"12345678901.00", false, 0}, {"--1.00", false, 0},
    };
    for (const auto& row : rows) {
        // No row expects -1, so a read that reports success without storing an amount fails the
        // comparison below.
        books::Cents cents = -1;
        EXPECT_EQ(books::readCents(row.text, cents), row.read) << row.text;
        if (row.read) {
            EXPECT_EQ(cents, row.cents) << row.text;
        }
    }
    EXPECT_EQ(books::centsText(1330), "13.30");
    // The whole part of -64 cents is 0, which carries no sign of its own, so the minus has to be
    // written separately.
    EXPECT_EQ(books::centsText(-64), "-0.64");
    EXPECT_EQ(books::centsText(-100), "-1.00");
    EXPECT_EQ(books::centsText(5), "0.05");
}

// --- The receipt ----------------------------------------------------------------------------

Outcome runWithReceipt(std::string_view keys, std::string_view shop = "Corner Shop",
                       std::optional<std::size_t> breakAtKey = std::nullopt) {
    // Both stores are emptied first, so a receipt or a tape found after the run is of this run and
    // not of the one before it in the same test.
    memory::resetTape();
    memory::resetFiles();
    return run([&] {
        receipt::start("receipt.txt", shop);
        lifecycle::startProgram(calculator::program, {"tape.csv"});
        calculator::runCalculator();
    }, keys, breakAtKey);
}

// A missing file gets a text of its own, so that it can be told from a receipt that was written
// but is empty.
std::string receiptText() {
    const auto found = memory::files.contents.find("receipt.txt");
    return found == memory::files.contents.end() ? "(no receipt)" : found->second;
}

// Three items: cost 7.77 at 41% and 5% tax; cost 10 at the default markup, 6% tax, 20% off;
// cost 12.5 at 10%, tax exempt.
const std::string morning = "\r7.77\r41\r5\rn\ry\r10\r\r6\ry\r20\ry\r12.5\r10\r0\ry\rn\rn\r";

// The first item is 7.77 * 1.41 = 10.9557, its tax 0.5478 and its total 11.5035. Each is rounded
// by itself, so the receipt shows 10.96, 0.55 and 11.50, although the first two printed amounts
// add up to 11.51. The total at the foot is 11.50 + 11.28 + 13.75 = 36.53.
TEST(Receipt, ShowsWhatWasChargedAndNeverTheCostOrTheMarkup) {
    ASSERT_EQ(runWithReceipt(morning), exitedWith(0));
    const std::vector<std::string> expected = {
        "               Corner Shop",
        "             2026-12-22 09:44",
        "------------------------------------------",
        "1 Item                              $10.96",
        "  Sales tax 5%                       $0.55",
        "  Item total                        $11.50",
        "2 Item, was $13.30, 20% off         $10.64",
        "  Sales tax 6%                       $0.64",
        "  Item total                        $11.28",
        "3 Item                              $13.75",
        "  Tax exempt                         $0.00",
        "  Item total                        $13.75",
        "------------------------------------------",
        "Items                                    3",
        "Sales tax                            $1.19",
        "TOTAL                               $36.53",
    };
    // The unsplit text is searched below for the costs, the markups and the margins, such as 3.19
    // for 41% of 7.77. The margin 3.30 is looked for with a dollar sign or a blank before it,
    // since the price 13.30 contains it. The cost 10 is not searched for, as $10.96 contains it
    // too.
    const std::string text = receiptText();
    EXPECT_EQ(linesOf(text), expected);
    // linesOf gives the same lines with or without the last line end, so that one needs a check of
    // its own.
    EXPECT_TRUE(text.ends_with("\r\n"));
    // The screens showed the same amounts.
    for (const char* cost : {"7.77", "41", "3.19", "33", "$3.30", " 3.30", "12.5", "1.25"})
        EXPECT_EQ(text.find(cost), std::string::npos) << "the cost, the markup or the margin: " << cost;
}

// The escape at the front is gone, and the delete and the tab before "de" have each left a blank.
// The cut comes after 42 characters, which is the whole width of a line, so nothing is left over
// for centring.
TEST(Receipt, TheShopsNameIsCentredCutAndFreeOfControls) {
    ASSERT_EQ(runWithReceipt("\r10\r33\r7\rn\rn\r", "\x1b@Caf\xc3\xa9\x7f\tde la Gare, 17 rue du Commerce et de l'Industrie"),
              exitedWith(0));
    const std::vector<std::string> lines = linesOf(receiptText());
    // Stops the test here if there is no line, because lines[0] of an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "@Caf\xc3\xa9  de la Gare, 17 rue du Commerce et d");
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives characters:
    // the two bytes of an accented e count once.
    for (const std::string& line : lines)
        EXPECT_LE(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }), 42) << line;
    // Characters, not bytes, are centred: the euro sign is three bytes.
    ASSERT_EQ(runWithReceipt("\r10\r33\r7\rn\rn\r", "  \xe2\x82\xac Shop \xe2\x82\xac  "), exitedWith(0));
    // The blanks round the name are trimmed first. The remaining 8 characters leave (42 - 8) / 2 =
    // 17 blanks in front; counted as 12 bytes they would leave 15.
    EXPECT_EQ(linesOf(receiptText()).at(0), "                 \xe2\x82\xac Shop \xe2\x82\xac");
    ASSERT_EQ(runWithReceipt("\r10\r33\r7\rn\rn\r", ""), exitedWith(0));
    EXPECT_EQ(linesOf(receiptText()).at(0), "             2026-12-22 09:44") << "no shop: the date first";
}

TEST(Receipt, AnAmountOverTheScreenIsNamedAndLeftOutOfTheSums) {
    // 100000 at 7%: a price and a total too wide for the screen, a tax it shows; 3E38 at -50%,
    // exempt: an amount too wide for the receipt's line too.
    ASSERT_EQ(runWithReceipt("\r100000\r\r7\rn\ry\r10\r33\r7\rn\ry\r3E38\r-50\r0\ry\rn\rn\r"), exitedWith(0));
    // The second item is the ordinary one: 10 at 33% is 13.30, with 0.93 tax at 7%.
    const std::string text = receiptText();
    EXPECT_NE(text.find("1 Item        $133000.00 (over the screen)\r\n"
                        "  Sales tax 7%                    $9310.00\r\n"
                        "  Item total  $142310.00 (over the screen)\r\n"),
              std::string::npos)
        << text;
    // With its dollar sign this amount has 43 characters, one more than a line holds even without
    // a label or the note behind it.
    EXPECT_NE(text.find("3 Item\r\n$150000000274890000000000000000000000000.00 (over the screen)\r\n"),
              std::string::npos)
        << "a value too wide for the label's line goes on a line of its own\n"
        << text;
    // The sums are those of the second item alone. The first item's tax of 9310.00 fits the
    // screen, yet it is left out with the rest of its item, so that the tax and the total speak of
    // the same items. The count above these lines is not part of what is compared.
    EXPECT_NE(text.find("Sales tax                            $0.93\r\n"
                        "TOTAL                               $14.23\r\n"
                        "Not in the sums: 2 items over the screen\r\n"),
              std::string::npos)
        << text;
}

// 150% of 13.30 is 19.95, which leaves -6.65. The tax follows the sign, 6% of it being -0.399 or
// -0.40, and so does the total, -7.049 or -7.05. The minus goes before the dollar sign.
TEST(Receipt, ADiscountAboveAHundredPercentKeepsItsSigns) {
    ASSERT_EQ(runWithReceipt("\r10\r\r6\ry\r150\rn\r"), exitedWith(0));
    const std::vector<std::string> lines = linesOf(receiptText());
    const std::vector<std::string> expected = {
        "1 Item, was $13.30, 150% off        -$6.65", "  Sales tax 6%                      -$0.40",
        "  Item total                        -$7.05", "------------------------------------------",
        "Items                                    1", "Sales tax                           -$0.40",
        "TOTAL                               -$7.05"};
    // The heading is not compared here, just the last seven lines. The length is asserted first
    // because an iterator counted back past the start of the vector is undefined.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()), expected);
}

// Five ways through the dialogue: waiting at the last question, broken off, ended after a refused
// cost, and refused costs without an end. The receipt appears for the one that reaches the
// farewell.
TEST(Receipt, OnlyTheFarewellWritesOne) {
    ASSERT_EQ(runWithReceipt("\r10\r33\r7\rn\r"), waiting());
    EXPECT_EQ(receiptText(), "(no receipt)") << "the run has not ended";
    // Keys are counted from 0, so key 14 is the 0 of the second item's cost 20. The first item is
    // finished by then, and still nothing is written for it.
    ASSERT_EQ(runWithReceipt("\r10\r33\r7\rn\ry\r20\r", "Shop", 14), exitedWith(0));
    EXPECT_EQ(receiptText(), "(no receipt)") << "a break is no orderly end";
    // The cost of 0 is refused with a pause, which takes the empty Enter, and the item starts
    // again with cost 1. The refused attempt is not counted as an item.
    ASSERT_EQ(runWithReceipt("\r0\r\r1\r1\r1\rn\rn\r"), exitedWith(0));
    EXPECT_NE(receiptText().find("Items                                    1"), std::string::npos);
    memory::resetFiles();
    memory::resetTape();
    // This run has no tape, so a file write could come just from the receipt. It refuses three
    // costs in a row and stands at the last pause.
    ASSERT_EQ(run([] {
                  receipt::start("receipt.txt", "Shop");
                  lifecycle::startProgram(calculator::program);
                  calculator::runCalculator();
              }, "\r0\r\r0\r\r-1\r"), waiting());
    EXPECT_EQ(memory::files.writes, 0u);
}

// The failed write changes the exit status to 1 and leaves a message, but the farewell is on the
// screen and the tape has its record.
TEST(Receipt, OneThatCannotBeWrittenEndsWithStatusOneAndSaysSo) {
    memory::resetTape();
    memory::resetFiles();
    memory::files.failWrite = true;
    const Outcome outcome = run([] {
        receipt::start("/dev/usb/lp0", "Shop");
        lifecycle::startProgram(calculator::program, {"tape.csv"});
        calculator::runCalculator();
    }, "\r10\r33\r7\rn\rn\r");
    EXPECT_EQ(outcome, exitedWith(1));
    EXPECT_EQ(memory::tape.exitMessage, "belvanter: receipt '/dev/usb/lp0': cannot write it: No space left on device\n");
    EXPECT_EQ(memory::rowTrimmed(0), "Thanks for using our program!  -- ORV");
    // Two line ends: the header's, as the tape started out empty, and the one of the single item.
    EXPECT_EQ(std::count(memory::tape.contents.begin(), memory::tape.contents.end(), '\n'), 2)
        << "the item is on the tape all the same";
}

// --- The void -------------------------------------------------------------------------------

// The tape `contents` as a file to read and a tape to append to; --void-last on it.
Outcome voidLast(const std::string& contents) {
    // The resets come before the contents are put in place. A void is appended to memory::tape and
    // does not show in memory::files, so a test that goes on from the result has to pass
    // memory::tape.contents back in.
    memory::resetTape();
    memory::resetFiles();
    memory::files.contents["tape.csv"] = contents;
    memory::tape.contents = contents;
    // The last number is the distance from UTC in minutes: 60 is written as +01:00 in the time of
    // the void.
    memory::tape.time = {2026, 12, 23, 8, 1, 2, 60};
    return run([] { calculator::voids::voidLast("tape.csv"); });
}

// A tape as the program wrote it before voids existed, with a record cut short by a crash and
// the line end the next run put behind it.
const std::string oldTape = header +
                            "2026-12-22T09:44:05+01:00,10,33,7,no,13.30,0.93,14.23,,,,,\r\n"
                            "2026-12-22T09:44:05+01:00,10,33,6,no,13.30,0.80,14.10,20,10.64,0.64,11.28,\r\n"
                            "2026-12-22T09:45:10+01:00,12.5,10,0,yes,13.7\r\n";

TEST(Void, OnATapeWrittenBeforeTakesBackTheLastItemAndLeavesEveryLineAsItWas) {
    ASSERT_EQ(voidLast(oldTape), exitedWith(0));
    EXPECT_EQ(memory::tape.contents,
              oldTape + "2026-12-23T08:01:02+01:00,10,33,6,no,-13.30,-0.80,-14.10,20,-10.64,-0.64,-11.28,,void of line 3\r\n");
    EXPECT_EQ(memory::tape.exitStream, platform::StandardStream::output);
    // For an item on sale the message gives what was charged, 10.64 and its tax and total, not the
    // 13.30 before the discount.
    EXPECT_EQ(memory::tape.exitMessage,
              "Voided line 3 of 'tape.csv': the item of 2026-12-22T09:44:05+01:00, price 10.64, sales tax 0.64, total "
              "11.28\n");
    // One append, one sync: the void is brought to the disk before the run reports success.
    EXPECT_EQ(memory::tape.syncs, 1u);

    // Again: the item before it, then nothing is left.
    const std::string once = memory::tape.contents;
    ASSERT_EQ(voidLast(once), exitedWith(0));
    EXPECT_TRUE(memory::tape.contents.ends_with("2026-12-23T08:01:02+01:00,10,33,7,no,-13.30,-0.93,-14.23,,,,,,void of line 2\r\n"));
    const std::string twice = memory::tape.contents;
    // With nothing left to void the status is 1, not the 2 of a tape that cannot be used, and
    // nothing is appended.
    ASSERT_EQ(voidLast(twice), exitedWith(1));
    EXPECT_EQ(memory::tape.exitMessage, "belvanter: tape 'tape.csv': it holds no item that is not voided already\n");
    EXPECT_EQ(memory::tape.contents, twice);
}

// A tape a spreadsheet saved again (a byte order mark before the header, LF line ends) is still
// a tape to the books, as it is to the dialogue that appends to it.
TEST(Void, OnATapeASpreadsheetSavedAgainIsTakenAndTotalled) {
    // The header's last two characters are its CRLF, replaced here by a bare LF. The void goes
    // behind these lines with a CRLF all the same, so the tape then has both kinds of line end.
    const std::string saved = "\xEF\xBB\xBF" + header.substr(0, header.size() - 2) + "\n" +
                              "2026-12-22T09:44:05+01:00,10,33,7,no,13.30,0.93,14.23,,,,,\n"
                              "2026-12-22T09:45:05+01:00,20,33,7,no,26.60,1.86,28.46,,,,,\n";
    ASSERT_EQ(voidLast(saved), exitedWith(0));
    EXPECT_EQ(memory::tape.contents,
              saved + "2026-12-23T08:01:02+01:00,20,33,7,no,-26.60,-1.86,-28.46,,,,,,void of line 3\r\n");
    // The void went to the store that is appended to, while the totals read the files, so the
    // result has to be carried over by hand.
    memory::files.contents["tape.csv"] = memory::tape.contents;
    ASSERT_EQ(run([] { calculator::totals::printTotals({"tape.csv"}, true); }), exitedWith(0));
    // With nothing left out, the table leaves as the exit message; with lines left out, it is on
    // the standard output and the exit message names them. Joining both finds the row either way.
    const std::string table = platform::memory::state.standardOutput + memory::tape.exitMessage;
    // The 26.60 item is voided, which leaves one item, one void and the amounts of the 13.30 item.
    EXPECT_NE(table.find("\r\nall,,,1,1,13.30,0.93,14.23,"), std::string::npos) << table;
}

TEST(Void, OnATapeTheDialogueWroteNamesTheItemAmongOthersOfTheSameSecond) {
    memory::resetTape();
    memory::resetFiles();
    ASSERT_EQ(run([] {
                  lifecycle::startProgram(calculator::program, {"tape.csv"});
                  calculator::runCalculator();
              }, "\r10\r33\r7\rn\ry\r10\r33\r7\rn\ry\r100000\r\r0\ry\rn\rn\r"), exitedWith(0));
    const std::string written = memory::tape.contents;
    ASSERT_EQ(voidLast(written), exitedWith(0));
    // What was appended is cut off at the old length. The void keeps the names of the amounts over
    // the screen, writes the default markup as 33, and gives a tax of zero no minus sign.
    EXPECT_EQ(memory::tape.contents.substr(written.size()),
              "2026-12-23T08:01:02+01:00,100000,33,0,yes,-133000.00,0.00,-133000.00,,,,,selling_price total,void of line 4\r\n");
    const std::string once = memory::tape.contents;
    ASSERT_EQ(voidLast(once), exitedWith(0));
    EXPECT_TRUE(memory::tape.contents.ends_with(",void of line 3\r\n")) << "two items of the same second: the later";
    // The dialogue appends behind the voids as before.
    const std::string voided = memory::tape.contents;
    memory::resetFiles();
    // An item of cost 1 at 1% markup and 1% tax gives 1.01, 0.0101 and 1.0201, written as 1.01,
    // 0.01 and 1.02. Its record has no field for a void.
    ASSERT_EQ(run([&] {
                  memory::tape.contents = voided;
                  lifecycle::startProgram(calculator::program, {"tape.csv"});
                  calculator::runCalculator();
              }, "\r1\r1\r1\rn\rn\r"), exitedWith(0));
    EXPECT_TRUE(memory::tape.contents.starts_with(voided));
    EXPECT_TRUE(memory::tape.contents.ends_with(",1,1,1,no,1.01,0.01,1.02,,,,,\r\n")) << memory::tape.contents;
}

TEST(Void, ATapeThatCannotBeReadOrIsNoTapeIsRefusedWithStatusTwo) {
    memory::resetTape();
    memory::resetFiles();
    ASSERT_EQ(run([] { calculator::voids::voidLast("missing.csv"); }), exitedWith(2));
    EXPECT_EQ(memory::tape.exitMessage, "belvanter: tape 'missing.csv': cannot read it: No such file or directory\n");
    // The file is read before the tape is opened for appending, so a mistyped name does not leave
    // a new tape behind.
    EXPECT_FALSE(memory::tape.opened);
    // An empty file is refused just like one with a foreign first line, and neither is touched.
    for (const std::string& contents : {std::string("# notes\r\n1,2\r\n"), std::string()}) {
        ASSERT_EQ(voidLast(contents), exitedWith(2));
        EXPECT_TRUE(memory::tape.exitMessage.starts_with("belvanter: tape 'tape.csv': it is "));
        EXPECT_EQ(memory::tape.contents, contents);
    }
    // A header alone is a good tape without items: status 1, nothing to void, in contrast to the 2
    // above.
    ASSERT_EQ(voidLast(header), exitedWith(1));
}

TEST(Void, AVoidThatCannotBeAppendedSaysWhyWithItsStatus) {
    // A tape that cannot be opened ends with 2, as one that cannot be read does. Once it is open,
    // a failed append or sync ends with 1.
    const struct {
        void (*fail)();
        int status;
        const char* message;
    } rows[] = {
        {[] { memory::tape.failOpen = true; }, 2, "cannot open it for appending: Permission denied"},
        {[] { memory::tape.failAppend = 0; }, 1, "cannot write the void: No space left on device"},
        {[] { memory::tape.failSync = true; }, 1, "cannot bring the void to the disk: Input/output error"},
    };
    for (const auto& row : rows) {
        // The set-up of voidLast is repeated here because the fault has to be put in after the
        // resets and before the run, and voidLast does both in one go.
        memory::resetTape();
        memory::resetFiles();
        memory::files.contents["tape.csv"] = oldTape;
        memory::tape.contents = oldTape;
        row.fail();
        ASSERT_EQ(run([] { calculator::voids::voidLast("tape.csv"); }), exitedWith(row.status)) << row.message;
        EXPECT_EQ(memory::tape.exitMessage, "belvanter: tape 'tape.csv': " + std::string(row.message) + "\n");
        EXPECT_EQ(memory::tape.exitStream, platform::StandardStream::error);
    }
}

// --- The totals -----------------------------------------------------------------------------

struct Oracle {
    // The amounts are whole cents. Sales, tax and total are what was charged after the discount,
    // and discounts is the price before it less the price after it. An item over the screen adds
    // to overflowed and to nothing else.
    std::int64_t items = 0, voids = 0, overflowed = 0, sales = 0, tax = 0, total = 0, discounts = 0;
};

// Written apart from books::centsText, so that a fault there cannot cancel out in the comparison.
// The sign is taken off first: -5 gives "-", then 0, then the digits 0 and 5, so "-0.05".
std::string cents(std::int64_t value) {
    const std::int64_t magnitude = value < 0 ? -value : value;
    std::ostringstream out;
    out << (value < 0 ? "-" : "") << magnitude / 100 << '.' << (magnitude % 100) / 10 << magnitude % 10;
    return out.str();
}

// Tapes of generated records over several dates, rates, sales, exemptions, overflows and
// voids; their sums kept apart from the records as the generator made them.
struct Generated {
    std::vector<std::string> tapes;
    std::map<std::tuple<std::string, std::string, std::string>, Oracle> rows;  // date, rate, exempt
};

// Writes each tape line by line and keeps the items not voided so far in a list. What is still in
// the list at the end of the tape goes into the sums, so a voided item never has to be subtracted
// again.
Generated generate(unsigned seed, int tapeCount) {
    // The same seed gives the same tapes with the same standard library. The numbers a
    // distribution draws may differ between libraries, so tests should compare with the sums kept
    // here and not with fixed figures.
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const char* dates[] = {"2026-12-21", "2026-12-22", "2026-12-23"};
    const char* rates[] = {"0", "5", "7", "8.25"};
    Generated g;
    for (int t = 0; t < tapeCount; ++t) {
        std::string text = header;
        struct Line {
            std::string record;
            std::tuple<std::string, std::string, std::string> key;
            std::int64_t sales, tax, total, discount;
            bool overflowed;
        };
        std::vector<std::pair<std::size_t, Line>> items;  // line, item
        std::size_t line = 1;
        for (int i = 0; i < 60; ++i) {
            ++line;
            // The check for an empty list has to come first: the pick below would otherwise ask
            // for a number between 0 and -1, which is undefined.
            if (!items.empty() && pick(0, 6) == 0) {
                // A void of an item not voided yet, if any.
                const std::size_t which = static_cast<std::size_t>(pick(0, static_cast<int>(items.size()) - 1));
                auto& [itemLine, item] = items[which];
                // The void's own date, rate and amounts differ from the item's on purpose: the
                // totals have to go by the line it names and by nothing else in the record.
                text += std::string(dates[2]) + "T18:00:00+01:00,1,1,1,no,-1.00,0.00,-1.00,,,,,,void of line " +
                        std::to_string(itemLine) + "\r\n";
                // The void counts in the row of the item it takes back, not under its own date.
                // This also creates the row, so one with 0 items and 1 void is expected. It must
                // come before the erase, which ends the life of the item referred to.
                ++g.rows[item.key].voids;
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(which));
                continue;
            }
            if (pick(0, 15) == 0) {
                text += "2026-12-22T10:00:00+01:00,10,33\r\n";  // cut short by a crash
                continue;
            }
            Line item;
            const std::string date = dates[pick(0, 2)];
            // Rate 0 goes with the exempt flag and the other rates without it, so each rate has
            // one flag. The test that gathers sums per rate relies on this.
            const int r = pick(0, 3);
            const std::string exempt = r == 0 ? "yes" : "no";
            item.key = {date, rates[r], exempt};
            const std::int64_t selling = pick(-500, 2000000);
            const bool sale = pick(0, 2) == 0;
            // The lowest sale price, -700 cents, lies below the lowest selling price, -500, so the
            // range is not empty whatever was drawn.
            const std::int64_t price = sale ? pick(-700, static_cast<int>(selling)) : selling;
            // The tax is drawn freely and does not follow from the rate, so the totals match just
            // when they add up the recorded tax instead of working it out again.
            item.tax = r == 0 ? 0 : pick(0, 150000);
            item.total = price + item.tax;
            item.sales = price;
            item.discount = sale ? selling - price : 0;
            item.overflowed = pick(0, 12) == 0;
            const std::string big = "150000000274890000000000000000000000000.00";
            std::string record = date + "T" + (pick(0, 1) ? "09" : "17") + ":3" + std::to_string(pick(0, 9)) +
                                 ":00+01:00,10,33," + rates[r] + "," + exempt + ",";
            // On a sale this is the tax before the discount, drawn apart from the tax charged. If
            // the totals took the wrong column, the sums would differ.
            const std::int64_t fullTax = sale ? pick(0, 999) : item.tax;
            if (sale) {
                // A sale has its amounts twice, before and after the discount, and the later ones
                // count. An overflow is put in the discount price here; without a sale it is put
                // in both the selling price and the total.
                record += cents(selling) + "," + cents(fullTax) + "," + cents(selling + fullTax) + ",20,";
                record += (item.overflowed ? big : cents(price)) + "," + cents(item.tax) + "," + cents(item.total) + ",";
                record += item.overflowed ? "discount_price" : "";
            } else {
                record += (item.overflowed ? big : cents(selling)) + "," + cents(item.tax) + "," +
                          (item.overflowed ? big : cents(item.total)) + ",,,,,";
                record += item.overflowed ? "selling_price total" : "";
            }
            text += record + "\r\n";
            item.record = record;
            items.emplace_back(line, item);
        }
        // The list now holds the items no void has taken back. Those over the screen are counted
        // but add no amount, not even the tax, which fits.
        for (const auto& [itemLine, item] : items) {
            Oracle& o = g.rows[item.key];
            if (item.overflowed) {
                ++o.overflowed;
                continue;
            }
            ++o.items;
            o.sales += item.sales;
            o.tax += item.tax;
            o.total += item.total;
            o.discounts += item.discount;
        }
        g.tapes.push_back(text);
    }
    return g;
}

// The order of the fields is that of the CSV columns: the counts of items and voids, four amounts,
// and the count over the screen last.
std::string oracleRow(const std::string& date, const std::string& rate, const std::string& exempt, const Oracle& o) {
    return date + "," + rate + "," + exempt + "," + std::to_string(o.items) + "," + std::to_string(o.voids) + "," +
           cents(o.sales) + "," + cents(o.tax) + "," + cents(o.total) + "," + cents(o.discounts) + "," +
           std::to_string(o.overflowed);
}

void add(Oracle& into, const Oracle& o) {
    into.items += o.items;
    into.voids += o.voids;
    into.overflowed += o.overflowed;
    into.sales += o.sales;
    into.tax += o.tax;
    into.total += o.total;
    into.discounts += o.discounts;
}

// Compares the whole CSV with rows built from the generator's sums, for three seeds and two tapes
// each. Line numbers start again on each tape, so a void that reached into the other tape would
// upset the sums.
TEST(Totals, MatchSumsComputedApartToTheCent) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const Generated g = generate(seed, 2);
        memory::resetTape();
        memory::resetFiles();
        memory::files.contents["a.csv"] = g.tapes[0];
        memory::files.contents["b.csv"] = g.tapes[1];
        ASSERT_EQ(run([] { calculator::totals::printTotals({"a.csv", "b.csv"}, true); }), exitedWith(0));
        // The rows as the generator kept them: per date and rate (the rates in the order of
        // their values), per date, per rate, everything.
        std::vector<std::string> expected = {"date,tax_rate_percent,tax_exempt,items,voids,sales,sales_tax,total,discounts,overflowed"};
        std::map<std::string, Oracle> days;
        // The number in the key puts the rates in the order of their values; the text behind it is
        // the one the row prints. The value holds the exempt flag and the sums.
        std::map<std::pair<double, std::string>, std::pair<std::string, Oracle>> rates;
        Oracle all;
        for (const auto& [key, o] : g.rows) {
            const auto& [date, rate, exempt] = key;
            add(days[date], o);
            auto& [rateExempt, rateSums] = rates[{std::stod(rate), rate}];
            // Overwritten for each date, which is harmless because a rate comes with the same flag
            // throughout the generated tapes.
            rateExempt = exempt;
            add(rateSums, o);
            add(all, o);
        }
        for (const auto& [date, day] : days)
            for (const auto& [rate, sums] : rates) {
                // Not each rate occurs on each date, and a pair that does not occur gets no row
                // instead of a row of zeros.
                const auto found = g.rows.find({date, rate.second, sums.first});
                if (found != g.rows.end()) expected.push_back(oracleRow(date, rate.second, sums.first, found->second));
            }
        for (const auto& [date, day] : days) expected.push_back(oracleRow(date, "", "", day));
        for (const auto& [rate, sums] : rates) expected.push_back(oracleRow("all", rate.second, sums.first, sums.second));
        expected.push_back(oracleRow("all", "", "", all));
        EXPECT_EQ(linesOf(platform::memory::state.standardOutput), expected) << "seed " << seed;
        // Makes sure the seed did produce voids and overflows; without them the comparison above
        // would pass without testing either.
        EXPECT_GT(all.voids, 0);
        EXPECT_GT(all.overflowed, 0);
        // What was left out is said on the standard error, line by line.
        EXPECT_EQ(memory::tape.exitStream, platform::StandardStream::error);
        EXPECT_NE(memory::tape.exitMessage.find("not a whole record; left out"), std::string::npos);
        EXPECT_NE(memory::tape.exitMessage.find("an amount over the screen's picture"), std::string::npos);
    }
}

TEST(Totals, TheTableNamesEachTapeAndWhatWasLeftOut) {
    memory::resetTape();
    memory::resetFiles();
    memory::files.contents["mon.csv"] = oldTape + "2026-12-22T10:00:00+01:00,10,33,7,no,13.30,0.93,14.23,,,,,,void of line 2\r\n";
    memory::files.contents["tue.csv"] = header + "2026-12-23T10:00:00+01:00,10,33,7,no,13.30,0.93,14.23,,,,,\r\n" +
                                         "2026-12-23T10:00:01+01:00,10,33,7,no,13.30,0.93,14.23,,,,,,void of line 9\r\n";
    ASSERT_EQ(run([] { calculator::totals::printTotals({"mon.csv", "tue.csv"}, false); }), exitedWith(0));
    EXPECT_EQ(memory::tape.exitStream, platform::StandardStream::output);
    // The heading counts the records on each tape, two items and one void on the first, while the
    // table counts the items still standing. The discount is 13.30 - 10.64 = 2.66, and the last
    // row is 10.64 + 13.30 = 23.94. Without CSV the notes on lines left out follow the table on
    // the same stream.
    EXPECT_EQ(memory::tape.exitMessage,
              "Totals of 'mon.csv': 2 items, 1 void and 'tue.csv': 1 item, 0 voids\n"
              "\n"
              "Date       Rate % Exempt Items Voids      Sales  Sales tax      Total  Discounts\n"
              "2026-12-22      6     no     1     0      10.64       0.64      11.28       2.66\n"
              "2026-12-22      7     no     0     1       0.00       0.00       0.00       0.00\n"
              "2026-12-23      7     no     1     0      13.30       0.93      14.23       0.00\n"
              "\n"
              "2026-12-22    all            1     1      10.64       0.64      11.28       2.66\n"
              "2026-12-23    all            1     0      13.30       0.93      14.23       0.00\n"
              "\n"
              "all             6     no     1     0      10.64       0.64      11.28       2.66\n"
              "all             7     no     1     1      13.30       0.93      14.23       0.00\n"
              "\n"
              "all           all            2     1      23.94       1.57      25.51       2.66\n"
              "\n"
              "'mon.csv' line 4: not a whole record; left out\n"
              "'tue.csv' line 3: a void of no item, or of one voided already; left out\n");
}

TEST(Totals, LinesThatAreNoRecordsAreLeftOutAndNamedAndRatesGoByTheirValue) {
    memory::resetTape();
    memory::resetFiles();
    // Begins with the comma behind the date, so that the same item can be given different dates.
    const std::string item = ",10,33,7,no,13.30,0.93,14.23,,,,,\r\n";
    memory::files.contents["t.csv"] = header +
        "2026-12-22T09:00:00+01:00,10,33,10,no,13.30,1.33,14.63,,,,,\r\n"       // 2
        "2026-12-22T09:00:00+01:00,10,33,8.25,no,13.30,1.10,14.40,,,,,\r\n"     // 3
        "2026-12-22T09:00:00+01:00,10,33,0.5,no,13.30,0.07,13.37,,,,,\r\n"      // 4
        "2026-12-22T09:00:00+01:00,10,33,7,maybe,13.30,0.93,14.23,,,,,\r\n"     // 5: the flag
        "2026-12-22T09:00:00+01:00,,33,7,no,13.30,0.93,14.23,,,,,\r\n"          // 6: no cost
        "2026-12-22T09:00:00+01:00,10,33,7,no,13.30,0.93,14.23,,10.64,0.64,11.28,\r\n"  // 7: no discount
        "2026+12-22T09:00:00+01:00" + item +                                     // 8: the date
        "2026-12-22" + item +                                                     // 9: fine, a date alone
        "\r\n"                                                                    // 10: empty, passed over
        "2026-12-22T09:00:00+01:00,10,33,7,no,-13.30,-0.93,-14.23,,,,,,void of line 0\r\n"   // 11
        "2026-12-22T09:00:00+01:00,10,33,7,no,-13.30,-0.93,-14.23,,,,,,void of line 1\r\n"   // 12
        "2026-12-22T09:00:00+01:00,10,33,7,no,-13.30,-0.93,-14.23,,,,,,void of 9\r\n"        // 13
        "2026-12-22T09:00:00+01:00,10,33,7,no,13.30,0.93,14.23,,,,,,\r\n"                    // 14: fine
        "2026-12-22T09:00:00+01:00,10,33,7,no,13.3,0.93,14.23,,,,,\r\n"                      // 15: a price
        "2026-12-22T09:00:00+01:00,10,33,7,no,13.30,0.93,14.23,20,10.64,0.64,,\r\n";          // 16: a total
    ASSERT_EQ(run([] { calculator::totals::printTotals({"t.csv"}, true); }), exitedWith(0));
    EXPECT_EQ(platform::memory::state.standardOutput,
              std::string(totals::csvHeader) +
                  "2026-12-22,0.5,no,1,0,13.30,0.07,13.37,0.00,0\r\n"
                  "2026-12-22,7,no,2,0,26.60,1.86,28.46,0.00,0\r\n"
                  "2026-12-22,8.25,no,1,0,13.30,1.10,14.40,0.00,0\r\n"
                  "2026-12-22,10,no,1,0,13.30,1.33,14.63,0.00,0\r\n"
                  "2026-12-22,,,5,0,66.50,4.36,70.86,0.00,0\r\n"
                  "all,0.5,no,1,0,13.30,0.07,13.37,0.00,0\r\n"
                  "all,7,no,2,0,26.60,1.86,28.46,0.00,0\r\n"
                  "all,8.25,no,1,0,13.30,1.10,14.40,0.00,0\r\n"
                  "all,10,no,1,0,13.30,1.33,14.63,0.00,0\r\n"
                  "all,,,5,0,66.50,4.36,70.86,0.00,0\r\n");
    EXPECT_EQ(memory::tape.exitMessage,
              "belvanter: 't.csv' lines 5, 6, 7, 8, 13, 15, 16: not a whole record; left out\n"
              "belvanter: 't.csv' lines 11, 12: a void of no item, or of one voided already; left out\n");
}

TEST(Totals, ATapeThatCannotBeReadStopsEverythingWithStatusTwo) {
    memory::resetTape();
    memory::resetFiles();
    memory::files.contents["a.csv"] = header;
    memory::files.contents["b.csv"] = "not,a,tape\r\n";
    // Both c.csv and b.csv are unfit, and the message names just the first of them in the order
    // given.
    ASSERT_EQ(run([] { calculator::totals::printTotals({"a.csv", "c.csv", "b.csv"}, false); }), exitedWith(2));
    EXPECT_EQ(memory::tape.exitMessage, "belvanter: tape 'c.csv': cannot read it: No such file or directory\n");
    ASSERT_EQ(run([] { calculator::totals::printTotals({"a.csv", "b.csv"}, true); }), exitedWith(2));
    EXPECT_EQ(memory::tape.exitMessage,
              "belvanter: tape 'b.csv': it is not a tape: its first line is not the tape's header\n");
    // The readable a.csv came first, yet not even the heading went out: a table of some of the
    // tapes could be mistaken for the whole.
    EXPECT_EQ(platform::memory::state.standardOutput, "");
    memory::files.contents["cut.csv"] = header.substr(0, 20);  // a header cut short by a crash: no records
    ASSERT_EQ(run([] { calculator::totals::printTotals({"a.csv", "cut.csv"}, true); }), exitedWith(0));
    // With no line left out, the CSV is the exit message itself, and a tape without records still
    // gets the closing row of zeros.
    EXPECT_EQ(memory::tape.exitMessage, std::string(totals::csvHeader) + "all,,,0,0,0.00,0.00,0.00,0.00,0\r\n");
}

}  // namespace
