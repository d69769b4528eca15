// Printing a number through a picture: literal text and fields, "#" for digit places, "."
// for the point, "+" and "-" for signs, "**" for "*" fill, "$$" for a floating dollar, ","
// for thousands, "^^^^" for an exponent, "_" to make the next character literal.
//   printUsing(" $#####.##", 13.300000190734863) prints " $   13.30"
//   printUsing(" $#####.##", 123456.78125)       prints " $%%%%%.78"
//   printUsing(" $#####.##", -12345.669921875)   prints " $%2345.67"
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace console {

inline constexpr std::string_view moneyPicture = " $#####.##";

struct NumberField {
    std::uint16_t width = 0;
    std::uint16_t integerPlaces = 0;
    std::uint16_t fractionPlaces = 0;
    bool plusSign = false;
    bool trailingSign = false;
    bool thousands = false;
    bool floatingDollar = false;
    bool exponentForm = false;
    char fillChar = ' ';
};

struct DecimalForm {
    bool negative = false;
    std::array<std::uint8_t, 14> digits{};   // d1 to d14, each 0 to 9; d1 is never 0
    std::int16_t exponent = 0;               // magnitude = 0.d1d2...d14 x 10^exponent
};

// Prints the literal text up to the picture's first field, the value in that field and the
// literal text after it, every character through writeChar. Run-time error 20 for a picture
// without a field (or 256 characters or longer), 14 when the first field takes a text.
void printUsing(std::string_view picture, double value);

DecimalForm toDecimalForm(double value);   // value finite and not zero

// Lays out `form` (nullptr for zero) in `field`: exactly field.width characters into `out`,
// which has room for 255.
void formatNumberField(const DecimalForm* form, const NumberField& field, char* out);

}  // namespace console
