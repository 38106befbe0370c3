#include "files/mesh_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quelmar {

namespace {

// A growing byte block: room(n) hands out space for n more bytes, growing
// the block by doubling, so building a file reallocates a few dozen times,
// never per character. After a failed allocation the sink hands out a
// scratch line and keeps `ok` false.
class Sink {
public:
    explicit Sink(size_t expected) { grow(std::max<size_t>(expected, 256)); }

    char* room(size_t n) {
        if (!ok_) return scratch_;
        if (size_ + n > data_.capacity()) grow(std::max(data_.capacity() * 2, size_ + n));
        if (!ok_) return scratch_;
        return reinterpret_cast<char*>(data_.data()) + size_;
    }
    void commit(char* end) {
        if (ok_) size_ = size_t(end - reinterpret_cast<char*>(data_.data()));
    }
    void append(std::string_view text) {
        char* p = room(text.size());
        std::memcpy(p, text.data(), std::min(text.size(), sizeof scratch_));
        commit(p + text.size());
    }

    FileBytes finish() {
        FileBytes out;
        out.ok = ok_;
        out.size = ok_ ? size_ : 0;
        out.data.swap(data_);
        return out;
    }

private:
    void grow(size_t bytes) {
        Buffer<uint8_t> bigger;
        if (!bigger.allocate_count(bytes)) {
            ok_ = false;
            return;
        }
        if (size_ != 0) std::memcpy(bigger.data(), data_.data(), size_);
        data_.swap(bigger);
    }

    Buffer<uint8_t> data_;
    size_t size_ = 0;
    bool ok_ = true;
    char scratch_[512];
};

inline char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// The number after a template blank: its digits, and a "-" over that
// blank when it is negative.
inline char* put_coordinate(char* p, float value) {
    if (value < 0.0f) p[-1] = '-';
    return format_coordinate_digits(value, p);
}

inline void store_u16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void store_chunk_header(uint8_t* p, uint16_t id, size_t length) {
    store_u16(p, id);
    store_u32(p + 2, uint32_t(length));
}

// Decimal digits of a 64-bit value.
char* put_u64(uint64_t value, char* out) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

}  // namespace

char* format_unsigned(uint32_t value, char* out) {
    return put_u64(value, out);
}

char* format_coordinate_digits(float value, char* out) {
    // |value| = m * 2^e exactly.
    const uint32_t bits = std::bit_cast<uint32_t>(value) & 0x7FFFFFFFu;
    const uint32_t biased = bits >> 23;
    uint32_t m = bits & 0x7FFFFFu;
    int e = -149;
    if (biased != 0) {
        m |= 0x800000u;
        e = int(biased) - 150;
    }
    if (m == 0) return put(out, "0.0");
    if (e >= 0) {
        // An integer: m * 2^e fits 64 bits up to e = 40; beyond that the
        // exact decimal expansion of the (exactly representable) value.
        if (e <= 40) {
            out = put_u64(uint64_t(m) << e, out);
        } else {
            const auto r = std::to_chars(out, out + MAX_COORDINATE_CHARS,
                                         std::ldexp(double(m), e), std::chars_format::fixed, 0);
            out = r.ptr;
        }
        return put(out, ".0");
    }
    const int shift = -e;
    if (shift > 60) {
        // Below 2^-36: the integer part is 0 and six zero digits leave a
        // fraction that is not 0.
        return put(out, "0.000000");
    }
    out = put_u64(shift >= 32 ? 0 : m >> shift, out);
    *out++ = '.';
    // The fraction as a 4.60 fixed-point number: times 10 it stays below
    // 2^64, and the digit is what moves above the point.
    constexpr uint64_t FRACTION_MASK = (uint64_t(1) << 60) - 1;
    uint64_t fraction = (uint64_t(m) << (60 - shift)) & FRACTION_MASK;
    for (int k = 0; k < 6; ++k) {
        fraction *= 10;
        *out++ = char('0' + (fraction >> 60));
        fraction &= FRACTION_MASK;
        if (fraction == 0) break;
    }
    return out;
}

std::string format_coordinate(float value) {
    char text[MAX_COORDINATE_CHARS + 1];
    char* p = text;
    if (value < 0.0f) *p++ = '-';
    return std::string(text, format_coordinate_digits(value, p));
}

size_t first_non_finite(std::span<const Vec3> positions) {
    for (size_t i = 0; i < positions.size(); ++i) {
        const Vec3& p = positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return i;
    }
    return positions.size();
}

FileBytes object_asc_bytes(std::span<const Vec3> positions, std::span<const Face> faces) {
    const size_t v = positions.size();
    const size_t f = faces.size();
    Sink sink(v * 64 + f * 96 + 256);
    // The longest line: a vertex line with three coordinates of the largest
    // magnitude.
    constexpr size_t LINE_ROOM = 64 + 3 * MAX_COORDINATE_CHARS;

    sink.append("Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n");
    sink.append("Named Object: \"Object01\"\r\n");
    char* p = sink.room(LINE_ROOM);
    p = put(p, "Tri-mesh, Vertices:  ");
    p = format_unsigned(uint32_t(v), p);
    p = put(p, " Faces:  ");
    p = format_unsigned(uint32_t(f), p);
    p = put(p, " \r\n");
    sink.commit(p);
    sink.append("Vertex list: \r\n");
    for (size_t i = 0; i < v; ++i) {
        const Vec3& q = positions[i];
        p = sink.room(LINE_ROOM);
        p = put(p, "Vertex  ");
        p = format_unsigned(uint32_t(i), p);
        p = put(p, ":  X:  ");
        p = put_coordinate(p, q.x);
        p = put(p, " Y:  ");
        p = put_coordinate(p, q.y);
        p = put(p, " Z:  ");
        p = put_coordinate(p, q.z);
        p = put(p, "\r\n");
        sink.commit(p);
    }
    sink.append("Face list: \r\n");
    for (size_t j = 0; j < f; ++j) {
        const Face& face = faces[j];
        p = sink.room(LINE_ROOM);
        p = put(p, "Face ");
        p = format_unsigned(uint32_t(j), p);
        p = put(p, ":    A: ");
        p = format_unsigned(face.a, p);
        p = put(p, "  B:  ");
        p = format_unsigned(face.b, p);
        p = put(p, " C: ");
        p = format_unsigned(face.c, p);
        p = put(p, "  AB:1 BC:1 CA:1  \r\nMaterial:\"r0g0b255a255\"\r\n");
        sink.commit(p);
    }
    return sink.finish();
}

FileBytes object_3ds_bytes(std::span<const Vec3> positions, std::span<const Face> faces) {
    FileBytes out;
    const size_t v = positions.size();
    const size_t f = faces.size();
    if (v > MAX_3DS_COUNT || f > MAX_3DS_COUNT) {
        out.ok = false;
        return out;
    }
    const size_t total = object_3ds_size(v, f);
    if (!out.data.allocate_count(total)) {
        out.ok = false;
        return out;
    }
    uint8_t* b = out.data.data();
    store_chunk_header(b + 0, 0x4D4D, total);
    store_chunk_header(b + 6, 0x3D3D, total - 6);
    store_chunk_header(b + 12, 0x4000, total - 12);
    b[18] = 0;  // the empty object name
    store_chunk_header(b + 19, 0x4100, total - 19);
    store_chunk_header(b + 25, 0x4110, 8 + 12 * v);
    store_u16(b + 31, uint32_t(v));
    static_assert(std::endian::native == std::endian::little);
    if (v != 0) std::memcpy(b + 33, positions.data(), 12 * v);
    uint8_t* face_list = b + 33 + 12 * v;
    store_chunk_header(face_list, 0x4120, 8 + 8 * f);
    store_u16(face_list + 6, uint32_t(f));
    uint8_t* r = face_list + 8;
    for (size_t j = 0; j < f; ++j, r += 8) {
        store_u16(r, faces[j].a);
        store_u16(r + 2, faces[j].b);
        store_u16(r + 4, faces[j].c);
        store_u16(r + 6, 0);
    }
    // The last 8 bytes: an empty point-flag list (the block is zero-filled).
    store_chunk_header(r, 0x4111, 8);
    out.size = total;
    return out;
}

FileBytes chunk_numbers_bytes(std::span<const uint16_t> chunk_ids) {
    FileBytes out;
    const size_t n = chunk_ids.size();
    if (!out.data.allocate_count(2 * n)) {
        out.ok = false;
        return out;
    }
    uint8_t* p = out.data.data();
    for (size_t j = 0; j < n; ++j) store_u16(p + 2 * j, chunk_ids[j]);
    out.size = 2 * n;
    return out;
}

}  // namespace quelmar
