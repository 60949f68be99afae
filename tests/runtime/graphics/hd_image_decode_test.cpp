// The HD pack's image readers: every layout of each format decodes to the
// picture it was written from (images made by tests/support/image_samples),
// sizes are judged from the header before any pixel memory is taken, and
// damaged files fail whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/graphics/hd_image_decode.h"
#include "tests/support/image_samples.h"

namespace {

// Records what the decoder asked to take, and answers with `allow`.
struct admit_log {
    // Admits by default; a test that wants a refusal sets this to false.
    bool allow = true;
    // Lets a test tell a size turned down unasked (0 calls) from one the callback was asked about
    // (1 call); width and height keep the last question.
    int calls = 0;
    s32 width = 0, height = 0;
};
bool admit_logged(void* context, s32 width, s32 height) {
    // The decoder hands back admit_context untyped, so this cast is right only as long as decode()
    // sets the pointer and this function together.
    auto& log = *static_cast<admit_log*>(context);
    ++log.calls;
    log.width = width;
    log.height = height;
    return log.allow;
}

// Without a log the admit fields keep the defaults of hd_decode_limits. The side default of 16384
// is the bound the size test probes from both sides.
hd_decode_result decode(const std::vector<u8>& bytes, hd_image& out, admit_log* log = nullptr, s32 side = 16384) {
    hd_decode_limits limits;
    limits.side_limit = side;
    if (log) {
        limits.admit = admit_logged;
        limits.admit_context = log;
    }
    return hd_image_decode(bytes.data(), bytes.size(), limits, out);
}

// The largest difference of any channel over the pixels; for lossy images only
// the centre of each of the picture's 4 x 4 blocks is compared (edges ring).
int largest_difference(const hd_image& got, const sample_rgba& want, bool centres_only) {
    int worst = 0;
    for (s32 y = 0; y < want.height; ++y)
        for (s32 x = 0; x < want.width; ++x) {
            if (centres_only) {
                // A 64 x 64 picture gives blocks of 16 x 16, so x and y are compared at 8, 24, 40
                // and 56: 16 pixels in all. The picture needs at least 4 pixels a side, or the
                // block size is 0 and the remainder below is undefined.
                const s32 bw = want.width / 4, bh = want.height / 4;
                if (x % bw != bw / 2 || y % bh != bh / 2) continue;
            }
            // The index comes from the wanted picture's size, so got must hold at least as many
            // bytes. In a picture 13 wide, x 2 of row 1 starts at (13 + 2) * 4 = 60. The cast
            // comes first so that the product is formed in size_t.
            const size_t at = ((size_t)y * want.width + x) * 4;
            // Alpha counts like the colours, so a reader that loses transparency fails even where
            // red, green and blue match.
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(got.pixels[at + c] - want.pixels[at + c]));
        }
    return worst;
}

}  // namespace

TEST(hd_image_decode, every_layout_of_each_format_decodes_to_its_picture) {
    // Sides of 13 and 7 are multiples of neither 4 nor 8, so row padding and uneven interlace
    // passes come into play: a 24-bit BMP row of 13 pixels is 39 bytes, padded to 40.
    const sample_rgba alpha = sample_picture(13, 7, {.alpha = true});
    const sample_rgba opaque = sample_picture(13, 7, {});
    const sample_rgba grey = sample_picture(13, 7, {.grey = true});
    const sample_rgba grey_alpha = sample_picture(13, 7, {.alpha = true, .grey = true});
    // The layouts with 5 or 6 bits a channel are compared at tolerance 0 too, so they need colours
    // that survive that rounding. Likewise the 1-bit palette can hold only the two colours of the
    // next picture.
    const sample_rgba coarse = sample_picture(13, 7, {.coarse = true});
    const sample_rgba two = sample_picture(13, 7, {.coarse = true, .colours = 2});
    // The 16 x 16 blocks compared in this picture line up with the 16 x 16 pixel units of a 4:2:0
    // JPEG, which keeps the compared centres away from the unit edges.
    const sample_rgba big = sample_picture(64, 64, {});
    // A 32-bit BMP whose fourth bytes are all 0 is opaque (writers leave them 0).
    sample_rgba clear = opaque;
    for (size_t i = 3; i < clear.pixels.size(); i += 4) clear.pixels[i] = 0;
    struct case_ {
        const char* what;
        std::vector<u8> bytes;
        hd_image_format format;
        // A reference, so the pictures above must outlive the table. The grey JPEG row binds a
        // temporary, which lives as long as the table because the rows are brace-initialised
        // aggregates; giving this struct a constructor would leave that reference dangling.
        const sample_rgba& want;
        int tolerance;  // JPEG only: compared at block centres
    };
    // The picture written is also the one expected, except in two rows: the grey JPEG is written
    // from the colour picture and expected as the grey one, and the BMP with zero alpha is
    // expected as the opaque one.
    const case_ cases[] = {
        {"png rgba8", encode_png(alpha, png_layout::rgba8, false), hd_format_png, alpha, 0},
        {"png rgba8 interlaced", encode_png(alpha, png_layout::rgba8, true), hd_format_png, alpha, 0},
        {"png rgb8", encode_png(opaque, png_layout::rgb8, false), hd_format_png, opaque, 0},
        {"png grey8 interlaced", encode_png(grey, png_layout::grey8, true), hd_format_png, grey, 0},
        {"png grey16", encode_png(grey, png_layout::grey16, false), hd_format_png, grey, 0},
        {"png grey+alpha", encode_png(grey_alpha, png_layout::grey_alpha8, false), hd_format_png, grey_alpha, 0},
        {"png palette8", encode_png(opaque, png_layout::palette8, false), hd_format_png, opaque, 0},
        {"png palette4 with tRNS", encode_png(alpha, png_layout::palette4_transparent, true), hd_format_png, alpha, 0},
        {"png rgba16", encode_png(alpha, png_layout::rgba16, false), hd_format_png, alpha, 0},
        {"jpeg 4:2:0", encode_jpeg(big, jpeg_layout::colour_420), hd_format_jpeg, big, 12},
        {"jpeg 4:4:4", encode_jpeg(big, jpeg_layout::colour_444), hd_format_jpeg, big, 12},
        {"jpeg grey", encode_jpeg(big, jpeg_layout::grey), hd_format_jpeg, sample_picture(64, 64, {.grey = true}), 12},
        {"jpeg progressive", encode_jpeg(big, jpeg_layout::colour_progressive), hd_format_jpeg, big, 12},
        {"jpeg adobe cmyk", encode_jpeg(big, jpeg_layout::cmyk_adobe), hd_format_jpeg, big, 12},
        {"bmp 24", encode_bmp(opaque, bmp_layout::bgr24), hd_format_bmp, opaque, 0},
        {"bmp 32 with alpha", encode_bmp(alpha, bmp_layout::bgra32), hd_format_bmp, alpha, 0},
        {"bmp 32 alpha all 0", encode_bmp(clear, bmp_layout::bgra32), hd_format_bmp, opaque, 0},
        {"bmp v5 fields, top-down", encode_bmp(alpha, bmp_layout::fields32_v5), hd_format_bmp, alpha, 0},
        {"bmp 565 fields", encode_bmp(coarse, bmp_layout::rgb565_fields), hd_format_bmp, coarse, 0},
        {"bmp 555", encode_bmp(coarse, bmp_layout::rgb555), hd_format_bmp, coarse, 0},
        {"bmp palette8", encode_bmp(opaque, bmp_layout::palette8), hd_format_bmp, opaque, 0},
        {"bmp palette4", encode_bmp(opaque, bmp_layout::palette4), hd_format_bmp, opaque, 0},
        {"bmp palette1", encode_bmp(two, bmp_layout::palette1), hd_format_bmp, two, 0},
        {"bmp core header", encode_bmp(opaque, bmp_layout::core24), hd_format_bmp, opaque, 0},
        {"tga 24", encode_tga(opaque, tga_layout::bgr24), hd_format_tga, opaque, 0},
        {"tga 24, rows from the right", encode_tga(opaque, tga_layout::bgr24_right_first), hd_format_tga, opaque, 0},
        {"tga 32", encode_tga(alpha, tga_layout::bgra32), hd_format_tga, alpha, 0},
        {"tga 32 runs, top row first", encode_tga(alpha, tga_layout::bgra32_rle_top), hd_format_tga, alpha, 0},
        {"tga mapped", encode_tga(opaque, tga_layout::mapped8), hd_format_tga, opaque, 0},
        {"tga mapped runs", encode_tga(opaque, tga_layout::mapped8_rle), hd_format_tga, opaque, 0},
        {"tga grey", encode_tga(grey, tga_layout::grey8), hd_format_tga, grey, 0},
        {"tga grey+alpha runs", encode_tga(grey_alpha, tga_layout::grey_alpha16_rle), hd_format_tga, grey_alpha, 0},
        {"tga 15-bit", encode_tga(coarse, tga_layout::rgb15), hd_format_tga, coarse, 0},
    };
    for (const case_& c : cases) {
        // The format is told from the bytes alone, with no file name to help. TGA has no signature
        // at its start, so its rows also check that it is not mistaken for another format.
        EXPECT_EQ(hd_image_sniff(c.bytes.data(), c.bytes.size()), c.format) << c.what;
        hd_image got;
        // From here to the size checks a failure ends the test, because largest_difference would
        // read outside got.pixels if the sizes did not match.
        ASSERT_EQ(decode(c.bytes, got), hd_decode_ok) << c.what;
        ASSERT_EQ(got.width, c.want.width) << c.what;
        ASSERT_EQ(got.height, c.want.height) << c.what;
        ASSERT_EQ(got.pixels.size(), c.want.pixels.size()) << c.what;
        // The tolerance also picks the way of comparing: 0 means each pixel exactly, 12 means
        // block centres only.
        EXPECT_LE(largest_difference(got, c.want, c.tolerance > 0), c.tolerance) << c.what;
    }
}

// 16384 pixels a side are taken (once the caller admits them), 16385 refused
// before the caller is even asked, so nothing is taken for them.
TEST(hd_image_decode, sizes_are_judged_from_the_header_before_pixels_are_taken) {
    struct format_ {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        std::vector<u8> (*encode)(const sample_rgba&);
    };
    const format_ formats[] = {
        {"png", [](const sample_rgba& p) { return encode_png(p, png_layout::rgb8, false); }},
        {"jpeg", [](const sample_rgba& p) { return encode_jpeg(p, jpeg_layout::colour_420, 50); }},
        {"bmp", [](const sample_rgba& p) { return encode_bmp(p, bmp_layout::palette1); }},
        {"tga", [](const sample_rgba& p) { return encode_tga(p, tga_layout::mapped8_rle); }},
    };
    const sample_look two{.coarse = true, .colours = 2};
    for (const format_& f : formats) {
        // The limit holds for each side separately, so both orientations are tried. The other side
        // stays at 2 to keep the picture small: 16384 * 2 * 4 is 131072 bytes.
        for (auto [width, height] : {std::pair{16384, 2}, std::pair{2, 16384}}) {
            const auto bytes = f.encode(sample_picture(width, height, two));
            // A size the caller turns down gives hd_decode_refused, not hd_decode_bad, so the two
            // causes can be told apart. The callback is asked once, with the size from the header.
            admit_log refuse{.allow = false};
            hd_image got;
            EXPECT_EQ(decode(bytes, got, &refuse), hd_decode_refused) << f.name << " " << width;
            EXPECT_EQ(refuse.calls, 1) << f.name;
            EXPECT_EQ(refuse.width, width) << f.name;
            EXPECT_EQ(refuse.height, height) << f.name;
            EXPECT_TRUE(got.pixels.empty()) << f.name;
            admit_log allow;
            ASSERT_EQ(decode(bytes, got, &allow), hd_decode_ok) << f.name << " " << width;
            EXPECT_EQ(got.pixels.size(), (size_t)width * height * 4) << f.name;
            // A lower limit (the device's) refuses it unasked.
            admit_log lower;
            // Here 16384 is over a side limit of 8192, so the result is bad rather than refused.
            // Nothing is checked in got, which the decode before this one filled.
            EXPECT_EQ(decode(bytes, got, &lower, 8192), hd_decode_bad) << f.name;
            EXPECT_EQ(lower.calls, 0) << f.name;
        }
        for (auto [width, height] : {std::pair{16385, 2}, std::pair{2, 16385}}) {
            admit_log log;
            hd_image got;
            EXPECT_EQ(decode(f.encode(sample_picture(width, height, two)), got, &log), hd_decode_bad)
                << f.name << " " << width << "x" << height;
            EXPECT_EQ(log.calls, 0) << f.name;
            EXPECT_TRUE(got.pixels.empty()) << f.name;
        }
    }
}

TEST(hd_image_decode, damaged_files_fail_whole) {
    const sample_rgba picture = sample_picture(16, 16, {.alpha = true});
    // Both helpers take the bytes by value, so the originals stay whole for the decodes at the end
    // of the test.
    auto cut = [](std::vector<u8> bytes, size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    auto poke = [](std::vector<u8> bytes, size_t at, u8 value) {
        bytes[at] = value;
        return bytes;
    };
    const auto png = encode_png(picture, png_layout::rgba8, false);
    const auto bmp = encode_bmp(picture, bmp_layout::bgra32);
    const auto tga = encode_tga(picture, tga_layout::bgra32_rle_top);
    struct case_ {
        const char* what;
        std::vector<u8> bytes;
    };
    // The poked offsets follow the file headers. PNG: 8 signature bytes, 8 of chunk length and
    // type and 13 of header data put the checksum at 29; flipping one bit is sure to change it.
    // BMP: after a 14-byte file header come the header size at 14, planes at 26 and compression at
    // 30, while 13 is the top byte of the pixel offset, so 0x7f moves it about 2 GB on. TGA: byte
    // 16 is the pixel depth.
    const case_ cases[] = {
        {"nothing", {}},
        {"not a picture", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}},
        {"png cut inside its pixels", cut(png, png.size() - 30)},
        {"png header's checksum wrong", poke(png, 29, (u8)(png[29] ^ 1))},
        {"png signature only", cut(png, 8)},
        {"jpeg start marker only", {0xff, 0xd8, 0xff}},
        {"jpeg of 190 scans", encode_jpeg(sample_picture(16, 16, {}), jpeg_layout::many_scans)},
        {"bmp cut inside its pixels", cut(bmp, bmp.size() - 1)},
        {"bmp run-length coded", poke(bmp, 30, 1)},
        {"bmp of 2 planes", poke(bmp, 26, 2)},
        {"bmp pixels said to start past the end", poke(bmp, 13, 0x7f)},
        {"bmp header of 41 bytes", poke(bmp, 14, 41)},
        {"tga runs cut short", cut(tga, tga.size() - 3)},
        {"tga of 12-bit pixels", poke(tga, 16, 12)},
    };
    for (const case_& c : cases) {
        admit_log log;
        hd_image got;
        // The log admits whatever it is asked, so a failure here comes from the file and not from
        // the caller. The calls are not counted, since damage among the pixels lies behind a
        // header that reads well.
        EXPECT_EQ(decode(c.bytes, got, &log), hd_decode_bad) << c.what;
        EXPECT_TRUE(got.pixels.empty() && got.width == 0 && got.height == 0) << c.what;
    }
    // The same files whole decode (the cases above fail for their damage).
    hd_image got;
    for (const auto* whole : {&png, &bmp, &tga}) EXPECT_EQ(decode(*whole, got), hd_decode_ok);
    // A progressive JPEG of the same size decodes, so the file of 190 scans above is not turned
    // down merely for being progressive.
    EXPECT_EQ(decode(encode_jpeg(sample_picture(16, 16, {}), jpeg_layout::colour_progressive), got), hd_decode_ok);
}

TEST(hd_image_decode, files_are_read_whole_and_folders_are_not_images) {
    const sample_rgba picture = sample_picture(8, 8, {});
    const auto bytes = encode_png(picture, png_layout::rgb8, false);
    const std::string path = ::testing::TempDir() + "hd_image_decode_test.png";
    // Binary mode matters where text mode would translate line ends and so damage the PNG.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes; decoding before this could see a short file.
    std::fclose(f);
    hd_decode_limits limits;
    hd_image got;
    EXPECT_EQ(hd_image_decode_file(path.c_str(), limits, got), hd_decode_ok);
    EXPECT_EQ(largest_difference(got, picture, false), 0);
    // On Linux a folder can be opened for reading and only the read itself fails, so a successful
    // open is not enough to go by.
    EXPECT_EQ(hd_image_decode_file(::testing::TempDir().c_str(), limits, got), hd_decode_bad);
    EXPECT_EQ(hd_image_decode_file((path + ".missing").c_str(), limits, got), hd_decode_bad);
    std::remove(path.c_str());
}
