// Texture files: reading a picture file chosen with the "X" key and decoding
// it into the 512 x 512 texture image. Three kinds are understood: raw
// 512 x 512 RGB (3 bytes a texel, in texel order), uncompressed BMP with 4, 8
// or 24 bits per pixel, and 256-colour run-length PCX (version 5).
//
// Every decoder reads only the bytes the file holds: a header that promises
// more rows, columns, palette entries or run-length data than there are
// decodes what is present and no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/messages.h"
#include "platform/buffer.h"
#include "platform/platform.h"

namespace quelmar {

// A raw texture file holds at least 512 x 512 pixels of 3 bytes.
inline constexpr size_t RAW_TEXTURE_BYTES = 512u * 512u * 3u;
// Zero-filled bytes kept behind the last byte of a texture file image.
inline constexpr size_t TEXTURE_FILE_SLACK = 4000;

// The bytes of the last texture file read, in a block of size + slack bytes.
struct TextureFileImage {
    Buffer<uint8_t> block;
    size_t size = 0;

    std::span<const uint8_t> bytes() const { return {block.data(), size}; }
    bool empty() const { return size == 0; }
};

enum class TextureRead { Read, ReadError, Refused, MemoryFail };

// Reads the whole file at `path` into `image`, releasing its previous block
// first. On ReadError (cannot be opened, sized or read), Refused (not a
// regular file, or larger than any texture file can be; `refusal` then
// names the file and the reason) and MemoryFail the block is released and
// the size is 0; the caller shows TEXTURE_READ_ERROR_MESSAGE, the refusal
// or "Memory fail." and decodes nothing.
TextureRead read_texture_file(const std::string& path, TextureFileImage& image,
                              std::string* refusal = nullptr);

enum class TextureFormat { Raw, Bmp, Pcx };

// The kind decode_texture takes the file for: "BM" with 4, 8 or 24 bits per
// pixel is BMP, 0x0A 0x05 is PCX, everything else is raw.
TextureFormat texture_format(std::span<const uint8_t> file);

// Decodes the file into the 512 x 512 `texture_image` (texel (x, y) at
// y * 512 + x). Returns true when texels were written; false (image
// untouched) for a raw file shorter than RAW_TEXTURE_BYTES, a PCX picture
// wider or taller than 512, a header without a picture (zero or negative
// sizes) or a file that holds no pixel data at all.
//
// BMP: the picture lands mirrored left to right and anchored at the bottom
// right: its bottom row fills texel row 511, picture column x texel column
// 511 - x (for 4 bits, 511 - (x XOR 1): the two pixels of a byte keep their
// order). Texel columns past the picture repeat its rightmost pixel, texel
// rows above it repeat its top row. Rows are not padded: each starts W
// (8 bits), W / 2 (4 bits) or 3 W (24 bits) bytes after the previous one.
// A top-down picture (negative height) is placed as its bottom-up twin
// would be. Info headers of 12 bytes are read by their own layout, with
// 3-byte palette entries.
//
// PCX: picture row y fills texel row y from column 0 (scan lines of the
// header's bytes-per-line when that is at least the width); texels outside
// the picture keep their values. The palette is the last 768 bytes.
bool decode_texture(std::span<const uint8_t> file, uint32_t* texture_image);

}  // namespace quelmar
