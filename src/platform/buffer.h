// Zero-filled heap blocks with an explicit byte size. Every array of the
// program lives in one of these; the byte size includes the slack that the
// vector code relies on when it reads 16 bytes at a 12-byte record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace quelmar {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
class Buffer {
public:
    Buffer() = default;

    // Allocates `bytes` zero-filled bytes (16-byte aligned). Returns false and
    // leaves the buffer empty when the system refuses the block.
    bool allocate(size_t bytes) {
        release();
        if (bytes == 0) bytes = 16;
        // calloc hands out zeroed, 16-byte aligned blocks, and large ones
        // straight from the system without touching their pages.
        static_assert(alignof(std::max_align_t) >= 16);
        const size_t rounded = (bytes + 15) & ~size_t(15);
        void* p = std::calloc(1, rounded);
        if (!p) return false;
        data_.reset(static_cast<T*>(p));
        bytes_ = bytes;
        return true;
    }

    // Room for at least `count` elements, reallocating (zero-filled) only
    // when the block is smaller. False when the system refuses the block.
    bool reserve(size_t count) { return capacity() >= count || allocate(count * sizeof(T)); }

    void release() noexcept {
        data_.reset();
        bytes_ = 0;
    }

    T* data() noexcept { return data_.get(); }
    const T* data() const noexcept { return data_.get(); }
    T& operator[](size_t i) noexcept { return data_.get()[i]; }
    const T& operator[](size_t i) const noexcept { return data_.get()[i]; }
    explicit operator bool() const noexcept { return data_ != nullptr; }

    size_t bytes() const noexcept { return bytes_; }
    // Whole elements that fit in the block, slack included.
    size_t capacity() const noexcept { return bytes_ / sizeof(T); }
    // Allocated, with room for at least `count` elements.
    bool holds(size_t count) const noexcept { return data_ != nullptr && capacity() >= count; }

    void swap(Buffer& other) noexcept {
        data_.swap(other.data_);
        std::swap(bytes_, other.bytes_);
    }

private:
    std::unique_ptr<T, FreeDeleter> data_;
    size_t bytes_ = 0;
};

}  // namespace quelmar
