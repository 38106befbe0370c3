#include "raster/division.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

namespace quelmar {
namespace {

__extension__ using Wide = unsigned __int128;

constexpr int64_t REACHED = int64_t(1) << 27;         // largest numerator a filler divides
constexpr int64_t TABLE_LIMIT = int64_t(0xFFFFFFFF);  // largest |n| the table serves

// Every entry is ceil(2^63 / d): m x d - 2^63 lies in [0, d).
TEST(DivisionTable, EntriesAreTheRoundedUpReciprocals) {
    const Wide two_63 = Wide(1) << 63;
    for (int32_t d = 1; d < DIVISION_TABLE_SIZE; ++d) {
        const Wide product = Wide(DIVISION_TABLE.magic[d]) * Wide(uint64_t(d));
        ASSERT_GE(product, two_63) << d;
        ASSERT_LT(product - two_63, Wide(uint64_t(d))) << d;
    }
}

// The quotient is monotone in the numerator and so is the table's, so
// agreeing at both ends of every run of equal quotients (k d and k d + d - 1)
// means agreeing on every numerator between: this covers 0 .. 2^20 for
// every divisor of the table, and the numerators 32768 and 65536 of the
// edge and span reciprocals.
TEST(DivisionTable, EqualsTheDivisionOnEveryNumeratorUpTo2To20) {
    const uint64_t top = uint64_t(1) << 20;
    for (int32_t d = 1; d < DIVISION_TABLE_SIZE; ++d) {
        const uint64_t du = uint64_t(d);
        for (uint64_t k = 0; k * du <= top; ++k) {
            ASSERT_EQ(table_quotient(k * du, d), k) << k * du << " / " << d;
            ASSERT_EQ(table_quotient(k * du + du - 1, d), k) << k * du + du - 1 << " / " << d;
        }
        ASSERT_EQ(divide(32768, d), 32768 / d) << d;
        ASSERT_EQ(divide(65536, d), 65536 / d) << d;
        ASSERT_EQ(quotient_32768(d), 32768 / d) << d;
        ASSERT_EQ(quotient_65536(d), 65536 / d) << d;
    }
}

// Signed numerators truncate towards zero, as the C++ division does, near
// zero, at the ends of the reached range and of the table's range, and on
// random numerators across both.
TEST(DivisionTable, TruncatesTowardsZeroOnBothSigns) {
    std::mt19937_64 rng(20261222);
    std::uniform_int_distribution<int64_t> reached(-REACHED, REACHED);
    std::uniform_int_distribution<int64_t> served(-TABLE_LIMIT, TABLE_LIMIT);
    for (int32_t d = 1; d < DIVISION_TABLE_SIZE; ++d) {
        const auto check = [d](int64_t n) {
            if (n < -TABLE_LIMIT || n > TABLE_LIMIT) return testing::AssertionSuccess();
            if (divide(n, d) == n / d) return testing::AssertionSuccess();
            return testing::AssertionFailure() << n << " / " << d << " gave " << divide(n, d);
        };
        for (int64_t n = -3 * d - 2; n <= 3 * d + 2; ++n) ASSERT_TRUE(check(n));
        for (int64_t end : {REACHED, TABLE_LIMIT}) {
            const int64_t k = end / d;
            for (int64_t j = k - 3; j <= k + 1; ++j) {
                for (int64_t n : {j * d - 1, j * d, j * d + 1, j * d + d - 1}) {
                    ASSERT_TRUE(check(n));
                    ASSERT_TRUE(check(-n));
                }
            }
            ASSERT_TRUE(check(end));
            ASSERT_TRUE(check(-end));
        }
        for (int i = 0; i < 512; ++i) ASSERT_TRUE(check(reached(rng)));
        for (int i = 0; i < 64; ++i) ASSERT_TRUE(check(served(rng)));
        const int32_t n32 = int32_t(reached(rng));
        ASSERT_EQ(divide(n32, d), n32 / d);
    }
}

// The float reciprocals are the bits the division instruction gives at run
// time, for every divisor of the table and past it.
TEST(DivisionTable, FloatReciprocalsEqualTheRunTimeDivision) {
    volatile float one = 1.0f;  // keeps the compiler from folding the reference
    for (int32_t d = 1; d < DIVISION_TABLE_SIZE + 100; ++d) {
        const float want = one / float(d);
        ASSERT_EQ(std::bit_cast<uint32_t>(float_reciprocal(d)), std::bit_cast<uint32_t>(want)) << d;
    }
    for (int32_t d : {32767, 65535, 1 << 20}) ASSERT_EQ(float_reciprocal(d), one / float(d));
}

// Divisors past the table and numerators past 2^32 take the hardware
// division and give its quotient.
TEST(DivisionTable, OperandsOutsideTheTableGiveTheSameQuotient) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> numerator(-(int64_t(1) << 40), int64_t(1) << 40);
    for (int32_t d : {DIVISION_TABLE_SIZE - 1, DIVISION_TABLE_SIZE, DIVISION_TABLE_SIZE + 1, 32767,
                      32768, 65535, 65536, 1 << 30}) {
        for (int i = 0; i < 1000; ++i) {
            const int64_t n = numerator(rng);
            ASSERT_EQ(divide(n, d), n / d) << n << " / " << d;
        }
        ASSERT_EQ(divide(32768, d), 32768 / d);
        ASSERT_EQ(quotient_32768(d), 32768 / d);
        ASSERT_EQ(quotient_65536(d), 65536 / d);
        ASSERT_EQ(divide(int32_t(INT32_MIN + 1), d), (INT32_MIN + 1) / d);
        ASSERT_EQ(divide(int32_t(INT32_MAX), d), INT32_MAX / d);
    }
    for (int32_t d = 1; d < DIVISION_TABLE_SIZE; d += 97) {
        for (int64_t n : {TABLE_LIMIT + 1, -TABLE_LIMIT - 1, int64_t(1) << 40, -(int64_t(1) << 50)})
            ASSERT_EQ(divide(n, d), n / d) << n << " / " << d;
    }
}

}  // namespace
}  // namespace quelmar
