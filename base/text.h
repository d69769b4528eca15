// Texts: byte strings of 0 to 255 characters in the screen's 8-bit character set, compared
// byte by byte with their lengths.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace base {

struct Text {
    std::uint8_t length = 0;
    std::array<char, 255> bytes{};

    std::string_view view() const { return {bytes.data(), length}; }
};

}  // namespace base
