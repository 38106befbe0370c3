// libFuzzer target: see foreign_harness.h.
#include "foreign_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return quelmar::fuzz::foreign_reader(data, size);
}
