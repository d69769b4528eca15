// Printing a number through a picture: literal text and fields, "#" for digit places, "."
// for the point, "+" and "-" for signs, "**" for "*" fill, "$$" for a floating dollar, ","
// for thousands, "^^^^" for an exponent, "_" to make the next character literal.
//   printUsing(" $#####.##", 13.300000190734863) prints " $   13.30"
//   printUsing(" $#####.##", 123456.78125)       prints " $%%%%%.78"
//   printUsing(" $#####.##", -12345.669921875)   prints " $%2345.67"
//   printUsing("**$##.##", 5) prints "***$5.00"    printUsing("##.##-", -5) prints " 5.00-"
//   printUsing("_###", 5) prints "# 5"            printUsing("#", 12) prints "%"
//
// Everything here works in fixed buffers: no allocation, no locale, no library formatting.
#pragma once

#include <array>
#include <cstddef>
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

// The significant digits of a value's decimal form, and of the expansion they are rounded from.
inline constexpr std::size_t significantDigits = 14;
inline constexpr std::size_t expansionDigits = 19;

struct DecimalForm {
    bool negative = false;
    std::array<std::uint8_t, significantDigits> digits{};   // d1 to d14, each 0 to 9; d1 is never 0
    std::int16_t exponent = 0;               // magnitude = 0.d1d2...d14 x 10^exponent
};

// The digits of a value before they are rounded to 14.
struct DecimalExpansion {
    bool negative = false;
    std::array<std::uint8_t, expansionDigits> digits{};// d1 is never 0
    std::int16_t exponent = 0;
};

// Prints the literal text up to the picture's first field, the value in that field and the
// literal text after it, every character through writeChar. Run-time error 20 for a picture
// without a field (or 256 characters or longer), before anything is printed; 14 when the
// first field takes a text, after the literal text before it has been printed.
void printUsing(std::string_view picture, double value);

// The 14 significant digits of `value` (finite and not zero) and its decimal exponent, from
// fixed-point steps whose divisions drop their remainders, rounded by the 15th digit alone.
//   13.300000190734863 -> 13300000190735 E2     100000 -> 10000000000000 E6
//   12345.6748046875   -> 12345674804687 E5 (the truncated steps leave the 15th digit a 4)
DecimalForm toDecimalForm(double value);

// The 19 digits that toDecimalForm rounds, with their exponent: the value is about
// 0.d1...d19 x 10^exponent. The digits never exceed the value's exact ones and, the steps'
// remainders being dropped, can fall short of them in their last few places.
//   1.125 -> 1124999999999999999 E1     100000 -> 9999999999999999991 E5
DecimalExpansion expandDecimal(double value);   // value finite and not zero

// Lays out `form` (nullptr for zero, which shows as 0 and never with a sign) in `field`:
// exactly field.width characters into `out`, which has room for 255 (field.width at most
// 255). Digits are rounded to the fraction places: up when the next digit is above 5, or is
// 5 followed by a digit that is not 0. Integer digits that do not fit become "%" in every
// integer place; a sign or "$" without a free position turns the field's first character
// into "%".
//   #####.## : 13.300000190734863 -> "   13.30"   1.125 -> "    1.12"   -0.001 -> "   -0.00"
//   #,###.## : 1234.5 -> "1,234.50"                +##.## : 5 -> " +5.00"
// With exponentForm the digits fill the integer and fraction places (one integer place is
// kept for the sign when the field has neither "+" nor a trailing "-") and the four
// positions of "^^^^" hold "E+dd" or "E-dd" (a three-digit exponent as "+ddd" or "-ddd").
//   ##.##^^^^ : 1234.5 -> " 1.23E+03"    +#.#^^^^ : -0.05 -> "-5.0E-02"
// A field of no positions (a lone "*" or "^") prints nothing.
void formatNumberField(const DecimalForm* form, const NumberField& field, char* out);

// --- The reading of a picture, for printUsing and its tests ----------------------------------

enum class FieldKind : std::uint8_t { none, number, text };

struct PictureScan {
    FieldKind kind = FieldKind::none;
    std::size_t fieldStart = 0;       // where the field begins; the picture's size for none
    std::size_t literalLength = 0;    // characters put into the literal buffer
};

// Collects into `literal` the literal text from `start` up to the next field or the end of
// the picture: "_" makes the next character literal and is itself dropped (a final "_" ends
// the picture); "." begins a field only before "#", "$" only before "$"; "#+-*^" begin a
// number field, "!&\" a text field. `literal` has room for picture.size() - start characters.
//   " $#####.##" -> literal " $", number field at 2     "_###" -> literal "#", field at 2
//   "$" -> literal "$", no field                      "Name: &" -> text field at 6
PictureScan scanPicture(std::string_view picture, std::size_t start, char* literal);

// Reads the number field that begins at `position` and moves `position` past it.
//   "#####.##"  -> width 8, integerPlaces 5, fractionPlaces 2
//   "**$##.##"  -> width 8, integerPlaces 5, fractionPlaces 2, "*" fill, floatingDollar
//   "##.##-"    -> width 6, integerPlaces 2, fractionPlaces 2, trailingSign
//   "*x"        -> width 0 (a lone "*" forms no group)
NumberField readNumberField(std::string_view picture, std::size_t& position);

}  // namespace console
