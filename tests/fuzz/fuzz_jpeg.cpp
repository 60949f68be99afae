// HD pack images in JPEG.
#include "tests/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_image(hd_format_jpeg, data, size);
}
