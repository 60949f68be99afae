// The HD pack's image readers: each fuzz target feeds one format's reader.
// Sides are held to 1024 pixels so that no input takes more than 4 MB of
// pixels (the limit itself is the same check at any size); every other
// admitted size is refused once in a while, so that path runs too.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "runtime/graphics/hd_image_decode.h"

inline int fuzz_image(hd_image_format format, const uint8_t* data, size_t size) {
    hd_decode_limits limits;
    limits.side_limit = 1024;
    limits.admit = [](void*, s32 width, s32 height) { return ((width ^ height) & 63) != 63; };
    hd_image image;
    const hd_decode_result result = hd_image_decode_as(format, data, size, limits, image);
    // A decoded image is whole; anything else leaves nothing behind.
    if (result == hd_decode_ok) {
        if (image.width < 1 || image.height < 1 || image.width > 1024 || image.height > 1024 ||
            image.pixels.size() != (size_t)image.width * image.height * 4)
            std::abort();
    } else if (!image.pixels.empty() || image.width || image.height) {
        std::abort();
    }
    return 0;
}
