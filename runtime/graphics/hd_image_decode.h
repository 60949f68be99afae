// Decoding of the HD pack's images: PNG through libpng, JPEG through
// libjpeg-turbo, BMP and TGA through small readers of our own. Pack images
// come from strangers, so every reader checks the size the header claims
// before any pixel memory is taken, and asks its caller whether that much may
// be taken now.
#pragma once
#include <cstddef>
#include <vector>

#include "runtime/core/types.h"

enum hd_decode_result : s32 {
    hd_decode_ok = 0,
    hd_decode_bad = 1,       // not an image we read, or damaged, or too large
    hd_decode_refused = 2,   // the caller's admit said no to its size: try again later
};

enum hd_image_format : s32 { hd_format_unknown = 0, hd_format_png, hd_format_jpeg, hd_format_bmp, hd_format_tga };

// Asked with the header's size (both sides within the limit) before any pixel
// memory is taken; false refuses the image for now.
using hd_image_admit = bool (*)(void* context, s32 width, s32 height);

struct hd_decode_limits {
    s32 side_limit = 16384;  // pixels a side; larger images are refused unread
    hd_image_admit admit = nullptr;
    void* admit_context = nullptr;
};

struct hd_image {
    s32 width = 0, height = 0;
    std::vector<u8> pixels;  // RGBA, 4 bytes a pixel, rows top to bottom
};

// The format the first bytes announce (TGA, which has no signature, is what
// is left when a TGA header is plausible).
hd_image_format hd_image_sniff(const u8* data, size_t size);

// Decodes an image held in memory. On anything but hd_decode_ok `out` is empty.
hd_decode_result hd_image_decode(const u8* data, size_t size, const hd_decode_limits& limits, hd_image& out);
// The same with the format given (each fuzz target feeds one reader).
hd_decode_result hd_image_decode_as(hd_image_format format, const u8* data, size_t size,
                                    const hd_decode_limits& limits, hd_image& out);
// Reads the file (refused when larger than any image within the limit can
// be) and decodes it.
hd_decode_result hd_image_decode_file(const char* path, const hd_decode_limits& limits, hd_image& out);
