// Build-time tool: turns an 8 x 16 PSF console font (version 1 or 2) into the
// program's glyph sheet, a complete 128 x 256 monochrome BMP file, written as
// a C++ source file that defines quelmar::FONT_BMP; and, with GNU Unifont's
// .hex glyphs, into the table of every character from U+0080 on, written as
// a second source file that defines quelmar::UNICODE_GLYPH_RUNS and
// quelmar::UNICODE_GLYPH_ROWS.
//
//   quelmar_fontgen <in.psf> <out.cpp> <unifont.hex> <out_unicode.cpp>
//
// Sheet layout (see src/data/font.h): for character c, scanline r (0 = top) is
// pixel byte (c / 16) * 256 + r * 16 + (15 - c % 16); bit k (k = 0 least
// significant) is column k (k = 0 leftmost); a 0 bit is ink. The BMP is stored
// bottom-up with the most significant bit leftmost, so as a picture the sheet
// appears turned by 180 degrees, black glyphs on white.
//
// When the font has a unicode table, the printable ASCII codes 32..126 take
// the glyph the table gives for that code point; every other code 0..255
// takes the glyph at its own index (blank when the font has fewer glyphs).
//
// The character table (see src/data/font.h) takes, for each code point from
// U+0080 on, the console font's glyph when its unicode table names the code
// point, so that accented letters match the ASCII beside them, and Unifont's
// otherwise: 8 x 16 (32 hex digits) or 16 x 16 (64 hex digits, two cells).
// Surrogates are left out; they never come out of the decoder.

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raster/utf8.h"

namespace {

constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;
constexpr int GLYPH_COUNT = 256;
constexpr uint32_t SHEET_WIDTH = 128;
constexpr uint32_t SHEET_HEIGHT = 256;
constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t PALETTE_SIZE = 2 * 4;
constexpr uint32_t PIXEL_OFFSET = FILE_HEADER_SIZE + INFO_HEADER_SIZE + PALETTE_SIZE;  // 62
constexpr uint32_t PIXEL_BYTES = SHEET_WIDTH / 8 * SHEET_HEIGHT;                       // 4096
constexpr uint32_t FILE_SIZE = PIXEL_OFFSET + PIXEL_BYTES;                             // 4158

using Glyph = std::array<uint8_t, GLYPH_HEIGHT>;  // PSF rows, most significant bit leftmost

struct Font {
    std::vector<Glyph> glyphs;
    // For each glyph, the single code points the unicode table maps to it
    // (combining sequences are left out). Empty when the font has no table.
    std::vector<std::vector<uint32_t>> code_points;
    bool has_table = false;
};

uint32_t read_le16(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8;
}

uint32_t read_le32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
           uint32_t(d[at + 3]) << 24;
}

bool read_glyphs(const std::vector<uint8_t>& data, size_t offset, size_t count, Font& font,
                 std::string& error) {
    if (offset > data.size() || (data.size() - offset) / GLYPH_HEIGHT < count) {
        error = "file ends inside the glyph data";
        return false;
    }
    font.glyphs.resize(count);
    for (size_t g = 0; g < count; ++g) {
        for (int r = 0; r < GLYPH_HEIGHT; ++r) {
            font.glyphs[g][r] = data[offset + g * GLYPH_HEIGHT + r];
        }
    }
    return true;
}

// PSF1: 4-byte header (0x36 0x04, mode, bytes per glyph); glyphs are 8 pixels
// wide; the unicode table holds 16-bit little-endian values per glyph, 0xFFFE
// starting the combining sequences and 0xFFFF closing the glyph's entry.
bool parse_psf1(const std::vector<uint8_t>& data, Font& font, std::string& error) {
    if (data.size() < 4) {
        error = "PSF1 header is truncated";
        return false;
    }
    const uint8_t mode = data[2];
    const uint8_t charsize = data[3];
    if (charsize != GLYPH_HEIGHT) {
        error =
            "PSF1 font is 8 x " + std::to_string(charsize) + ", only 8 x 16 fonts are supported";
        return false;
    }
    const size_t count = (mode & 0x01) ? 512 : 256;
    const bool has_table = (mode & 0x06) != 0;
    if (!read_glyphs(data, 4, count, font, error)) return false;
    if (!has_table) return true;

    font.has_table = true;
    font.code_points.assign(count, {});
    size_t at = 4 + count * GLYPH_HEIGHT;
    for (size_t g = 0; g < count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (at + 2 > data.size()) {
                error = "PSF1 unicode table is truncated";
                return false;
            }
            const uint32_t v = read_le16(data, at);
            at += 2;
            if (v == 0xFFFF) break;
            if (v == 0xFFFE) {
                in_sequence = true;
            } else if (!in_sequence) {
                font.code_points[g].push_back(v);
            }
        }
    }
    return true;
}

// PSF2: 32-byte little-endian header (magic, version, header size, flags,
// glyph count, bytes per glyph, height, width); the unicode table holds UTF-8
// characters per glyph, 0xFE starting the combining sequences and 0xFF closing
// the glyph's entry.
bool parse_psf2(const std::vector<uint8_t>& data, Font& font, std::string& error) {
    if (data.size() < 32) {
        error = "PSF2 header is truncated";
        return false;
    }
    const uint32_t header_size = read_le32(data, 8);
    const uint32_t flags = read_le32(data, 12);
    const uint32_t count = read_le32(data, 16);
    const uint32_t charsize = read_le32(data, 20);
    const uint32_t height = read_le32(data, 24);
    const uint32_t width = read_le32(data, 28);
    if (width != GLYPH_WIDTH || height != GLYPH_HEIGHT) {
        error = "PSF2 font is " + std::to_string(width) + " x " + std::to_string(height) +
                ", only 8 x 16 fonts are supported";
        return false;
    }
    if (charsize != GLYPH_HEIGHT) {
        error = "PSF2 font has " + std::to_string(charsize) +
                " bytes per glyph, an 8 x 16 font needs 16";
        return false;
    }
    if (header_size < 32 || count == 0 || count > 0x10000) {
        error = "PSF2 header is malformed";
        return false;
    }
    if (!read_glyphs(data, header_size, count, font, error)) return false;
    if (!(flags & 0x01)) return true;

    font.has_table = true;
    font.code_points.assign(count, {});
    size_t at = size_t(header_size) + size_t(count) * GLYPH_HEIGHT;
    for (size_t g = 0; g < count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (at >= data.size()) {
                error = "PSF2 unicode table is truncated";
                return false;
            }
            const uint8_t b = data[at];
            if (b == 0xFF) {
                ++at;
                break;
            }
            if (b == 0xFE) {
                ++at;
                in_sequence = true;
                continue;
            }
            const std::string_view table(reinterpret_cast<const char*>(data.data()), data.size());
            const quelmar::Utf8Character ch = quelmar::decode_utf8(table, at);
            if (!ch.valid) {
                error = "PSF2 unicode table holds malformed UTF-8";
                return false;
            }
            at += ch.length;
            if (!in_sequence) font.code_points[g].push_back(uint32_t(ch.code_point));
        }
    }
    return true;
}

bool parse_psf(const std::vector<uint8_t>& data, Font& font, std::string& error) {
    if (data.size() >= 2 && data[0] == 0x36 && data[1] == 0x04)
        return parse_psf1(data, font, error);
    if (data.size() >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A &&
        data[3] == 0x86) {
        return parse_psf2(data, font, error);
    }
    error = "not a PSF font (neither PSF1 nor PSF2 magic)";
    return false;
}

// The glyph shown for character code c, or nothing for a blank glyph.
std::optional<Glyph> glyph_for(const Font& font, int c) {
    if (font.has_table && c >= 32 && c <= 126) {
        for (size_t g = 0; g < font.glyphs.size(); ++g) {
            for (uint32_t cp : font.code_points[g]) {
                if (cp == uint32_t(c)) return font.glyphs[g];
            }
        }
        std::fprintf(stderr, "quelmar_fontgen: warning: the font has no glyph for U+%04X\n", c);
        return std::nullopt;
    }
    if (size_t(c) < font.glyphs.size()) return font.glyphs[size_t(c)];
    return std::nullopt;
}

uint8_t reverse_bits(uint8_t b) {
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & (1u << i)) out |= uint8_t(0x80u >> i);
    }
    return out;
}

void put_le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> build_bmp(const Font& font) {
    std::vector<uint8_t> bmp;
    bmp.reserve(FILE_SIZE);
    // File header.
    bmp.push_back('B');
    bmp.push_back('M');
    put_le32(bmp, FILE_SIZE);
    put_le32(bmp, 0);  // reserved
    put_le32(bmp, PIXEL_OFFSET);
    // Info header: bottom-up 128 x 256, 1 plane, 1 bit per pixel, uncompressed.
    put_le32(bmp, INFO_HEADER_SIZE);
    put_le32(bmp, SHEET_WIDTH);
    put_le32(bmp, SHEET_HEIGHT);
    put_le16(bmp, 1);
    put_le16(bmp, 1);
    put_le32(bmp, 0);  // BI_RGB
    put_le32(bmp, PIXEL_BYTES);
    put_le32(bmp, 0);  // horizontal resolution
    put_le32(bmp, 0);  // vertical resolution
    put_le32(bmp, 2);  // colours used
    put_le32(bmp, 0);  // important colours: all
    // Palette (blue, green, red, 0): index 0 black (ink), index 1 white.
    put_le32(bmp, 0x00000000);
    put_le32(bmp, 0x00FFFFFF);

    std::vector<uint8_t> pixels(PIXEL_BYTES, 0xFF);
    for (int c = 0; c < GLYPH_COUNT; ++c) {
        std::optional<Glyph> glyph = glyph_for(font, c);
        if (!glyph) continue;
        for (int r = 0; r < GLYPH_HEIGHT; ++r) {
            // PSF: 1 = ink, leftmost pixel in the most significant bit.
            // Sheet: 0 = ink, leftmost pixel in the least significant bit.
            const size_t at = size_t(c / 16) * 256 + size_t(r) * 16 + size_t(15 - c % 16);
            pixels[at] = uint8_t(~reverse_bits((*glyph)[r]));
        }
    }
    bmp.insert(bmp.end(), pixels.begin(), pixels.end());
    return bmp;
}

bool write_source(const std::string& path, const std::vector<uint8_t>& bmp) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "// Generated by quelmar_fontgen from an 8 x 16 PSF console font. Do not edit.\n"
           "#include \"data/font.h\"\n\n"
           "namespace quelmar {\n\n"
           "static_assert(FONT_BMP_SIZE == "
        << bmp.size()
        << ");\n\n"
           "extern const uint8_t FONT_BMP[FONT_BMP_SIZE] = {\n";
    char item[8];
    for (size_t i = 0; i < bmp.size(); ++i) {
        if (i % 16 == 0) out << "   ";
        std::snprintf(item, sizeof item, " 0x%02X,", bmp[i]);
        out << item;
        if (i % 16 == 15 || i + 1 == bmp.size()) out << '\n';
    }
    out << "};\n\n}  // namespace quelmar\n";
    out.close();
    return bool(out);
}


// A glyph of the character table: 16 rows of `cells` bytes, most significant
// bit leftmost, 1 = ink.
struct WideGlyph {
    uint32_t cells = 1;
    std::vector<uint8_t> rows;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Unifont's .hex lines: "XXXX:" and 32 or 64 hex digits.
bool parse_hex_font(std::istream& in, std::map<uint32_t, WideGlyph>& glyphs, std::string& error) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        const size_t digits = colon == std::string::npos ? 0 : line.size() - colon - 1;
        uint32_t cp = 0;
        bool ok = colon != std::string::npos && colon >= 4 && colon <= 6 &&
                  (digits == 32 || digits == 64);
        for (size_t i = 0; ok && i < colon; ++i) {
            const int d = hex_digit(line[i]);
            ok = d >= 0;
            cp = cp << 4 | uint32_t(d < 0 ? 0 : d);
        }
        WideGlyph g;
        g.cells = uint32_t(digits / 32);
        for (size_t i = 0; ok && i < digits; i += 2) {
            const int hi = hex_digit(line[colon + 1 + i]), lo = hex_digit(line[colon + 2 + i]);
            ok = hi >= 0 && lo >= 0;
            g.rows.push_back(uint8_t(hi << 4 | lo));
        }
        if (!ok || cp > 0x10FFFF) {
            error = "line " + std::to_string(number) + " is not a glyph of a .hex font";
            return false;
        }
        if (cp >= 0x80 && (cp < 0xD800 || cp > 0xDFFF)) glyphs[cp] = std::move(g);
    }
    if (in.bad()) {
        error = "cannot read the glyphs";
        return false;
    }
    return true;
}

// The console font's glyphs replace Unifont's where it names the character.
void add_console_glyphs(const Font& font, std::map<uint32_t, WideGlyph>& glyphs) {
    if (!font.has_table) return;
    for (size_t g = 0; g < font.glyphs.size(); ++g) {
        for (uint32_t cp : font.code_points[g]) {
            if (cp < 0x80 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) continue;
            WideGlyph w;
            w.rows.assign(font.glyphs[g].begin(), font.glyphs[g].end());
            glyphs[cp] = std::move(w);
        }
    }
}

// One byte of a string literal: plain when it is safe to be, else a
// three-digit octal escape, which no following digit can lengthen.
void put_literal_byte(std::ostream& out, uint8_t b) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
        out << char(b);
    } else {
        char item[8];
        std::snprintf(item, sizeof item, "\\%03o", unsigned(b));
        out << item;
    }
}

bool write_unicode_source(const std::string& path, const std::map<uint32_t, WideGlyph>& glyphs) {
    struct Run {
        uint32_t first, count, cells, offset;
    };
    std::vector<Run> runs;
    std::vector<uint8_t> rows;
    for (const auto& [cp, g] : glyphs) {
        Run* last = runs.empty() ? nullptr : &runs.back();
        if (!last || last->first + last->count != cp || last->cells != g.cells)
            runs.push_back({cp, 0, g.cells, uint32_t(rows.size())});
        ++runs.back().count;
        rows.insert(rows.end(), g.rows.begin(), g.rows.end());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "// Generated by quelmar_fontgen from a PSF console font and GNU Unifont. Do not edit.\n"
           "#include <iterator>\n\n"
           "#include \"data/font.h\"\n\n"
           "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
           "namespace quelmar {\n\n"
           "extern const UnicodeGlyphRun UNICODE_GLYPH_RUNS[] = {\n";
    for (const Run& r : runs)
        out << "    {" << r.first << ", " << r.count << ", " << r.cells << ", " << r.offset << "},\n";
    out << "};\n\n"
           "extern const size_t UNICODE_GLYPH_RUN_COUNT = std::size(UNICODE_GLYPH_RUNS);\n\n"
           "extern const char UNICODE_GLYPH_ROWS[] =\n";
    for (size_t i = 0; i < rows.size(); i += 64) {
        out << "    \"";
        for (size_t j = i; j < rows.size() && j < i + 64; ++j) put_literal_byte(out, rows[j]);
        out << "\"\n";
    }
    if (rows.empty()) out << "    \"\"\n";
    out << "    ;\n\n}  // namespace quelmar\n";
    out.close();
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: quelmar_fontgen <in.psf> <out.cpp> <unifont.hex> <out_unicode.cpp>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quelmar_fontgen: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "quelmar_fontgen: cannot read %s\n", argv[1]);
        return 1;
    }

    Font font;
    std::string error;
    if (!parse_psf(data, font, error)) {
        std::fprintf(stderr, "quelmar_fontgen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }

    const std::vector<uint8_t> bmp = build_bmp(font);
    if (bmp.size() != FILE_SIZE) {
        std::fprintf(stderr, "quelmar_fontgen: internal error: BMP has %zu bytes\n", bmp.size());
        return 1;
    }
    if (!write_source(argv[2], bmp)) {
        std::fprintf(stderr, "quelmar_fontgen: cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }

    std::ifstream hex(argv[3]);
    if (!hex) {
        std::fprintf(stderr, "quelmar_fontgen: cannot open %s\n", argv[3]);
        return 1;
    }
    std::map<uint32_t, WideGlyph> glyphs;
    if (!parse_hex_font(hex, glyphs, error)) {
        std::fprintf(stderr, "quelmar_fontgen: %s: %s\n", argv[3], error.c_str());
        return 1;
    }
    add_console_glyphs(font, glyphs);
    if (glyphs.find(0xFFFD) == glyphs.end()) {
        std::fprintf(stderr, "quelmar_fontgen: %s: no glyph for U+FFFD\n", argv[3]);
        return 1;
    }
    if (!write_unicode_source(argv[4], glyphs)) {
        std::fprintf(stderr, "quelmar_fontgen: cannot write %s\n", argv[4]);
        std::remove(argv[4]);
        return 1;
    }
    return 0;
}
