/*
 * Writes images with write_png into a scratch directory and reads them back with read_png, then
 * feeds both functions input they must refuse. Pixels are 32-bit words with red, green and blue in
 * the low three bytes.
 */
#include "platform/png_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scratch_dir.h"

namespace quelmar {
namespace {

class PngIo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    ScratchDir dir;
};

TEST_F(PngIo, RoundTripKeepsEveryPixelAndDropsTheTopByte) {
    // The stride is two pixels wider than the image, so a writer that ignored it would shift every
    // row after the first.
    constexpr int W = 7, H = 5, STRIDE = 9;
    std::vector<uint32_t> image(STRIDE * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < STRIDE; ++x) {
            // Within the width, red reaches 6 * 37 = 222 and green 4 * 51 = 204, so each fits its
            // byte. Pixel (2, 1) is 0xAB4A331A and must come back as 0x004A331A.
            image[y * STRIDE + x] = 0xAB000000u | uint32_t(x * 37) << 16 | uint32_t(y * 51) << 8 |
                                    uint32_t((x * y * 13) & 0xFF);
        }
    }
    std::string path = dir.file("shot.png");
    ASSERT_TRUE(write_png(path, W, H, image.data(), STRIDE));

    int w = 0, h = 0;
    std::vector<uint32_t> back;
    ASSERT_TRUE(read_png(path, w, h, back));
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    ASSERT_EQ(back.size(), size_t(W * H));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            EXPECT_EQ(back[y * W + x], image[y * STRIDE + x] & 0x00FFFFFF) << x << "," << y;
        }
    }
}

TEST_F(PngIo, WriteRefusesBadArguments) {
    uint32_t pixel = 0;
    EXPECT_FALSE(write_png(dir.file("missing/dir/x.png"), 1, 1, &pixel, 1));
    EXPECT_FALSE(write_png(dir.file("a.png"), 0, 1, &pixel, 1));
    EXPECT_FALSE(write_png(dir.file("b.png"), 2, 1, &pixel, 1));  // stride below width
    EXPECT_FALSE(write_png(dir.file("c.png"), 1, 1, nullptr, 1));
}

TEST_F(PngIo, ReadFailsCleanlyOnBrokenFiles) {
    std::vector<uint32_t> image(64 * 64, 0x00336699);
    std::string good = dir.file("good.png");
    ASSERT_TRUE(write_png(good, 64, 64, image.data(), 64));
    auto size = std::filesystem::file_size(good);

    std::string truncated = dir.file("truncated.png");
    std::filesystem::copy_file(good, truncated);
    std::filesystem::resize_file(truncated, size / 2);

    std::string garbage = dir.file("garbage.png");
    // The eight signature bytes are right, so checking the signature alone would not reject this
    // file.
    std::ofstream(garbage, std::ios::binary) << "\x89PNG\r\n\x1a\n but then nothing of a PNG";

    std::string empty = dir.file("empty.png");
    std::ofstream(empty, std::ios::binary).flush();

    for (const std::string& path : {truncated, garbage, empty, dir.file("absent.png")}) {
        // Values that no successful read of these files would give: a failed read must leave all
        // three outputs as they were.
        int w = -1, h = -1;
        std::vector<uint32_t> pixels = {42};
        EXPECT_FALSE(read_png(path, w, h, pixels)) << path;
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        EXPECT_EQ(pixels, std::vector<uint32_t>{42});
    }
}

}  // namespace
}  // namespace quelmar
