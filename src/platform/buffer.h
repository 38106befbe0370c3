// Zero-filled heap blocks sized by element count. Every array of the program
// lives in one of these, with the same slack behind its last element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace quelmar {

// The slack behind the last element of every block. The vector routines
// read and write a 12-byte record's own bytes only; what reads past the
// last element (a 16-byte load at a record, a loop that loads one record
// beyond the last, a word at the last byte of a bitmap) stays inside these
// 64 bytes, whatever the record.
inline constexpr size_t BUFFER_SLACK_BYTES = 64;

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
class Buffer {
public:
    Buffer() = default;

    // The bytes a block of `count` elements takes, slack included.
    static constexpr size_t bytes_for(size_t count) {
        return count * sizeof(T) + BUFFER_SLACK_BYTES;
    }

    // Room for `count` elements and the slack behind them, zero-filled and
    // 16-byte aligned. Returns false and leaves the buffer empty when the
    // system refuses the block (or its size does not fit in a size_t).
    bool allocate_count(size_t count) {
        release();
        if (count > (SIZE_MAX - BUFFER_SLACK_BYTES - 15) / sizeof(T)) return false;
        // calloc hands out zeroed, 16-byte aligned blocks, and large ones
        // straight from the system without touching their pages.
        static_assert(alignof(std::max_align_t) >= 16);
        const size_t rounded = (bytes_for(count) + 15) & ~size_t(15);
        void* p = std::calloc(1, rounded);
        if (!p) return false;
        data_.reset(static_cast<T*>(p));
        count_ = count;
        return true;
    }

    // A bitmap of `bits` bits: bit n is bit n mod 8 of byte n / 8.
    bool allocate_bits(size_t bits) requires std::is_same_v<T, uint8_t> {
        return allocate_count(bits / 8 + (bits % 8 != 0));
    }

    // Room for at least `count` elements, reallocating (zero-filled) only
    // when the block is smaller. False when the system refuses the block.
    bool reserve(size_t count) { return capacity() >= count || allocate_count(count); }

    void release() noexcept {
        data_.reset();
        count_ = 0;
    }

    T* data() noexcept { return data_.get(); }
    const T* data() const noexcept { return data_.get(); }
    T& operator[](size_t i) noexcept { return data_.get()[i]; }
    const T& operator[](size_t i) const noexcept { return data_.get()[i]; }
    explicit operator bool() const noexcept { return data_ != nullptr; }

    // The elements the block was allocated for; the slack lies behind them.
    size_t capacity() const noexcept { return count_; }
    // The whole block, slack included (0 when empty).
    size_t bytes() const noexcept { return data_ ? bytes_for(count_) : 0; }
    // Allocated, with room for at least `count` elements and the slack.
    bool holds(size_t count) const noexcept { return data_ != nullptr && count_ >= count; }

    void swap(Buffer& other) noexcept {
        data_.swap(other.data_);
        std::swap(count_, other.count_);
    }

private:
    std::unique_ptr<T, FreeDeleter> data_;
    size_t count_ = 0;
};

}  // namespace quelmar
