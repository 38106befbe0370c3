/*
 * Converts between 0x00RRGGBB pixels and PNG through libpng. encode_png packs the pixels into RGB
 * rows and collects the compressed bytes in memory, write_png passes them to write_file_safely,
 * and read_png decodes a file after normalising its format. libpng errors arrive by longjmp, so
 * the calls that may fail sit in helpers that call setjmp themselves and return a bool, while the
 * vectors live in their callers. Pixel and byte outputs are assigned only after everything has
 * succeeded.
 */
#include "platform/png_io.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/files.h"

namespace quelmar {

namespace {

// Refuse images whose pixel buffer would be absurd (2^28 pixels = 1 GiB).
constexpr unsigned long long MAX_PIXELS = 1ull << 28;

// libpng requires that its error handler does not return. The jump goes to the setjmp of the
// helper now running, so a libpng call that can fail must not be made after its helper has
// returned.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Warnings are dropped; without a handler libpng would print them to stderr.
void on_png_warning(png_structp, png_const_charp) {}

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f != nullptr) std::fclose(f);
    }
};

// The libpng calls that may fail run in these helpers. Their locals are all
// trivially destructible and none is changed after setjmp, so a longjmp back
// into them skips no destructor and reads no stale register.

// Appends every block libpng writes to a byte vector.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // An exception must not unwind through libpng's C frames, so a failed allocation is turned
    // into a libpng error, which makes write_all return false.
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void flush_nothing(png_structp) {}

bool write_all(png_structp png, png_infop info, std::vector<uint8_t>* out, png_uint_32 width,
               png_uint_32 height, png_bytep* rows) {
    // setjmp gives 0 on the first pass and 1 when on_png_error jumps back here.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append_bytes, flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

struct ReadHeader {
    png_uint_32 width;
    png_uint_32 height;
    size_t row_bytes;
    int channels;
};

bool read_header(png_structp png, png_infop info, std::FILE* f, ReadHeader* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_read_info(png, info);
    int colour_type = png_get_color_type(png, info);
    int bit_depth = png_get_bit_depth(png, info);
    // The transforms bring every colour type to 8-bit RGB or RGBA: a 4-bit palette image with a
    // tRNS chunk ends up with 4 channels, a 16-bit grey one without it with 3.
    if (bit_depth == 16) png_set_strip_16(png);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    // Applies the transforms to info. Read any earlier, the getters below would describe the
    // file's own layout and give the wrong row size and channel count.
    png_read_update_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->row_bytes = png_get_rowbytes(png, info);
    out->channels = png_get_channels(png, info);
    return png_get_bit_depth(png, info) == 8;
}

bool read_all(png_structp png, png_infop info, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

}  // namespace

bool encode_png(int width, int height, const uint32_t* pixels, int stride,
                std::vector<uint8_t>& out) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width) return false;
    // Both sides are widened before the multiplication, as the product of two large ints would
    // overflow.
    if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
        MAX_PIXELS) {
        return false;
    }
    try {
        size_t row_bytes = static_cast<size_t>(width) * 3;
        std::vector<png_byte> data(row_bytes * static_cast<size_t>(height));
        std::vector<png_bytep> rows(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            png_bytep row = data.data() + static_cast<size_t>(y) * row_bytes;
            rows[static_cast<size_t>(y)] = row;
            const uint32_t* from = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
            for (int x = 0; x < width; ++x) {
                uint32_t p = from[x];
                // 0x00FF8040 is stored as FF, 80, 40; the top byte is dropped.
                row[3 * x + 0] = static_cast<png_byte>(p >> 16);
                row[3 * x + 1] = static_cast<png_byte>(p >> 8);
                row[3 * x + 2] = static_cast<png_byte>(p);
            }
        }
        std::vector<uint8_t> bytes;
        // The pixel and row vectors are already allocated, so a bad_alloc from them cannot skip
        // the destroy call below.
        png_structp png =
            png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
        if (png == nullptr) return false;
        png_infop info = png_create_info_struct(png);
        const bool ok =
            info != nullptr && write_all(png, info, &bytes, static_cast<png_uint_32>(width),
                                         static_cast<png_uint_32>(height), rows.data());
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        if (!ok) return false;
        out.swap(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool write_png(const std::string& path, int width, int height, const uint32_t* pixels, int stride,
               std::string& error) {
    std::vector<uint8_t> bytes;
    if (!encode_png(width, height, pixels, stride, bytes)) {
        error = "cannot encode the image";
        return false;
    }
    // The target is touched only once the whole image is encoded, so an encoding failure leaves an
    // old file alone.
    return write_file_safely(path, bytes.data(), bytes.size(), error);
}

bool write_png(const std::string& path, int width, int height, const uint32_t* pixels, int stride) {
    std::string error;
    return write_png(path, width, height, pixels, stride, error);
}

bool read_png(const std::string& path, int& w, int& h, std::vector<uint32_t>& pixels) {
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    if (file.f == nullptr) return false;
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, file.f) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        return false;
    }
    // libpng checks the signature itself, so it has to start from the first byte again.
    std::rewind(file.f);
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    try {
        ReadHeader header{};
        // These bounds come before the allocations, whose sizes follow from the file's header. The
        // row check makes sure that each row holds the width x channels bytes read below.
        if (info != nullptr && read_header(png, info, file.f, &header) && header.width > 0 &&
            header.height > 0 &&
            static_cast<unsigned long long>(header.width) * header.height <= MAX_PIXELS &&
            (header.channels == 3 || header.channels == 4) &&
            header.row_bytes >= static_cast<size_t>(header.width) * header.channels) {
            std::vector<png_byte> data(header.row_bytes * header.height);
            std::vector<png_bytep> rows(header.height);
            for (png_uint_32 y = 0; y < header.height; ++y) {
                rows[y] = data.data() + static_cast<size_t>(y) * header.row_bytes;
            }
            if (read_all(png, info, rows.data())) {
                std::vector<uint32_t> out(static_cast<size_t>(header.width) * header.height);
                size_t n = static_cast<size_t>(header.channels);
                for (png_uint_32 y = 0; y < header.height; ++y) {
                    const png_byte* row = rows[y];
                    uint32_t* to = out.data() + static_cast<size_t>(y) * header.width;
                    for (png_uint_32 x = 0; x < header.width; ++x) {
                        // n is 3 or 4; with 4 the alpha byte is skipped, not blended.
                        const png_byte* p = row + x * n;
                        to[x] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
                    }
                }
                // Fits an int: both sides are at least 1 and their product is at most 2^28.
                w = static_cast<int>(header.width);
                h = static_cast<int>(header.height);
                pixels = std::move(out);
                ok = true;
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Reached after a bad_alloc too, so the libpng structs are freed whether or not the decoding
    // worked.
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return ok;
}

}  // namespace quelmar
