/*
 * Loads a picture file into memory and turns its bytes into a fixed 512 x 512 image of 32-bit
 * texels. read_texture_file fills the caller's TextureFileImage, while decode_texture works on a
 * plain span of bytes and keeps no state between calls. The BMP header is tried first, then the
 * two PCX marker bytes, and whatever is left is taken as raw; the chosen decoder's answer is
 * final, with no second attempt as another format. The three decoders pack their texels through
 * one helper and so share one channel order.
 */
#include "files/texture_files.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/files.h"

namespace quelmar {

namespace {

constexpr int SIZE = 512;
constexpr size_t TEXELS = size_t(SIZE) * SIZE;

// Little-endian fields; bytes beyond the end of the file read as 0.
uint8_t byte_at(std::span<const uint8_t> f, uint64_t off) {
    // The 64-bit offset keeps sums of 32-bit header fields and palette positions from wrapping
    // back into the file.
    return off < f.size() ? f[off] : 0;
}
uint16_t u16_at(std::span<const uint8_t> f, uint64_t off) {
    return uint16_t(byte_at(f, off) | byte_at(f, off + 1) << 8);
}
uint32_t u32_at(std::span<const uint8_t> f, uint64_t off) {
    return uint32_t(u16_at(f, off)) | uint32_t(u16_at(f, off + 2)) << 16;
}

// Blue sits in the low byte and the top byte stays 0: blue 0x10, green 0x20, red 0x30 give
// 0x302010.
uint32_t texel(uint8_t blue, uint8_t green, uint8_t red) {
    return uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16;
}

struct BmpLayout {
    int bits = 0;             // 4, 8 or 24
    int64_t width = 0;        // as the header gives it
    int64_t height = 0;       // negative: top-down rows
    uint64_t palette = 0;     // file offset of palette entry 0
    uint64_t entry_size = 4;  // bytes per palette entry, blue first
    uint64_t pixels = 0;      // file offset of the first pixel row
};

// The layout of a BMP file with a supported bit count; false otherwise.
bool read_bmp_layout(std::span<const uint8_t> f, BmpLayout& b) {
    if (f.size() < 2 || f[0] != 0x42 || f[1] != 0x4D) return false;
    // The 32-bit field at 14 is the info header's own size, which tells the two layouts apart.
    if (f.size() >= 18 && u32_at(f, 14) == 12) {
        // 12-byte info header: 16-bit width, height, planes, bit count.
        if (f.size() < 26) return false;
        b.bits = u16_at(f, 24);
        b.width = u16_at(f, 18);
        b.height = u16_at(f, 20);
        b.palette = 26;
        b.entry_size = 3;
        b.pixels = u32_at(f, 10);
    } else {
        if (f.size() < 30) return false;
        b.bits = u16_at(f, 28);
        // The casts through int32_t keep the sign, so a stored 0xFFFFFFFF becomes -1; decode_bmp
        // needs it to see top-down rows and to refuse negative widths.
        b.width = int32_t(u32_at(f, 18));
        b.height = int32_t(u32_at(f, 22));
        // The palette follows the info header: a 40-byte one puts entry 0 at 14 + 40 = 54.
        b.palette = 14 + uint64_t(u32_at(f, 14));
        b.entry_size = 4;
        // For 24 bits the header's offset field is not consulted; pixels start at 54.
        b.pixels = b.bits == 24 ? 54 : u32_at(f, 10);
    }
    return b.bits == 4 || b.bits == 8 || b.bits == 24;
}

// Bytes that the first `pixels` pixels of a row occupy.
uint64_t row_bytes(int bits, uint64_t pixels) {
    // Rounds up for 4 bits: 5 pixels touch 3 bytes, although decode_bmp steps only 5 / 2 = 2 bytes
    // between such rows.
    return bits == 24 ? 3 * pixels : bits == 8 ? pixels : (pixels + 1) / 2;
}

bool decode_bmp(std::span<const uint8_t> f, const BmpLayout& b, uint32_t* image) {
    if (b.width <= 0 || b.height == 0) return false;
    const bool top_down = b.height < 0;
    const uint64_t rows_claimed = uint64_t(top_down ? -b.height : b.height);
    const uint64_t width = uint64_t(b.width);
    const uint64_t stride = b.bits == 24 ? 3 * width : b.bits == 8 ? width : width / 2;
    uint64_t used_width = std::min<uint64_t>(width, SIZE);

    // Only whole rows the file holds count; a file holding less than one row
    // gives a one-row picture of the pixels it has.
    const uint64_t avail = b.pixels < f.size() ? f.size() - b.pixels : 0;
    const uint64_t need = row_bytes(b.bits, used_width);
    uint64_t rows;
    if (avail >= need) {
        // The last row needs only its used bytes, not a full stride. With 8 bits, width 600 and
        // 1712 bytes available, need is 512 and (1712 - 512) / 600 + 1 = 3 rows. A 4-bit picture
        // one pixel wide has stride 0, so the division must be skipped; its rows all read the same
        // byte.
        rows = stride == 0 ? rows_claimed : std::min(rows_claimed, (avail - need) / stride + 1);
    } else {
        const uint64_t have = b.bits == 24 ? avail / 3 : b.bits == 8 ? avail : 2 * avail;
        used_width = std::min(used_width, have);
        rows = 1;
    }
    // Must come before the row loop, which repeats picture_row[used_width - 1].
    if (used_width == 0) return false;
    const uint64_t used_rows = std::min<uint64_t>(rows, SIZE);

    auto palette_colour = [&](uint32_t index) {
        const uint64_t at = b.palette + index * b.entry_size;
        return texel(byte_at(f, at), byte_at(f, at + 1), byte_at(f, at + 2));
    };

    uint32_t picture_row[SIZE];
    for (uint64_t r = 0; r < used_rows; ++r) {
        // r counts from the picture's bottom row. A top-down file stores that row last, so
        // counting starts at the last row present; with more than 512 rows it is the top ones that
        // are dropped.
        const uint64_t file_row = top_down ? rows - 1 - r : r;
        const uint8_t* p = f.data() + (b.pixels + file_row * stride);
        for (uint64_t x = 0; x < used_width; ++x) {
            if (b.bits == 24) {
                picture_row[x] = texel(p[3 * x], p[3 * x + 1], p[3 * x + 2]);
            } else if (b.bits == 8) {
                picture_row[x] = palette_colour(p[x]);
            } else {
                const uint8_t pair = p[x / 2];
                // The high four bits hold the left pixel of the pair.
                picture_row[x] = palette_colour((x & 1) ? pair & 15u : pair >> 4);
            }
        }
        std::fill(picture_row + used_width, picture_row + SIZE, picture_row[used_width - 1]);

        uint32_t* out = image + (SIZE - 1 - r) * SIZE;
        for (int x = 0; x < SIZE; ++x) {
            const int column = SIZE - 1 - (b.bits == 4 ? (x ^ 1) : x);
            out[column] = picture_row[x];
        }
    }
    // rows is at least 1 here, so this points at a row the loop has filled.
    const uint32_t* last = image + (SIZE - used_rows) * SIZE;
    for (uint64_t row = 0; row < SIZE - used_rows; ++row) {
        std::copy(last, last + SIZE, image + row * SIZE);
    }
    return true;
}

bool decode_pcx(std::span<const uint8_t> f, uint32_t* image) {
    constexpr size_t DATA = 128;
    constexpr size_t PALETTE_BYTES = 768;
    // Guarantees at least one byte of run data between header and palette, and keeps the palette
    // subtraction below from wrapping.
    if (f.size() <= DATA + PALETTE_BYTES) return false;
    // The header's corners are inclusive: 0 to 319 is 320 columns.
    const int width = int(u16_at(f, 8)) - int(u16_at(f, 4)) + 1;
    const int height = int(u16_at(f, 10)) - int(u16_at(f, 6)) + 1;
    if (width <= 0 || height <= 0 || width > SIZE || height > SIZE) return false;
    const int bytes_per_line = u16_at(f, 66);
    // Taking the larger value keeps a scan line from being shorter than the picture is wide. At
    // most 65535 * 512 pixels result, which fits in 32 bits.
    const uint32_t line = uint32_t(std::max(bytes_per_line, width));
    const uint32_t total = line * uint32_t(height);

    const size_t palette = f.size() - PALETTE_BYTES;
    auto colour = [&](uint8_t index) {
        const uint8_t* e = f.data() + palette + 3u * index;
        return texel(e[2], e[1], e[0]);
    };

    bool wrote = false;
    uint32_t n = 0;
    size_t pos = DATA;
    // n counts pixels over all scan lines, padding included, so a run may cross from one line into
    // the next. Stopping at palette keeps colour bytes from being read as runs.
    while (n < total && pos < palette) {
        uint8_t index = f[pos++];
        uint32_t count = 1;
        if (index >= 0xC0) {
            if (pos >= palette) break;
            // The low six bits are the run length, and the next byte is the index: 0xC5 0x07
            // writes index 7 five times. 0xC0 gives a run of 0, which consumes its two bytes and
            // writes nothing.
            count = index & 0x3Fu;
            index = f[pos++];
        }
        const uint32_t c = colour(index);
        for (; count > 0 && n < total; --count, ++n) {
            const uint32_t x = n % line;
            // Padding pixels beyond the width still advance n but are not stored.
            if (x < uint32_t(width)) {
                image[(n / line) * SIZE + x] = c;
                wrote = true;
            }
        }
    }
    return wrote;
}

bool decode_raw(std::span<const uint8_t> f, uint32_t* image) {
    // Bytes beyond RAW_TEXTURE_BYTES are ignored.
    if (f.size() < RAW_TEXTURE_BYTES) return false;
    for (size_t i = 0; i < TEXELS; ++i) image[i] = texel(f[3 * i], f[3 * i + 1], f[3 * i + 2]);
    return true;
}

}  // namespace

TextureRead read_texture_file(const std::string& path, TextureFileImage& image,
                              std::string* refusal) {
    image.block.release();
    // Cleared before the first failure can return and set again only after a complete read, so
    // bytes() never spans a partly read file.
    image.size = 0;
    InputFile file;
    ReadError error;
    if (!file.open(path, input_file_limit(), error)) {
        // Only these two failures carry text to the caller; the others return ReadError and leave
        // refusal as it was.
        if (error.kind == ReadFailure::NotRegular || error.kind == ReadFailure::TooLarge) {
            if (refusal) *refusal = error.text;
            return TextureRead::Refused;
        }
        return TextureRead::ReadError;
    }
    const size_t size = size_t(file.size());
    if (!image.block.allocate_count(size + TEXTURE_FILE_SLACK)) return TextureRead::MemoryFail;
    if (!file.read_all(image.block.data(), error)) {
        image.block.release();
        return TextureRead::ReadError;
    }
    image.size = size;
    return TextureRead::Read;
}

// Makes the same tests in the same order as decode_texture; change both together, or the reported
// format will differ from the one decoded. A "BM" file with an unsupported bit count, such as 16,
// comes out as Raw.
TextureFormat texture_format(std::span<const uint8_t> file) {
    BmpLayout layout;
    if (read_bmp_layout(file, layout)) return TextureFormat::Bmp;
    if (file.size() >= 2 && file[0] == 0x0A && file[1] == 0x05) return TextureFormat::Pcx;
    return TextureFormat::Raw;
}

bool decode_texture(std::span<const uint8_t> file, uint32_t* texture_image) {
    BmpLayout layout;
    if (read_bmp_layout(file, layout)) return decode_bmp(file, layout, texture_image);
    if (file.size() >= 2 && file[0] == 0x0A && file[1] == 0x05)
        return decode_pcx(file, texture_image);
    return decode_raw(file, texture_image);
}

}  // namespace quelmar
