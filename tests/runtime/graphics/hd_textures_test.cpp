// HD texture replacement: the pack's name grammar, the keys, the upload list,
// and replacements drawn by the hardware renderer (Mesa's llvmpipe) from a
// pack of tiny PNGs named with keys the test computes itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "runtime/core/context.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hd_textures.h"
#include "tests/support/hw_machine.h"

namespace {

using words = std::vector<u32>;

constexpr u32 xy(int x, int y) { return (u32)(y & 0xffff) << 16 | (u32)(x & 0xffff); }

void run(const words& w) {
    for (u32 word : w) gpu_gp0_write(word);
}

words upload(int x, int y, int w, int h, const std::vector<u16>& data) {
    words out = {0xa0000000, xy(x, y), xy(w, h)};
    for (size_t i = 0; i < data.size(); i += 2)
        out.push_back(data[i] | (i + 1 < data.size() ? (u32)data[i + 1] << 16 : 0));
    return out;
}

u64 key_of(const std::vector<u16>& halfwords) { return XXH3_64bits(halfwords.data(), halfwords.size() * 2); }

std::string hex(u64 v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llX", (unsigned long long)v);
    return b;
}

// A w x h image of one colour (RGBA bytes) as a PNG.
void write_png(const std::filesystem::path& path, int w, int h, u32 rgba) {
    std::vector<u32> pixels((size_t)w * h, rgba);
    ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4));
}

// A 4-bit texture of 4 x 16 halfwords (16 x 16 texels), every texel `index`.
std::vector<u16> texture_of(int index) {
    const u16 four = (u16)(index * 0x1111);
    return std::vector<u16>(4 * 16, four);
}

// 16 palette entries at (0, 500): entry k is red k + 1, none transparent.
std::vector<u16> palette() {
    std::vector<u16> p(16);
    for (int k = 0; k < 16; ++k) p[k] = (u16)(k + 1);
    return p;
}

// A raw-textured sprite of the 4-bit page at page_x, palette (0, 500).
words sprite(int x, int y, int w, int h, int page_x, int u = 0) {
    return {0xe1000000u | (u32)(page_x / 64), 0x65000000, xy(x, y), (u32)(500 << 6) << 16 | (u32)u, xy(w, h)};
}

u16 pixel(int x, int y) {
    u16 p = 0;
    EXPECT_TRUE(hw_backend.download_rect(x, y, 1, 1, &p));
    return p;
}

constexpr u16 green = 31 << 5;

}  // namespace

TEST(hd_pack, file_names_follow_the_pack_grammar) {
    struct case_ {
        const char* name;
        bool ok;
        u8 eight_bit, semi;
        s32 palette_last;
    };
    const case_ cases[] = {
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15.png", true, 0, 0, 15},
        {"texupload-P8-ab-CD-128x256-4-8-16x16-P0-255.jpg", true, 1, 0, 255},
        {"texupload-STP4-1-2-4x16-0-0-16x16-P3-9.tga", true, 0, 1, 9},
        {"texupload-P4-1-2-4x16-0-0-16x16-P0-15", true, 0, 0, 15},  // nothing after the last number
        {"texupload-P16-1-2-64x256-0-0-256x256-P0-15.png", false, 0, 0, 0},
        {"texupload-STP16-1-2-4x16-0-0-16x16-P0-15.png", false, 0, 0, 0},
        {"texupload-P4-1-2-4x16-0-0-16x16-P0-16.png", false, 0, 0, 0},    // past a 4-bit palette
        {"texupload-P8-1-2-4x16-0-0-16x16-P0-256.png", false, 0, 0, 0},   // past an 8-bit palette
        {"texupload-P4-1-2-4x16-0-0-16x16-P-1-5.png", false, 0, 0, 0},    // first below 0
        {"texupload-P4-1-2-4x16-0-0-16x16-P5-4.png", false, 0, 0, 0},     // last below first
        {"texupload-P4-1-2-4x16-0-0-0x16-P0-15.png", false, 0, 0, 0},     // empty region
        {"texupload-P4-1-2-4x16-0-0-16x16-P0.png", false, 0, 0, 0},       // a field missing
        {"texupload-P4-1-2-4x16-0-0-16x99999999999-P0-15.png", false, 0, 0, 0},
        {"texupload-P4-12345678901234567-2-4x16-0-0-16x16-P0-15.png", false, 0, 0, 0},  // 17 digits
        {"textures-P4-1-2-4x16-0-0-16x16-P0-15.png", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        hd_name n{};
        ASSERT_EQ(hd_parse_name(c.name, n), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(n.eight_bit, c.eight_bit) << c.name;
        EXPECT_EQ(n.semi_from_image, c.semi) << c.name;
        EXPECT_EQ(n.palette_last, c.palette_last) << c.name;
    }
    hd_name n{};
    ASSERT_TRUE(hd_parse_name(cases[0].name, n));
    EXPECT_EQ(n.texture_key, 0x0123456789ABCDEFull);
    EXPECT_EQ(n.palette_key, 0xFEDCBA9876543210ull);
    EXPECT_EQ(n.upload_width, 64);
    EXPECT_EQ(n.region_width, 256);
    // Only the first 299 characters count.
    std::string long_name = "texupload-P4-1-2-4x16-0-0-16x16-P0-" + std::string(263, '0') + "15";
    EXPECT_TRUE(hd_parse_name(long_name.c_str(), n));
    EXPECT_EQ(n.palette_last, 1);
}

TEST(hd_pack, uploads_are_keyed_clipped_replaced_and_removed) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    std::filesystem::create_directories("pack");
    write_png("pack/texupload-P4-1-2-4x16-0-0-16x16-P0-15.png", 16, 16, 0xff00ff00);
    hd_index_pack("pack");
    ASSERT_TRUE(hd_active());
    // The key covers the rows of the rectangle as one run of halfwords.
    std::vector<u16> data(64 * 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (u16)(i * 7919);
    run(upload(100, 20, 64, 3, data));
    ASSERT_EQ(hd_live_uploads().size(), 1u);
    EXPECT_EQ(hd_live_uploads()[0].key, key_of(data));
    // A large rectangle (hashed row by row as it streams) gives the same key.
    std::vector<u16> big(128 * 64);
    for (size_t i = 0; i < big.size(); ++i) big[i] = (u16)(i * 40503u);
    run(upload(300, 100, 128, 64, big));
    EXPECT_EQ(hd_live_uploads().back().key, key_of(big));
    run({0x80000000, xy(0, 0), xy(300, 100), xy(128, 64)});  // a copy over it takes it away again
    // At x = 1000 only 24 halfwords of each row are in VRAM.
    run(upload(1000, 40, 64, 2, std::vector<u16>(128, 5)));
    ASSERT_EQ(hd_live_uploads().size(), 2u);
    EXPECT_EQ(hd_live_uploads()[1].width, 24);
    EXPECT_EQ(hd_live_uploads()[1].key, key_of(std::vector<u16>(48, 5)));
    // A second upload over the first replaces it; a copy onto it removes it.
    run(upload(110, 21, 4, 1, {1, 2, 3, 4}));
    ASSERT_EQ(hd_live_uploads().size(), 2u);
    EXPECT_EQ(hd_live_uploads()[1].x, 110);
    run({0x80000000, xy(0, 300), xy(110, 21), xy(2, 1)});
    ASSERT_EQ(hd_live_uploads().size(), 1u);
    EXPECT_EQ(hd_live_uploads()[0].x, 1000);
    EXPECT_EQ(hd_stats.uploads_seen, 4);
    EXPECT_EQ(hd_stats.uploads_matched, 0);
}

TEST(hd_pack, a_replacement_is_drawn_once_decoded_and_only_where_it_covers) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    const auto tex = texture_of(1), pal = palette();
    const std::string keys = hex(key_of(tex)) + "-" + hex(key_of(pal));
    std::filesystem::create_directories("hd/a/b");
    write_png("hd/a/b/texupload-P4-" + keys + "-4x16-0-0-16x16-P0-15.png", 32, 32, 0xff00ff00);
    // The same name as a 16-bit texture is not part of the pack.
    write_png("hd/texupload-P16-" + keys + "-4x16-0-0-16x16-P0-15.png", 32, 32, 0xffff0000);
    hd_index_pack("hd");
    ASSERT_EQ(hd_entry_count(), 1u);
    run({0xe3000000, 0xe4000000 | 511u << 10 | 1023u, 0xe5000000});
    run(upload(0, 500, 16, 1, pal));
    // Uploaded while the pack is off: matched, but no load asked for.
    hd_options.enabled = 0;
    run(upload(640, 0, 4, 16, tex));
    EXPECT_EQ(hd_stats.uploads_matched, 1);
    hd_options.enabled = 1;
    // The first use asks for the image: until it is decoded the sprite is
    // drawn from VRAM (palette entry 1 = red 2).
    run(sprite(100, 100, 16, 16, 640));
    hd_loader_wait_idle();
    EXPECT_EQ(pixel(100, 100), 2);
    run(sprite(100, 100, 16, 16, 640));
    EXPECT_EQ(pixel(100, 100), green);
    EXPECT_EQ(pixel(115, 115), green);
    EXPECT_EQ(hd_stats.images_loaded, 1);
    // One texel beyond the region: no replacement from it.
    run(sprite(200, 100, 17, 16, 640));
    EXPECT_EQ(pixel(200, 100), 2);
    // The pack switched off at run time.
    hd_options.enabled = 0;
    run(sprite(300, 100, 16, 16, 640));
    EXPECT_EQ(pixel(300, 100), 2);
    // A closing device takes its textures along: nothing stale is drawn after.
    hd_options.enabled = 1;
    hd_device_closing();
    run(sprite(400, 100, 16, 16, 640));
    EXPECT_EQ(pixel(400, 100), 2);
}

TEST(hd_pack, at_most_four_textures_are_made_a_frame_and_bad_images_fail) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    const auto pal = palette();
    std::filesystem::create_directories("hd");
    for (int k = 0; k < 10; ++k) {
        const auto tex = texture_of(k + 1);
        write_png("hd/texupload-P4-" + hex(key_of(tex)) + "-" + hex(key_of(pal)) + "-4x16-0-0-16x16-P0-15.png", 8, 8,
                  0xff00ff00);
    }
    // An image wider than any texture may be, and one that is no image.
    const auto wide = texture_of(12), broken = texture_of(13);
    write_png("hd/texupload-P4-" + hex(key_of(wide)) + "-" + hex(key_of(pal)) + "-4x16-0-0-16x16-P0-15.png", 16385, 1,
              0xff00ff00);
    std::ofstream("hd/texupload-P4-" + hex(key_of(broken)) + "-" + hex(key_of(pal)) + "-4x16-0-0-16x16-P0-15.png")
        << "not a picture";
    hd_index_pack("hd");
    ASSERT_EQ(hd_entry_count(), 12u);
    run({0xe3000000, 0xe4000000 | 511u << 10 | 1023u, 0xe5000000});
    run(upload(0, 500, 16, 1, pal));
    for (int k = 0; k < 10; ++k) run(upload(64 * k, 0, 4, 16, texture_of(k + 1)));
    run(upload(640, 0, 4, 16, wide));
    run(upload(704, 0, 4, 16, broken));
    auto draw_all = [] {
        for (int k = 0; k < 12; ++k) run(sprite(20 * k, 300, 16, 16, 64 * k));
    };
    // The first draws ask for the images; all are decoded before the next.
    draw_all();
    hd_loader_wait_idle();
    const int start = frame_counter;
    for (int want : {4, 8, 10, 10}) {
        draw_all();
        EXPECT_EQ(hd_stats.images_loaded, want) << frame_counter - start;
        ++frame_counter;
    }
    EXPECT_EQ(pixel(0, 300), green);
    EXPECT_EQ(pixel(200, 300), 12 + 1);  // the wide image: drawn from VRAM (palette entry 12)
    EXPECT_EQ(pixel(220, 300), 13 + 1);  // the broken one too
}

TEST(hd_pack, the_save_section_holds_the_uploads_and_refuses_too_many) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    std::filesystem::create_directories("pack");
    write_png("pack/texupload-P4-1-2-4x16-0-0-16x16-P0-15.png", 4, 4, 0xff00ff00);
    hd_index_pack("pack");
    run(upload(64, 0, 4, 16, texture_of(3)));
    run(upload(0, 256, 8, 2, texture_of(4)));
    const auto saved = hd_live_uploads();
    state_stream out;
    out.file = std::tmpfile();
    hd_state_section(out);
    ASSERT_TRUE(out.ok);
    run({0x80000000, xy(0, 300), xy(64, 0), xy(16, 16)});  // a copy removes the first
    ASSERT_EQ(hd_live_uploads().size(), 1u);
    std::rewind(out.file);
    state_stream in;
    in.file = out.file;
    in.reading = 1;
    hd_state_section(in);
    ASSERT_TRUE(in.ok);
    ASSERT_EQ(hd_live_uploads().size(), 2u);
    EXPECT_EQ(hd_live_uploads()[0].key, saved[0].key);
    EXPECT_EQ(hd_live_uploads()[1].y, 256);
    std::fclose(out.file);

    // A count above one record per VRAM pixel, and a record outside VRAM.
    for (u32 count : {1024u * 512u + 1u, 1u}) {
        FILE* f = std::tmpfile();
        std::fwrite("HDTX", 1, 4, f);
        std::fwrite(&count, 4, 1, f);
        const upload_record outside{1000, 0, 64, 1, 7};
        std::fwrite(&outside, sizeof outside, 1, f);
        std::rewind(f);
        state_stream bad;
        bad.file = f;
        bad.reading = 1;
        hd_state_section(bad);
        EXPECT_FALSE(bad.ok) << count;
        EXPECT_EQ(hd_live_uploads().size(), 2u);
        std::fclose(f);
    }
}

// Polygons look their replacement up by the texels they read: the far edge of
// their texture coordinates is exclusive, so a quad with u 0..16 reads texels
// 0..15 and a 16-texel region covers it; where all three u (or v) are equal
// that one texel is read.
TEST(hd_pack, polygons_are_replaced_when_the_region_covers_the_texels_they_read) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    const auto tex = texture_of(1), pal = palette();
    std::filesystem::create_directories("hd");
    write_png("hd/texupload-P4-" + hex(key_of(tex)) + "-" + hex(key_of(pal)) + "-4x16-0-0-16x16-P0-15.png", 16, 16,
              0xff00ff00);
    // A second texture whose image replaces only its texels 4..11 x 4..11.
    const auto inner = texture_of(2);
    write_png("hd/texupload-P4-" + hex(key_of(inner)) + "-" + hex(key_of(pal)) + "-4x16-4-4-8x8-P0-15.png", 8, 8,
              0xff00ff00);
    hd_index_pack("hd");
    ASSERT_EQ(hd_entry_count(), 2u);
    run({0xe3000000, 0xe4000000 | 511u << 10 | 1023u, 0xe5000000});
    run(upload(0, 500, 16, 1, pal));
    run(upload(640, 0, 4, 16, tex));
    run(upload(704, 0, 4, 16, inner));
    // The first use asks for the image, the next one after decoding makes it.
    run(sprite(0, 0, 16, 16, 640));
    run(sprite(20, 0, 8, 8, 704, 4 | 4 << 8));
    hd_loader_wait_idle();
    run(sprite(0, 0, 16, 16, 640));
    run(sprite(20, 0, 8, 8, 704, 4 | 4 << 8));
    ASSERT_EQ(pixel(0, 0), green);
    ASSERT_EQ(pixel(20, 0), green);

    const u32 clut = (u32)(500 << 6) << 16;
    struct case_ {
        const char* what;
        int page_x;
        bool quad;
        int u[4], v[4];
        bool replaced;
    };
    const case_ cases[] = {
        {"quad u and v 0..16", 640, true, {0, 16, 0, 16}, {0, 0, 16, 16}, true},
        {"quad u 4..12", 640, true, {4, 12, 4, 12}, {0, 0, 16, 16}, true},
        {"quad u 0..17", 640, true, {0, 17, 0, 17}, {0, 0, 16, 16}, false},
        {"quad v 0..17", 640, true, {0, 16, 0, 16}, {0, 0, 17, 17}, false},
        {"quad u 16..32 (beside the region)", 640, true, {16, 32, 16, 32}, {0, 0, 16, 16}, false},
        {"triangle u 0..16", 640, false, {0, 16, 0}, {0, 0, 16}, true},
        {"triangle u 1..17", 640, false, {1, 17, 1}, {0, 0, 16}, false},
        {"triangle every u 15", 640, false, {15, 15, 15}, {0, 0, 16}, true},
        {"triangle every u 16", 640, false, {16, 16, 16}, {0, 0, 16}, false},
        {"triangle every v 15", 640, false, {0, 16, 0}, {15, 15, 15}, true},
        {"triangle every v 16", 640, false, {0, 16, 0}, {16, 16, 16}, false},
        {"inner region: quad 4..12", 704, true, {4, 12, 4, 12}, {4, 4, 12, 12}, true},
        {"inner region: quad u 3..12", 704, true, {3, 12, 3, 12}, {4, 4, 12, 12}, false},
        {"inner region: quad v 3..12", 704, true, {4, 12, 4, 12}, {3, 3, 12, 12}, false},
        {"inner region: quad u 4..13", 704, true, {4, 13, 4, 13}, {4, 4, 12, 12}, false},
        {"inner region: quad v 4..13", 704, true, {4, 12, 4, 12}, {4, 4, 13, 13}, false},
    };
    int x = 40;
    for (const case_& c : cases) {
        const int y = 100;
        const u32 corners[4] = {xy(x, y), xy(x + 16, y), xy(x, y + 16), xy(x + 16, y + 16)};
        auto uv = [&](int i) { return (u32)(c.v[i] << 8 | c.u[i]); };
        const u32 page = (u32)(c.page_x / 64) << 16;
        words w = {c.quad ? 0x2d808080u : 0x25808080u, corners[0], clut | uv(0), corners[1], page | uv(1), corners[2],
                   uv(2)};
        if (c.quad) w.insert(w.end(), {corners[3], uv(3)});
        run(w);
        const u16 p = pixel(x + 2, y + 2);
        if (c.replaced)
            EXPECT_EQ(p, green) << c.what;
        else
            EXPECT_NE(p, green) << c.what;
        x += 40;
    }
}

// A sprite reading past texel 255 wraps to the start of its page: an image
// whose region runs on past the page's edge does not replace it.
TEST(hd_pack, sprites_wrapping_at_the_page_edge_are_not_replaced) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    // 8 x 16 halfwords at x 700: texels 240..271 of the page at 640.
    const std::vector<u16> tex(8 * 16, 0x1111);
    const auto pal = palette();
    std::filesystem::create_directories("hd");
    write_png("hd/texupload-P4-" + hex(key_of(tex)) + "-" + hex(key_of(pal)) + "-8x16-0-0-32x16-P0-15.png", 32, 16,
              0xff00ff00);
    // 4 x 32 halfwords at (640, 240): u 0..15 of the page's last 16 rows and
    // of the 16 rows below the page.
    const std::vector<u16> bottom(4 * 32, 0x2222);
    write_png("hd/texupload-P4-" + hex(key_of(bottom)) + "-" + hex(key_of(pal)) + "-4x32-0-0-16x32-P0-15.png", 16, 32,
              0xff00ff00);
    hd_index_pack("hd");
    run({0xe3000000, 0xe4000000 | 511u << 10 | 1023u, 0xe5000000});
    run(upload(0, 500, 16, 1, pal));
    run(upload(700, 0, 8, 16, tex));
    run(upload(640, 240, 4, 32, bottom));
    run(sprite(0, 0, 16, 16, 640, 240));
    run(sprite(0, 0, 16, 16, 640, 240 << 8));
    hd_loader_wait_idle();
    struct case_ {
        int u, width;
        bool replaced;
    };
    int y = 100;
    for (case_ c : {case_{240, 16, true}, case_{240, 17, false}, case_{250, 6, true}, case_{250, 7, false}}) {
        run(sprite(100, y, c.width, 8, 640, c.u));
        EXPECT_EQ(pixel(100, y) == green, c.replaced) << c.u << " + " << c.width;
        y += 20;
    }
    // Flipped, a sprite reads from u + 1 down to u + 2 - width across and
    // from v down to v + 1 - height; past 255 or below 0 it wraps to the other
    // end of the page. On the page at 704 the image covers u -16..15: texels
    // 0..15 and 16 before the page.
    struct flipped {
        int page_x;
        u32 flips;  // E1 bit 12 x, bit 13 y
        int u, v;
        bool replaced;
    };
    const flipped flips[] = {{640, 1, 254, 0, true}, {640, 1, 255, 0, false}, {640, 2, 240, 7, true},
                             {640, 2, 240, 6, false}, {704, 1, 14, 0, true},   {704, 1, 13, 0, false}};
    for (flipped c : flips) {
        words w = sprite(100, y, 16, 8, c.page_x, c.u | c.v << 8);
        w[0] |= c.flips << 12;
        run(w);
        EXPECT_EQ(pixel(100, y) == green, c.replaced)
            << c.page_x << " flips " << c.flips << " u " << c.u << " v " << c.v;
        y += 20;
    }
    // Down the page likewise: 16 rows from v 240 stay inside it, 17 wrap to row 0.
    for (int height : {16, 17}) {
        run(sprite(100, y, 16, height, 640, 240 << 8));
        EXPECT_EQ(pixel(100, y) == green, height == 16) << "v 240 + " << height;
        y += 20;
    }
}

namespace {

std::string pack_name(const std::vector<u16>& texture, u64 palette_key) {
    return "texupload-P4-" + hex(key_of(texture)) + "-" + hex(palette_key) + "-4x16-0-0-16x16-P0-15.png";
}

// A textured sprite on a page with no uploads: a lookup that finds nothing
// (and lets the pack look over its decoded images for the frame).
void draw_elsewhere() { run(sprite(500, 400, 4, 4, 960)); }

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// An upload whose texture has many palette variants in the pack decodes none
// of them; a draw decodes the one of its own palette.
TEST(hd_pack, only_the_drawn_palette_variant_is_decoded_and_only_once_drawn) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    const auto tex = texture_of(1), pal = palette();
    std::filesystem::create_directories("hd");
    for (u64 k = 1; k <= 20; ++k) write_png("hd/" + pack_name(tex, k * 0x9E3779B97F4A7C15ull), 32, 32, 0xffff0000);
    write_png("hd/" + pack_name(tex, key_of(pal)), 32, 32, 0xff00ff00);
    hd_index_pack("hd");
    ASSERT_EQ(hd_entry_count(), 21u);
    run({0xe3000000, 0xe4000000 | 511u << 10 | 1023u, 0xe5000000});
    run(upload(0, 500, 16, 1, pal));
    run(upload(640, 0, 4, 16, tex));
    hd_loader_wait_idle();
    EXPECT_EQ(hd_stats.uploads_matched, 1);
    EXPECT_EQ(hd_decoded_bytes(), 0u);
    run(sprite(0, 0, 16, 16, 640));
    hd_loader_wait_idle();
    EXPECT_EQ(hd_decoded_bytes(), 32u * 32u * 4u);
    run(sprite(0, 0, 16, 16, 640));
    EXPECT_EQ(pixel(0, 0), green);
    EXPECT_EQ(hd_stats.images_loaded, 1);
    EXPECT_EQ(hd_decoded_bytes(), 0u);  // the texture has them now
}

TEST(hd_pack, decoded_pixels_no_draw_takes_up_are_dropped_after_a_few_frames) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    const auto tex = texture_of(1), pal = palette();
    std::filesystem::create_directories("hd");
    write_png("hd/" + pack_name(tex, key_of(pal)), 32, 32, 0xff00ff00);
    hd_index_pack("hd");
    run({0xe3000000, 0xe4000000 | 511u << 10 | 1023u, 0xe5000000});
    run(upload(0, 500, 16, 1, pal));
    run(upload(640, 0, 4, 16, tex));
    run(sprite(0, 0, 16, 16, 640));  // asks for the image, then is not drawn again
    hd_loader_wait_idle();
    const u64 image_bytes = 32u * 32u * 4u;
    ASSERT_EQ(hd_decoded_bytes(), image_bytes);
    for (int k = 1; k <= hd_unused_frame_limit; ++k) {
        ++frame_counter;
        draw_elsewhere();
        EXPECT_EQ(hd_decoded_bytes(), image_bytes) << k << " frames on";
    }
    ++frame_counter;
    draw_elsewhere();
    EXPECT_EQ(hd_decoded_bytes(), 0u);
    EXPECT_EQ(hd_stats.images_dropped, 1);
    // Drawn again later, it is decoded again; not drawn within the frames
    // once more, it is not dropped a second time (an image drawn only every
    // few frames would never show) but made into its texture.
    run(sprite(0, 0, 16, 16, 640));
    EXPECT_NE(pixel(0, 0), green);
    hd_loader_wait_idle();
    ASSERT_EQ(hd_decoded_bytes(), image_bytes);
    for (int k = 0; k <= hd_unused_frame_limit; ++k) {
        ++frame_counter;
        draw_elsewhere();
    }
    EXPECT_EQ(hd_stats.images_dropped, 1);
    EXPECT_EQ(hd_stats.images_loaded, 1);
    EXPECT_EQ(hd_decoded_bytes(), 0u);
    run(sprite(0, 0, 16, 16, 640));
    EXPECT_EQ(pixel(0, 0), green);
}

// Images wanted beyond the budget wait (as if not in the pack) until the
// pixels before them have become textures; the cause is logged once. An
// image larger than the whole budget still comes, alone.
TEST(hd_pack, decoded_pixels_stay_within_the_budget_and_its_overrun_is_logged_once) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    const auto pal = palette();
    std::filesystem::create_directories("hd");
    for (int k = 1; k <= 6; ++k) write_png("hd/" + pack_name(texture_of(k), key_of(pal)), 32, 32, 0xff00ff00);
    hd_index_pack("hd");
    const u64 image_bytes = 32u * 32u * 4u;
    hd_set_decoded_budget(2 * image_bytes + 100);
    run({0xe3000000, 0xe4000000 | 511u << 10 | 1023u, 0xe5000000});
    run(upload(0, 500, 16, 1, pal));
    for (int k = 1; k <= 6; ++k) run(upload(64 * k, 0, 4, 16, texture_of(k)));
    auto draw = [](int first, int last) {
        for (int k = first; k <= last; ++k) run(sprite(20 * k, 300, 16, 16, 64 * k));
    };
    auto green_count = [](int first, int last) {
        int n = 0;
        for (int k = first; k <= last; ++k) n += pixel(20 * k, 300) == green;
        return n;
    };
    draw(1, 4);
    hd_loader_wait_idle();
    EXPECT_EQ(hd_decoded_bytes(), 2 * image_bytes);  // two fit, two are turned away
    // Asked for again while there is still no room, the two wait: drawn
    // from VRAM (palette entry k = red k + 1), nothing more decoded.
    draw(3, 4);
    hd_loader_wait_idle();
    EXPECT_EQ(pixel(60, 300), 3 + 1);
    EXPECT_EQ(pixel(80, 300), 4 + 1);
    EXPECT_EQ(hd_decoded_bytes(), 2 * image_bytes);
    const char* line = "hd textures: decoded images over the 8292 byte budget - some are skipped for now";
    ++frame_counter;
    draw(1, 4);  // two become textures; the other two are asked for again
    EXPECT_EQ(green_count(1, 4), 2);
    EXPECT_EQ(count_of(m.read_file("qel.log"), line), 1u);
    hd_loader_wait_idle();
    EXPECT_EQ(hd_decoded_bytes(), 2 * image_bytes);
    ++frame_counter;
    draw(1, 4);
    EXPECT_EQ(green_count(1, 4), 4);
    EXPECT_EQ(hd_decoded_bytes(), 0u);

    // A budget below one image: each comes alone.
    hd_set_decoded_budget(100);
    ++frame_counter;
    draw(5, 6);
    hd_loader_wait_idle();
    EXPECT_EQ(hd_decoded_bytes(), image_bytes);
    ++frame_counter;
    draw(5, 6);
    EXPECT_EQ(green_count(5, 6), 1);
    hd_loader_wait_idle();
    ++frame_counter;
    draw(5, 6);
    EXPECT_EQ(green_count(5, 6), 2);
    EXPECT_EQ(hd_stats.images_loaded, 6);
    EXPECT_EQ(count_of(m.read_file("qel.log"), "over the"), 1u);
}

// Links to folders are followed, but a folder is read once however many
// paths lead to it: links to "." and ".." add nothing.
TEST(hd_pack, the_scan_reads_each_folder_once_however_many_links_lead_to_it) {
    fresh_machine m;
    namespace fs = std::filesystem;
    fs::create_directories("pack/a/b");
    fs::create_directories("outside");
    auto image = [](const fs::path& folder, int k) {
        std::ofstream(folder / ("texupload-P4-" + std::to_string(k) + "-2-4x16-0-0-16x16-P0-15.png")) << "x";
    };
    image("pack/a/b", 1);
    image("outside", 2);
    for (int k = 0; k < 3; ++k) fs::create_directory_symlink(".", "pack/self" + std::to_string(k));
    fs::create_directory_symlink("..", "pack/a/b/up");
    fs::create_directory_symlink(fs::absolute("pack/a"), "pack/a/b/again");
    fs::create_directory_symlink("../outside", "pack/outside_1");
    fs::create_directory_symlink("../outside", "pack/outside_2");
    // A link to a file is an image like any other.
    fs::create_symlink("../outside/texupload-P4-2-2-4x16-0-0-16x16-P0-15.png",
                       "pack/texupload-P4-3-2-4x16-0-0-16x16-P0-15.png");
    // A link to nowhere is skipped.
    fs::create_symlink("missing", "pack/texupload-P4-4-2-4x16-0-0-16x16-P0-15.png");
    hd_index_pack("pack");
    EXPECT_EQ(hd_entry_count(), 3u);
    EXPECT_NE(m.read_file("qel.log").find("hd textures: 3 replacement images indexed from pack"), std::string::npos);
}

// The palette key of a name with P FIRST-LAST hashes LAST - FIRST + 1
// entries from the start of the primitive's CLUT (entries 0..LAST-FIRST),
// whatever FIRST is.
TEST(hd_pack, the_palette_key_hashes_last_minus_first_plus_one_entries_from_the_clut_start) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    const auto pal = palette();
    auto key_of_entries = [&](int from, int count) {
        return key_of(std::vector<u16>(pal.begin() + from, pal.begin() + from + count));
    };
    struct case_ {
        const char* range;
        u64 palette_key;
        bool replaced;
    };
    const case_ cases[] = {
        {"P3-9", key_of_entries(0, 7), true},    // entries 0..6
        {"P3-9", key_of_entries(3, 7), false},   // entries 3..9: not what is hashed
        {"P0-15", key_of_entries(0, 16), true},
        {"P15-15", key_of_entries(0, 1), true},
        {"P15-15", key_of_entries(15, 1), false},
    };
    std::filesystem::create_directories("hd");
    for (size_t i = 0; i < std::size(cases); ++i)
        write_png("hd/texupload-P4-" + hex(key_of(texture_of((int)i + 1))) + "-" + hex(cases[i].palette_key) +
                      "-4x16-0-0-16x16-" + cases[i].range + ".png",
                  8, 8, 0xff00ff00);
    hd_index_pack("hd");
    run({0xe3000000, 0xe4000000 | 511u << 10 | 1023u, 0xe5000000});
    run(upload(0, 500, 16, 1, pal));
    for (size_t i = 0; i < std::size(cases); ++i) run(upload(64 * ((int)i + 1), 0, 4, 16, texture_of((int)i + 1)));
    auto draw_all = [&] {
        for (size_t i = 0; i < std::size(cases); ++i) run(sprite(20 * (int)i, 300, 16, 16, 64 * ((int)i + 1)));
    };
    draw_all();
    hd_loader_wait_idle();
    draw_all();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pixel(20 * (int)i, 300) == green, cases[i].replaced) << cases[i].range << " case " << i;
}
