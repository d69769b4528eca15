// The counter's books with the built program: a morning's dialogue with a tape and a receipt,
// a void, and the totals of the tape against sums the test makes itself from its records.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

#include "support/process.h"

namespace {

// A plain item's line has these 13 columns, counted from 0 in the code below: 3 is the tax rate, 5
// to 7 the undiscounted amounts, 8 to 11 the discount's, 12 the overflow mark. A void's line
// carries a 14th field, so the field count tells the two kinds apart.
const std::string header =
    "time,wholesale_cost,markup_percent,tax_rate_percent,tax_exempt,selling_price,sales_tax,total,"
    "discount_percent,discount_price,new_sales_tax,discounted_total,overflowed";

// Five items after the opening screen's Enter: 7.77 at 41% and 5%; 10 at the default markup,
// 70% tax by mistake; 10 at 33% and 6%, 20% off; 12.5 at 10%, exempt; 100000, exempt, too wide
// for the screen.
const std::string morning = "\r7.77\r41\r5\rn\ry\r10\r\r70\rn\ry\r10\r33\r6\ry\r20\ry\r12.5\r10\r0\ry\rn\ry\r"
                            "100000\r\r0\ry\rn\rn\r";

// Drops the point and reads the digits as one number, so "30.00" gives 3000 and "-13.75" gives
// -1375. This holds only for amounts written with exactly two decimals; "12.5" would give 125. An
// empty field gives 0.
long long cents(const std::string& text) {
    const bool negative = text.starts_with('-');
    long long value = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    return negative ? -value : value;
}

// The sign is written apart from the digits because whole-number division loses it: -5 / 100 is 0,
// yet the text must be "-0.05". A one-digit fraction gets its leading zero here too.
std::string centsText(long long value) {
    const long long magnitude = value < 0 ? -value : value;
    const std::string fraction = std::to_string(magnitude % 100);
    return (value < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + (fraction.size() == 1 ? "0" : "") + fraction;
}

// The per-date-and-rate rows of --totals --csv, made here from the tape's lines: every item
// not voided and not over the screen's picture, its charged columns summed in cents.
std::vector<std::string> rowsFrom(const std::string& tape) {
    const std::vector<std::string> lines = testing_support::tapeLines(tape).lines;
    // Indexed by the tape's own line numbers, which start at 1 with the header, so lines[i] is
    // looked up as voided[i + 1].
    std::vector<bool> voided(lines.size() + 2, false);
    // A pass of its own, because a void stands behind the item it cancels: the sums below must
    // know of it before they reach that item.
    for (const std::string& line : lines) {
        const auto f = testing_support::fields(line);
        if (f.size() == 14) voided[std::stoul(f[13].substr(std::string("void of line ").size()))] = true;
    }
    struct Sums {
        long long items = 0, voids = 0, over = 0, sales = 0, tax = 0, total = 0, discounts = 0;
    };
    // The rate is in the key twice: as a number so that 5 sorts before 10, which text would turn
    // round, and as the tape's own text so that the row prints it unchanged.
    std::map<std::tuple<std::string, double, std::string, std::string>, Sums> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto f = testing_support::fields(lines[i]);
        // Void lines add nothing themselves; they count only through the mark on their item.
        if (f.size() != 13) continue;
        Sums& s = rows[{f[0].substr(0, 10), std::stod(f[3]), f[3], f[4]}];
        const bool sale = !f[8].empty();
        // Asked before the overflow mark, so an item that is both voided and too wide counts as a
        // void only. The 100000 item is such a one, which is why the totals below end with 0
        // overflowed.
        if (voided[i + 1]) {
            ++s.voids;
        } else if (!f[12].empty()) {
            ++s.over;
        } else {
            ++s.items;
            s.sales += cents(f[sale ? 9 : 5]);
            s.tax += cents(f[sale ? 10 : 6]);
            // Summed from its own column, not made from sales plus tax, since each amount is
            // rounded alone: 7.77 at 41% and 5% shows 10.96 and 0.55 but a total of 11.50, not
            // 11.51.
            s.total += cents(f[sale ? 11 : 7]);
            // What the customer was let off before tax: 13.30 less 10.64 adds 2.66.
            s.discounts += sale ? cents(f[5]) - cents(f[9]) : 0;
        }
    }
    std::vector<std::string> result;
    for (const auto& [key, s] : rows)
        result.push_back(std::get<0>(key) + "," + std::get<2>(key) + "," + std::get<3>(key) + "," +
                         std::to_string(s.items) + "," + std::to_string(s.voids) + "," + centsText(s.sales) + "," +
                         centsText(s.tax) + "," + centsText(s.total) + "," + centsText(s.discounts) + "," +
                         std::to_string(s.over));
    return result;
}

TEST(Books, AMorningWithATapeAReceiptAVoidAndTheTotals) {
    const std::string dir = testing_support::scratchDirectory();
    const std::string tape = dir + "/tape.csv", receipt = dir + "/receipt.txt";
    // Yesterday's records, as a tape written before voids holds them.
    testing_support::writeFile(tape, header + "\r\n" +
                             "2026-12-21T17:59:01-05:00,20,50,8.25,no,30.00,2.48,32.48,,,,,\r\n"
                             "2026-12-21T17:59:01-05:00,20,50,8.25,no,30.00,2.48,32.48,10,27.00,2.23,29.23,\r\n");
    // A fixed zone without daylight saving, so new records carry the same -05:00 as yesterday's
    // whatever the machine's own zone.
    const std::vector<std::string> environment = {"TZ=EST5", "LANG=C"};
    testing_support::Result r = testing_support::runCommand({testing_support::program, "--tape", tape, "--receipt", receipt, "--shop", "Corner Shop"},
                                    morning, environment);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const std::string text = testing_support::readFile(receipt);
    const std::vector<std::string> lines = testing_support::tapeLines(text).lines;
    ASSERT_GE(lines.size(), 3u) << text;
    // Centred in 42 columns: 11 letters leave 31, and half of that rounded down is 15 spaces.
    EXPECT_EQ(lines[0], "               Corner Shop");
    EXPECT_EQ(lines[1].size(), 29u) << "the date and time, centred: " << lines[1];
    // TOTAL is 11.50 + 22.61 + 11.28 + 13.75 = 59.14. The fifth item is counted under Items, but
    // its amount is left out and said in the last line.
    for (const char* line : {"1 Item                              $10.96", "  Item total                        $11.50",
                             "2 Item                              $13.30", "  Sales tax 70%                      $9.31",
                             "3 Item, was $13.30, 20% off         $10.64", "  Tax exempt                         $0.00",
                             "Items                                    5", "TOTAL                               $59.14",
                             "Not in the sums: 1 item over the screen"})
        EXPECT_NE(text.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << text;
    // The customer's copy must not show these costs, markups or earnings: 3.19 is 10.96 less 7.77,
    // 3.30 is 13.30 less 10, and 1.25 is 13.75 less 12.5.
    for (const char* margin : {"7.77", "41", "$3.19", " 3.19", "$3.30", " 3.30", "1.25", "12.5"})
        EXPECT_EQ(text.find(margin), std::string::npos) << margin;
    for (const std::string& line : lines) EXPECT_LE(line.size(), 42u) << line;

    // The last item is voided, then the one before it.
    r = testing_support::run({"--void-last", tape});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Voided line 8 of '" + tape + "': the item of ")) << r.out;
    EXPECT_TRUE(r.out.ends_with(", price 133000.00, sales tax 0.00, total 133000.00\n")) << r.out;
    r = testing_support::run({"--void-last", tape});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with(", price 13.75, sales tax 0.00, total 13.75\n")) << r.out;

    // The tape takes the next run's items behind its voids.
    r = testing_support::runCommand({testing_support::program, "--tape", tape}, "\r1\r1\r1\rn\rn\r", environment);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string contents = testing_support::readFile(tape);
    const testing_support::Lines all = testing_support::tapeLines(contents);
    ASSERT_TRUE(all.whole);
    // The header, two records of yesterday, five of the morning, two voids and the new item.
    ASSERT_EQ(all.lines.size(), 11u) << contents;
    EXPECT_EQ(all.lines[0], header);
    EXPECT_TRUE(all.lines[8].ends_with(",selling_price total,void of line 8")) << all.lines[8];
    // A void repeats its item with the charged amounts negated, so adding up the column cancels
    // the pair.
    EXPECT_TRUE(all.lines[9].ends_with(",12.5,10,0,yes,-13.75,0.00,-13.75,,,,,,void of line 7")) << all.lines[9];
    EXPECT_EQ(testing_support::fields(all.lines[10]).size(), 13u);

    r = testing_support::run({"--totals", tape, "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> csv = testing_support::tapeLines(r.out).lines;
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv[0], "date,tax_rate_percent,tax_exempt,items,voids,sales,sales_tax,total,discounts,overflowed");
    const std::vector<std::string> expected = rowsFrom(contents);
    // Strictly more rows than expected leaves room for the heading, which also keeps the slice
    // below inside the vector.
    ASSERT_GT(csv.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(csv.begin() + 1, csv.begin() + 1 + static_cast<long>(expected.size())),
              expected);
    // Six items remain: yesterday's two, three of the morning and the last run's. Their discounts
    // are 3.00 + 2.66 = 5.66.
    EXPECT_EQ(csv.back(), "all,,,6,2,92.91,15.22,108.12,5.66,0");

    r = testing_support::run({"--totals", tape});
    EXPECT_EQ(r.status, 0);
    // The heading counts voided items as well, 6 + 2 = 8, unlike the items column of the CSV.
    EXPECT_TRUE(r.out.starts_with("Totals of '" + tape + "': 8 items, 2 voids\n")) << r.out;
}

TEST(Books, RefusalsComeBeforeAnythingIsTouched) {
    const std::string dir = testing_support::scratchDirectory();
    const std::string missing = dir + "/missing.csv", notTape = dir + "/notes.txt";
    testing_support::writeFile(notTape, "# notes\r\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{"--void-last", missing}, 2, "belvanter: tape '" + missing + "': cannot read it: No such file or directory\n"},
        {{"--void-last", notTape}, 2,
         "belvanter: tape '" + notTape + "': it is not a tape: its first line is not the tape's header\n"},
        {{"--totals", notTape, missing}, 2,
         "belvanter: tape '" + notTape + "': it is not a tape: its first line is not the tape's header\n"},
        {{"--totals", dir}, 2, "belvanter: tape '" + dir + "': cannot read it: Is a directory\n"},
        {{"--shop", "Shop"}, 2,
         "belvanter: option '--shop' needs '--receipt'\nTry 'belvanter --help' for more information.\n"},
        {{"--tape", missing, "--totals", missing}, 2,
         "belvanter: option '--totals' cannot go with '--tape'\nTry 'belvanter --help' for more information.\n"},
    };
    for (const auto& c : cases) {
        // A whole dialogue is typed ahead, so a program that wrongly started would draw its screen
        // and be caught by the empty output expected below.
        testing_support::Result r = testing_support::run(c.arguments, "\r10\r33\r7\rn\rn\r");
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << "nothing drawn: " << c.err;
    }
    EXPECT_EQ(testing_support::readFile(notTape), "# notes\r\n");
    testing_support::run({"--void-last", missing});
    // The loop also named this path with '--tape', so the check covers that refusal too.
    EXPECT_NE(access(missing.c_str(), F_OK), 0) << "no tape made by a void";
}

TEST(Books, AReceiptThatCannotBeWrittenIsSaidAfterTheFarewellWithStatusOne) {
    const std::string dir = testing_support::scratchDirectory();
    testing_support::Result r = testing_support::run({"--receipt", dir}, "\r10\r33\r7\rn\rn\r");
    // Status 1, not the 2 of a refused command line: the dialogue ran to its end and only the
    // receipt failed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "belvanter: receipt '" + dir + "': cannot write it: Is a directory\n");
    EXPECT_NE(r.out.find("Thanks for using our program!"), std::string::npos);
    // A pipe that nobody reads would hold the program at the farewell for good.
    const std::string pipe = dir + "/printer";
    // Must succeed before going on: without the pipe the path would be free, and the receipt could
    // be written there as an ordinary file.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    r = testing_support::run({"--receipt", pipe}, "\r10\r33\r7\rn\rn\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "belvanter: receipt '" + pipe + "': cannot write it: it is a pipe that nobody reads\n");
}

}  // namespace
