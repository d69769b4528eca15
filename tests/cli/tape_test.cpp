// The paper tape of the built program: a long generated dialogue compared record by record
// with the screens it showed, programs killed at random moments, programs appending at once,
// and tapes that cannot be opened or that fill up.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <regex>

#include "support/process.h"
#include "unit/tape_cases.h"

namespace {

const std::string againPrompt = "Another Calculation (Y/N) ? ";
const std::string header =
    "time,wholesale_cost,markup_percent,tax_rate_percent,tax_exempt,selling_price,sales_tax,total,"
    "discount_percent,discount_price,new_sales_tax,discounted_total,overflowed";
constexpr std::size_t columns = 13;

// One generated item: what is typed, and what the tape must say of the typed numbers.
struct Item {
    std::string keys;  // from the cost prompt to the answer at the another-calculation prompt
    std::string cost, markup, taxRate, exempt, discount;
};

// A decimal of at most six significant digits, without trailing zeros: a single holds it
// exactly enough that its shortest form is the text itself.
std::string decimal(long hundredths) {
    std::string text = std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
                       std::to_string(hundredths % 10);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

std::vector<Item> generateItems(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
    std::vector<Item> items;
    for (std::size_t i = 0; i < count; ++i) {
        Item item;
        // Mostly everyday prices, now and then one too wide for the screen's field.
        item.cost = pick(0, 9) == 0 ? std::to_string(pick(75000, 999999)) : decimal(pick(1, 999999));
        item.keys = item.cost + "\r";
        long markup = pick(-3, 300);
        item.markup = markup <= 0 ? "33" : std::to_string(markup);
        item.keys += (markup <= 0 ? std::string() : item.markup) + "\r";
        if (pick(0, 5) == 0) item.keys += "-5\r";  // asked again
        if (pick(0, 4) == 0) {
            item.taxRate = "0";
            item.exempt = "yes";
            item.keys += "0\r" + std::string(pick(0, 1) ? "n\r0\r" : "") + "y\r";
        } else {
            item.taxRate = decimal(pick(1, 1500));
            item.exempt = "no";
            item.keys += item.taxRate + "\r";
        }
        if (pick(0, 2) == 0) {
            item.discount = std::to_string(pick(0, 150));
            item.keys += "y\r" + item.discount + "\r";
        } else {
            item.keys += "n\r";
        }
        items.push_back(item);
    }
    return items;
}

std::string dialogue(const std::vector<Item>& items) {
    std::string keys = "\r";
    for (std::size_t i = 0; i < items.size(); ++i) keys += items[i].keys + (i + 1 < items.size() ? "y\r" : "n\r");
    return keys;
}

// The 25 rows of 80 characters an emulator's screen shows.
std::vector<std::string> rowsOf(VTermScreen* screen) {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
        std::string row;
        for (int c = 0; c < 80; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            row += cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]);
        }
        rows.push_back(row);
    }
    return rows;
}

// The screen as a user saw it each time the another-calculation prompt had just appeared,
// read through a terminal emulator from everything the program wrote.
std::vector<std::vector<std::string>> screensAtThePrompt(const std::string& output) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    std::vector<std::vector<std::string>> screens;
    std::size_t fed = 0;
    for (std::size_t at = output.find(againPrompt); at != std::string::npos;
         at = output.find(againPrompt, at + 1)) {
        std::size_t end = at + againPrompt.size();
        vterm_input_write(vt, output.data() + fed, end - fed);
        fed = end;
        screens.push_back(rowsOf(screen));
    }
    vterm_free(vt);
    return screens;
}

// The amount field on the row that begins with `label`, or "" when no row does.
std::string shownAmount(const std::vector<std::string>& rows, const std::string& label) {
    for (const std::string& row : rows)
        if (row.starts_with(label)) return row.substr(row.find('$', label.size()) + 1, 8);
    return "";
}

TEST(Tape, EveryRecordOfALongDialogueHoldsWhatTheScreenShowed) {
    std::string dir = testing_support::scratchDirectory();
    std::vector<Item> items = generateItems(300, 13);
    testing_support::Result r = testing_support::runCommand({testing_support::program, "--tape", dir + "/tape.csv"}, dialogue(items), {"TZ=XYZ-2"});
    ASSERT_EQ(r.status, 0) << r.err;
    testing_support::Lines tape = testing_support::tapeLines(testing_support::readFile(dir + "/tape.csv"));
    ASSERT_TRUE(tape.whole);
    ASSERT_EQ(tape.lines.size(), items.size() + 1);
    EXPECT_EQ(tape.lines[0], header);
    auto screens = screensAtThePrompt(r.out);
    ASSERT_EQ(screens.size(), items.size());

    const std::pair<std::size_t, std::string> amounts[] = {
        {5, "Selling Price:"}, {6, "Sales Tax    :"}, {7, "Total        :"},
        {9, "Discount Price            :"}, {10, "New Sales Tax             :"},
        {11, "Discount Price + Sales Tax:"}};
    const char* names[] = {"", "", "", "", "", "selling_price", "sales_tax", "total", "",
                           "discount_price", "new_sales_tax", "discounted_total"};
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+02:00)");
    int overflowedSeen = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1) + ": " + tape.lines[i + 1]);
        std::vector<std::string> f = testing_support::fields(tape.lines[i + 1]);
        ASSERT_EQ(f.size(), columns);
        EXPECT_TRUE(std::regex_match(f[0], time));
        EXPECT_EQ(f[1], items[i].cost);
        EXPECT_EQ(f[2], items[i].markup);
        EXPECT_EQ(f[3], items[i].taxRate);
        EXPECT_EQ(f[4], items[i].exempt);
        EXPECT_EQ(f[8], items[i].discount);
        std::string marked = " " + f[12] + " ";
        for (const auto& [column, label] : amounts) {
            std::string shown = shownAmount(screens[i], label);
            bool isMarked = marked.find(std::string(" ") + names[column] + " ") != std::string::npos;
            if (shown.empty()) {
                EXPECT_EQ(f[column], "") << label;
            } else if (shown.find('%') == std::string::npos) {
                EXPECT_EQ(std::string(8 - std::min<std::size_t>(8, f[column].size()), ' ') + f[column], shown)
                    << label;
                EXPECT_FALSE(isMarked) << label;
            } else {
                ++overflowedSeen;
                EXPECT_TRUE(isMarked) << label;
                EXPECT_TRUE(f[column].ends_with(shown.substr(shown.find_last_of('%') + 1))) << label;
                EXPECT_GT(f[column].size(), 8u) << label;
            }
        }
    }
    EXPECT_GT(overflowedSeen, 0) << "the dialogue should hold amounts too wide for the screen";
}

TEST(Tape, AHeaderOnlyOnANewOrEmptyTapeAndALineEndAfterACutRecord) {
    std::string dir = testing_support::scratchDirectory();
    std::string path = dir + "/tape.csv";
    std::string item = "\r10\r33\r7\rn\rn\r";
    testing_support::writeFile(path, "");
    ASSERT_EQ(testing_support::run({"--tape", path}, item).status, 0);
    ASSERT_EQ(testing_support::run({"--tape=" + path}, item).status, 0);
    testing_support::Lines lines = testing_support::tapeLines(testing_support::readFile(path));
    ASSERT_EQ(lines.lines.size(), 3u);
    EXPECT_EQ(lines.lines[0], header);
    EXPECT_TRUE(lines.lines[2].ends_with(",10,33,7,no,13.30,0.93,14.23,,,,,"));

    testing_support::writeFile(path, header + "\r\n2026-12-22T09:44:05+01:00,10,3");  // a record cut short
    ASSERT_EQ(testing_support::run({"--tape", path}, item).status, 0);
    lines = testing_support::tapeLines(testing_support::readFile(path));
    ASSERT_TRUE(lines.whole);
    ASSERT_EQ(lines.lines.size(), 3u);
    EXPECT_EQ(lines.lines[1], "2026-12-22T09:44:05+01:00,10,3");
    EXPECT_EQ(testing_support::fields(lines.lines[2]).size(), columns);
}

TEST(Tape, ATapeThatCannotBeOpenedIsRefusedBeforeTheScreen) {
    std::string dir = testing_support::scratchDirectory();
    const std::pair<std::string, std::string> cases[] = {
        {dir + "/missing/tape.csv", "cannot open it for appending: its folder '" + dir +
                                        "/missing' does not exist (make the folder first, or give a tape in a "
                                        "folder that exists)"},
        {dir, "cannot open it for appending: Is a directory"},
        {"/dev/full", "cannot open it for appending: No space left on device"},
    };
    for (const auto& [path, reason] : cases) {
        testing_support::Result r = testing_support::run({"--tape", path}, "\r10\r33\r7\rn\rn\r");
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_EQ(r.err, "belvanter: tape '" + path + "': " + reason + "\n");
        EXPECT_EQ(r.out, "") << "the screen is untouched";
    }
}

// TERM=dumb on a terminal is refused before anything is opened: a new tape is not created.
TEST(Tape, ADumbTerminalIsRefusedBeforeTheTapeIsCreated) {
    std::string path = testing_support::scratchDirectory() + "/tape.csv";
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        setenv("TERM", "dumb", 1);
        execl(testing_support::program.c_str(), testing_support::program.c_str(), "--tape", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    int raw = 0;
    waitpid(pid, &raw, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 4);
    struct stat found {};
    EXPECT_NE(stat(path.c_str(), &found), 0) << "the tape was created";
}

// A tmpfs of two pages, mounted in a mount namespace of its own: the disk fills up in the
// middle of the dialogue.
TEST(Tape, AFullDiskEndsInOrderWithTheFileAndTheCountOfRecords) {
    std::string dir = testing_support::scratchDirectory();
    std::string mountPoint = dir + "/disk", copy = dir + "/copy.csv";
    mkdir(mountPoint.c_str(), 0700);
    std::vector<Item> items = generateItems(300, 7);
    const std::string script =
        "mount -t tmpfs -o size=8k tmpfs \"$1\" 2>/dev/null || exit 77\n"
        "\"$2\" --tape \"$1/tape.csv\"; status=$?\n"
        "cat \"$1/tape.csv\" > \"$3\"; exit $status\n";
    testing_support::Result r = testing_support::runCommand({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, "sh", mountPoint,
                                     testing_support::program, copy},
                                    dialogue(items));
    if (r.status == 77 || (r.status == 1 && r.err.find("unshare") != std::string::npos))
        GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
    EXPECT_EQ(r.status, 1);
    testing_support::Lines tape = testing_support::tapeLines(testing_support::readFile(copy));
    ASSERT_TRUE(tape.whole) << "a record was left cut short";
    ASSERT_GT(tape.lines.size(), 10u);
    ASSERT_LT(tape.lines.size(), items.size());
    for (std::size_t i = 1; i < tape.lines.size(); ++i)
        EXPECT_EQ(testing_support::fields(tape.lines[i]).size(), columns) << tape.lines[i];
    std::size_t records = tape.lines.size() - 1;
    EXPECT_EQ(r.err, "belvanter: tape '" + mountPoint + "/tape.csv': cannot write a record: No space left on device;"
                     " the tape holds the " + std::to_string(records) + " records written before it in this run\n");
    EXPECT_TRUE(r.out.ends_with("\x1b[0m\x1b[?7h")) << "the terminal is put back";
}

// The same without a tmpfs: a file size limit makes the disk "full" for this program alone,
// whether the limit's signal is ignored or left to its default (which would end the process).
TEST(Tape, AFileSizeLimitEndsInOrderLikeAFullDisk) {
    for (const auto disposition : {SIG_IGN, SIG_DFL}) {
        SCOPED_TRACE(disposition == SIG_IGN ? "SIGXFSZ ignored" : "SIGXFSZ by default");
        std::string dir = testing_support::scratchDirectory();
        std::string path = dir + "/tape.csv", in = dir + "/keys", err = dir + "/err";
        testing_support::writeFile(in, dialogue(generateItems(300, 5)));
        pid_t pid = fork();
        if (pid == 0) {
            rlimit limit{5000, 5000};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, disposition);
            freopen(in.c_str(), "r", stdin);
            freopen("/dev/null", "w", stdout);  // the limit holds for every file the program writes
            freopen(err.c_str(), "w", stderr);
            execl(testing_support::program.c_str(), testing_support::program.c_str(), "--tape", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int raw = 0;
        waitpid(pid, &raw, 0);
        ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        std::string contents = testing_support::readFile(path);
        testing_support::Lines tape = testing_support::tapeLines(contents);
        ASSERT_TRUE(tape.whole) << "a record was left cut short";
        EXPECT_LE(contents.size(), 5000u);
        std::size_t records = tape.lines.size() - 1;
        EXPECT_GT(records, 10u);
        EXPECT_EQ(testing_support::readFile(err), "belvanter: tape '" + path + "': cannot write a record: File too large; the tape "
                                      "holds the " + std::to_string(records) + " records written before it in this run\n");
    }
}

// Counts the prompts in what the program wrote.
std::size_t promptsIn(const std::string& output) {
    std::size_t count = 0;
    for (std::size_t at = output.find(againPrompt); at != std::string::npos; at = output.find(againPrompt, at + 1))
        ++count;
    return count;
}

void readSome(int fd, std::string& into) {
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
}

void readAll(int fd, std::string& into) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<std::size_t>(n));
}

// Killed at random moments, half of the runs with every key typed ahead and half answering
// item by item: the tape holds only whole records, in order, and every item whose
// another-calculation prompt had appeared.
TEST(Tape, SigkillAtRandomMomentsLeavesOnlyWholeRecordsAndEveryPromptedItem) {
    std::mt19937 random(2026);
    constexpr std::size_t itemsPerRun = 30;
    for (int runNumber = 0; runNumber < 50; ++runNumber) {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        bool typedAhead = runNumber % 2 == 0;
        std::string path = testing_support::scratchDirectory() + "/tape.csv";
        std::vector<Item> items = generateItems(itemsPerRun, static_cast<unsigned>(runNumber));
        for (std::size_t i = 0; i < items.size(); ++i) items[i].cost = std::to_string(i + 1), items[i].keys.replace(0, items[i].keys.find('\r'), items[i].cost);
        testing_support::Running p = testing_support::start({"--tape", path}, 4096);
        std::string output;
        std::size_t killAfter = std::uniform_int_distribution<std::size_t>(0, itemsPerRun)(random);
        if (typedAhead) {
            std::string keys = dialogue(items);
            ASSERT_EQ(write(p.keys, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
            // The program runs ahead of what is read here by its gathered output and the pipe.
            while (promptsIn(output) < killAfter && output.find("Thanks for using") == std::string::npos) {
                std::size_t before = output.size();
                readSome(p.screen, output);
                if (output.size() == before) break;
            }
        } else {
            std::string keys = "\r";
            for (std::size_t i = 0; i < killAfter && i < itemsPerRun; ++i) {
                keys += items[i].keys;
                ASSERT_EQ(write(p.keys, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
                keys = "y\r";
                while (promptsIn(output) < i + 1) {
                    std::size_t before = output.size();
                    readSome(p.screen, output);
                    if (output.size() == before) break;
                }
            }
            if (killAfter < itemsPerRun) {
                std::string rest = keys + items[killAfter].keys;
                ASSERT_EQ(write(p.keys, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
            }
        }
        // A little more time, up to a millisecond, for the program to go on.
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1000)(random));
        while (std::chrono::steady_clock::now() < until) {
        }
        kill(p.pid, SIGKILL);
        close(p.keys);
        p.keys = -1;
        readAll(p.screen, output);
        testing_support::finish(p);

        std::size_t prompted = promptsIn(output);
        testing_support::Lines tape = testing_support::tapeLines(testing_support::readFile(path));
        ASSERT_TRUE(tape.whole) << "a record was left cut short";
        if (tape.lines.empty()) {  // killed before the tape was begun
            EXPECT_EQ(prompted, 0u);
            continue;
        }
        EXPECT_EQ(tape.lines[0], header);
        std::size_t records = tape.lines.size() - 1;
        EXPECT_GE(records, prompted) << "an item whose prompt had appeared is missing";
        // Typed ahead, the program runs on while its screen output is still gathered; answered
        // item by item, it waits at each prompt, so it is at most one record ahead.
        if (!typedAhead) {
            EXPECT_LE(records, prompted + 1);
        }
        for (std::size_t i = 1; i < tape.lines.size(); ++i) {
            std::vector<std::string> f = testing_support::fields(tape.lines[i]);
            ASSERT_EQ(f.size(), columns) << tape.lines[i];
            EXPECT_EQ(f[1], items[i - 1].cost) << "records in the order of the items";
        }
    }
}

// Two programs append to one new tape at once: one header, and every line a whole record.
TEST(Tape, TwoProgramsAppendingAtOnceGiveOnlyWholeLines) {
    std::string dir = testing_support::scratchDirectory();
    std::string path = dir + "/tape.csv";
    constexpr std::size_t itemsEach = 300;
    std::vector<Item> items[2] = {generateItems(itemsEach, 1), generateItems(itemsEach, 2)};
    for (int p = 0; p < 2; ++p)
        for (std::size_t i = 0; i < itemsEach; ++i) {
            Item& item = items[p][i];
            item.cost = std::to_string(p + 1) + "0" + std::to_string(i + 1);  // says which program and item
            item.keys.replace(0, item.keys.find('\r'), item.cost);
        }
    testing_support::Running programs[2] = {testing_support::start({"--tape", path}), testing_support::start({"--tape", path})};
    std::string outputs[2];
    for (int p = 0; p < 2; ++p) {
        std::string keys = dialogue(items[p]);
        ASSERT_EQ(write(programs[p].keys, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        close(programs[p].keys);
        programs[p].keys = -1;
    }
    // Both drain at once, so that neither waits for the other's reader.
    for (bool open[2] = {true, true}; open[0] || open[1];) {
        for (int p = 0; p < 2; ++p) {
            if (!open[p]) continue;
            char buffer[65536];
            ssize_t n = read(programs[p].screen, buffer, sizeof buffer);
            if (n <= 0) open[p] = false;
            else outputs[p].append(buffer, static_cast<std::size_t>(n));
        }
    }
    EXPECT_EQ(testing_support::finish(programs[0]), 0);
    EXPECT_EQ(testing_support::finish(programs[1]), 0);

    testing_support::Lines tape = testing_support::tapeLines(testing_support::readFile(path));
    ASSERT_TRUE(tape.whole);
    ASSERT_EQ(tape.lines.size(), 2 * itemsEach + 1);
    EXPECT_EQ(tape.lines[0], header);
    std::size_t next[2] = {0, 0};
    for (std::size_t i = 1; i < tape.lines.size(); ++i) {
        std::vector<std::string> f = testing_support::fields(tape.lines[i]);
        ASSERT_EQ(f.size(), columns) << tape.lines[i];
        int p = f[1][0] - '1';
        ASSERT_TRUE(p == 0 || p == 1) << tape.lines[i];
        EXPECT_EQ(f[1], items[p][next[p]].cost) << "each program's records in its own order";
        ++next[p];
    }
}

}  // namespace

// An end that the terminal platform makes by itself while the program waits at the sale
// question (SIGTERM, SIGHUP, output that cannot be written) still appends the item's record,
// whose results the screen has shown.
TEST(Tape, SigtermAtTheSaleQuestionLeavesTheRecord) {
    struct Case {
        const char* way;
        int signal;  // 0: the screen's reader goes away and a key is typed
        int status;
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM, 128 + SIGTERM}, Case{"SIGHUP", SIGHUP, 128 + SIGHUP},
                          Case{"a failed write to the screen", 0, 1}}) {
        SCOPED_TRACE(c.way);
        std::string path = testing_support::scratchDirectory() + "/tape.csv";
        testing_support::Running p = testing_support::start({"--tape", path});
        const std::string keys = "\r10\r\r7\r";
        ASSERT_EQ(write(p.keys, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        std::string output;
        while (output.find("Is this item on sale? ") == std::string::npos) {
            std::size_t before = output.size();
            readSome(p.screen, output);
            ASSERT_NE(output.size(), before) << "the sale question never came";
        }
        if (c.signal != 0) {
            kill(p.pid, c.signal);
        } else {
            close(p.screen);
            p.screen = -1;
            ASSERT_EQ(write(p.keys, "x", 1), 1);
            siginfo_t ended{};  // the keys stay open until it has ended: no end of input
            waitid(P_PID, static_cast<id_t>(p.pid), &ended, WEXITED | WNOWAIT);
        }
        if (p.screen >= 0) readAll(p.screen, output);
        EXPECT_EQ(testing_support::finish(p), c.status);
        testing_support::Lines tape = testing_support::tapeLines(testing_support::readFile(path));
        ASSERT_EQ(tape.lines.size(), 2u) << testing_support::readFile(path);
        std::vector<std::string> f = testing_support::fields(tape.lines[1]);
        ASSERT_EQ(f.size(), columns);
        EXPECT_EQ(f[1], "10");
        EXPECT_EQ(f[7], "14.23");
    }
}

namespace {

// The program on a tape whose fdatasync calls are counted into `log`, and fail from call
// `failsFrom` on (0: none fails). Its standard input, output and error are the given
// descriptors; with `terminal`, they are that pseudo-terminal's, its controlling terminal.
pid_t startCountingSyncs(const std::string& tape, const std::string& log, int failsFrom, int input, int output,
                         int error, bool terminal) {
    pid_t pid = fork();
    if (pid == 0) {
        if (terminal) {
            setsid();
            ioctl(input, TIOCSCTTY, 0);
        }
        dup2(input, 0);
        dup2(output, 1);
        dup2(error, 2);
        close_range(3, ~0u, 0);
        setenv("TERM", "xterm-256color", 1);
        setenv("LD_PRELOAD", SYNC_COUNTER, 1);
        setenv("BELVANTER_TEST_SYNC_LOG", log.c_str(), 1);
        if (failsFrom > 0) setenv("BELVANTER_TEST_SYNC_FAILS_FROM", std::to_string(failsFrom).c_str(), 1);
        // The counter comes before the sanitizers' runtime, where the program has one.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", ((asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0").c_str(), 1);
        execl(testing_support::program.c_str(), testing_support::program.c_str(), "--tape", tape.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Reads until `text` has been shown; false at the end of the output.
bool readUntilShown(int fd, std::string& output, std::string_view text) {
    while (output.find(text) == std::string::npos) {
        std::size_t before = output.size();
        readSome(fd, output);
        if (output.size() == before) return false;
    }
    return true;
}

// The rows of a 25 x 80 terminal that has shown `output`.
std::vector<std::string> screenShown(const std::string& output) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, output.data(), output.size());
    std::vector<std::string> rows = rowsOf(screen);
    vterm_free(vt);
    return rows;
}

int statusOf(pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

const std::string itemKeys = "10\r\r6\rn\r";  // an item, up to the question for another one

}  // namespace

// Answered key by key, each key after the program has shown what the one before did: every
// wait for a key comes with a look at the tape, but only a record appended since the last sync
// costs one: the new tape's header at the first wait, then one for each item's record.
TEST(Tape, AnItemTypedKeyByKeyCostsOneSync) {
    std::string dir = testing_support::scratchDirectory();
    std::string path = dir + "/tape.csv", log = dir + "/syncs";
    int keys[2], screen[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
    pid_t pid = startCountingSyncs(path, log, 0, keys[0], screen[1], STDERR_FILENO, false);
    close(keys[0]);
    close(screen[1]);
    std::string output;
    ASSERT_TRUE(readUntilShown(screen[0], output, "Hit <return> to continue..."));
    for (char key : "\r" + itemKeys + "y\r" + itemKeys + "n\r") {
        std::size_t before = output.size();
        ASSERT_EQ(write(keys[1], &key, 1), 1);
        readSome(screen[0], output);  // what the key did, written before the next wait
        ASSERT_GT(output.size(), before) << "nothing shown for the key " << int(key);
    }
    close(keys[1]);
    readAll(screen[0], output);
    close(screen[0]);
    EXPECT_EQ(statusOf(pid), 0);
    ASSERT_EQ(testing_support::tapeLines(testing_support::readFile(path)).lines.size(), 3u);
    EXPECT_EQ(testing_support::readFile(log).size(), 3u) << "fdatasync calls for the header and two records";
}

// Another program holds the tape's lock and does not let go: the first record waits for it as
// long as the bound allows and goes out without it; the next records try once and go out at
// once, not waiting the bound again each, until the lock has been had again.
TEST(Tape, ALockNeverLetGoIsWaitedForOnceNotAtEveryRecord) {
    std::string dir = testing_support::scratchDirectory();
    std::string path = dir + "/tape.csv", log = dir + "/syncs", locks = dir + "/locks";
    int keys[2], screen[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
    setenv("BELVANTER_TEST_FLOCK_LOG", locks.c_str(), 1);
    pid_t pid = startCountingSyncs(path, log, 0, keys[0], screen[1], STDERR_FILENO, false);
    unsetenv("BELVANTER_TEST_FLOCK_LOG");
    close(keys[0]);
    close(screen[1]);
    std::string output;
    ASSERT_TRUE(readUntilShown(screen[0], output, "Hit <return> to continue..."));
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    auto waits = [&] {
        const std::string tries = testing_support::readFile(locks);
        return std::count(tries.begin(), tries.end(), 'w');
    };
    const std::string first = "\r" + itemKeys;
    ASSERT_EQ(write(keys[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(readUntilShown(screen[0], output, againPrompt));
    const auto waitedFirst = waits();
    EXPECT_GE(waitedFirst, 2) << "the first record did not wait for the lock";
    const std::string more = "y\r" + itemKeys + "y\r" + itemKeys;
    ASSERT_EQ(write(keys[1], more.data(), more.size()), static_cast<ssize_t>(more.size()));
    output.clear();
    ASSERT_TRUE(readUntilShown(screen[0], output, againPrompt));
    output.erase(0, output.find(againPrompt) + againPrompt.size());
    ASSERT_TRUE(readUntilShown(screen[0], output, againPrompt));
    EXPECT_LE(waits() - waitedFirst, 2) << "a later record waited for the lock again";
    // Once the lock is had again, a holder is waited for again.
    ASSERT_EQ(flock(holder, LOCK_UN), 0);
    const std::string fourth = "y\r" + itemKeys;
    ASSERT_EQ(write(keys[1], fourth.data(), fourth.size()), static_cast<ssize_t>(fourth.size()));
    output.clear();
    ASSERT_TRUE(readUntilShown(screen[0], output, againPrompt));
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const auto waitedBefore = waits();
    const std::string fifth = "y\r" + itemKeys + "n\r";
    ASSERT_EQ(write(keys[1], fifth.data(), fifth.size()), static_cast<ssize_t>(fifth.size()));
    close(keys[1]);
    readAll(screen[0], output);
    close(screen[0]);
    EXPECT_EQ(statusOf(pid), 0);
    EXPECT_GE(waits() - waitedBefore, 2) << "the record after a lock had again did not wait for it";
    EXPECT_EQ(testing_support::tapeLines(testing_support::readFile(path)).lines.size(), 6u);
    close(holder);
}

// One sync succeeds (the first item's, at its another-calculation prompt); two more items,
// typed ahead, are appended and their sync fails: the message counts the three records of the
// run and, as perhaps not on the disk, only the two since the good sync.
TEST(Tape, AFailedSyncCountsOnlyTheRecordsSinceTheLastGoodOne) {
    std::string dir = testing_support::scratchDirectory();
    std::string path = dir + "/tape.csv", log = dir + "/syncs", err = dir + "/err";
    testing_support::writeFile(path, header + "\r\n");  // nothing to sync before the first record
    int keys[2], screen[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
    const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = startCountingSyncs(path, log, 2, keys[0], screen[1], error, false);
    close(keys[0]);
    close(screen[1]);
    close(error);
    const std::string first = "\r" + itemKeys;
    ASSERT_EQ(write(keys[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::string output;
    // The prompt is out: the sync before the wait for its answer comes before any key is read.
    ASSERT_TRUE(readUntilShown(screen[0], output, againPrompt));
    const std::string more = "y\r" + itemKeys + "y\r" + itemKeys;
    ASSERT_EQ(write(keys[1], more.data(), more.size()), static_cast<ssize_t>(more.size()));
    readAll(screen[0], output);
    close(screen[0]);
    close(keys[1]);
    EXPECT_EQ(statusOf(pid), 1);
    EXPECT_EQ(testing_support::readFile(log).size(), 2u) << "fdatasync calls";
    ASSERT_EQ(testing_support::tapeLines(testing_support::readFile(path)).lines.size(), 4u);
    EXPECT_EQ(testing_support::readFile(err), "belvanter: tape '" + path + "': cannot bring it to the disk: " + std::strerror(EIO) +
                                      "; 3 records were written to it in this run, of which the last 2 may not be on "
                                      "the disk\n");
}

// The standard error on the terminal, and the sync of the first record failing while the
// another-calculation prompt shows, the cursor behind it: the message starts on a row of its
// own, below the prompt, which stays as it was.
TEST(Tape, AFailedSyncAtThePromptIsReportedOnALineOfItsOwn) {
    std::string dir = testing_support::scratchDirectory();
    std::string path = dir + "/tape.csv", log = dir + "/syncs";
    testing_support::writeFile(path, header + "\r\n");
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    pid_t pid = startCountingSyncs(path, log, 1, slave, slave, slave, true);
    close(slave);
    std::string output;
    ASSERT_TRUE(readUntilShown(master, output, "Hit <return> to continue..."));
    const std::string keys = "\r" + itemKeys;
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    readAll(master, output);  // to the end: a read fails once the program and its terminal are gone
    close(master);
    EXPECT_EQ(statusOf(pid), 1);
    const std::vector<std::string> rows = screenShown(output);
    const auto message = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
        return row.find("belvanter: tape") != std::string::npos;
    });
    ASSERT_NE(message, rows.end()) << output;
    EXPECT_TRUE(message->starts_with("belvanter: tape '" + path + "': ")) << *message;
    ASSERT_NE(message, rows.begin());
    EXPECT_EQ(message[-1], againPrompt + std::string(80 - againPrompt.size(), ' '));
}

// `ulimit -f 0`: a new tape cannot take its header. Refused with the reason, status 2, and
// removed again, the limit's signal left to its default.
TEST(Tape, AFileSizeLimitOfNothingRefusesANewTape) {
    std::string path = testing_support::scratchDirectory() + "/tape.csv";
    int error[2];
    ASSERT_EQ(pipe2(error, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
        freopen("/dev/null", "r", stdin);
        freopen("/dev/null", "w", stdout);
        dup2(error[1], 2);
        execl(testing_support::program.c_str(), testing_support::program.c_str(), "--tape", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(error[1]);
    std::string errors;
    readAll(error[0], errors);
    close(error[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    EXPECT_EQ(errors, "belvanter: tape '" + path + "': cannot open it for appending: File too large\n");
    struct stat found {};
    EXPECT_NE(stat(path.c_str(), &found), 0) << "the refused new tape was left";
}

// A symbolic link to a file that does not exist is refused at once, not tried for ever.
TEST(Tape, ALinkToNothingIsRefused) {
    std::string dir = testing_support::scratchDirectory();
    std::string path = dir + "/tape.csv";
    ASSERT_EQ(symlink((dir + "/elsewhere.csv").c_str(), path.c_str()), 0);
    testing_support::Result r = testing_support::runCommand({"/usr/bin/timeout", "-s", "KILL", "10", testing_support::program, "--tape", path});
    EXPECT_EQ(r.status, 2) << "128 + 9: spun until killed";
    EXPECT_EQ(r.err, "belvanter: tape '" + path + "': cannot open it for appending: it is a symbolic link to a file "
                     "that does not exist\n");
    struct stat found {};
    EXPECT_NE(stat((dir + "/elsewhere.csv").c_str(), &found), 0);
}

// The cases every edition's tape passes alike, on the terminal's file: what the file holds
// before, what the program writes in front of its record, or the refusal and the file as it was.
TEST(Tape, EveryEditionsCasesOnAFile) {
    std::string dir = testing_support::scratchDirectory();
    int n = 0;
    for (const tapecases::Case& c : tapecases::cases()) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/tape" + std::to_string(++n) + ".csv";
        if (c.exists) testing_support::writeFile(path, c.before);
        testing_support::Result r = testing_support::run({"--tape", path}, "\r10\r33\r7\rn\rn\r");
        if (!c.refusal.empty()) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "belvanter: tape '" + path + "': cannot open it for appending: " + c.refusal + "\n");
            EXPECT_EQ(testing_support::readFile(path), c.before);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string contents = testing_support::readFile(path);
        const std::string expected = c.before + c.first;
        ASSERT_TRUE(contents.starts_with(expected)) << contents;
        const testing_support::Lines record = testing_support::tapeLines(contents.substr(expected.size()));
        ASSERT_TRUE(record.whole);
        ASSERT_EQ(record.lines.size(), 1u) << contents;
        EXPECT_TRUE(record.lines[0].ends_with(",10,33,7,no,13.30,0.93,14.23,,,,,")) << record.lines[0];
    }
}

// A tape cut back to nothing from outside between two records (`: > tape.csv`, a rotation
// that copies and truncates): the next record comes under the header again, so that the
// tape stays one that the next run accepts.
TEST(Tape, ATapeEmptiedFromOutsideGetsItsHeaderAgain) {
    std::string path = testing_support::scratchDirectory() + "/tape.csv";
    testing_support::Running running = testing_support::start({"--tape", path});
    const std::string first = "\r" + itemKeys;
    ASSERT_EQ(write(running.keys, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::string output;
    ASSERT_TRUE(readUntilShown(running.screen, output, againPrompt));  // the first record is out
    ASSERT_EQ(testing_support::tapeLines(testing_support::readFile(path)).lines.size(), 2u);
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    const std::string more = "y\r" + itemKeys + "n\r";
    ASSERT_EQ(write(running.keys, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    close(running.keys);
    running.keys = -1;
    readAll(running.screen, output);
    EXPECT_EQ(testing_support::finish(running), 0);
    const testing_support::Lines lines = testing_support::tapeLines(testing_support::readFile(path));
    ASSERT_EQ(lines.lines.size(), 2u) << testing_support::readFile(path);
    EXPECT_EQ(lines.lines[0], header);
    EXPECT_EQ(testing_support::run({"--tape", path}, "\r10\r33\r7\rn\rn\r").status, 0) << "the next run refuses it";
}

// The record's time is the local time of the run, with the zone's offset from UTC (TZ).
TEST(Tape, TheRecordsTimeIsTheRunsInItsZone) {
    const struct {
        const char* zone;
        long offsetSeconds;
        std::string offset;
    } zones[] = {{"UTC0", 0, "+00:00"}, {"XST-5:30", 5 * 3600 + 1800, "+05:30"}, {"YST3", -3 * 3600, "-03:00"}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        const std::string path = testing_support::scratchDirectory() + "/tape.csv";
        // The local date before and after the run (it may pass midnight meanwhile).
        auto localDate = [&] {
            const time_t now = time(nullptr) + z.offsetSeconds;
            struct tm t {};
            gmtime_r(&now, &t);
            char text[16];
            strftime(text, sizeof text, "%Y-%m-%d", &t);
            return std::string(text);
        };
        const std::string before = localDate();
        testing_support::Result r = testing_support::runCommand({testing_support::program, "--tape", path}, "\r10\r33\r7\rn\rn\r", {"TZ=" + std::string(z.zone)});
        const std::string after = localDate();
        ASSERT_EQ(r.status, 0) << r.err;
        const testing_support::Lines lines = testing_support::tapeLines(testing_support::readFile(path));
        ASSERT_EQ(lines.lines.size(), 2u);
        const std::string time = testing_support::fields(lines.lines[1])[0];
        ASSERT_EQ(time.size(), 25u) << time;
        EXPECT_TRUE(time.substr(0, 10) == before || time.substr(0, 10) == after) << time << " on " << before;
        EXPECT_EQ(time.substr(19), z.offset) << time;
    }
}
