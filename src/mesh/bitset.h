// Bit maps over numbered elements (vertices, faces, edges): bit n is bit
// n mod 8 of byte n / 8, the layout of the mesh's inside-vertex and
// collided-edge marks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/buffer.h"

namespace quelmar {

inline bool test_bit(const uint8_t* bits, size_t n) {
    return (bits[n >> 3] >> (n & 7)) & 1u;
}
inline void set_bit(uint8_t* bits, size_t n) {
    bits[n >> 3] |= uint8_t(1u << (n & 7));
}
// A bit of a whole map; a bit beyond the map reads as clear.
inline bool test_bit(const Buffer<uint8_t>& bits, size_t n) {
    return n / 8 < bits.capacity() && test_bit(bits.data(), n);
}

// A zero-filled set of the numbers 0 .. size - 1, in a map of that layout.
class BitSet {
public:
    // False (and an empty set) when the map cannot be allocated.
    bool allocate(size_t size) {
        size_ = 0;
        if (!bits_.allocate_bits(size)) return false;
        size_ = size;
        return true;
    }

    bool test(size_t n) const { return test_bit(bits_.data(), n); }
    void set(size_t n) { set_bit(bits_.data(), n); }
    size_t size() const { return size_; }

    // Every number of `other` (a set of the same size) joins this one.
    void unite(const BitSet& other) {
        for (size_t i = 0; i < bits_.capacity(); ++i) bits_[i] |= other.bits_[i];
    }
    // How many numbers below size() are in the set.
    size_t count() const {
        size_t n = 0;
        for (size_t i = 0; i < size_ / 8; ++i) n += size_t(std::popcount(bits_[i]));
        for (size_t i = size_ & ~size_t(7); i < size_; ++i) n += test(i);
        return n;
    }

    uint8_t* data() { return bits_.data(); }
    const uint8_t* data() const { return bits_.data(); }
    // The map itself, to be handed over (the mesh keeps its marks as maps).
    Buffer<uint8_t>& map() { return bits_; }

private:
    Buffer<uint8_t> bits_;
    size_t size_ = 0;
};

}  // namespace quelmar
