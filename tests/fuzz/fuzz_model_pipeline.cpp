// libFuzzer target: see model_harness.h.
#include "model_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return quelmar::fuzz::model_pipeline(data, size);
}
