// The wide steps of the conversion and the picture engine: the full 64x64 product, the shifts
// and masks of a 128-bit number, and the digit step that refuses 2^64.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "console/wide.h"

namespace {

using console::Uint128;

// The product by schoolbook on 16-bit digits, a decomposition other than the one under test.
Uint128 referenceProduct(std::uint64_t a, std::uint64_t b) {
    std::array<std::uint64_t, 8> columns{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Column k gathers the products of weight 2^(16k). At most four of them meet there,
            // each below 2^32, so the sum cannot overflow 64 bits. i + j ends at 6, which leaves
            // column 7 to take only the carry.
            columns[static_cast<std::size_t>(i + j)] += ((a >> (16 * i)) & 0xffff) * ((b >> (16 * j)) & 0xffff);
        }
    }
    std::array<std::uint64_t, 8> digits{};
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::uint64_t column = columns[k] + carry;   // columns stay below 2^35
        digits[k] = column & 0xffff;
        carry = column >> 16;
    }
    Uint128 r;
    // Taken from the top digit down, so four shifts by 16 put digits 3 to 0 in the low half and 7
    // to 4 in the high half.
    for (int k = 3; k >= 0; --k) {
        r.low = r.low << 16 | digits[static_cast<std::size_t>(k)];
        r.high = r.high << 16 | digits[static_cast<std::size_t>(k + 4)];
    }
    return r;
}

TEST(WideArithmetic, ProductsAtTheEdgesOfTheHalves) {
    const struct {
        std::uint64_t a, b;
        Uint128 product;
    } cases[] = {
        {0, UINT64_MAX, {0, 0}},
        {1, UINT64_MAX, {0, UINT64_MAX}},
        {UINT64_MAX, UINT64_MAX, {UINT64_MAX - 1, 1}},
        {std::uint64_t{1} << 63, 2, {1, 0}},
        {0xffffffff, 0xffffffff, {0, 0xfffffffe00000001}},
        {0x100000000, 0x100000000, {1, 0}},
        {0xfedcba9876543210, 10, {9, 0xf49f49f49f49f4a0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " x " << c.b);
        EXPECT_EQ(console::multiplyWide(c.a, c.b), c.product);
        // Swapping the factors exchanges the two cross products of their halves, so a carry lost
        // from just one of them shows in one of the two orders.
        EXPECT_EQ(console::multiplyWide(c.b, c.a), c.product);
    }
}

TEST(WideArithmetic, ProductsAgreeWithTheSchoolbookOnes) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100000; ++i) {
        // Numbers of every length, so that carries out of every column occur.
        const std::uint64_t a = rng() >> (rng() % 64);
        // The remainder keeps the shift within 0 to 63, since shifting a 64-bit number by 64 is
        // undefined. The left operand of >> is evaluated first, so seed 7 gives the same pairs
        // everywhere.
        const std::uint64_t b = rng() >> (rng() % 64);
        ASSERT_EQ(console::multiplyWide(a, b), referenceProduct(a, b)) << a << " x " << b;
    }
}

TEST(WideArithmetic, ShiftsMasksAndOrder) {
    const Uint128 x{0x0123456789abcdef, 0xfedcba9876543210};
    // Counts of 0 and 64 get their own cases because a shift built from two halves easily ends up
    // moving one of them by a full 64 bits.
    EXPECT_EQ(console::shiftRight(x, 0), x);
    EXPECT_EQ(console::shiftRight(x, 4), (Uint128{0x00123456789abcde, 0xffedcba987654321}));
    // The high half moves up one bit and takes in the top bit of the low half, which is 1: hence
    // the final f where doubling alone gives e.
    EXPECT_EQ(console::shiftRight(x, 63), (Uint128{0, 0x02468acf13579bdf}));
    EXPECT_EQ(console::shiftRight(x, 64), (Uint128{0, 0x0123456789abcdef}));
    EXPECT_EQ(console::shiftRight(x, 127), (Uint128{0, 0}));
    EXPECT_EQ(console::lowBits(x, 0), (Uint128{0, 0}));
    EXPECT_EQ(console::lowBits(x, 12), (Uint128{0, 0x210}));
    EXPECT_EQ(console::lowBits(x, 64), (Uint128{0, 0xfedcba9876543210}));
    // All 64 low bits and four of the high half, whose last hex digit is f.
    EXPECT_EQ(console::lowBits(x, 68), (Uint128{0xf, 0xfedcba9876543210}));
    EXPECT_EQ(console::lowBits(x, 128), x);
    EXPECT_EQ(console::powerOfTwo(0), (Uint128{0, 1}));
    EXPECT_EQ(console::powerOfTwo(63), (Uint128{0, std::uint64_t{1} << 63}));
    EXPECT_EQ(console::powerOfTwo(64), (Uint128{1, 0}));
    EXPECT_EQ(console::powerOfTwo(127), (Uint128{std::uint64_t{1} << 63, 0}));
    // The high half decides first.
    EXPECT_LT((Uint128{0, UINT64_MAX}), (Uint128{1, 0}));
    // With equal high halves the low ones decide.
    EXPECT_LT((Uint128{1, 0}), (Uint128{1, 1}));
}

TEST(WideArithmetic, DigitStepRefusesToReachTwoToThe64) {
    std::uint64_t n = 1844674407370955161;   // 2^64 - 1 is 18446744073709551615
    EXPECT_TRUE(console::appendDecimalDigit(n, 5));
    EXPECT_EQ(n, UINT64_MAX);
    n = 1844674407370955161;
    // Ten times n plus 6 is exactly 2^64, the smallest value to refuse.
    EXPECT_FALSE(console::appendDecimalDigit(n, 6));
    EXPECT_EQ(n, 1844674407370955161u) << "a refused step leaves the number";
    n = 1844674407370955162;
    // Here the multiplication alone passes the limit: 18446744073709551620 would wrap to 4, so
    // checking only the addition of the digit would miss it.
    EXPECT_FALSE(console::appendDecimalDigit(n, 0));
    n = 0;
    EXPECT_TRUE(console::appendDecimalDigit(n, 9));
    EXPECT_EQ(n, 9u);
}

}  // namespace
