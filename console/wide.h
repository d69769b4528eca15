// Exact unsigned arithmetic one step wider than 64 bits, in plain C++ on 32-bit halves: the
// full product of two 64-bit numbers, the shifts and masks of such a product, and the
// overflow-checked step that appends a decimal digit. Every processor gives the same bits,
// 32-bit or 64-bit, either byte order; no compiler extension, no builtin.
#pragma once

#include <compare>
#include <cstdint>

namespace console {

// A number below 2^128 as two 64-bit halves. The high half is declared first, so the
// member-wise comparison is the comparison of the numbers.
struct Uint128 {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    friend constexpr auto operator<=>(const Uint128&, const Uint128&) = default;
};

// The exact product a x b, from the four products of 32-bit halves.
constexpr Uint128 multiplyWide(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t half = 0xffffffffu;
    const std::uint64_t aLow = a & half, aHigh = a >> 32;
    const std::uint64_t bLow = b & half, bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t highHigh = aHigh * bHigh;
    // The middle column: never above 3 x (2^32 - 1), so it cannot wrap.
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & half) + (highLow & half);
    return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & half)};
}

// 2^n, for n from 0 to 127.
constexpr Uint128 powerOfTwo(int n) {
    return n < 64 ? Uint128{0, std::uint64_t{1} << n} : Uint128{std::uint64_t{1} << (n - 64), 0};
}

// value / 2^n, dropping the remainder, for n from 0 to 127.
constexpr Uint128 shiftRight(Uint128 value, int n) {
    if (n == 0) return value;
    if (n >= 64) return {0, value.high >> (n - 64)};
    return {value.high >> n, (value.low >> n) | (value.high << (64 - n))};
}

// value mod 2^n, for n from 0 to 128.
constexpr Uint128 lowBits(Uint128 value, int n) {
    if (n >= 128) return value;
    if (n >= 64) return {n == 64 ? 0 : value.high & ((std::uint64_t{1} << (n - 64)) - 1), value.low};
    return {0, n == 0 ? 0 : value.low & ((std::uint64_t{1} << n) - 1)};
}

// number x 10 + digit; false, with `number` unchanged, when the result would reach 2^64.
constexpr bool appendDecimalDigit(std::uint64_t& number, unsigned digit) {
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
    return true;
}

}  // namespace console
