#include "lifecycle/options.h"

#include "platform/platform.h"

#ifndef BELVANTER_VERSION
#define BELVANTER_VERSION "1.0"
#endif

namespace lifecycle {

const std::string_view usageText =
    "Usage: belvanter [--tape FILE]\n"
    "       belvanter --help | --version\n"
    "A retail price calculator for the counter, on a terminal of 80 x 25.\n"
    "\n"
    "  --tape FILE    append every priced item to FILE as a CSV record\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the name and version and exit\n"
    "  --             end of the options\n"
    "\n"
    "Exit status:\n"
    "  0      the farewell, Ctrl-C, an interrupt, the end of piped input, --help,\n"
    "         --version\n"
    "  1      a floating-point or run-time error, not enough memory, a failed\n"
    "         write to the terminal or the tape\n"
    "  2      a wrong command line, or a tape that cannot be opened or is refused\n"
    "  3      the terminal cannot be taken over (a closed standard descriptor,\n"
    "         modes the system refuses)\n"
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

CommandLine readCommandLine(int count, const char* const* arguments) {
    CommandLine line;
    bool tapeGiven = false;
    bool optionsEnded = false;
    for (int i = 0; i < count; ++i) {
        std::string_view argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-')
            return refusal(naming("unexpected argument", argument));
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            line.action = CommandLine::Action::help;
            return line;
        } else if (argument == "-V" || argument == "--version") {
            line.action = CommandLine::Action::version;
            return line;
        } else if (argument == "--tape" || argument.starts_with("--tape=")) {
            std::string_view value;
            if (argument == "--tape") {
                if (i + 1 == count) return refusal("option '--tape' needs a file name");
                value = arguments[++i];
            } else {
                value = argument.substr(7);
            }
            if (value.empty()) return refusal("option '--tape' needs a file name");
            if (tapeGiven) return refusal("option '--tape' given more than once");
            tapeGiven = true;
            line.options.tapePath = value;
        } else {
            return refusal(naming("unknown option", argument));
        }
    }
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
