#include "platform/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "mesh/types.h"

namespace quelmar {
namespace {

// A block holds its count of zeroed elements and the slack behind them,
// whatever the record, and says so by count, not by bytes.
TEST(Buffer, CountsElementsAndKeepsTheSlackZeroed) {
    Buffer<Vec3> points;
    ASSERT_TRUE(points.allocate_count(5));
    EXPECT_EQ(points.capacity(), 5u);
    EXPECT_EQ(points.bytes(), 5 * sizeof(Vec3) + BUFFER_SLACK_BYTES);
    EXPECT_TRUE(points.holds(5));
    EXPECT_FALSE(points.holds(6));
    const auto* bytes = reinterpret_cast<const uint8_t*>(points.data());
    for (size_t i = 0; i < points.bytes(); ++i) ASSERT_EQ(bytes[i], 0u) << i;
    // A 16-byte read at the last record stays inside the block.
    EXPECT_LE(4 * sizeof(Vec3) + 16, points.bytes());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(points.data()) % 16, 0u);
}

TEST(Buffer, BitsRoundUpToWholeBytes) {
    Buffer<uint8_t> bits;
    for (auto [n, bytes] : {std::pair<size_t, size_t>{0, 0}, {1, 1}, {8, 1}, {9, 2}, {150, 19}}) {
        ASSERT_TRUE(bits.allocate_bits(n));
        EXPECT_EQ(bits.capacity(), bytes) << n << " bits";
    }
}

TEST(Buffer, ReserveReallocatesOnlyWhenSmaller) {
    Buffer<uint32_t> b;
    ASSERT_TRUE(b.reserve(10));
    b[3] = 7;
    ASSERT_TRUE(b.reserve(8));
    EXPECT_EQ(b[3], 7u);
    ASSERT_TRUE(b.reserve(11));
    EXPECT_EQ(b.capacity(), 11u);
    EXPECT_EQ(b[3], 0u);
}

// A count whose size does not fit is refused, not wrapped round.
TEST(Buffer, RefusesACountTooLargeToSize) {
    Buffer<Vec3> b;
    ASSERT_TRUE(b.allocate_count(2));
    EXPECT_FALSE(b.allocate_count(SIZE_MAX / sizeof(Vec3)));
    EXPECT_FALSE(b);
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.bytes(), 0u);
}

}  // namespace
}  // namespace quelmar
