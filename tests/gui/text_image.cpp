// Draws a text with the program's font on its own, for the window tests to
// compare with what the window shows:
//   quelmar_text_image TEXT BACKGROUND OUT.png
// BACKGROUND is the 0xRRGGBB colour under the glyphs; the image is 16 rows
// high and as wide as the text's cells.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/png_io.h"
#include "raster/text.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: quelmar_text_image TEXT BACKGROUND OUT.png\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long background = std::strtoul(argv[2], &end, 16);
    if (end == argv[2] || *end != '\0' || background > 0xFFFFFFul) {
        std::fprintf(stderr, "quelmar_text_image: bad colour '%s'\n", argv[2]);
        return 2;
    }
    const int width = int(quelmar::text_cells(argv[1])) * 8;
    if (width == 0) {
        std::fprintf(stderr, "quelmar_text_image: empty text\n");
        return 2;
    }
    std::vector<uint32_t> pixels(size_t(width) * 16, uint32_t(background));
    quelmar::draw_text(argv[1], 0, 0, pixels.data(), width);
    std::string error;
    if (!quelmar::write_png(argv[3], width, 16, pixels.data(), width, error)) {
        std::fprintf(stderr, "quelmar_text_image: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
