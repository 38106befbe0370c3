/*
 * Tests for choosing a texture file's format, decoding raw, BMP and PCX files into 512 x 512
 * texels, and reading a file from disk. Builder functions assemble small files in memory, so a
 * test can bend one header field and predict the texels. Decode tests start from an image filled
 * with SENTINEL, pass it to decode_texture and compare texels; a refused file must leave the image
 * untouched. BMP pictures are mirrored into the bottom right corner with their edges repeated,
 * while PCX pictures start at texel 0 and leave the rest alone.
 */
#include "files/texture_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"

namespace quelmar {
namespace {

using Bytes = std::vector<uint8_t>;
using Image = std::vector<uint32_t>;

constexpr int N = 512;
constexpr size_t TEXELS = size_t(N) * N;
// The colours built here have a zero top byte, so a texel that still holds this value was not
// written.
constexpr uint32_t SENTINEL = 0x5A5A5A5Au;

Image fresh_image() {
    return Image(TEXELS, SENTINEL);
}
uint32_t at(const Image& image, int x, int y) {
    return image[size_t(y) * N + size_t(x)];
}

// Stores the low 16 bits of v, low byte first, so 0x1234 becomes 34 12. The buffer must already
// reach at + 2 bytes; nothing here grows it.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Little-endian like put16. A negative size cast to uint32_t keeps its two's complement pattern:
// -3 is stored as FD FF FF FF.
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A palette colour 0x00RRGGBB that differs for every index.
uint32_t colour(uint32_t i) {
    // Red rises while green falls, so swapped channels show up in a comparison; index 1 gives
    // 0x01FE5B. Keep i below 256, or 255 - i wraps and spills out of the green byte.
    return (i << 16) | ((255 - i) << 8) | (i ^ 0x5A);
}
std::vector<uint32_t> palette(size_t n) {
    std::vector<uint32_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = colour(uint32_t(i));
    return p;
}

// BMP with the 40-byte info header; `pixels` are the unpadded rows in file
// order (bottom row first unless the height is negative).
Bytes make_bmp(int bits, int32_t w, int32_t h, const std::vector<uint32_t>& pal,
               const Bytes& pixels) {
    // Pixels follow 14 + 40 header bytes and 4 bytes per palette entry: 16 colours give 54 + 64 =
    // 118. For 24 bits the palette must be empty, because no room is reserved for it while the
    // loop below would still write it.
    const size_t offset = bits == 24 ? 54 : 54 + 4 * pal.size();
    Bytes f(offset, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, uint32_t(offset + pixels.size()));
    put32(f, 10, uint32_t(offset));
    put32(f, 14, 40);
    put32(f, 18, uint32_t(w));
    put32(f, 22, uint32_t(h));
    put16(f, 26, 1);
    put16(f, 28, uint32_t(bits));
    for (size_t i = 0; i < pal.size(); ++i) put32(f, 54 + 4 * i, pal[i]);
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

// BMP with the 12-byte info header and 3-byte palette entries.
Bytes make_core_bmp(int bits, uint16_t w, uint16_t h, const std::vector<uint32_t>& pal,
                    const Bytes& pixels) {
    // 14 + 12 = 26 header bytes come before the palette, so 16 entries put the pixels at 26 + 48 =
    // 74.
    const size_t offset = 26 + 3 * pal.size();
    Bytes f(offset, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, uint32_t(offset + pixels.size()));
    put32(f, 10, uint32_t(offset));
    put32(f, 14, 12);
    put16(f, 18, w);
    put16(f, 20, h);
    put16(f, 22, 1);
    put16(f, 24, uint32_t(bits));
    for (size_t i = 0; i < pal.size(); ++i) {
        // Blue, green, red without a fourth byte: 0x01FE5B is stored as 5B FE 01.
        f[26 + 3 * i] = uint8_t(pal[i]);
        f[27 + 3 * i] = uint8_t(pal[i] >> 8);
        f[28 + 3 * i] = uint8_t(pal[i] >> 16);
    }
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

// 256-colour PCX: header, run-length data, 0x0C (unless left out) and the
// palette of colour().
Bytes make_pcx(int w, int h, const Bytes& data, int bytes_per_line = 0, bool marker = true) {
    Bytes f(128 + data.size(), 0);
    f[0] = 0x0A;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    put16(f, 4, 3);  // Xmin, Ymin: the sizes are differences
    put16(f, 6, 7);
    // The maximum is inclusive: a width of 3 is stored as 3 to 5. A width of 0 puts the maximum
    // below the minimum, which one of the refused files relies on.
    put16(f, 8, uint32_t(3 + w - 1));
    put16(f, 10, uint32_t(7 + h - 1));
    f[65] = 1;
    put16(f, 66, uint32_t(bytes_per_line ? bytes_per_line : w));
    std::copy(data.begin(), data.end(), f.begin() + 128);
    if (marker) f.push_back(0x0C);
    // Entries run red, green, blue, the reverse of the BMP builders, and fill the last 768 bytes
    // of the file.
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t c = colour(i);
        f.push_back(uint8_t(c >> 16));
        f.push_back(uint8_t(c >> 8));
        f.push_back(uint8_t(c));
    }
    return f;
}

// Every texel row equals row `source`.
void expect_rows_repeat(const Image& image, int first, int last, int source) {
    for (int y = first; y <= last; ++y) {
        // A failed ASSERT leaves only this helper, so one bad row is reported instead of hundreds
        // and the calling test goes on.
        ASSERT_TRUE(std::equal(image.begin() + y * N, image.begin() + (y + 1) * N,
                               image.begin() + source * N))
            << "row " << y;
    }
}

TEST(TextureFormat, IsChosenByTheFirstBytes) {
    struct Case {
        const char* name;
        Bytes file;
        TextureFormat expected;
    };
    Bytes bmp16 = make_bmp(24, 1, 1, {}, {1, 2, 3});
    // Only the bit count changes; signature and sizes stay those of a BMP, so the expected Raw is
    // due to the bit count alone.
    put16(bmp16, 28, 16);
    const Case cases[] = {
        {"bmp 24", make_bmp(24, 1, 1, {}, {1, 2, 3}), TextureFormat::Bmp},
        {"bmp 8", make_bmp(8, 1, 1, palette(2), {1}), TextureFormat::Bmp},
        {"bmp 4", make_bmp(4, 2, 1, palette(2), {1}), TextureFormat::Bmp},
        {"bmp 12-byte header", make_core_bmp(8, 1, 1, palette(2), {1}), TextureFormat::Bmp},
        {"bmp 16 bits", bmp16, TextureFormat::Raw},
        {"bmp cut before its bit count", Bytes{'B', 'M', 0, 0}, TextureFormat::Raw},
        {"pcx 5", make_pcx(1, 1, {1}), TextureFormat::Pcx},
        {"pcx 3", Bytes{0x0A, 0x03}, TextureFormat::Raw},
        {"empty", Bytes{}, TextureFormat::Raw},
    };
    for (const Case& c : cases) EXPECT_EQ(texture_format(c.file), c.expected) << c.name;
}

TEST(RawTexture, NeedsAWholeImageOfPixels) {
    // One byte short, exact, and 7 bytes too long; the surplus must be ignored.
    for (size_t size : {RAW_TEXTURE_BYTES - 1, RAW_TEXTURE_BYTES, RAW_TEXTURE_BYTES + 7}) {
        Bytes f(size);
        // i * 7 alone would repeat every 256 bytes; adding i / 512 makes distant parts of the file
        // differ.
        for (size_t i = 0; i < size; ++i) f[i] = uint8_t(i * 7 + i / 512);
        // 10 is also the first byte of a PCX file, but the second byte is 20 and not 5, so the
        // file stays raw. The first byte lands in the low bits: 0x0A, 0x14, 0x1E give 0x001E140A.
        f[0] = 10;
        f[1] = 20;
        f[2] = 30;
        Image image = fresh_image();
        const bool decoded = decode_texture(f, image.data());
        if (size < RAW_TEXTURE_BYTES) {
            EXPECT_FALSE(decoded);
            EXPECT_EQ(image, fresh_image());
            continue;
        }
        ASSERT_TRUE(decoded) << size;
        EXPECT_EQ(image[0], 0x001E140Au);
        const size_t last = TEXELS - 1;
        EXPECT_EQ(image[last], uint32_t(f[3 * last]) | uint32_t(f[3 * last + 1]) << 8 |
                                   uint32_t(f[3 * last + 2]) << 16);
    }
}

TEST(RawTexture, BmpWithAnotherBitCountIsReadAsRawWhenLongEnough) {
    Bytes f = make_bmp(24, 512, 512, {}, Bytes(RAW_TEXTURE_BYTES));
    put16(f, 28, 16);
    Image image = fresh_image();
    ASSERT_TRUE(decode_texture(f, image.data()));
    // Raw reading starts at byte 0, header included, so the low 16 bits here are the signature
    // 'B', 'M' = 0x4D42.
    EXPECT_EQ(image[0], uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16);

    f.resize(RAW_TEXTURE_BYTES - 1);
    image = fresh_image();
    EXPECT_FALSE(decode_texture(f, image.data()));
    EXPECT_EQ(image, fresh_image());
}

TEST(BmpTexture, TopLeftRedPixelLandsAtTheTopRightTexel) {
    constexpr uint32_t BLUE = 0x000000FF, RED = 0x00FF0000, GREEN = 0x0000FF00;
    Bytes pixels(RAW_TEXTURE_BYTES);
    // Pixels are stored blue, green, red, so setting the first byte of each triple paints the
    // picture blue.
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 0xFF;
    const size_t top_left = 511 * 512 * 3;  // the last file row is the top one
    pixels[top_left] = 0;
    pixels[top_left + 2] = 0xFF;
    pixels[0] = 0;  // bottom left: green
    pixels[1] = 0xFF;
    Image image = fresh_image();
    ASSERT_TRUE(decode_texture(make_bmp(24, 512, 512, {}, pixels), image.data()));
    // The pixel at x in file row r lands at column 511 - x, row 511 - r. So x = 0 in file row 511
    // gives (511, 0), and x = 0 in file row 0 gives (511, 511).
    EXPECT_EQ(at(image, 511, 0), RED);
    EXPECT_EQ(at(image, 511, 511), GREEN);
    EXPECT_EQ(at(image, 0, 0), BLUE);
    EXPECT_EQ(at(image, 510, 0), BLUE);
}

TEST(BmpTexture, SmallPictureIsMirroredIntoTheBottomRightAndRepeated) {
    constexpr int W = 256, H = 256;
    // The cast wraps the sum: x = 255, r = 255 gives 1020, stored as 252. As 3 is odd, the 256
    // rows all start with a different index.
    auto index = [](int x, int r) { return uint8_t(x + 3 * r); };  // r: file row
    Bytes pixels;
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) pixels.push_back(index(x, r));
    Image image = fresh_image();
    ASSERT_TRUE(decode_texture(make_bmp(8, W, H, palette(256), pixels), image.data()));
    for (int y = 0; y < N; ++y) {
        for (int c = 0; c < N; ++c) {
            // Texel rows above the picture clamp to its top file row: y = 256 is r = 255, and so
            // is y = 0.
            const int r = std::min(511 - y, H - 1);
            // Columns count from the right and clamp to the row's last pixel: c = 511 is x = 0, c
            // = 256 is x = 255, and c = 0 is x = 255 again.
            const int x = std::min(511 - c, W - 1);
            ASSERT_EQ(at(image, c, y), colour(index(x, r))) << c << ", " << y;
        }
    }
}

struct Texel {
    int x, y;
    uint32_t value;
};

// A short picture: some texels, and the texel rows above the picture that
// repeat its top row.
struct RowCase {
    const char* name;
    Bytes file;
    std::vector<Texel> texels;
    int repeated_from;  // rows 0 .. this - 1 repeat this row
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// RowCase; without it a failing case is printed as raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpRowTest : public testing::TestWithParam<RowCase> {};

TEST_P(BmpRowTest, PlacesThePixels) {
    const RowCase& c = GetParam();
    Image image = fresh_image();
    ASSERT_TRUE(decode_texture(c.file, image.data()));
    for (const Texel& t : c.texels) EXPECT_EQ(at(image, t.x, t.y), t.value) << t.x << ", " << t.y;
    // A picture of h rows fills texel rows from 512 - h down. One row means rows 0 to 510 must
    // equal row 511; two rows mean 0 to 509 must equal 510.
    expect_rows_repeat(image, 0, c.repeated_from - 1, c.repeated_from);
}

const std::vector<uint32_t> P = palette(16);

// In the 4-bit cases the low half of a byte lands on the right: 0x12 puts P[2] at column 511 and
// P[1] at 510. The repeated value is the row's last pixel in file order, so after 0x34 columns 507
// to 0 hold P[4] although 508 holds P[3]. With width 3, row 1 starts at byte 3 / 2 = 1, so 0x34
// ends row 0 with P[3] and also gives row 1 its first two texels.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpRowTest,
    testing::Values(
        // The two pixels of a byte keep their order; the byte pairs mirror.
        RowCase{"four_bit_pairs",
                make_bmp(4, 4, 1, P, {0x12, 0x34}),
                {{511, 511, P[2]},
                 {510, 511, P[1]},
                 {509, 511, P[4]},
                 {508, 511, P[3]},
                 {507, 511, P[4]},
                 {0, 511, P[4]}},
                511},
        // Rows are not padded: an odd 4-bit row ends in the next row's byte.
        RowCase{"four_bit_odd_width",
                make_bmp(4, 3, 2, P, {0x12, 0x34, 0x50}),
                {{511, 511, P[2]},
                 {510, 511, P[1]},
                 {509, 511, P[3]},
                 {508, 511, P[3]},
                 {0, 511, P[3]},
                 {511, 510, P[4]},
                 {510, 510, P[3]},
                 {508, 510, P[5]}},
                510},
        RowCase{"eight_bit_unpadded_rows",
                make_bmp(8, 3, 2, P, {1, 2, 3, 4, 5, 6}),
                {{511, 511, P[1]},
                 {510, 511, P[2]},
                 {509, 511, P[3]},
                 {508, 511, P[3]},
                 {511, 510, P[4]}},
                510},
        RowCase{"twelve_byte_header",
                make_core_bmp(8, 2, 1, P, {1, 2}),
                {{511, 511, P[1]}, {510, 511, P[2]}, {0, 511, P[2]}},
                511},
        RowCase{"twelve_byte_header_24_bits",
                make_core_bmp(24, 2, 1, {}, {1, 2, 3, 4, 5, 6}),
                {{511, 511, 0x030201}, {510, 511, 0x060504}, {0, 511, 0x060504}},
                511},
        // A width beyond 512 keeps its row stride; the first 512 pixels count.
        RowCase{"wide_picture",
                [] {
                    Bytes px(600 * 2);
                    // px[511] is the last pixel that counts and lands in column 0; px[512] must be
                    // dropped. px[600] starts the second row, which proves that the stride is 600
                    // and not 512.
                    px[0] = 1, px[511] = 2, px[512] = 3, px[600] = 4;
                    return make_bmp(8, 600, 2, P, px);
                }(),
                {{511, 511, P[1]}, {0, 511, P[2]}, {511, 510, P[4]}},
                510},
        // Headers that promise more than the file holds.
        RowCase{"more_rows_than_the_file_holds",
                make_bmp(8, 2, 100000, P, {1, 2, 3, 4, 5}),  // two whole rows
                {{511, 511, P[1]}, {510, 511, P[2]}, {511, 510, P[3]}, {510, 510, P[4]}},
                510},
        RowCase{"huge_width_partial_row",
                make_bmp(8, 0x7FFFFFFF, 3, P, {1, 2, 3}),
                {{511, 511, P[1]}, {510, 511, P[2]}, {509, 511, P[3]}, {0, 511, P[3]}},
                511},
        RowCase{"palette_beyond_the_file",
                [] {
                    Bytes f = make_bmp(8, 1, 1, P, {7});
                    // The palette would start 14 bytes after this header size, far past the end,
                    // so index 7 must decode to 0 instead of being read from there.
                    put32(f, 14, 0xFFFFFF00u);
                    return f;
                }(),
                {{511, 511, 0}, {0, 511, 0}},
                511},
        RowCase{"index_beyond_a_short_palette",
                make_bmp(8, 2, 1, palette(2), {1, 200}),  // entry 200 would lie past the end
                {{511, 511, colour(1)}, {510, 511, 0}},
                511}),
    [](const testing::TestParamInfo<RowCase>& i) { return std::string(i.param.name); });

TEST(BmpTexture, TopDownPictureLandsLikeItsBottomUpTwin) {
    const Bytes top = {1, 2, 3, 4, 5, 6}, middle = {7, 8, 9, 10, 11, 12},
                bottom = {13, 14, 15, 16, 17, 18};
    auto rows = [](std::initializer_list<Bytes> list) {
        Bytes all;
        for (const Bytes& r : list) all.insert(all.end(), r.begin(), r.end());
        return all;
    };
    Image down = fresh_image(), up = fresh_image();
    ASSERT_TRUE(decode_texture(make_bmp(24, 2, -3, {}, rows({top, middle, bottom})), down.data()));
    ASSERT_TRUE(decode_texture(make_bmp(24, 2, 3, {}, rows({bottom, middle, top})), up.data()));
    // The twins could match and both be wrong, so one texel is checked by value: bottom starts
    // with 13, 14, 15, which is 0x0F0E0D.
    EXPECT_EQ(at(up, 511, 511), 0x0F0E0Du);
    EXPECT_EQ(down, up);
}

TEST(BmpTexture, HeadersWithoutAPictureChangeNothing) {
    const Bytes one_row = {1, 2, 3, 4};
    Bytes far_pixels = make_bmp(8, 4, 1, P, one_row);
    // Width, height and pixels stay valid; only the pixel offset points past the end, so not even
    // a partial first row can be read.
    put32(far_pixels, 10, 0x7FFFFFF0u);
    // The others have zero width, zero height, a negative width, or no pixel bytes at all. Only
    // the height may be negative, where it means top-down rows.
    const Bytes files[] = {
        make_bmp(8, 0, 1, P, one_row),
        make_bmp(8, 4, 0, P, one_row),
        make_bmp(8, -4, 1, P, one_row),
        make_bmp(24, 4, 1, {}, {}),
        far_pixels,
    };
    for (const Bytes& f : files) {
        Image image = fresh_image();
        EXPECT_FALSE(decode_texture(f, image.data()));
        EXPECT_EQ(image, fresh_image());
    }
}

struct PcxCase {
    const char* name;
    Bytes file;
    // The index is row * 512 + column, so 512 starts the second texel row and 514 is its third
    // texel.
    std::vector<std::pair<int, uint32_t>> texels;  // index, texel (SENTINEL: untouched)
};

void PrintTo(const PcxCase& c, std::ostream* os) {
    *os << c.name;
}

class PcxTest : public testing::TestWithParam<PcxCase> {};

TEST_P(PcxTest, DecodesRuns) {
    const PcxCase& c = GetParam();
    Image image = fresh_image();
    ASSERT_TRUE(decode_texture(c.file, image.data()));
    for (auto [i, expected] : c.texels) EXPECT_EQ(image[size_t(i)], expected) << "texel " << i;
}

// Runs count picture texels, not file bytes: 0xC6 is six texels, filling two rows of three. A run
// of zero still uses up its index byte, a run of nine in a picture of two stops after two, and a
// run whose index byte is missing draws nothing. With a line size of 4 and a width of 3, the
// fourth byte of each line is skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcxTest,
    testing::Values(
        PcxCase{"full_width_runs",
                [] {
                    // A data byte with both top bits set is a run: the low 6 bits are its length
                    // and the next byte is the index. 0xFF is thus the longest run, 63.
                    Bytes d;
                    for (int i = 0; i < 8; ++i) d.insert(d.end(), {0xFF, 1});  // 8 x 63
                    // 504 + 8 texels finish row 0. An index of 0xC0 or more would be taken for a
                    // run length, so 0xC8 has to be written as a run of one.
                    d.insert(d.end(), {0xC8, 7, 0xC1, 0xC8});  // 8, then index 0xC8 once
                    for (int i = 0; i < 8; ++i) d.insert(d.end(), {0xFF, 3});
                    // Row 1 holds 1 + 8 x 63 = 505 texels so far; 7 more end it exactly at texel
                    // 1023.
                    d.insert(d.end(), {0xC7, 4});
                    return make_pcx(512, 2, d);
                }(),
                {{0, colour(1)},
                 {503, colour(1)},
                 {504, colour(7)},
                 {511, colour(7)},
                 {512, colour(0xC8)},
                 {513, colour(3)},
                 {1016, colour(3)},
                 {1017, colour(4)},
                 {1023, colour(4)},
                 {1024, SENTINEL}}},
        PcxCase{"narrow_rows_skip_line_padding",
                make_pcx(3, 2, {1, 2, 3, 9, 4, 5, 6, 9}, 4),
                {{0, colour(1)},
                 {2, colour(3)},
                 {3, SENTINEL},
                 {512, colour(4)},
                 {514, colour(6)},
                 {515, SENTINEL}}},
        PcxCase{
            "run_across_rows",
            make_pcx(3, 2, {0xC6, 5}),
            {{0, colour(5)}, {2, colour(5)}, {512, colour(5)}, {514, colour(5)}, {3, SENTINEL}}},
        PcxCase{
            "zero_length_run", make_pcx(2, 1, {0xC0, 7, 1, 2}), {{0, colour(1)}, {1, colour(2)}}},
        PcxCase{"run_past_the_picture",
                make_pcx(2, 1, {0xC9, 7, 8}),
                {{0, colour(7)}, {1, colour(7)}, {2, SENTINEL}}},
        // Without the 0x0C before the palette the run's index would be in it.
        PcxCase{"run_cut_by_the_end_of_the_data",
                make_pcx(16, 1, {0xC5, 7, 0xC3}, 0, false),
                {{4, colour(7)}, {5, SENTINEL}}},
        // The data end where the palette starts; the 0x0C before it is data.
        PcxCase{
            "header_promising_more_data",
            make_pcx(512, 512, {1, 2}),
            {{0, colour(1)}, {1, colour(2)}, {2, colour(0x0C)}, {3, SENTINEL}, {512, SENTINEL}}}),
    [](const testing::TestParamInfo<PcxCase>& i) { return std::string(i.param.name); });

TEST(PcxTexture, PicturesBeyond512OrWithoutDataChangeNothing) {
    Bytes no_palette = make_pcx(1, 1, {1});
    // Just header and palette: the last 768 bytes count as the palette, so no run data remain for
    // the promised 1 x 1 picture.
    no_palette.resize(128 + 768);
    // 513 is one past the limit in either direction. Such a PCX is refused whole, whereas a BMP
    // that is too wide is clipped.
    const Bytes files[] = {make_pcx(513, 1, {1}), make_pcx(1, 513, {1}), make_pcx(0, 1, {1}),
                           make_pcx(1, 1, {}, 0, false), no_palette};
    for (const Bytes& f : files) {
        Image image = fresh_image();
        EXPECT_FALSE(decode_texture(f, image.data()));
        EXPECT_EQ(image, fresh_image());
    }
}

// Every prefix of a valid file decodes without reading past its end (the
// prefix lives in a block of exactly its size); a BMP prefix holding the
// picture's first row still gets that row right.
TEST(TextureDecoding, EveryTruncationStaysInsideTheFile) {
    struct Case {
        const char* name;
        Bytes file;
        // For "bmp 4" this is 54 header bytes, 64 for the palette and 3 that hold five 4-bit
        // pixels. The top-down BMP has 0 because its first file row is not texel row 511, and the
        // PCX because its palette is located from the end, so a cut shifts it.
        size_t first_row_end;  // 0: no row check
    };
    Bytes rgb(5 * 3 * 3), idx(5 * 3), nibbles(3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 11);
    // Keeps the indices within the 16 palette entries.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i * 7 % 16);
    for (size_t i = 0; i < nibbles.size(); ++i) nibbles[i] = uint8_t(i * 0x29);
    const Case cases[] = {
        {"bmp 24", make_bmp(24, 5, 3, {}, rgb), 54 + 15},
        {"bmp 24 top-down", make_bmp(24, 5, -3, {}, rgb), 0},
        {"bmp 8", make_bmp(8, 5, 3, palette(16), idx), 54 + 64 + 5},
        {"bmp 4", make_bmp(4, 5, 3, palette(16), nibbles), 54 + 64 + 3},
        {"bmp 12-byte header", make_core_bmp(8, 5, 3, palette(16), idx), 26 + 48 + 5},
        {"pcx", make_pcx(5, 3, {0xC3, 9, 1, 0xC4, 0xC2, 2, 3, 0xC5, 4, 0xFF, 5}), 0},
    };
    for (const Case& c : cases) {
        Image full = fresh_image();
        ASSERT_TRUE(decode_texture(c.file, full.data())) << c.name;
        Image image = fresh_image();
        for (size_t n = 0; n <= c.file.size(); ++n) {
            const Bytes prefix(c.file.begin(), c.file.begin() + ptrdiff_t(n));
            // An earlier prefix may have been decoded into this image; without the reset its
            // texels would look like writes by a refused one.
            std::fill(image.begin(), image.end(), SENTINEL);
            const bool decoded = decode_texture(prefix, image.data());
            if (!decoded) {
                ASSERT_TRUE(std::all_of(image.begin(), image.end(),
                                        [](uint32_t t) { return t == SENTINEL; }))
                    << c.name << " cut at " << n;
            }
            if (c.first_row_end != 0 && n >= c.first_row_end) {
                ASSERT_TRUE(decoded) << c.name << " cut at " << n;
                // Only texel row 511, the first file row, is compared. The rows above may differ,
                // since they repeat the last row that the prefix still holds.
                ASSERT_TRUE(
                    std::equal(image.begin() + 511 * N, image.end(), full.begin() + 511 * N))
                    << c.name << " cut at " << n;
            }
        }
    }
}

TEST(ReadTextureFile, KeepsTheBytesWithZeroSlack) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // The zero byte in the middle catches a reader that stops at a terminator.
    const Bytes content = {'B', 'M', 1, 2, 3, 0, 255};
    {
        // The inner block closes the stream, so the bytes are written out before the file is read
        // back.
        std::ofstream out(dir.file("t.bmp"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    }
    TextureFileImage image;
    ASSERT_EQ(read_texture_file(dir.file("t.bmp"), image), TextureRead::Read);
    ASSERT_EQ(image.size, content.size());
    EXPECT_TRUE(std::equal(content.begin(), content.end(), image.bytes().begin()));
    // Must come before the pointer below walks past the content: a block without room for the
    // slack fails here instead of being read out of range.
    ASSERT_TRUE(image.block.holds(content.size() + TEXTURE_FILE_SLACK));
    const uint8_t* slack = image.block.data() + content.size();
    EXPECT_TRUE(std::all_of(slack, slack + TEXTURE_FILE_SLACK, [](uint8_t b) { return b == 0; }));

    // A failed read releases the previous file; a directory is refused
    // with a reason of its own.
    for (const std::string& bad : {dir.file("missing.raw"), dir.path().string()}) {
        // Loading the good file on each pass gives the failing read something to release;
        // otherwise the second pass would start with an empty image and prove nothing.
        ASSERT_EQ(read_texture_file(dir.file("t.bmp"), image), TextureRead::Read);
        std::string refusal;
        // The directory exists but is no file, so it is Refused with a message that starts with
        // its path. The missing file is a ReadError, and its message is not checked.
        const TextureRead expected =
            bad == dir.path().string() ? TextureRead::Refused : TextureRead::ReadError;
        EXPECT_EQ(read_texture_file(bad, image, &refusal), expected) << bad;
        if (expected == TextureRead::Refused) {
            EXPECT_EQ(refusal, bad + ": a directory, not a file");
        }
        EXPECT_EQ(image.size, 0u);
        EXPECT_FALSE(image.block);
    }
}

}  // namespace
}  // namespace quelmar
