#include "mesh/bitset.h"

#include <gtest/gtest.h>

namespace quelmar {
namespace {

// Bit n is bit n mod 8 of byte n / 8, as the mesh's marks are laid out.
TEST(BitSet, LayoutCountAndUnion) {
    BitSet a, b;
    ASSERT_TRUE(a.allocate(21));
    ASSERT_TRUE(b.allocate(21));
    EXPECT_EQ(a.count(), 0u);
    for (size_t n : {0u, 7u, 8u, 20u}) a.set(n);
    for (size_t n : {7u, 9u, 19u}) b.set(n);
    EXPECT_EQ(a.data()[0], 0x81u);
    EXPECT_EQ(a.data()[1], 0x01u);
    EXPECT_EQ(a.data()[2], 0x10u);
    EXPECT_EQ(a.count(), 4u);
    a.unite(b);
    EXPECT_EQ(a.count(), 6u);
    for (size_t n = 0; n < 21; ++n) {
        const bool in = n == 0 || n == 7 || n == 8 || n == 9 || n == 19 || n == 20;
        EXPECT_EQ(a.test(n), in) << n;
        EXPECT_EQ(test_bit(a.data(), n), in) << n;
    }
    // Handed over as a map, the bits read the same; beyond the map they read clear.
    Buffer<uint8_t> map;
    map.swap(a.map());
    EXPECT_TRUE(test_bit(map, 20));
    EXPECT_FALSE(test_bit(map, 21 + 8 * 64));
    EXPECT_EQ(map.capacity(), 3u);
}

}  // namespace
}  // namespace quelmar
