// Prints every edition's tape cases (unit/tape_cases.h) as JSON, each byte a character of its
// own (\u00XX beyond printable ASCII), for the page's tests, which run them on the page's tape.
#include <cstdio>
#include <string>

#include "unit/tape_cases.h"

namespace {

std::string quoted(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            text += c;
        } else {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            text += escape;
        }
    }
    return text + "\"";
}

}  // namespace

int main() {
    std::string json = "{\"header\": " + quoted(tapecases::header) + ", \"record\": " + quoted(tapecases::record) +
                       ", \"cases\": [";
    const char* separator = "\n";
    for (const tapecases::Case& c : tapecases::cases()) {
        json += separator;
        json += "  {\"what\": " + quoted(c.what) + ", \"exists\": " + (c.exists ? "true" : "false") +
                ", \"before\": " + quoted(c.before) + ", \"first\": " + quoted(c.first) +
                ", \"refusal\": " + quoted(c.refusal) + "}";
        separator = ",\n";
    }
    json += "\n]}\n";
    std::fputs(json.c_str(), stdout);
}
