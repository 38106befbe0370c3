// libFuzzer target: texture files taken for BMP.
#include "fuzz_texture_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return quelmar::fuzz::decode_as(quelmar::TextureFormat::Bmp, data, size);
}
