// Byte strings in messages, for the tests and the fuzz targets alike.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace testing_support {

// Bytes as C escapes: printable ASCII as itself, every other byte (and the backslash) as \xNN.
//   printable("a\x1b]0") == "a\\x1B]0"
inline std::string printable(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 32 && c < 127 && c != '\\') {
            out.push_back(byte);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

}  // namespace testing_support
