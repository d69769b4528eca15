#include "lifecycle/options.h"

#include <algorithm>
#include <iterator>

#include "platform/platform.h"

#ifndef BELVANTER_VERSION
#define BELVANTER_VERSION "1.0"
#endif

namespace lifecycle {

const std::string_view usageText =
    "Usage: belvanter [--tape FILE] [--receipt FILE [--shop NAME]]\n"
    "       belvanter --void-last FILE | --totals FILE... [--csv] | --help | -V\n"
    "A retail price calculator for the counter, on a terminal of 80 x 25.\n"
    "\n"
    "  --tape FILE       append every priced item to FILE as a CSV record\n"
    "  --receipt FILE    write the receipt of the run's items to FILE at the farewell\n"
    "  --shop NAME       the shop's name at the head of the receipt\n"
    "  --void-last FILE  append a void of the tape's last item not voided, and exit\n"
    "  --totals FILE...  print the tapes' totals per date and tax rate, and exit\n"
    "  --csv             the totals as CSV\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the name and version and exit\n"
    "  --                end of the options (after it, only tapes for --totals)\n"
    "\n"
    "Exit status:\n"
    "  0      the farewell, Ctrl-C, an interrupt, the end of piped input, --help,\n"
    "         --version, a void appended, the totals printed\n"
    "  1      a floating-point or run-time error, not enough memory, a failed write\n"
    "         to the terminal, the tape or the receipt, no item left to void\n"
    "  2      a wrong command line, or a tape that cannot be opened, read or used\n"
    "  3      the terminal cannot be taken over (a closed descriptor, refused modes)\n"
    "  4      a terminal that cannot position the cursor (TERM=dumb)\n"
    "  5      piped input that cannot be read (a directory, a read error)\n"
    "  128+N  ended by signal N (a hang-up, SIGTERM)\n";

const std::string_view versionText = "belvanter " BELVANTER_VERSION "\n";

namespace {

constexpr std::string_view hint = "Try 'belvanter --help' for more information.\n";

CommandLine refusal(std::string complaint) {
    CommandLine line;
    line.action = CommandLine::Action::refuse;
    line.complaint = std::move(complaint);
    return line;
}

// "unknown option 'x'". Texts are appended, never put in front of another: GCC 12 at -O3 warns
// of an overlap there that cannot happen.
std::string naming(std::string_view what, std::string_view argument) {
    std::string text(what);
    text += ' ';
    text += quotedName(argument);
    return text;
}

// The length of the UTF-8 sequence at `at` that is a printable character (not one of the
// control characters U+0080 to U+009F), or 0.
std::size_t printableSequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    if (lead == 0xC2 && byte(at + 1) < 0xA0) return 0;
    return length;
}

}  // namespace

std::string quotedName(std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text = "'";
    for (std::size_t at = 0; at < name.size();) {
        const auto c = static_cast<unsigned char>(name[at]);
        if (c >= 0x20 && c < 0x7F && c != '\'') {
            text += static_cast<char>(c);
            ++at;
        } else if (c == '\'') {
            text += '\\';
            text += static_cast<char>(c);
            ++at;
        } else if (const std::size_t length = c >= 0x80 ? printableSequence(name, at) : 0; length > 0) {
            text += name.substr(at, length);
            at += length;
        } else {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
            ++at;
        }
    }
    text += '\'';
    return text;
}

namespace {

// The options that go together, and the one of each kind met first.
enum class Kind { dialogue, voidLast, totals };

struct Reading {
    CommandLine line;
    std::string_view firstOf[3];  // the first option of each kind, as typed without its value
    bool given[6] = {};  // --tape, --receipt, --shop, --void-last, --totals, --csv
};

Kind kindOf(std::string_view option) {
    if (option == "--void-last") return Kind::voidLast;
    if (option == "--totals" || option == "--csv") return Kind::totals;
    return Kind::dialogue;
}

// Empty when `option` may go with every option met before it; otherwise the complaint.
std::string clash(Reading& r, std::string_view option) {
    const Kind kind = kindOf(option);
    for (Kind other : {Kind::dialogue, Kind::voidLast, Kind::totals}) {
        const std::string_view first = r.firstOf[static_cast<int>(other)];
        if (other != kind && !first.empty()) {
            std::string text = naming("option", option);
            text += " cannot go with ";
            text += quotedName(first);
            return text;
        }
    }
    if (r.firstOf[static_cast<int>(kind)].empty()) r.firstOf[static_cast<int>(kind)] = option;
    return {};
}

}  // namespace

CommandLine readCommandLine(int count, const char* const* arguments) {
    // The options with a value, each with what its value is called in a complaint.
    struct Valued {
        std::string_view name, value;
        std::string_view Options::*field;
    };
    static const Valued valued[] = {
        {"--tape", "a file name", &Options::tapePath},
        {"--receipt", "a file name", &Options::receiptPath},
        {"--shop", "a name", &Options::shopName},
        {"--void-last", "a file name", &Options::voidPath},
    };
    Reading r;
    CommandLine& line = r.line;
    bool optionsEnded = false;
    bool totalsGiven = false;
    for (int i = 0; i < count; ++i) {
        std::string_view argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (!totalsGiven) return refusal(naming("unexpected argument", argument));
            line.options.totalsPaths.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            line.action = CommandLine::Action::help;
            return line;
        }
        if (argument == "-V" || argument == "--version") {
            line.action = CommandLine::Action::version;
            return line;
        }
        const std::string_view name = argument.substr(0, argument.find('='));
        const auto option = std::find_if(std::begin(valued), std::end(valued),
                                         [&](const Valued& v) { return v.name == name; });
        const bool isFlag = name == "--totals" || argument == "--csv";
        if (option == std::end(valued) && !isFlag) return refusal(naming("unknown option", argument));
        const std::size_t index = option == std::end(valued) ? (name == "--totals" ? 4u : 5u)
                                                             : static_cast<std::size_t>(option - std::begin(valued));
        const std::string_view shown = option == std::end(valued) ? name : option->name;
        // --totals=FILE: the first of its tapes.
        if (name == "--totals" && argument != name) {
            if (argument.size() == name.size() + 1) return refusal("option '--totals' needs a file name");
            line.options.totalsPaths.push_back(argument.substr(name.size() + 1));
        }
        std::string_view value;
        if (!isFlag) {
            if (argument == option->name) {
                if (i + 1 == count) return refusal(naming("option", shown) + " needs " + std::string(option->value));
                value = arguments[++i];
            } else {
                value = argument.substr(option->name.size() + 1);
            }
            if (value.empty()) return refusal(naming("option", shown) + " needs " + std::string(option->value));
        }
        if (r.given[index]) return refusal(naming("option", shown) + " given more than once");
        r.given[index] = true;
        if (std::string complaint = clash(r, shown); !complaint.empty()) return refusal(std::move(complaint));
        if (!isFlag) line.options.*(option->field) = value;
        else if (argument == "--csv") line.options.csv = true;
        else totalsGiven = true;
    }
    // What an option needs beside it, once every argument is read.
    if (totalsGiven && line.options.totalsPaths.empty()) return refusal("option '--totals' needs a file name");
    if (line.options.csv && !totalsGiven) return refusal("option '--csv' needs '--totals'");
    if (!line.options.shopName.empty() && line.options.receiptPath.empty())
        return refusal("option '--shop' needs '--receipt'");
    // The receipt replaces what its file held: never the tape.
    if (!line.options.receiptPath.empty() && line.options.receiptPath == line.options.tapePath)
        return refusal("options '--receipt' and '--tape' name the same file");
    if (totalsGiven) line.options.mode = Options::Mode::totals;
    if (!line.options.voidPath.empty()) line.options.mode = Options::Mode::voidLast;
    return line;
}

Options takeCommandLine(int count, char** arguments) {
    CommandLine line = readCommandLine(count > 0 ? count - 1 : 0, arguments + (count > 0 ? 1 : 0));
    switch (line.action) {
    case CommandLine::Action::run:
        break;
    case CommandLine::Action::help:
        platform::exitProcessWithMessage(0, platform::StandardStream::output, usageText);
    case CommandLine::Action::version:
        platform::exitProcessWithMessage(0, platform::StandardStream::output, versionText);
    case CommandLine::Action::refuse:
        std::string message = "belvanter: ";
        message += line.complaint;
        message += '\n';
        message += hint;
        platform::exitProcessWithMessage(2, platform::StandardStream::error, message);
    }
    return line.options;
}

}  // namespace lifecycle
