// Small images in each layout the HD pack's readers take, written here (PNG
// and JPEG through libpng and libjpeg-turbo's encoders, BMP and TGA by hand)
// for the decoder tests and as fuzz seeds. No file made elsewhere is used.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/types.h"

struct sample_rgba {
    s32 width = 0, height = 0;
    std::vector<u8> pixels;  // RGBA, rows top to bottom
};

// A width x height picture of 4 x 4 blocks, each one of `colours` (2..16)
// colours: grey ones when `grey`, with alpha levels when `alpha`, and each
// channel 0 or 255 when `coarse` (so 5-bit channels keep it exactly).
struct sample_look {
    bool alpha = false, grey = false, coarse = false;
    int colours = 16;
};
sample_rgba sample_picture(s32 width, s32 height, sample_look look);

enum class png_layout { rgba8, rgb8, grey8, grey16, grey_alpha8, palette8, palette4_transparent, rgba16 };
std::vector<u8> encode_png(const sample_rgba& image, png_layout layout, bool interlaced);

// many_scans: progressive, every AC coefficient of each component in a scan
// of its own (190 scans).
enum class jpeg_layout { colour_420, colour_444, grey, colour_progressive, cmyk_adobe, many_scans };
std::vector<u8> encode_jpeg(const sample_rgba& image, jpeg_layout layout, int quality = 95);

enum class bmp_layout {
    bgr24,          // info header, bottom-up
    bgra32,         // info header, bottom-up, fourth byte alpha
    fields32_v5,    // V5 header with an alpha mask, top-down
    rgb565_fields,  // info header with three masks after it
    rgb555,         // 16-bit plain
    palette8,
    palette4,
    palette1,       // the picture's two colours
    core24,         // the old 12-byte core header
};
std::vector<u8> encode_bmp(const sample_rgba& image, bmp_layout layout);

// bgr24_right_first: each row stored from its right end (descriptor bit 4).
enum class tga_layout { bgr24, bgr24_right_first, bgra32, bgra32_rle_top, mapped8, mapped8_rle, grey8, grey_alpha16_rle, rgb15 };
std::vector<u8> encode_tga(const sample_rgba& image, tga_layout layout);

// The fuzz seeds of one format ("png", "jpeg", "bmp", "tga"): name and bytes.
std::vector<std::pair<std::string, std::vector<u8>>> image_seeds(const std::string& format);
