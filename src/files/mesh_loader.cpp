// Chunk-file and ASCII-export mesh readers. Both are single forward passes
// over the file image; every position is checked against the end of the
// image (and, for chunks, against the end of the enclosing chunk) before a
// byte is read, so a damaged or hostile file is refused instead of followed.
#include "files/mesh_loader.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "data/messages.h"

namespace quelmar {

static_assert(std::endian::native == std::endian::little,
              "vertex records are copied straight from the little-endian file");

namespace {

// ---------------------------------------------------------------------------
// Chunk files
// ---------------------------------------------------------------------------

constexpr uint16_t MAIN_CHUNK = 0x4D4D;
constexpr uint16_t EDITOR_CHUNK = 0x3D3D;
constexpr uint16_t OBJECT_CHUNK = 0x4000;
constexpr uint16_t TRIANGLE_MESH_CHUNK = 0x4100;
constexpr uint16_t VERTEX_LIST_CHUNK = 0x4110;
constexpr uint16_t FACE_LIST_CHUNK = 0x4120;

constexpr size_t CHUNK_HEADER_BYTES = 6;
constexpr size_t LIST_HEADER_BYTES = 8;  // chunk header + 16-bit record count
constexpr size_t VERTEX_RECORD_BYTES = 12;
constexpr size_t FACE_RECORD_BYTES = 8;

inline uint16_t load_u16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t load_u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct Chunk {
    uint16_t id = 0;
    size_t begin = 0;  // offset of the header
    size_t end = 0;    // offset one past the last byte
};

enum class Search { found, absent, malformed };

// Header of the chunk at `pos`, which must lie wholly inside [pos, limit).
// With `clamp`, a chunk that runs past `limit` is taken as ending there.
bool read_chunk_header(std::span<const uint8_t> image, size_t pos, size_t limit, Chunk& chunk,
                       bool clamp = false) {
    if (limit - pos < CHUNK_HEADER_BYTES) return false;
    const uint8_t* p = image.data() + pos;
    const uint32_t length = load_u32(p + 2);
    if (length < CHUNK_HEADER_BYTES) return false;
    if (length > limit - pos && !clamp) return false;
    chunk.id = load_u16(p);
    chunk.begin = pos;
    chunk.end = pos + std::min<size_t>(length, limit - pos);
    return true;
}

// Skips sibling chunks from `pos` until one with `id`, never leaving [pos, limit).
Search find_chunk(std::span<const uint8_t> image, size_t pos, size_t limit, uint16_t id,
                  Chunk& chunk, bool clamp = false) {
    while (pos < limit) {
        if (!read_chunk_header(image, pos, limit, chunk, clamp)) return Search::malformed;
        if (chunk.id == id) return Search::found;
        pos = chunk.end;
    }
    return Search::absent;
}

// Count of a vertex or face list and the start of its records; false when the
// records claimed do not fit inside the list chunk.
bool open_record_list(std::span<const uint8_t> image, const Chunk& list, size_t record_bytes,
                      uint32_t& count, const uint8_t*& records) {
    const size_t length = list.end - list.begin;
    if (length < LIST_HEADER_BYTES) return false;
    const uint8_t* p = image.data() + list.begin;
    count = load_u16(p + CHUNK_HEADER_BYTES);
    if (LIST_HEADER_BYTES + size_t(count) * record_bytes > length) return false;
    records = p + LIST_HEADER_BYTES;
    return true;
}

enum class ObjectRead { read, skipped, malformed };

// One named object: its name, then the vertex and face lists of its
// triangle mesh, handed to the sink only when both are whole. Inside an
// object cut off by the end of the file (`truncated`) chunks that run past
// the end are taken as ending there, so lists that the file holds whole are
// still read.
template <typename Sink>
ObjectRead read_object(std::span<const uint8_t> image, const Chunk& object, bool truncated,
                       Sink& sink) {
    const size_t name_begin = object.begin + CHUNK_HEADER_BYTES;
    const void* nul = std::memchr(image.data() + name_begin, 0, object.end - name_begin);
    if (!nul) return ObjectRead::malformed;
    const size_t after_name = size_t(static_cast<const uint8_t*>(nul) - image.data()) + 1;

    Chunk mesh;
    switch (find_chunk(image, after_name, object.end, TRIANGLE_MESH_CHUNK, mesh, truncated)) {
        case Search::found:
            break;
        case Search::absent:
            return ObjectRead::skipped;  // a light, a camera
        case Search::malformed:
            return ObjectRead::malformed;
    }

    Chunk vertex_list;
    switch (find_chunk(image, mesh.begin + CHUNK_HEADER_BYTES, mesh.end, VERTEX_LIST_CHUNK,
                       vertex_list, truncated)) {
        case Search::found:
            break;
        case Search::absent:
            return ObjectRead::skipped;
        case Search::malformed:
            return ObjectRead::malformed;
    }
    uint32_t vertex_count = 0;
    const uint8_t* vertex_records = nullptr;
    if (!open_record_list(image, vertex_list, VERTEX_RECORD_BYTES, vertex_count, vertex_records))
        return ObjectRead::malformed;

    Chunk face_list;
    uint32_t face_count = 0;
    const uint8_t* face_records = nullptr;
    switch (find_chunk(image, vertex_list.end, mesh.end, FACE_LIST_CHUNK, face_list, truncated)) {
        case Search::found:
            if (!open_record_list(image, face_list, FACE_RECORD_BYTES, face_count, face_records))
                return ObjectRead::malformed;
            break;
        case Search::absent:
            break;  // vertices only
        case Search::malformed:
            return ObjectRead::malformed;
    }
    sink.vertices(vertex_records, vertex_count);
    if (face_records) sink.faces(face_records, face_count);
    sink.end_object(vertex_count);
    return ObjectRead::read;
}

// Walks every named object of a chunk file and hands the vertex and face
// records of each triangle mesh to `sink`:
//   sink.vertices(records, n), sink.faces(records, m), sink.end_object(n).
// The searches inside an object never leave that object's chunk.
template <typename Sink>
bool walk_chunk_file(std::span<const uint8_t> image, Sink& sink) {
    const size_t size = image.size();
    if (size < CHUNK_HEADER_BYTES) return false;
    if (load_u16(image.data()) != MAIN_CHUNK) return false;
    if (load_u32(image.data() + 2) != size) return false;

    // Only the editor chunk's start matters: the scan below runs to the end
    // of the file whatever length the editor chunk claims.
    Chunk editor;
    switch (find_chunk(image, CHUNK_HEADER_BYTES, size, EDITOR_CHUNK, editor, true)) {
        case Search::found:
            break;
        case Search::absent:
            return true;  // a valid file without any mesh
        case Search::malformed:
            return false;
    }

    // Flat scan from inside the editor chunk to the end of the file: chunks
    // that are not named objects are skipped whole. As the scan ends when
    // its position reaches or passes the end, a chunk that claims to run
    // past the end of the file (or whose header the end cuts off) ends it:
    // everything before it is kept, and an object chunk there is still read
    // as far as the file holds it whole.
    size_t pos = editor.begin + CHUNK_HEADER_BYTES;
    while (pos < size) {
        Chunk object;
        bool truncated = false;
        if (!read_chunk_header(image, pos, size, object)) {
            if (size - pos < CHUNK_HEADER_BYTES) break;
            if (!read_chunk_header(image, pos, size, object, true)) return false;
            if (object.id != OBJECT_CHUNK) break;
            truncated = true;
        }
        pos = object.end;
        if (object.id != OBJECT_CHUNK) continue;
        switch (read_object(image, object, truncated, sink)) {
            case ObjectRead::read:
            case ObjectRead::skipped:
                break;
            case ObjectRead::malformed:
                if (!truncated) return false;
                break;  // the cut-off object is dropped
        }
        if (truncated) break;
    }
    return true;
}

struct CountingSink {
    MeshCounts totals;
    void vertices(const uint8_t*, uint32_t n) { totals.vertices += n; }
    void faces(const uint8_t*, uint32_t m) { totals.faces += m; }
    void end_object(uint32_t) {}
};

// Converts `count` face records (a, b, c, flags: 16-bit each) to faces with
// `base` added. Returns the largest of the a, b, c values read (0 when none).
uint32_t convert_face_records(const uint8_t* src, uint32_t count, uint32_t base, Face* dst) {
    uint32_t i = 0;
    uint32_t largest = 0;
    if (count > 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bias = _mm_set1_epi16(int16_t(-32768));
        const __m128i indices_only = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
        const __m128i offset = _mm_set1_epi32(int(base));
        // Unsigned 16-bit maximum through the signed one: values shifted by
        // 0x8000; the masked-out flags become the smallest value.
        __m128i top = _mm_set1_epi16(int16_t(-32768));
        uint8_t* out = reinterpret_cast<uint8_t*>(dst);
        // Four faces per step; each 16-byte store spills 4 bytes into the next
        // face, which a later store overwrites, so the step needs a fifth face.
        for (; i + 4 < count; i += 4) {
            const __m128i r01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * i));
            const __m128i r23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * i + 16));
            top = _mm_max_epi16(top, _mm_xor_si128(_mm_and_si128(r01, indices_only), bias));
            top = _mm_max_epi16(top, _mm_xor_si128(_mm_and_si128(r23, indices_only), bias));
            uint8_t* o = out + 12 * size_t(i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             _mm_add_epi32(_mm_unpacklo_epi16(r01, zero), offset));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12),
                             _mm_add_epi32(_mm_unpackhi_epi16(r01, zero), offset));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24),
                             _mm_add_epi32(_mm_unpacklo_epi16(r23, zero), offset));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 36),
                             _mm_add_epi32(_mm_unpackhi_epi16(r23, zero), offset));
        }
        top = _mm_max_epi16(top, _mm_shuffle_epi32(top, _MM_SHUFFLE(1, 0, 3, 2)));
        top = _mm_max_epi16(top, _mm_shuffle_epi32(top, _MM_SHUFFLE(2, 3, 0, 1)));
        top = _mm_max_epi16(top, _mm_shufflelo_epi16(top, _MM_SHUFFLE(2, 3, 0, 1)));
        largest = uint32_t(_mm_cvtsi128_si32(top) & 0xFFFF) ^ 0x8000u;
    }
    for (; i < count; ++i) {
        const uint8_t* r = src + 8 * size_t(i);
        const uint32_t a = load_u16(r), b = load_u16(r + 2), c = load_u16(r + 4);
        largest = std::max({largest, a, b, c});
        dst[i] = Face{a + base, b + base, c + base};
    }
    return largest;
}

struct ReadingSink {
    Vec3* vertex_out;
    Face* face_out;
    MeshCounts written;
    uint32_t base = 0;
    uint64_t largest_index = 0;
    bool any_face = false;

    void vertices(const uint8_t* records, uint32_t n) {
        if (n == 0) return;
        std::memcpy(vertex_out + written.vertices, records, size_t(n) * VERTEX_RECORD_BYTES);
        written.vertices += n;
    }
    void faces(const uint8_t* records, uint32_t m) {
        if (m == 0) return;
        const uint32_t largest = convert_face_records(records, m, base, face_out + written.faces);
        largest_index = std::max(largest_index, uint64_t(base) + largest);
        any_face = true;
        written.faces += m;
    }
    void end_object(uint32_t n) { base += n; }
};

// ---------------------------------------------------------------------------
// ASCII exports
// ---------------------------------------------------------------------------

inline bool is_digit(uint8_t c) {
    return unsigned(c - '0') < 10u;
}

// The searches below look at 16 bytes at a time while that many remain before
// `end`, then byte by byte; none reads at or past `end`.
constexpr ptrdiff_t BLOCK = 16;

inline __m128i load_block(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit i set when byte i of `block` is a decimal digit: '0'..'9' are moved to
// the 10 smallest signed byte values.
inline unsigned digit_bits(__m128i block) {
    const __m128i moved = _mm_add_epi8(block, _mm_set1_epi8(0x50));
    return unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(moved, _mm_set1_epi8(-128 + 10))));
}

const uint8_t* find_byte(const uint8_t* pos, const uint8_t* end, uint8_t value) {
    const __m128i wanted = _mm_set1_epi8(char(value));
    for (; end - pos >= BLOCK; pos += BLOCK) {
        const unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(load_block(pos), wanted)));
        if (hits) return pos + std::countr_zero(hits);
    }
    for (; pos < end; ++pos) {
        if (*pos == value) return pos;
    }
    return nullptr;
}

// Start of the next occurrence of `word` at or after `pos`, or nullptr.
template <size_t N>
const uint8_t* find_word(const uint8_t* pos, const uint8_t* end, const char (&word)[N]) {
    constexpr ptrdiff_t length = N - 1;
    if (end - pos < length) return nullptr;
    const uint8_t* const last_start = end - (length - 1);
    while (const uint8_t* q = find_byte(pos, last_start, uint8_t(word[0]))) {
        if (std::memcmp(q + 1, word + 1, length - 1) == 0) return q;
        pos = q + 1;
    }
    return nullptr;
}

const uint8_t* find_digit(const uint8_t* pos, const uint8_t* end) {
    for (; end - pos >= BLOCK; pos += BLOCK) {
        const unsigned hits = digit_bits(load_block(pos));
        if (hits) return pos + std::countr_zero(hits);
    }
    for (; pos < end; ++pos) {
        if (is_digit(*pos)) return pos;
    }
    return nullptr;
}

const uint8_t* find_number_start(const uint8_t* pos, const uint8_t* end) {
    for (; pos < end; ++pos) {
        if (is_digit(*pos) || *pos == '.' || *pos == '-') return pos;
    }
    return nullptr;
}

// First byte at or after `pos` that is not a digit (or `end`).
const uint8_t* skip_digits(const uint8_t* pos, const uint8_t* end) {
    for (; end - pos >= BLOCK; pos += BLOCK) {
        const unsigned others = ~digit_bits(load_block(pos)) & 0xFFFFu;
        if (others) return pos + std::countr_zero(others);
    }
    while (pos < end && is_digit(*pos)) ++pos;
    return pos;
}

// Value of the 1 to 8 digits at `digits` (8 bytes readable), all at once.
inline uint32_t eight_digit_value(const uint8_t* digits, ptrdiff_t count) {
    uint64_t v;
    std::memcpy(&v, digits, 8);
    v -= 0x3030303030303030ull;
    v <<= 8 * (8 - count);  // the missing leading digits become zeros
    v = ((v & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return uint32_t(((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32);
}

// Digit run starting at `digit`: its value (as parse_decimal gives it) and the
// first byte after the run.
const uint8_t* scan_decimal(const uint8_t* digit, const uint8_t* end, uint32_t& value) {
    const uint8_t* after = skip_digits(digit, end);
    const ptrdiff_t count = after - digit;
    if (count <= 8 && end - digit >= 8) {
        value = eight_digit_value(digit, count);
    } else {
        value = parse_decimal(digit, after - 1);
    }
    return after;
}

// Fraction digit d at place k (1-based): d / 10^k, rounded once to extended
// precision, exactly as the division would give it at run time.
struct FractionTable {
    long double value[7][10];
};

constexpr FractionTable make_fraction_table() {
    FractionTable table{};
    long double place = 1.0L;
    for (int k = 0; k < 7; ++k) {
        place *= 10.0L;
        for (int d = 0; d < 10; ++d) table.value[k][d] = static_cast<long double>(d) / place;
    }
    return table;
}

constexpr FractionTable FRACTIONS = make_fraction_table();

// Value of the `count` digits at `digits` (no more than 9), without reading
// past `end`.
uint32_t short_run_value(const uint8_t* digits, ptrdiff_t count, const uint8_t* end) {
    if (count == 0) return 0;
    if (count <= 8 && end - digits >= 8) return eight_digit_value(digits, count);
    uint32_t v = 0;
    for (ptrdiff_t i = 0; i < count; ++i) v = v * 10 + uint32_t(digits[i] - '0');
    return v;
}

constexpr double DOUBLE_POWERS_OF_TEN[8] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// Value of a number from its digit runs: `whole_digits` digits of the integer
// part at `whole`, `fraction_digits` digits after the point at `fraction`.
//
// The value is the integer part plus digit/10^k for the first seven fraction
// digits, summed in that order in extended precision, then rounded to float.
// Below 2^17 that sum always rounds to the same float as the exact decimal:
// such a decimal is never a float midpoint and lies at least 3e-15 (relative)
// from one, far beyond the error of either the extended sum or one correctly
// rounded double division of the digits read as an integer. That division is
// what the common case uses; larger numbers take the extended sum itself.
float number_value(const uint8_t* whole, ptrdiff_t whole_digits, const uint8_t* fraction,
                   ptrdiff_t fraction_digits, bool negative, const uint8_t* end) {
    const ptrdiff_t places = std::min<ptrdiff_t>(fraction_digits, 7);  // further digits ignored
    if (whole_digits <= 8) {
        const uint32_t integer = short_run_value(whole, whole_digits, end);
        if (integer < (1u << 17)) {
            const int64_t digits = int64_t(integer) * int64_t(DOUBLE_POWERS_OF_TEN[places]) +
                                   short_run_value(fraction, places, end);
            const float magnitude = float(double(digits) / DOUBLE_POWERS_OF_TEN[places]);
            return negative ? -magnitude : magnitude;
        }
    }
    // Up to 18 digits the integer part is exact in a 64-bit integer, and so
    // in the 64-bit mantissa of the extended sum; longer parts carry on there.
    const ptrdiff_t exact = std::min<ptrdiff_t>(whole_digits, 18);
    int64_t v = 0;
    for (ptrdiff_t i = 0; i < exact; ++i) v = v * 10 + (whole[i] - '0');
    long double value = static_cast<long double>(v);
    for (ptrdiff_t i = exact; i < whole_digits; ++i) {
        value = value * 10.0L + static_cast<long double>(whole[i] - '0');
    }
    for (ptrdiff_t k = 0; k < places; ++k) {
        const int d = fraction[k] - '0';
        if (d != 0) value += FRACTIONS.value[k][d];
    }
    if (negative) value = -value;
    return static_cast<float>(value);
}

// Converts the number at `pos` and returns the position after it.
const uint8_t* scan_number(const uint8_t* pos, const uint8_t* end, float& out) {
    bool negative = false;
    if (pos < end && *pos == '-') {
        negative = true;
        ++pos;
    }
    const uint8_t* whole = pos;
    pos = skip_digits(pos, end);
    const ptrdiff_t whole_digits = pos - whole;
    const uint8_t* fraction = pos;
    ptrdiff_t fraction_digits = 0;
    if (pos < end && *pos == '.') {
        fraction = pos + 1;
        pos = skip_digits(fraction, end);
        fraction_digits = pos - fraction;
    }
    out = number_value(whole, whole_digits, fraction, fraction_digits, negative, end);
    return pos;
}

// One coordinate of a vertex line: the next `letter` from `pos`, the first
// following '.', '-' or digit, and the number there. Returns the position
// after the number, or nullptr when something is missing.
const uint8_t* read_coordinate_bytewise(const uint8_t* pos, const uint8_t* end, uint8_t letter,
                                        float& out) {
    const uint8_t* at = find_byte(pos, end, letter);
    if (!at) return nullptr;
    const uint8_t* number = find_number_start(at + 1, end);
    if (!number) return nullptr;
    return scan_number(number, end, out);
}

// The same from the masks of one 32-byte window, when the letter and the
// whole number lie inside it.
const uint8_t* read_coordinate(const uint8_t* pos, const uint8_t* end, uint8_t letter, float& out) {
    constexpr int WINDOW = 32;
    if (end - pos < WINDOW) return read_coordinate_bytewise(pos, end, letter, out);
    const __m128i lo = load_block(pos);
    const __m128i hi = load_block(pos + BLOCK);
    auto bits_equal = [&](uint8_t value) {
        const __m128i v = _mm_set1_epi8(char(value));
        return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, v)))) |
               uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, v)))) << 16;
    };
    // Bits at WINDOW and above are zero: a run reaching them may go on.
    const uint64_t letters = bits_equal(letter);
    if (!letters) return read_coordinate_bytewise(pos, end, letter, out);
    const int at = std::countr_zero(letters);
    const uint64_t digits = uint64_t(digit_bits(lo)) | uint64_t(digit_bits(hi)) << 16;
    const uint64_t minus = bits_equal('-');
    const uint64_t points = bits_equal('.');
    const uint64_t starts = (digits | minus | points) & (~uint64_t(0) << (at + 1));
    if (!starts) return read_coordinate_bytewise(pos, end, letter, out);
    int p = std::countr_zero(starts);
    const bool negative = (minus >> p) & 1;
    p += negative;
    const int whole_end = p + std::countr_zero(~digits >> p);
    if (whole_end >= WINDOW) return read_coordinate_bytewise(pos, end, letter, out);
    int fraction_begin = whole_end;
    int fraction_end = whole_end;
    if ((points >> whole_end) & 1) {
        fraction_begin = whole_end + 1;
        fraction_end = fraction_begin + std::countr_zero(~digits >> fraction_begin);
        if (fraction_end >= WINDOW) return read_coordinate_bytewise(pos, end, letter, out);
    }
    out = number_value(pos + p, whole_end - p, pos + fraction_begin, fraction_end - fraction_begin,
                       negative, end);
    return pos + fraction_end;
}

// The fields of a face line from `from` (just after "Face"): the face number
// is skipped, the next three digit runs are the indices; each search after an
// index starts two bytes after its last digit. Returns where the next search
// starts, or nullptr when a number is missing.
const uint8_t* read_face_fields_bytewise(const uint8_t* from, const uint8_t* end,
                                         uint32_t index[3]) {
    const uint8_t* number = find_digit(from, end);
    if (!number) return nullptr;
    const uint8_t* pos = skip_digits(number, end);
    for (int corner = 0; corner < 3; ++corner) {
        const uint8_t* digit = find_digit(pos, end);
        if (!digit) return nullptr;
        const uint8_t* after = scan_decimal(digit, end, index[corner]);
        pos = after < end ? after + 1 : end;
    }
    return pos;
}

// The same from one 64-byte digit mask, when the four runs start and end
// inside it (the byte after a run is never a digit, so starting the next
// search one byte later finds the same run).
const uint8_t* read_face_fields(const uint8_t* from, const uint8_t* end, uint32_t index[3]) {
    constexpr ptrdiff_t WINDOW = 64;
    if (end - from < WINDOW) return read_face_fields_bytewise(from, end, index);
    uint64_t digits = 0;
    for (int b = 0; b < 4; ++b) {
        digits |= uint64_t(digit_bits(load_block(from + BLOCK * b))) << (16 * b);
    }
    uint64_t starts = digits & ~(digits << 1);
    const uint8_t* after = nullptr;
    for (int run = 0; run < 4; ++run) {
        if (!starts) return read_face_fields_bytewise(from, end, index);
        const int start = std::countr_zero(starts);
        starts &= starts - 1;
        const uint64_t beyond = ~digits >> start;
        if (!beyond) return read_face_fields_bytewise(from, end, index);  // runs on
        const int length = std::countr_zero(beyond);
        const uint8_t* digit = from + start;
        after = digit + length;
        if (run == 0) continue;
        if (length <= 8 && end - digit >= 8) {
            index[run - 1] = eight_digit_value(digit, length);
        } else {
            index[run - 1] = parse_decimal(digit, after - 1);
        }
    }
    return after + 1;
}

// Reads the header line: vertex count after the first "Vertices", face count
// after the next "Face". Returns the position after the face count, or nullptr.
const uint8_t* scan_ascii_header(const uint8_t* pos, const uint8_t* end, MeshCounts& counts) {
    const uint8_t* word = find_word(pos, end, "Vertices");
    if (!word) return nullptr;
    const uint8_t* digit = find_digit(word + 8, end);
    if (!digit) return nullptr;
    pos = scan_decimal(digit, end, counts.vertices);

    word = find_word(pos, end, "Face");
    if (!word) return nullptr;
    digit = find_digit(word + 4, end);
    if (!digit) return nullptr;
    pos = scan_decimal(digit, end, counts.faces);
    return pos;
}

// A whole image as its one piece.
class WholeImage final : public AsciiPieces {
public:
    explicit WholeImage(std::span<const uint8_t> image) {
        end_ = image.data() + image.size();
        whole_ = true;
    }
    const uint8_t* more(const uint8_t*) override { return nullptr; }
};

// Runs `step` (from a position and the end held to where the next step
// begins, or nullptr when something it looks for is missing) until its
// answer is final: when it found everything (the end held cuts no word or
// number, so nothing beyond it can change what was found) or when the whole
// file is held. Otherwise the pieces read on and it runs again from the
// same byte, which `pos` follows.
template <typename Step>
const uint8_t* final_step(AsciiPieces& text, const uint8_t*& pos, Step&& step) {
    for (;;) {
        if (const uint8_t* after = step(pos, text.end())) return after;
        if (text.whole()) return nullptr;
        pos = text.more(pos);
        if (!pos) return nullptr;
    }
}

const uint8_t* after_word_vert(const uint8_t* pos, const uint8_t* end) {
    const uint8_t* heading = find_word(pos, end, "Vert");
    return heading ? heading + 4 : nullptr;
}

const uint8_t* after_word_face(const uint8_t* pos, const uint8_t* end) {
    const uint8_t* heading = find_word(pos, end, "Face");
    return heading ? heading + 4 : nullptr;
}

// The records after the header, which ends at `pos`: the vertex list's
// heading and its lines, then the face list's.
bool read_ascii_records(AsciiPieces& text, const uint8_t* pos, const MeshCounts& counts,
                        Vec3* vertices, Face* faces) {
    if (counts.vertices > 0 && !(pos = final_step(text, pos, after_word_vert))) return false;
    for (uint32_t i = 0; i < counts.vertices; ++i) {
        float xyz[3];
        pos = final_step(text, pos, [&](const uint8_t* p, const uint8_t* end) -> const uint8_t* {
            p = after_word_vert(p, end);
            for (int axis = 0; p && axis < 3; ++axis)
                p = read_coordinate(p, end, uint8_t("XYZ"[axis]), xyz[axis]);
            return p;
        });
        if (!pos) return false;
        vertices[i] = Vec3{xyz[0], xyz[1], xyz[2]};
    }

    if (counts.faces == 0) return true;
    if (!(pos = final_step(text, pos, after_word_face))) return false;
    for (uint32_t i = 0; i < counts.faces; ++i) {
        uint32_t index[3];
        pos = final_step(text, pos, [&](const uint8_t* p, const uint8_t* end) -> const uint8_t* {
            p = after_word_face(p, end);
            return p ? read_face_fields(p, end, index) : nullptr;
        });
        if (!pos) return false;
        if (index[0] >= counts.vertices || index[1] >= counts.vertices ||
            index[2] >= counts.vertices) {
            return false;
        }
        faces[i] = Face{index[0], index[1], index[2]};
    }
    return true;
}

// The counts the file of `size` bytes can hold: the shortest vertex line
// ("VertX0Y0Z0") has 10 bytes and the shortest face line ("Face0 0 0 0")
// 11, so counts beyond that are refused before anyone allocates for them.
bool counts_fit(const MeshCounts& counts, uint64_t size) {
    return uint64_t(counts.vertices) * 10 + uint64_t(counts.faces) * 11 <= size;
}

}  // namespace

bool count_chunk_mesh(std::span<const uint8_t> image, MeshCounts& totals) {
    CountingSink sink;
    if (!walk_chunk_file(image, sink)) return false;
    totals = sink.totals;
    return true;
}

bool read_chunk_mesh(std::span<const uint8_t> image, Vec3* vertices, Face* faces,
                     MeshCounts& read) {
    ReadingSink sink{vertices, faces, {}};
    const bool walked = walk_chunk_file(image, sink);
    read = sink.written;
    if (!walked) return false;
    return !sink.any_face || sink.largest_index < sink.written.vertices;
}

bool count_ascii_mesh(std::span<const uint8_t> image, MeshCounts& counts) {
    const uint8_t* begin = image.data();
    MeshCounts found;
    if (!scan_ascii_header(begin, begin + image.size(), found)) return false;
    if (!counts_fit(found, image.size())) return false;
    counts = found;
    return true;
}

bool read_ascii_mesh(std::span<const uint8_t> image, const MeshCounts& counts, Vec3* vertices,
                     Face* faces) {
    MeshCounts header;
    const uint8_t* pos = scan_ascii_header(image.data(), image.data() + image.size(), header);
    if (!pos) return false;
    WholeImage text(image);
    return read_ascii_records(text, pos, counts, vertices, faces);
}

AsciiRead read_ascii_pieces(AsciiPieces& pieces, uint64_t size, const AsciiRoom& room) {
    const uint8_t* pos = pieces.more(nullptr);
    if (!pos) return AsciiRead::refused;
    MeshCounts counts;
    pos = final_step(pieces, pos, [&](const uint8_t* p, const uint8_t* end) {
        return scan_ascii_header(p, end, counts);
    });
    if (!pos || !counts_fit(counts, size)) return AsciiRead::refused;
    Vec3* vertices = nullptr;
    Face* faces = nullptr;
    if (!room(counts, vertices, faces)) return AsciiRead::no_room;
    return read_ascii_records(pieces, pos, counts, vertices, faces) ? AsciiRead::read
                                                                    : AsciiRead::refused;
}

uint32_t parse_decimal(const uint8_t* begin, const uint8_t* last_digit) {
    if (last_digit < begin) return 0;
    uint32_t value = 0;
    uint32_t power = 1;
    const size_t available = size_t(last_digit - begin) + 1;
    for (size_t k = 0; k < 9 && k < available; ++k) {
        const uint8_t c = *(last_digit - k);
        if (!is_digit(c)) break;
        value += uint32_t(c - '0') * power;
        power *= 10;
    }
    return value;
}

float parse_number(const uint8_t* pos, const uint8_t* end) {
    float value = 0.0f;
    scan_number(pos, end, value);
    return value;
}

const char* loaded_mesh_refusal(const Vec3* vertices, uint64_t vertex_count, uint64_t face_count) {
    if (face_count == 0) return NO_FACES_REASON;
    for (uint64_t i = 0; i < vertex_count; ++i) {
        const Vec3& p = vertices[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return NOT_FINITE_REASON;
    }
    return nullptr;
}

}  // namespace quelmar
