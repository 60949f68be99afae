// The hardware renderer on Mesa's llvmpipe through an EGL surfaceless
// context: the same GP0 command lists drawn by the software rasteriser and by
// the hardware renderer, compared where both must agree (every pixel at
// internal scale 1), and the known differences above it asserted as such.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/graphics/hw_device.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/software_renderer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/guest_program.h"
#include "tests/support/gpu_vertex_maker.h"
#include "tests/support/hw_machine.h"

namespace {

using words = std::vector<u32>;

constexpr u32 xy(int x, int y) { return (u32)(y & 0xffff) << 16 | (u32)(x & 0xffff); }
constexpr u32 page_word(int x, int y, int depth, int semi = 0) {
    return (u32)(x / 64) | (u32)(y / 256) << 4 | (u32)semi << 5 | (u32)depth << 7;
}
constexpr u32 clut_word(int x, int y) { return (u32)(x / 16) | (u32)y << 6; }

void run(const words& w) {
    for (u32 word : w) gpu_gp0_write(word);
}

// The whole drawing area, no offset.
words draw_area() { return {0xe3000000, 0xe4000000 | 511u << 10 | 1023u, 0xe5000000}; }

// A CPU-to-VRAM transfer of w x h halfwords.
words upload(int x, int y, int w, int h, const std::vector<u16>& data) {
    words out = {0xa0000000, xy(x, y), xy(w, h)};
    for (size_t i = 0; i < data.size(); i += 2)
        out.push_back(data[i] | (i + 1 < data.size() ? (u32)data[i + 1] << 16 : 0));
    return out;
}

u16 rgb5(int r, int g, int b, bool mask = false) { return (u16)(r | g << 5 | b << 10 | (mask ? 0x8000 : 0)); }

// A repeatable texel pattern: some texels transparent (0), some with bit 15.
u16 pattern(int i, int j, int seed) {
    u32 h = (u32)(i * 73856093) ^ (u32)(j * 19349663) ^ (u32)(seed * 83492791);
    h ^= h >> 13;
    h *= 0x5bd1e995;
    h ^= h >> 15;
    return (u16)h;
}

// Texture pages and palettes every comparison may use: a 4-bit page at
// (640, 0), an 8-bit page at (768, 0), a 15-bit page at (512, 256), a 16-entry
// palette at (0, 500) and a 256-entry palette at (0, 501).
words textures() {
    words out;
    auto add = [&](const words& w) { out.insert(out.end(), w.begin(), w.end()); };
    std::vector<u16> page4(64 * 256), page8(128 * 256), page15(256 * 256), clut4(16), clut8(256);
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 64; ++i) page4[j * 64 + i] = pattern(i, j, 1);
        for (int i = 0; i < 128; ++i) page8[j * 128 + i] = pattern(i, j, 2);
        for (int i = 0; i < 256; ++i) {
            u16 t = pattern(i, j, 3);
            page15[j * 256 + i] = (i + j) % 11 == 0 ? 0 : t;  // transparent texels too
        }
    }
    for (int i = 0; i < 16; ++i) clut4[i] = i == 0 ? 0 : (u16)(pattern(i, 0, 4) | (i % 3 == 0 ? 0x8000 : 0));
    for (int i = 0; i < 256; ++i) clut8[i] = i % 17 == 0 ? 0 : pattern(i, 0, 5);
    add(upload(640, 0, 64, 256, page4));
    add(upload(768, 0, 128, 256, page8));
    add(upload(512, 256, 256, 256, page15));
    add(upload(0, 500, 16, 1, clut4));
    add(upload(0, 501, 256, 1, clut8));
    return out;
}

// A grey background with stripes of every brightness under the blend tests.
words background(int x, int y, int w, int h) {
    std::vector<u16> bg((size_t)w * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) bg[(size_t)j * w + i] = rgb5(i % 32, (i + j) % 32, j % 32);
    return upload(x, y, w, h, bg);
}

std::vector<u16> vram_copy() { return std::vector<u16>(vram_mirror, vram_mirror + vram_width * vram_height); }

std::vector<u16> hw_vram() {
    std::vector<u16> out(vram_width * vram_height);
    EXPECT_TRUE(hw_backend.download_rect(0, 0, vram_width, vram_height, out.data()));
    return out;
}

struct pictures {
    std::vector<u16> sw, hw;
};

// The same command list on a fresh machine with each backend.
pictures draw_both(const words& list, int scale) {
    pictures p;
    {
        fresh_machine m;
        run(list);
        p.sw = vram_copy();
    }
    hw_machine m(scale);
    EXPECT_TRUE(m.ready);
    if (!m.ready) return p;
    run(list);
    p.hw = hw_vram();
    return p;
}

struct area {
    int x, y, w, h;
};

// Pixels of the area whose channels differ by more than `tolerance` or whose
// mask bits differ.
int differences(const pictures& p, area a, int tolerance) {
    if (p.hw.empty()) return -1;
    int n = 0;
    for (int y = a.y; y < a.y + a.h; ++y) {
        for (int x = a.x; x < a.x + a.w; ++x) {
            u16 s = p.sw[y * vram_width + x], h = p.hw[y * vram_width + x];
            bool differ = (s & 0x8000) != (h & 0x8000);
            for (int c = 0; c < 15; c += 5) differ |= std::abs(((s >> c) & 31) - ((h >> c) & 31)) > tolerance;
            n += differ;
        }
    }
    return n;
}

int nonzero(const std::vector<u16>& v, area a) {
    int n = 0;
    for (int y = a.y; y < a.y + a.h; ++y)
        for (int x = a.x; x < a.x + a.w; ++x) n += v[y * vram_width + x] != 0;
    return n;
}

struct comparison {
    const char* name;
    words list;
    area where;
    int tolerance;       // 5-bit channel steps (8-bit blending and colour rounding give 1)
    int edge_pixels;     // differences allowed along polygon edges (the GPU's own rasterisation rules)
};

words cat(std::initializer_list<words> parts) {
    words out;
    for (const words& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<comparison> comparisons() {
    const words setup = cat({draw_area(), textures()});
    std::vector<comparison> c;
    c.push_back({"flat triangle", cat({setup, {0x20f08040, xy(100, 100), xy(300, 120), xy(140, 290)}}),
                 {90, 90, 220, 210}, 1, 400});
    c.push_back({"flat quad", cat({setup, {0x2840a0f0, xy(20, 20), xy(220, 20), xy(20, 180), xy(220, 180)}}),
                 {10, 10, 220, 180}, 1, 0});
    c.push_back({"gouraud triangle",
                 cat({setup, {0x30ff0000, xy(50, 50), 0x0000ff00, xy(350, 60), 0x000000ff, xy(70, 300)}}),
                 {40, 40, 320, 270}, 1, 600});
    // Textures mapped one texel to one pixel.
    c.push_back({"4-bit textured quad, raw",
                 cat({setup, {0x2d808080, xy(100, 100), clut_word(0, 500) << 16 | 0x0000, xy(300, 100),
                              page_word(640, 0, 0) << 16 | 0x00c8, xy(100, 300), 0xc800, xy(300, 300), 0xc8c8}}),
                 {100, 100, 200, 200}, 0, 0});
    c.push_back({"8-bit textured quad, modulated",
                 cat({setup, {0x2c6090c0, xy(40, 40), clut_word(0, 501) << 16 | 0x0000, xy(240, 40),
                              page_word(768, 0, 1) << 16 | 0x00c8, xy(40, 240), 0xc800, xy(240, 240), 0xc8c8}}),
                 {40, 40, 200, 200}, 1, 0});
    c.push_back({"15-bit textured sprite, raw",
                 cat({setup, {0xe1000000 | page_word(512, 256, 2), 0x65808080, xy(10, 10), 0x0000, xy(256, 256)}}),
                 {10, 10, 256, 256}, 0, 0});
    c.push_back({"15-bit textured sprite, modulated",
                 cat({setup, {0xe1000000 | page_word(512, 256, 2), 0x64406080, xy(10, 10), 0x1020, xy(200, 180)}}),
                 {10, 10, 200, 180}, 1, 0});
    c.push_back({"4-bit sprite with a texture window",
                 cat({setup, {0xe1000000 | page_word(640, 0, 0), 0xe2000000 | 0x1c | 0x1c << 5 | 0x02 << 10,
                              0x65808080, xy(300, 10), clut_word(0, 500) << 16 | 0x0000, xy(128, 96)}}),
                 {300, 10, 128, 96}, 0, 0});
    // The four semi-transparency modes over a background, flat and textured.
    for (int mode = 0; mode < 4; ++mode) {
        words list = cat({setup, background(0, 0, 256, 256),
                          {0xe1000000 | page_word(512, 256, 2, mode), 0x62c08040, xy(16, 16), xy(100, 100),
                           0x66808080, xy(130, 16), 0x2040, xy(100, 100)}});
        static const char* names[4] = {"blend mode 0 (average)", "blend mode 1 (add)", "blend mode 2 (subtract)",
                                       "blend mode 3 (add a quarter)"};
        c.push_back({names[mode], list, {0, 0, 256, 256}, 1, 0});
    }
    c.push_back({"semi-transparent 4-bit triangle, subtract",
                 cat({setup, background(0, 0, 256, 256),
                      {0x26808080, xy(0, 0), clut_word(0, 500) << 16 | 0x0000, xy(200, 0),
                       page_word(640, 0, 0, 2) << 16 | 0x00c8, xy(0, 200), 0xc800}}),
                 {0, 0, 256, 256}, 1, 400});
    c.push_back({"horizontal and vertical lines",
                 cat({setup, {0x40ffffff, xy(10, 400), xy(300, 400), 0x4000ff00, xy(320, 300), xy(320, 480)}}),
                 {0, 290, 400, 200}, 1, 0});
    std::vector<u16> block(64 * 32);
    for (size_t i = 0; i < block.size(); ++i) block[i] = pattern((int)i, 7, 6);
    c.push_back({"uploads and copies, a sideways overlap included",
                 cat({draw_area(), upload(100, 100, 64, 32, block), {0x80000000, xy(100, 100), xy(400, 300), xy(64, 32)},
                      {0x80000000, xy(100, 100), xy(101, 100), xy(64, 32)}}),
                 {90, 90, 400, 250}, 0, 0});
    c.push_back({"fills", cat({draw_area(), {0x02f8c080, xy(32, 48), xy(64, 40), 0x02000000 | 0x3f1f0f, xy(1008, 500), xy(16, 12)}}),
                 {0, 0, 1024, 512}, 0, 0});
    return c;
}

class hw_against_software : public testing::TestWithParam<int> {};

}  // namespace

TEST_P(hw_against_software, command_lists_agree) {
    for (const comparison& c : comparisons()) {
        pictures p = draw_both(c.list, GetParam());
        ASSERT_FALSE(p.hw.empty());
        // Something was drawn, and the hardware picture matches the console's.
        EXPECT_GT(nonzero(p.sw, c.where), 0) << c.name;
        EXPECT_LE(differences(p, c.where, c.tolerance), c.edge_pixels) << c.name << " at scale " << GetParam();
        // Outside the area both leave VRAM as the list left it.
        EXPECT_EQ(differences(p, {0, 0, 1024, 512}, c.tolerance) - differences(p, c.where, c.tolerance), 0)
            << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(scales, hw_against_software, testing::Values(1, 2));

TEST(hw_renderer, known_differences_from_the_software_rasteriser) {
    // No dither above scale 1: the hardware picture of a dithered triangle is
    // that of the plain one.
    const words plain = cat({draw_area(), {0x30ff8000, xy(10, 10), 0x0000ff40, xy(200, 20), 0x00201080, xy(20, 200)}});
    const words dithered = cat({{0xe1000200}, plain});
    pictures a = draw_both(plain, 2), b = draw_both(dithered, 2);
    ASSERT_FALSE(a.hw.empty());
    ASSERT_FALSE(b.hw.empty());
    EXPECT_EQ(a.hw, b.hw);
    EXPECT_NE(a.sw, b.sw);

    // A fill past the right edge: the software rasteriser wraps to column 0,
    // the hardware one stops at column 1023.
    pictures fill = draw_both(cat({draw_area(), {0x02ffffff, xy(1008, 10), xy(32, 4)}}), 1);
    EXPECT_EQ(fill.sw[10 * vram_width + 0], 0x7fff);
    EXPECT_EQ(fill.hw[10 * vram_width + 0], 0);
    EXPECT_EQ(fill.hw[10 * vram_width + 1023], 0x7fff);

}

// Above scale 1 too, check_mask keeps marked pixels (of a primitive, an
// upload and a copy) and a copy onto itself smears as on the console.
TEST(hw_renderer, check_mask_and_copies_onto_themselves_at_scale_2) {
    const words masked = cat({draw_area(), upload(0, 0, 4, 1, {0x8000, 0x8000, 0x8000, 0x8000}),
                              upload(8, 0, 2, 1, {0x8000, 0x8000}),
                              {0xe6000002, 0x6000ff00, xy(0, 0), xy(4, 2)}, upload(6, 0, 4, 1, {1, 2, 3, 4}),
                              {0x80000000, xy(0, 1), xy(2, 0), xy(2, 1)}});
    pictures mask = draw_both(masked, 2);
    ASSERT_FALSE(mask.hw.empty());
    EXPECT_EQ(mask.sw[0], 0x8000);
    EXPECT_EQ(mask.hw, mask.sw);

    std::vector<u16> rows = {rgb5(1, 0, 0), rgb5(2, 0, 0), rgb5(3, 0, 0), rgb5(4, 0, 0)};
    const words shifted = cat({draw_area(), upload(50, 50, 1, 4, rows), {0x80000000, xy(50, 50), xy(50, 51), xy(1, 4)}});
    pictures copy = draw_both(shifted, 2);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(copy.hw[(50 + j) * vram_width + 50], rows[0]) << j;  // smeared
    EXPECT_EQ(copy.hw, copy.sw);
}

TEST(hw_renderer, uploads_read_back_exactly_at_every_scale) {
    std::vector<u16> data(37 * 23);
    for (size_t i = 0; i < data.size(); ++i) data[i] = pattern((int)i, 1, 9);
    for (int scale : {1, 2, 3}) {
        hw_machine m(scale);
        ASSERT_TRUE(m.ready);
        draw_state s = draw_state_neutral();
        hw_backend.upload_rect(1000, 500, 37, 23, data.data(), s);  // clipped at the VRAM edges
        std::vector<u16> back(24 * 12, 0xdead);
        ASSERT_TRUE(hw_backend.download_rect(1000, 500, 24, 12, back.data()));
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 24; ++i) ASSERT_EQ(back[j * 24 + i], data[j * 37 + i]) << scale << " " << i << "," << j;
        // The CPU copy holds the rows up to the row's end.
        EXPECT_EQ(vram_mirror[500 * vram_width + 1023], data[23]);
        // set_mask forces bit 15 of every uploaded pixel.
        s.set_mask = 1;
        u16 one = rgb5(3, 4, 5);
        hw_backend.upload_rect(7, 7, 1, 1, &one, s);
        u16 got = 0;
        ASSERT_TRUE(hw_backend.download_rect(7, 7, 1, 1, &got));
        EXPECT_EQ(got, one | 0x8000);
    }
}

TEST(hw_renderer, batching_syncs_and_draw_counts) {
    hw_machine m(2);
    ASSERT_TRUE(m.ready);
    draw_state s = draw_state_neutral();
    auto row_of = [](s32 x, s32 y, s32 w) {
        std::vector<u16> row((size_t)w);
        EXPECT_TRUE(hw_backend.download_rect(x, y, w, 1, row.data()));
        return row;
    };
    // Two sprites of one state and clip: one draw. Another clip that cuts
    // neither changes nothing; one that cuts the new sprite but would cut
    // away the earlier one starts a draw of its own.
    hw_backend.draw_sprite(0, 0, 8, 8, 0, 0, 0xffffff, s);
    hw_backend.draw_sprite(10, 0, 8, 8, 0, 0, 0xffffff, s);
    hw_flush();
    EXPECT_EQ(hw_stats.draws, 1u);
    hw_backend.draw_sprite(20, 0, 8, 8, 0, 0, 0xffffff, s);
    s.clip_x2 = 500;
    hw_backend.draw_sprite(30, 0, 8, 8, 0, 0, 0xffffff, s);
    hw_flush();
    EXPECT_EQ(hw_stats.draws, 2u);
    s = draw_state_neutral();
    hw_backend.draw_sprite(40, 0, 8, 8, 0, 0, 0x0000ff, s);
    s.clip_x1 = 52;
    hw_backend.draw_sprite(50, 0, 8, 8, 0, 0, 0x0000ff, s);
    // A clip that cuts the new sprite and holds the earlier ones: one draw, cut.
    s = draw_state_neutral();
    hw_backend.draw_sprite(60, 0, 8, 8, 0, 0, 0x00ff00, s);
    s.clip_x2 = 73;
    hw_backend.draw_sprite(70, 0, 8, 8, 0, 0, 0x00ff00, s);
    hw_flush();
    EXPECT_EQ(hw_stats.draws, 4u);
    std::vector<u16> row = row_of(40, 0, 40);
    for (int i = 0; i < 40; ++i) {
        const s32 x = 40 + i;
        const u16 want = x < 48 || (x >= 52 && x < 58) ? rgb5(31, 0, 0) : (x >= 60 && x < 68) || (x >= 70 && x < 74) ? rgb5(0, 31, 0) : 0;
        EXPECT_EQ(row[(size_t)i], want) << x;
    }

    // Primitives change order only where none covers another: a flat sprite
    // after a semi-transparent one joins the earlier flat draw when it lies
    // apart, and draws after the blend when it overlaps it.
    const u64 before = hw_stats.draws;
    s = draw_state_neutral();
    draw_state semi = s;
    semi.semi_transparent = 1;
    semi.semi_mode = 1;
    hw_backend.draw_sprite(100, 20, 8, 8, 0, 0, 0x0000ff, s);
    hw_backend.draw_sprite(104, 20, 8, 8, 0, 0, 0xff0000, semi);
    hw_backend.draw_sprite(120, 20, 4, 4, 0, 0, 0x00ff00, s);
    hw_flush();
    EXPECT_EQ(hw_stats.draws - before, 2u);
    hw_backend.draw_sprite(106, 20, 4, 4, 0, 0, 0x00ff00, s);
    hw_flush();
    EXPECT_EQ(hw_stats.draws - before, 3u);
    hw_backend.draw_sprite(130, 20, 8, 8, 0, 0, 0x0000ff, s);
    hw_backend.draw_sprite(134, 20, 8, 8, 0, 0, 0xff0000, semi);
    hw_backend.draw_sprite(136, 20, 4, 4, 0, 0, 0x00ff00, s);
    hw_flush();
    EXPECT_EQ(hw_stats.draws - before, 6u);
    row = row_of(130, 20, 12);
    EXPECT_EQ(row[0], rgb5(31, 0, 0));
    EXPECT_EQ(row[4], rgb5(31, 0, 31));   // red + blue
    EXPECT_EQ(row[6], rgb5(0, 31, 0));    // green over the blend, not blended
    EXPECT_EQ(row[10], rgb5(0, 0, 31));

    // A fill is a quad among the primitives, in order: over the sprite before
    // it, under the one after it.
    draw_state area = draw_state_neutral();
    area.clip_x1 = 300;
    area.clip_x2 = 339;
    area.clip_y2 = 39;
    hw_backend.draw_sprite(300, 0, 40, 40, 0, 0, 0x00ff00, area);
    hw_backend.fill_rect(300, 0, 40, 40, 0x0000f8);
    hw_backend.draw_sprite(310, 10, 4, 4, 0, 0, 0xffffff, area);
    hw_flush();
    EXPECT_EQ(row_of(300, 0, 40), std::vector<u16>(40, rgb5(31, 0, 0)));
    EXPECT_EQ(row_of(310, 10, 1)[0], 0x7fff);

    // A textured sprite sampling a page just drawn into sees the new pixels.
    draw_state t = draw_state_neutral();
    t.textured = 1;
    t.raw_texture = 1;
    t.colour_depth = 2;
    t.page_x = 0;
    hw_backend.draw_sprite(100, 100, 4, 4, 0, 0, 0, t);
    u16 got = 0;
    ASSERT_TRUE(hw_backend.download_rect(100, 100, 1, 1, &got));
    EXPECT_EQ(got, 0x7fff);

    // A zero-length line is a one-pixel square.
    draw_state l = draw_state_neutral();
    hw_backend.draw_segment({200, 200, 0x0000ff}, {200, 200, 0x0000ff}, l);
    std::vector<u16> around(9);
    ASSERT_TRUE(hw_backend.download_rect(199, 199, 3, 3, around.data()));
    EXPECT_EQ(around, (std::vector<u16>{0, 0, 0, 0, rgb5(31, 0, 0), 0, 0, 0, 0}));
}

// A fill sets the texture directly when the GPU is idle and no open batch
// reaches it; otherwise it is a quad drawn in order. Both stop at the VRAM edge.
TEST(hw_renderer, fills_set_the_texture_when_idle_and_draw_in_order_otherwise) {
    hw_machine m(2);
    ASSERT_TRUE(m.ready);
    auto row_of = [](s32 x, s32 y, s32 w) {
        std::vector<u16> row((size_t)w);
        EXPECT_TRUE(hw_backend.download_rect(x, y, w, 1, row.data()));
        return row;
    };
    hw_device_finish();
    hw_backend.fill_rect(1008, 10, 32, 4, 0xffffff);
    EXPECT_EQ(hw_stats.direct_fills, 1u);
    EXPECT_EQ(row_of(1000, 10, 24), (std::vector<u16>{0, 0, 0, 0, 0, 0, 0, 0, 0x7fff, 0x7fff, 0x7fff, 0x7fff, 0x7fff, 0x7fff,
                                                      0x7fff, 0x7fff, 0x7fff, 0x7fff, 0x7fff, 0x7fff, 0x7fff, 0x7fff, 0x7fff, 0x7fff}));
    EXPECT_EQ(row_of(0, 10, 1)[0], 0);

    // Over a sprite still in a batch: drawn after it, no wait, same picture.
    hw_device_finish();
    hw_backend.draw_sprite(1000, 20, 8, 8, 0, 0, 0x0000ff, draw_state_neutral());
    hw_backend.fill_rect(1004, 20, 32, 4, 0x00ff00);
    EXPECT_EQ(hw_stats.direct_fills, 1u);
    hw_flush();
    std::vector<u16> row = row_of(1000, 20, 24);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(row[(size_t)i], i < 4 ? rgb5(31, 0, 0) : rgb5(0, 31, 0)) << i;
    EXPECT_EQ(row_of(0, 20, 1)[0], 0);
    EXPECT_EQ(row_of(1000, 24, 1)[0], rgb5(31, 0, 0));
}

TEST(hw_renderer, scale_three_wraps_wide_textures_and_scale_changes_keep_the_picture) {
    // A 15-bit page at column 960 read past column 1023 wraps to column 0.
    std::vector<u16> left(8), right(64);
    for (int i = 0; i < 8; ++i) left[i] = rgb5(i + 1, 0, 31);
    for (int i = 0; i < 64; ++i) right[i] = rgb5(0, i % 32, 1);
    const words list = cat({draw_area(), upload(0, 0, 8, 1, left), upload(960, 0, 64, 1, right),
                            {0xe1000000 | page_word(960, 0, 2), 0x65808080, xy(100, 100), 0x0038, xy(16, 1)}});
    pictures p = draw_both(list, 3);
    ASSERT_FALSE(p.hw.empty());
    EXPECT_EQ(differences(p, {100, 100, 16, 1}, 0), 0);
    EXPECT_EQ(p.hw[100 * vram_width + 108], left[0]);

    // 2x to 3x keeps the picture; the next textured draw samples the new content.
    hw_machine m(2);
    ASSERT_TRUE(m.ready);
    run(list);
    renderer_set_scale(3);
    EXPECT_EQ(renderer_scale_get(), 3);
    EXPECT_EQ(hw_vram()[100 * vram_width + 108], left[0]);
    draw_state t = draw_state_neutral();
    t.textured = t.raw_texture = 1;
    t.colour_depth = 2;
    t.page_x = 960;
    hw_backend.draw_sprite(200, 200, 4, 1, 60, 0, 0, t);
    std::vector<u16> got(4);
    ASSERT_TRUE(hw_backend.download_rect(200, 200, 4, 1, got.data()));
    EXPECT_EQ(got, (std::vector<u16>{right[60], right[61], right[62], right[63]}));
}

// Above scale 1 palettes are cached in a texture: one that runs past column
// 1023 is copied in two parts, the second from column 0 of its row.
TEST(hw_renderer, scale_two_caches_a_palette_that_wraps_past_column_1023) {
    std::vector<u16> palette(256), texels(32);
    for (int i = 0; i < 256; ++i) palette[(size_t)i] = rgb5(i % 32, (i / 8) % 32, 31 - i % 32);
    // 64 indices, all in the part of the palette that wraps to column 0.
    for (int i = 0; i < 32; ++i) texels[(size_t)i] = (u16)((16 + 6 * i) | (19 + 6 * i) << 8);
    const words list = cat({draw_area(), upload(1008, 502, 256, 1, palette), upload(768, 0, 32, 1, texels),
                            {0xe1000000 | page_word(768, 0, 1), 0x65808080, xy(100, 100),
                             clut_word(1008, 502) << 16 | 0x0000, xy(64, 1)}});
    pictures p = draw_both(list, 2);
    ASSERT_FALSE(p.hw.empty());
    EXPECT_EQ(differences(p, {100, 100, 64, 1}, 0), 0);
    EXPECT_EQ(p.hw[100 * vram_width + 100], palette[16]);
    EXPECT_EQ(p.hw[100 * vram_width + 163], palette[19 + 6 * 31]);
}

namespace {

// Loaders that change what the driver answers.
PFNGLGETINTEGERVPROC real_get_integer = nullptr;
GLint small_texture_limit = 2048;
void APIENTRY small_limits(GLenum name, GLint* value) {
    real_get_integer(name, value);
    if (name == GL_MAX_TEXTURE_SIZE) *value = std::min(*value, small_texture_limit);
}
void* loader_with_small_limits(const char* name) {
    if (std::strcmp(name, "glGetIntegerv") == 0) {
        real_get_integer = reinterpret_cast<PFNGLGETINTEGERVPROC>(headless_gl_proc(name));
        return reinterpret_cast<void*>(small_limits);
    }
    return headless_gl_proc(name);
}

void APIENTRY no_samplers(GLsizei n, GLuint* samplers) {
    for (GLsizei i = 0; i < n; ++i) samplers[i] = 0;
}
void* loader_without_samplers(const char* name) {
    if (std::strcmp(name, "glCreateSamplers") == 0) return reinterpret_cast<void*>(no_samplers);
    return headless_gl_proc(name);
}

PFNGLSHADERSOURCEPROC real_shader_source = nullptr;
void APIENTRY broken_blit(GLuint shader, GLsizei count, const GLchar* const* text, const GLint* lengths) {
    const char* broken = "#version 450 core\nvoid main() { this is not glsl }\n";
    if (std::strstr(text[0], "o_colour = texture(vram, uv); }")) text = &broken;
    real_shader_source(shader, count, text, lengths);
}
void* loader_with_broken_shader(const char* name) {
    if (std::strcmp(name, "glShaderSource") == 0) {
        real_shader_source = reinterpret_cast<PFNGLSHADERSOURCEPROC>(headless_gl_proc(name));
        return reinterpret_cast<void*>(broken_blit);
    }
    return headless_gl_proc(name);
}

void* loader_missing_copy_image(const char* name) {
    return std::strcmp(name, "glCopyImageSubData") == 0 ? nullptr : headless_gl_proc(name);
}

}  // namespace

TEST(hw_renderer, init_checks_every_object_and_fails_cleanly) {
    struct case_ {
        void* (*loader)(const char*);
        const char* log_line;
    };
    const case_ cases[] = {
        {loader_without_samplers, "hw renderer: pipeline state not created"},
        {loader_with_broken_shader, "shader ps_blit: "},
        {loader_missing_copy_image, "hw device: no glCopyImageSubData"},
    };
    for (const case_& c : cases) {
        fresh_machine m;
        ASSERT_TRUE(headless_gl_open());
        EXPECT_FALSE(hw_init(c.loader, false, nullptr, 1)) << c.log_line;
        EXPECT_FALSE(renderer_ready());
        hw_shutdown();
        log_close();
        EXPECT_NE(m.read_file("qel.log").find(c.log_line), std::string::npos) << m.read_file("qel.log");
        // The GPU still draws through the software rasteriser.
        EXPECT_EQ(gpu_backend, &software_backend);
    }
}

TEST(hw_renderer, scales_beyond_the_gl_limits_are_refused) {
    fresh_machine m;
    ASSERT_TRUE(headless_gl_open());
    // Limit 2048: scale 40 is clamped to 16, which does not fit; 2 does.
    ASSERT_TRUE(hw_init(loader_with_small_limits, false, nullptr, 40));
    EXPECT_EQ(renderer_scale_get(), 2);
    EXPECT_EQ(hw_scale_limit(), 2);
    renderer_set_scale(3);
    EXPECT_EQ(renderer_scale_get(), 2);
    renderer_set_scale(0);
    EXPECT_EQ(renderer_scale_get(), 1);
    EXPECT_FALSE(offscreen_target_ensure(2, 4096, 16));
    hw_shutdown();
    log_close();
    const std::string log = m.read_file("qel.log");
    EXPECT_NE(log.find("16x internal resolution (16384x8192) exceeds the GL limit (2048); using 2x"), std::string::npos)
        << log;
    EXPECT_NE(log.find("3x internal resolution (3072x1536) exceeds the GL limit (2048); staying at 2x"),
              std::string::npos);
    EXPECT_NE(log.find("off-screen target 2 of 4096x16 exceeds the GL limit"), std::string::npos);
    // A limit of 1024 still fits scale 1; one of 1023 fits nothing and the renderer is not started.
    for (GLint limit : {1024, 1023}) {
        small_texture_limit = limit;
        EXPECT_EQ(hw_init(loader_with_small_limits, false, nullptr, 2), limit == 1024) << limit;
        if (limit == 1024) {
            EXPECT_EQ(renderer_scale_get(), 1);
        }
        hw_shutdown();
    }
    small_texture_limit = 2048;
}

TEST(hw_renderer, failed_read_back_fails_the_save_state) {
    hw_machine m(1);
    ASSERT_TRUE(m.ready);
    // The device gone: VRAM cannot be read, so the section must not pass as good.
    hw_shutdown();
    u16 out = 0x1234;
    EXPECT_FALSE(hw_backend.download_rect(0, 0, 1, 1, &out));
    EXPECT_EQ(out, 0x1234);
    FILE* f = std::tmpfile();
    state_stream w{f, 0, 1};
    gpu_state_section(w);
    EXPECT_EQ(w.ok, 0);
    std::fclose(f);
    log_close();
    EXPECT_NE(m.read_file("qel.log").find("GPU: VRAM read-back failed, state not saved"), std::string::npos);
}

namespace {

// Pixels of a BMP file as 0xRRGGBB, top row first.
struct bmp_picture {
    int width = 0, height = 0;
    std::vector<u32> pixels;
};
bmp_picture bmp_read(const std::string& path) {
    bmp_picture p;
    std::vector<u8> b = file_bytes(path);
    if (b.size() < 54) return p;
    std::memcpy(&p.width, &b[18], 4);
    std::memcpy(&p.height, &b[22], 4);
    const size_t row = ((size_t)p.width * 3 + 3) & ~(size_t)3;
    p.pixels.resize((size_t)p.width * p.height);
    for (int i = 0; i < p.height; ++i)
        for (int j = 0; j < p.width; ++j) {
            const u8* q = &b[54 + (size_t)(p.height - 1 - i) * row + (size_t)j * 3];
            p.pixels[(size_t)i * p.width + j] = (u32)q[2] << 16 | (u32)q[1] << 8 | q[0];
        }
    return p;
}

double aspect_4_3() { return 4.0 / 3.0; }
double aspect_16_9() { return 16.0 / 9.0; }

display_record display_of(int x, int y, int w, int h) {
    display_record d{};
    d.x = x;
    d.y = y;
    d.width = d.width_again = w;
    d.height = d.height_again = h;
    return d;
}

}  // namespace

TEST(hw_renderer, frame_pictures_at_scale_follow_the_display) {
    hw_machine m(4);
    ASSERT_TRUE(m.ready);
    run(cat({draw_area(), {0x02ff0000, xy(0, 0), xy(320, 240), 0x020000ff, xy(160, 120), xy(16, 16)}}));
    const display_record d = display_of(0, 0, 320, 240);
    struct case_ {
        double (*aspect)();
        int width, height;
    };
    for (case_ c : {case_{aspect_4_3, 640, 480}, case_{aspect_16_9, 853, 480}}) {
        hw_links.display_aspect = c.aspect;
        ASSERT_TRUE(hw_backend.write_frame_bmp(d, "frame.bmp"));
        bmp_picture p = bmp_read((m.folder / "frame.bmp").string());
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.pixels[0], 0x0000ffu);  // the first fill is blue (0x00BBGGRR)
        EXPECT_EQ(p.pixels[(size_t)250 * p.width + c.width / 2 + 4], 0xff0000u);
    }
    // A disabled display is black, as in the software picture.
    hw_links.display_aspect = aspect_4_3;
    display_record off = d;
    off.display_disabled = 1;
    ASSERT_TRUE(hw_backend.write_frame_bmp(off, "off.bmp"));
    bmp_picture black = bmp_read((m.folder / "off.bmp").string());
    EXPECT_EQ(black.width, 640);
    EXPECT_TRUE(std::all_of(black.pixels.begin(), black.pixels.end(), [](u32 v) { return v == 0; }));
}

TEST(hw_renderer, colour_24bit_pictures_match_the_software_picture) {
    std::vector<u16> bytes(64 * 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern((int)i, 2, 7);
    const words list = cat({draw_area(), upload(100, 40, 64, 20, bytes)});
    display_record d = display_of(100, 40, 40, 16);
    d.colour_24bit = 1;
    std::vector<u32> expected;
    {
        fresh_machine m;
        run(list);
        const u32* pic = software_picture_build(d);
        expected.assign(pic, pic + 40 * 16);
    }
    hw_machine m(2);
    ASSERT_TRUE(m.ready);
    run(list);
    // The frame picture (read back and decoded) and the display drawn by the
    // presentation shader (decoded on the GPU) both show the software picture.
    hw_links.display_aspect = [] { return 40.0 / 16.0; };
    ASSERT_TRUE(hw_backend.write_frame_bmp(d, "24.bmp"));
    ASSERT_TRUE(offscreen_target_ensure(2, 40, 16));
    offscreen_target_draw_display(2, d);
    ASSERT_TRUE(offscreen_target_write_bmp(2, "shown.bmp"));
    // The frame picture has the scale's size (2x), the target its own.
    for (auto [name, k] : {std::pair{"24.bmp", 2}, std::pair{"shown.bmp", 1}}) {
        bmp_picture p = bmp_read((m.folder / name).string());
        ASSERT_EQ(p.width, 40 * k) << name;
        ASSERT_EQ(p.height, 16 * k) << name;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(p.pixels[(size_t)k * y * p.width + k * x], expected[y * 40 + x] & 0xffffff) << name;
    }
}

TEST(hw_renderer, offscreen_targets_are_created_drawn_and_read_back) {
    hw_machine m(2);
    ASSERT_TRUE(m.ready);
    EXPECT_FALSE(offscreen_target_ensure(1, 64, 64));
    EXPECT_FALSE(offscreen_target_ensure(8, 64, 64));
    EXPECT_FALSE(offscreen_target_ensure(2, 0, 64));
    EXPECT_EQ(offscreen_target_texture(3), 0u);
    ASSERT_TRUE(offscreen_target_ensure(3, 128, 64));
    EXPECT_NE(offscreen_target_texture(3), 0u);
    // The target shows console area (100, 50)-(164, 82) at 2 pixels a console pixel.
    const float grey[4] = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
    offscreen_target_begin(3, 100, 50, 64, 32, grey);
    hw_backend.select_target(3);
    draw_state s = draw_state_neutral();
    hw_backend.draw_sprite(110, 60, 10, 5, 0, 0, 0x0000ff, s);
    hw_backend.select_target(0);
    ASSERT_TRUE(offscreen_target_write_bmp(3, "target.bmp"));
    bmp_picture p = bmp_read((m.folder / "target.bmp").string());
    ASSERT_EQ(p.width, 128);
    ASSERT_EQ(p.height, 64);
    EXPECT_EQ(p.pixels[0], 0x808080u);
    EXPECT_EQ(p.pixels[(size_t)20 * 128 + 20], 0xff0000u);  // console (110, 60)
    EXPECT_EQ(p.pixels[(size_t)29 * 128 + 39], 0xff0000u);  // console (119, 64), last pixel
    EXPECT_EQ(p.pixels[(size_t)30 * 128 + 40], 0x808080u);
    // VRAM itself was not drawn into.
    u16 vram_pixel = 1;
    ASSERT_TRUE(hw_backend.download_rect(110, 60, 1, 1, &vram_pixel));
    EXPECT_EQ(vram_pixel, 0);
    // Ensuring the same size again keeps the contents.
    ASSERT_TRUE(offscreen_target_ensure(3, 128, 64));
    ASSERT_TRUE(offscreen_target_write_bmp(3, "again.bmp"));
    EXPECT_EQ(bmp_read((m.folder / "again.bmp").string()).pixels, p.pixels);
    // The display drawn into a target fills it whole.
    run(cat({draw_area(), {0x0200ff00, xy(0, 0), xy(320, 240)}}));
    offscreen_target_draw_display(3, display_of(0, 0, 320, 240));
    ASSERT_TRUE(offscreen_target_write_bmp(3, "display.bmp"));
    bmp_picture shown = bmp_read((m.folder / "display.bmp").string());
    EXPECT_TRUE(std::all_of(shown.pixels.begin(), shown.pixels.end(), [](u32 v) { return v == 0x00ff00u; }));
}

// The scene program of the GPU tests drawn by the hardware renderer: its
// read-backs through GPUREAD give what the software rasteriser gives, and its
// picture at scale 2 is the kept one but for dither and polygon edges
// wherever both must agree (not: magnified textures, whose texel steps the
// GPU places by pixel centres, and diagonal lines).
TEST(hw_renderer, scene_program_draws_the_kept_picture) {
    hw_machine m(2);
    ASSERT_TRUE(m.ready);
    std::vector<u32> out = guest_program_run(m.ctx, "gpu_scene");
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[1], 0x001f001fu);        // inside the red triangle
    EXPECT_EQ(out[3] & 0x8000, 0x8000u);  // the masked green square kept its mark
    hw_links.display_aspect = [] { return 320.0 / 240.0; };
    ASSERT_TRUE(hw_backend.write_frame_bmp(display_snapshot(), "scene.bmp"));
    // At scale 2 the file is 640 x 480: compare its top-left sample of each
    // console pixel with the kept 320 x 240 picture.
    bmp_picture drawn = bmp_read((m.folder / "scene.bmp").string());
    bmp_picture kept = bmp_read(std::string(QEL_TEST_DATA_DIR) + "/gpu/scene.bmp");
    ASSERT_EQ(drawn.width, 640);
    ASSERT_EQ(drawn.height, 480);
    ASSERT_EQ(kept.width, 320);
    ASSERT_EQ(kept.height, 240);
    const struct {
        const char* what;
        area a;
        int edge_pixels;
    } parts[] = {
        {"flat and Gouraud triangles", {0, 0, 190, 95}, 150},
        {"8-bit, 15-bit and windowed sprites", {0, 96, 100, 24}, 0},
        {"the four blend modes", {0, 122, 225, 48}, 0},
        {"background", {0, 222, 230, 18}, 0},
    };
    for (const auto& p : parts) {
        int differing = 0;
        for (int y = p.a.y; y < p.a.y + p.a.h; ++y) {
            for (int x = p.a.x; x < p.a.x + p.a.w; ++x) {
                u32 a = drawn.pixels[(size_t)2 * y * 640 + 2 * x], b = kept.pixels[(size_t)y * 320 + x];
                bool differ = false;
                // Dither moves a channel by up to one 5-bit step.
                for (int c = 0; c < 24; c += 8) differ |= std::abs((int)((a >> c) & 255) - (int)((b >> c) & 255)) > 16;
                differing += differ;
            }
        }
        EXPECT_LE(differing, p.edge_pixels) << p.what;
    }
}

namespace {

// The "window" of a presentation test: a small EGL pbuffer made current with
// the renderer's context, so that the default framebuffer can be read back.
struct pbuffer_window {
    pbuffer_window(int width, int height) {
        display = eglGetCurrentDisplay();
        context = eglGetCurrentContext();
        const EGLint config_wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                        EGL_BLUE_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config{};
        EGLint count = 0;
        if (!eglChooseConfig(display, config_wanted, &config, 1, &count) || count < 1) return;
        const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, size);
        ready = surface != EGL_NO_SURFACE && eglMakeCurrent(display, surface, surface, context);
    }
    ~pbuffer_window() {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    }
    EGLDisplay display;
    EGLContext context;
    EGLSurface surface = EGL_NO_SURFACE;
    bool ready = false;
};

// The host side of the presentation, faked.
struct fake_host {
    static inline bool size_known = true;
    static inline bool callback = false;
    static inline std::vector<int> swaps;
    static inline int ui_frames = 0;
    static bool window_size(int& w, int& h) {
        w = 64;
        h = 32;
        return size_known;
    }
    static void swap(int interval) { swaps.push_back(interval); }
    // The UI paints the whole window, so a screenshot shows whether it ran first.
    static void ui_frame() {
        ++ui_frames;
        const float yellow[4] = {1, 1, 0, 1};
        hw_target_clear(0, yellow, -1);
    }
    static bool callback_active() { return callback; }
    static void install() {
        size_known = true;
        callback = false;
        swaps.clear();
        ui_frames = 0;
        hw_links.window_size = window_size;
        hw_links.swap = swap;
        hw_links.ui_frame = ui_frame;
        hw_links.present_callback_active = callback_active;
        hw_links.display_aspect = aspect_4_3;
    }
};

}  // namespace

// Every present draws the UI, serves a requested screenshot and swaps, with
// or without a known window size (which only the game picture needs); it waits
// for the vertical blank when vsync is on and no present callback paces the
// frames, and always when an off-screen target is shown.
TEST(hw_renderer, present_draws_the_ui_serves_the_screenshot_and_swaps_with_the_right_interval) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    ASSERT_TRUE(hw_init(headless_gl_proc, true, headless_gl_context(), 1));
    gpu_set_backend(&hw_backend);
    pbuffer_window window(64, 32);
    ASSERT_TRUE(window.ready);
    ASSERT_TRUE(offscreen_target_ensure(2, 16, 16));
    fake_host::install();
    const display_record d = display_of(0, 0, 320, 240);

    struct case_ {
        bool size_known;
        s32 vsync;
        bool callback, offscreen;
        int interval;
    };
    const case_ cases[] = {
        {true, 1, false, false, 1},  {true, 1, true, false, 0},  {true, 0, false, false, 0},
        {true, 0, true, false, 0},   {true, 0, false, true, 1},  {true, 1, true, true, 1},
        {false, 1, false, false, 1}, {false, 1, true, false, 0}, {false, 0, false, true, 1},
    };
    for (const case_& c : cases) {
        const std::string what = "size known " + std::to_string(c.size_known) + " vsync " + std::to_string(c.vsync) +
                                 " callback " + std::to_string(c.callback) + " off-screen " +
                                 std::to_string(c.offscreen);
        fake_host::size_known = c.size_known;
        fake_host::callback = c.callback;
        fake_host::swaps.clear();
        fake_host::ui_frames = 0;
        hw_options.vsync = c.vsync;
        if (c.offscreen)
            offscreen_target_present(2, d);
        else
            hw_backend.present(d);
        EXPECT_EQ(fake_host::ui_frames, 1) << what;
        EXPECT_EQ(fake_host::swaps, std::vector<int>{c.interval}) << what;
    }

    // A screenshot shows the window with the UI; one asked for while the
    // size is unknown is not written, then or later under a later picture.
    fake_host::size_known = true;
    hw_screenshot_request("shot.bmp");
    hw_backend.present(d);
    bmp_picture shot = bmp_read((m.folder / "shot.bmp").string());
    EXPECT_EQ(shot.width, 64);
    EXPECT_EQ(shot.height, 32);
    EXPECT_TRUE(!shot.pixels.empty() &&
                std::all_of(shot.pixels.begin(), shot.pixels.end(), [](u32 v) { return v == 0xffff00u; }));
    EXPECT_EQ(hw_screenshot_error(), 0);
    // One that cannot be written says why to the one who asked, until the next request.
    hw_screenshot_request("no_such_folder/shot.bmp");
    hw_backend.present(d);
    EXPECT_EQ(hw_screenshot_error(), ENOENT);
    hw_screenshot_request("again.bmp");
    EXPECT_EQ(hw_screenshot_error(), 0);
    fake_host::size_known = false;
    hw_screenshot_request("lost.bmp");
    hw_backend.present(d);
    fake_host::size_known = true;
    hw_backend.present(d);
    EXPECT_FALSE(std::filesystem::exists(m.folder / "lost.bmp"));
    EXPECT_EQ(hw_screenshot_error(), 0);  // lapsed, not failed
}

// The renderer refuses a triangle whose integer extent passes 1023 x 511
// whoever hands it on.
TEST(hw_renderer, triangles_beyond_1023_by_511_are_not_drawn) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    auto at = [](int x, int y) {
        gpu_vertex v = corner(x, y, 0x0000ff);
        v.precise_x = (float)x;
        v.precise_y = (float)y;
        return v;
    };
    struct case_ {
        int x1, y1, x2, y2;  // corners (0, 0), (x1, y1), (x2, y2)
        bool drawn;
    };
    const case_ cases[] = {
        {1023, 0, 0, 10, true}, {1024, 0, 0, 10, false}, {10, 0, 0, 511, true},
        {10, 0, 0, 512, false}, {1023, 0, 0, 511, true}, {-1024, 0, 0, 10, false},
    };
    const draw_state s = draw_state_neutral();
    for (const case_& c : cases) {
        const gpu_vertex corners[3] = {at(0, 0), at(c.x1, c.y1), at(c.x2, c.y2)};
        hw_flush();
        const u64 before = hw_stats.draws;
        hw_backend.draw_triangle(corners, s);
        hw_flush();
        EXPECT_EQ(hw_stats.draws > before, c.drawn) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

// At internal scale 1 the hardware renderer draws what the console draws:
// every pixel equal to the software rasteriser's.
namespace {

int whole_vram_differences(const pictures& p) {
    if (p.hw.empty()) return -1;
    int n = 0;
    for (size_t i = 0; i < p.sw.size(); ++i) n += p.sw[i] != p.hw[i];
    return n;
}

// A guest picture program on a fresh machine with each backend.
pictures program_both(const char* name) {
    pictures p;
    {
        fresh_machine m;
        guest_program_run(m.ctx, name);
        p.sw = vram_copy();
    }
    hw_machine m(1);
    EXPECT_TRUE(m.ready);
    if (!m.ready) return p;
    guest_program_run(m.ctx, name);
    p.hw = hw_vram();
    return p;
}

// Leaves framebuffer fetch unused by the renderers made while it lives.
struct fetch_refused {
    explicit fetch_refused(bool refuse = true) { hw_device_framebuffer_fetch_refuse(refuse); }
    ~fetch_refused() { hw_device_framebuffer_fetch_refuse(false); }
};

// What a rule test expects: the pixel the console leaves at (x, y) of the
// area, from the rule itself.
struct rule_case {
    const char* name;
    words list;
    area where;
    std::function<u16(int x, int y)> expected;
    bool every_scale = false;  // the rule holds above scale 1 too
};

// Share of the area's pixels equal to the expectation.
double agreement(const std::vector<u16>& vram, const rule_case& c) {
    int equal = 0;
    for (int y = c.where.y; y < c.where.y + c.where.h; ++y)
        for (int x = c.where.x; x < c.where.x + c.where.w; ++x)
            equal += vram[(size_t)(y & 511) * vram_width + (x & 1023)] == c.expected(x, y);
    return (double)equal / (c.where.w * c.where.h);
}

constexpr int dither_offset[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

u16 page15_texel(int u, int v) {
    u &= 255;
    v &= 255;
    return (u + v) % 11 == 0 ? 0 : pattern(u, v, 3);
}

std::vector<rule_case> rule_cases() {
    const words setup = cat({draw_area(), textures()});
    std::vector<rule_case> c;
    {
        // Rows of a 16 x 16 block copied 3 rows down onto itself: from the
        // fourth row on the copy reads rows it has written, so the first
        // three rows repeat all the way down.
        std::vector<u16> block(16 * 16);
        for (int i = 0; i < 256; ++i) block[i] = pattern(i, 1, 7);
        auto original = [block](int i, int j) { return block[j * 16 + i]; };
        c.push_back({"a copy onto itself, 3 rows down, smears",
                     cat({draw_area(), upload(100, 100, 16, 16, block), {0x80000000, xy(100, 100), xy(100, 103), xy(16, 16)}}),
                     {100, 100, 16, 19},
                     [original](int x, int y) { return y < 103 ? original(x - 100, y - 100) : original(x - 100, (y - 103) % 3); }, true});
        // Sideways, each row is read whole before it is written.
        c.push_back({"a copy onto itself, 5 columns right, takes each row as it was",
                     cat({draw_area(), upload(200, 100, 16, 16, block), {0x80000000, xy(200, 100), xy(205, 100), xy(16, 16)}}),
                     {200, 100, 21, 16},
                     [original](int x, int y) { return x < 205 ? original(x - 200, y - 100) : original(x - 205, y - 100); }, true});
        // Source and destination both wrap at the VRAM edges.
        c.push_back({"a copy across the VRAM edges wraps",
                     cat({draw_area(), upload(100, 200, 16, 16, block), {0x80000000, xy(100, 200), xy(1016, 508), xy(16, 16)}}),
                     {1016, 508, 16, 16},
                     [original](int x, int y) { return original(x - 1016, y - 508); }, true});
    }
    // A 15-bit texture mapped one texel to one pixel by a triangle: pixel
    // (200 + i, 200 + j) shows texel (i, j), up to (not on) the long edge.
    c.push_back({"a triangle maps texel i to pixel i",
                 cat({setup, {0x25808080, xy(200, 200), 0x0000, xy(264, 200), page_word(512, 256, 2) << 16 | 0x0040,
                              xy(200, 264), 0x4000}}),
                 {200, 200, 64, 64},
                 [](int x, int y) { return (x - 200) + (y - 200) < 64 ? page15_texel(x - 200, y - 200) : 0; }});
    c.push_back({"a rectangle reads u0 + i",
                 cat({setup, {0xe1000000 | page_word(512, 256, 2), 0x65808080, xy(300, 200), 0x0a05, xy(40, 30)}}),
                 {300, 200, 40, 30},
                 [](int x, int y) { return page15_texel(5 + x - 300, 10 + y - 200); }});
    {
        std::vector<u16> data(8 * 4);
        for (int i = 0; i < 32; ++i) data[i] = pattern(i, 2, 8);
        c.push_back({"an upload wraps at x 1024 and y 512", cat({draw_area(), upload(1020, 510, 8, 4, data)}),
                     {1020, 510, 8, 4},
                     [data](int x, int y) { return data[(y - 510) * 8 + (x - 1020)]; }, true});
        // check_mask: destination pixels with bit 15 stay; set_mask marks the rest.
        std::vector<u16> marks(8, 0);
        marks[2] = marks[5] = 0x8000 | 7;
        c.push_back({"an upload with check_mask keeps marked pixels",
                     cat({draw_area(), upload(600, 50, 8, 4, std::vector<u16>(32, rgb5(1, 2, 3, true))),
                          upload(600, 51, 8, 1, marks), {0xe6000003}, upload(600, 50, 8, 4, data)}),
                     {600, 50, 8, 4},
                     [data, marks](int x, int y) {
                         if (y != 51) return rgb5(1, 2, 3, true);
                         if (marks[x - 600] & 0x8000) return marks[x - 600];
                         return (u16)(data[(y - 50) * 8 + (x - 600)] | 0x8000);
                     }, true});
    }
    // A bar drawn with check_mask over a marked square leaves the square.
    c.push_back({"a bar with check_mask leaves marked pixels",
                 cat({draw_area(), {0xe6000001, 0x6000ff00, xy(250, 300), xy(20, 20), 0xe6000002, 0x60ff00ff,
                                    xy(240, 305), xy(40, 10)}}),
                 {240, 300, 40, 20},
                 [](int x, int y) -> u16 {
                     if (x >= 250 && x < 270) return rgb5(0, 31, 0, true);
                     return y >= 305 && y < 315 ? rgb5(31, 0, 31) : 0;
                 }, true});
    // A semi-transparent bar (mode 1) with check_mask blends beside the square only.
    c.push_back({"a semi-transparent bar with check_mask leaves marked pixels",
                 cat({draw_area(), {0xe6000001, 0x6000ff00, xy(250, 330), xy(20, 20), 0xe6000002, 0xe1000020,
                                    0x62ff00ff, xy(240, 335), xy(40, 10)}}),
                 {240, 330, 40, 20},
                 [](int x, int y) -> u16 {
                     if (x >= 250 && x < 270) return rgb5(0, 31, 0, true);
                     return y >= 335 && y < 345 ? rgb5(31, 0, 31) : 0;
                 }, true});
    // A mark cleared by a later draw no longer stops check_mask, though the
    // marked square was read as a texture (into the sampling copy) before.
    c.push_back({"a cleared mark no longer stops check_mask",
                 cat({setup, {0xe6000001, 0x6000ff00, xy(600, 300), xy(20, 20), 0xe6000000,
                              0xe1000000 | page_word(512, 256, 2), 0x65808080, xy(10, 450), 0x0000, xy(8, 8),
                              0x60ff0000, xy(600, 300), xy(20, 20), 0xe6000002, 0x600000ff, xy(595, 305), xy(30, 10)}}),
                 {600, 300, 20, 20},
                 [](int, int y) -> u16 { return y >= 305 && y < 315 ? rgb5(31, 0, 0) : rgb5(0, 0, 31); }});
    // Overlapping mode 0 bars each average with what the one before left.
    c.push_back({"mode 0 bars over one another average in order",
                 cat({draw_area(), {0x60f8f8f8, xy(600, 340), xy(40, 10), 0xe1000000, 0x62000000, xy(600, 340),
                                    xy(30, 10), 0x62000000, xy(610, 340), xy(30, 10), 0x62000000, xy(620, 340),
                                    xy(20, 10)}}),
                 {600, 340, 40, 10},
                 [](int x, int) -> u16 {
                     const int layers = (x >= 600) + (x >= 610) - (x >= 630) + (x >= 620);
                     int v = 31;
                     for (int i = 0; i < layers; ++i) v >>= 1;
                     return rgb5(v, v, v);
                 }});
    // Lines are dithered as every shaded primitive: a flat line too.
    c.push_back({"a flat line is dithered", cat({draw_area(), {0xe1000200, 0x40446298, xy(10, 400), xy(200, 401)}}),
                 {10, 400, 191, 2},
                 [](int x, int y) -> u16 {
                     // The line's pixel in this column is on row 400 up to x 104.
                     if ((y == 400) != (x < 105)) return 0;
                     const int d = dither_offset[y & 3][x & 3];
                     auto five = [d](int c) { return std::clamp((c + d) >> 3, 0, 31); };
                     return rgb5(five(0x98), five(0x62), five(0x44));
                 }});
    {
        // Average of every background and foreground level: (B + F) / 2
        // rounded down, over columns of one foreground level each.
        std::vector<u16> bg(32 * 32);
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i) bg[j * 32 + i] = rgb5(j, j, 31 - j);
        words list = cat({draw_area(), upload(0, 0, 32, 32, bg), {0xe1000000}});
        for (int i = 0; i < 32; ++i) {
            const u32 f = (u32)i << 3;
            list.insert(list.end(), {0x62000000 | f | f << 8 | f << 16, xy(i, 0), xy(1, 32)});
        }
        c.push_back({"blend mode 0 rounds (B + F) / 2 down", list, {0, 0, 32, 32}, [](int x, int y) {
                         return rgb5((y + x) >> 1, (y + x) >> 1, (31 - y + x) >> 1);
                     }});
    }
    {
        // After an 8-bit rectangle loaded 256 entries at (0, 501), a 4-bit one
        // with that palette uses them as they are: a bar over the palette
        // between the two changes nothing.
        auto texel4 = [](int u, int v) -> u16 {
            const int index = (pattern(u / 4, v, 1) >> ((u & 3) * 4)) & 15;
            return index % 17 == 0 ? 0 : pattern(index, 0, 5);
        };
        const u32 clut = clut_word(0, 501) << 16;
        c.push_back({"a 4-bit draw keeps the cached 256-entry palette",
                     cat({setup, {0xe1000000 | page_word(768, 0, 1), 0x65808080, xy(100, 340), clut | 0x0000, xy(8, 8),
                                  0x60123456, xy(0, 501), xy(16, 1), 0xe1000000 | page_word(640, 0, 0), 0x65808080,
                                  xy(140, 340), clut | 0x0000, xy(32, 16)}}),
                     {140, 340, 32, 16},
                     [texel4](int x, int y) { return texel4(x - 140, y - 340); }, true});
    }
    {
        // The palette cache: a bar drawn over the palette after a 4-bit
        // rectangle used it changes nothing for the next rectangle with the
        // same palette (position and depth unchanged, no reload).
        auto texel4 = [](int u, int v) -> u16 {
            const int index = (pattern(u / 4, v, 1) >> ((u & 3) * 4)) & 15;
            return index == 0 ? 0 : (u16)(pattern(index, 0, 4) | (index % 3 == 0 ? 0x8000 : 0));
        };
        const u32 clut = clut_word(0, 500) << 16;
        c.push_back({"a draw over a cached palette changes no later texel",
                     cat({setup, {0xe1000000 | page_word(640, 0, 0), 0x65808080, xy(100, 300), clut | 0x0000, xy(32, 16),
                                  0x60123456, xy(0, 500), xy(16, 1), 0x65808080, xy(140, 300), clut | 0x0000,
                                  xy(32, 16)}}),
                     {140, 300, 32, 16},
                     [texel4](int x, int y) { return texel4(x - 140, y - 300); }, true});
    }
    // A palette drawn over is seen once the cache reloads it (another
    // palette in between): every entry is now the bar's colour.
    c.push_back({"a reloaded palette has the colours drawn over it",
                 cat({setup, {0xe1000000 | page_word(640, 0, 0), 0x65808080, xy(100, 380), clut_word(0, 500) << 16,
                              xy(8, 8), 0x60123456, xy(0, 500), xy(16, 1), 0x65808080, xy(200, 380),
                              clut_word(16, 500) << 16, xy(8, 8), 0x65808080, xy(140, 380), clut_word(0, 500) << 16,
                              xy(32, 16)}}),
                 {140, 380, 32, 16},
                 [](int, int) { return rgb5(0x56 >> 3, 0x34 >> 3, 0x12 >> 3); }, true});
    // A Gouraud run along a row: red starts at 0 plus half a unit and steps
    // by 255 x 4096 / 200 = 5222.4 cut to 5222 (12 fraction bits).
    c.push_back({"a Gouraud gradient steps by a 12-bit gradient cut toward zero",
                 cat({draw_area(), {0x30000000, xy(0, 450), 0x000000ff, xy(200, 450), 0x00000000, xy(0, 460)}}),
                 {0, 450, 200, 1},
                 [](int x, int) { return rgb5(((2048 + 5222 * x) >> 12) >> 3, 0, 0); }});
    // A steep line: x moves from half a pixel in by the exact slope, and a
    // Gouraud line steps its colour like a triangle's row.
    c.push_back({"a steep Gouraud line steps x by its slope and colour by 12 bits",
                 cat({draw_area(), {0x50000000, xy(600, 300), 0x0000f8f8, xy(603, 340)}}),
                 {600, 300, 4, 41},
                 [](int x, int y) -> u16 {
                     const int i = y - 300;
                     const int column = 600 + (2 * i * 3 + 40 - 1) / 80;
                     if (x != column) return 0;
                     const int g = (2048 + i * (248 * 4096 / 40)) >> 12;
                     return rgb5(g >> 3, g >> 3, 0);
                 }});
    return c;
}

}  // namespace

// Each rule of the console's drawing, by its own expected picture, on both
// renderers; the rules of transfers, masks, texel wrapping and the palette
// cache at scale 2 too.
TEST(hw_renderer_exact, each_rule_draws_the_console_picture_on_both_renderers) {
    for (const rule_case& c : rule_cases()) {
        pictures p = draw_both(c.list, 1);
        ASSERT_FALSE(p.hw.empty());
        EXPECT_GE(agreement(p.sw, c), 0.99) << c.name << " (software)";
        EXPECT_GE(agreement(p.hw, c), 0.99) << c.name << " (hardware)";
        {
            // The same where shaders cannot read the pixels they draw over.
            fetch_refused refused;
            EXPECT_GE(agreement(draw_both(c.list, 1).hw, c), 0.99) << c.name << " (hardware, no framebuffer fetch)";
        }
        if (!c.every_scale) continue;
        pictures scaled = draw_both(c.list, 2);
        EXPECT_GE(agreement(scaled.hw, c), 0.99) << c.name << " (hardware at scale 2)";
    }
}

// The picture programs and command lists of the GPU tests, through both
// renderers: the whole VRAM equal.
TEST(hw_renderer_exact, picture_programs_leave_the_software_rasteriser_s_vram) {
    pictures scene = program_both("gpu_scene");
    EXPECT_EQ(whole_vram_differences(scene), 0) << "gpu_scene";
    for (const comparison& c : comparisons()) {
        pictures p = draw_both(c.list, 1);
        EXPECT_EQ(whole_vram_differences(p), 0) << c.name;
    }
    // gpu_flood's packet (it never ends, so its command stream is played):
    // whole-VRAM copies onto itself over the texture pages.
    words flood = cat({draw_area(), textures(), background(0, 0, 256, 256)});
    for (int i = 0; i < 3; ++i) flood.insert(flood.end(), {0x80000000, 0, 0, 0});
    EXPECT_EQ(whole_vram_differences(draw_both(flood, 1)), 0) << "gpu_flood";
    for (const rule_case& c : rule_cases()) EXPECT_EQ(whole_vram_differences(draw_both(c.list, 1)), 0) << c.name;
    // Small primitives of different kinds side by side, dithered, so that
    // they share draws: flat and shaded triangles and a rectangle; lines
    // flat, shaded, steep backwards and of one point; textures of three
    // depths, raw (one of them shaded) and modulated, one under a window.
    const u32 dither = 1 << 9;
    const words mixed = cat(
        {draw_area(), textures(),
         {0xe1000000 | dither, 0x20f08040, xy(10, 10), xy(30, 12), xy(14, 28), 0x30ff0000, xy(40, 10), 0x0000ff00,
          xy(60, 14), 0x000000ff, xy(44, 30), 0x60406080, xy(70, 10), xy(16, 12), 0x40ffffff, xy(10, 40), xy(60, 47),
          0x50ff0000, xy(10, 50), 0x000000ff, xy(62, 44), 0x4000ff00, xy(70, 40), xy(70, 40), 0x40ffff00, xy(90, 40),
          xy(84, 70)},
         {0xe1000000 | dither | page_word(640, 0, 0), 0x65808080, xy(100, 10), clut_word(0, 500) << 16 | 0x0408,
          xy(16, 16), 0x24806040, xy(120, 10), clut_word(0, 501) << 16 | 0x0000, xy(140, 12),
          page_word(768, 0, 1) << 16 | 0x0014, xy(122, 30), 0x1400, 0x35ff0000, xy(160, 40),
          clut_word(0, 501) << 16 | 0x0000, 0x0000ff00, xy(180, 42), page_word(768, 0, 1) << 16 | 0x0014, 0x000000ff,
          xy(162, 60), 0x1400, 0xe1000000 | dither | page_word(512, 256, 2),
          0xe2000000 | 0x1c | 0x1c << 5 | 0x02 << 10, 0x64406080, xy(150, 10), 0x0000, xy(16, 16)}});
    EXPECT_EQ(whole_vram_differences(draw_both(mixed, 1)), 0) << "mixed primitives";
    // An 8-bit palette running past column 1023 goes on at column 0.
    std::vector<u16> palette(256);
    for (int i = 0; i < 256; ++i) palette[(size_t)i] = pattern(i, 1, 6);
    const words wrapped = cat({draw_area(), textures(), upload(1008, 502, 256, 1, palette),
                               {0xe1000000 | page_word(768, 0, 1), 0x65808080, xy(400, 100),
                                clut_word(1008, 502) << 16 | 0x0000, xy(64, 64)}});
    EXPECT_EQ(whole_vram_differences(draw_both(wrapped, 1)), 0) << "wrapped palette";
    // Without framebuffer fetch the blender takes modes 1 to 3 (textured
    // subtraction in two passes).
    fetch_refused refused;
    EXPECT_EQ(whole_vram_differences(program_both("gpu_scene")), 0) << "gpu_scene, no framebuffer fetch";
    for (const comparison& c : comparisons())
        EXPECT_EQ(whole_vram_differences(draw_both(c.list, 1)), 0) << c.name << ", no framebuffer fetch";
    EXPECT_EQ(whole_vram_differences(draw_both(mixed, 1)), 0) << "mixed primitives, no framebuffer fetch";
}

namespace {

// A 15-bit page at (768, 0) whose texel (u, v) holds u | v << 8: the picture
// read back says which texel each pixel took. Texel (0, 0) is 0, which the
// console draws as transparent.
constexpr int flip_page_x = 768;
u16 uv_texel(int u, int v) { return (u16)((u & 255) | (v & 255) << 8); }

// The texture window of the windowed rectangles (E2, in 8-texel units): u's
// bits 4 and 5 become 1 and 0, v's bit 3 becomes 1.
constexpr int window_mask_x = 0x06, window_offset_x = 0x02, window_mask_y = 0x01, window_offset_y = 0x01;

// The console's texel for step k from a rectangle's corner on one axis: the
// corner + k unflipped; flipped, u0 + 1 - k across and v0 - k down. Then the
// window's offset replaces the masked bits, and the page wraps at 256.
int rule_texel(int corner, int k, bool flipped, int one_past, int mask, int offset) {
    int t = flipped ? corner + one_past - k : corner + k;
    t = (t & ~(mask * 8)) | ((offset & mask) * 8);
    return t & 255;
}

struct flipped_rectangle {
    int x, y, w, h, u0, v0;
    bool flip_x, flip_y, windowed;
};

// Every flip combination at width 256 (the whole page, from corner 0, 0),
// at width 64 from a corner where v wraps below 0, and the same under a
// texture window.
std::vector<flipped_rectangle> flip_picture() {
    std::vector<flipped_rectangle> r;
    const int big[4][2] = {{0, 0}, {256, 0}, {512, 0}, {0, 256}};
    for (int f = 0; f < 4; ++f) {
        r.push_back({big[f][0], big[f][1], 256, 256, 0, 0, (f & 1) != 0, (f & 2) != 0, false});
        r.push_back({256 + 64 * f, 256, 64, 40, 201, 10, (f & 1) != 0, (f & 2) != 0, false});
        r.push_back({256 + 64 * f, 320, 64, 40, 201, 10, (f & 1) != 0, (f & 2) != 0, true});
    }
    return r;
}

// The command list: a grey backdrop (what a transparent texel leaves), the
// page, then each rectangle raw and opaque with its own E1 flip bits.
words flip_list(const std::vector<flipped_rectangle>& rects) {
    std::vector<u16> page(256 * 256);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) page[(size_t)v * 256 + u] = uv_texel(u, v);
    words list = cat({draw_area(), {0x02808080, xy(0, 0), xy(768, 256), 0x02808080, xy(0, 256), xy(768, 256)},
                      upload(flip_page_x, 0, 256, 256, page)});
    for (bool windowed : {false, true}) {
        list.push_back(windowed ? 0xe2000000 | window_mask_x | window_mask_y << 5 | window_offset_x << 10 |
                                      window_offset_y << 15
                                : 0xe2000000);
        for (const flipped_rectangle& f : rects) {
            if (f.windowed != windowed) continue;
            list.insert(list.end(), {0xe1000000 | page_word(flip_page_x, 0, 2) | (u32)f.flip_x << 12 |
                                         (u32)f.flip_y << 13,
                                     0x65808080, xy(f.x, f.y), (u32)(f.u0 | f.v0 << 8), xy(f.w, f.h)});
        }
    }
    return list;
}

// Pixels of the rectangle that are not what the rule says, with the first one.
std::string flip_mismatches(const std::vector<u16>& vram, const flipped_rectangle& f) {
    const u16 backdrop = rgb5(16, 16, 16);
    int wrong = 0;
    std::string first;
    for (int j = 0; j < f.h; ++j)
        for (int i = 0; i < f.w; ++i) {
            const int mx = f.windowed ? window_mask_x : 0, my = f.windowed ? window_mask_y : 0;
            const int u = rule_texel(f.u0, i, f.flip_x, 1, mx, f.windowed ? window_offset_x : 0);
            const int v = rule_texel(f.v0, j, f.flip_y, 0, my, f.windowed ? window_offset_y : 0);
            const u16 want = uv_texel(u, v) ? uv_texel(u, v) : backdrop;
            const u16 got = vram[(size_t)(f.y + j) * vram_width + f.x + i];
            if (got == want) continue;
            if (!wrong++)
                first = "pixel " + std::to_string(i) + "," + std::to_string(j) + " has texel " +
                        std::to_string(got & 255) + "," + std::to_string(got >> 8) + ", not " + std::to_string(u) +
                        "," + std::to_string(v);
        }
    return wrong ? std::to_string(wrong) + " wrong, first " + first : "";
}

}  // namespace

// E1's flip bits on rectangles, by the console's rule, on the software
// rasteriser and the hardware renderer (exact at scale 1, upscaled at 2).
TEST(hw_renderer_exact, flipped_rectangles_read_the_texels_the_console_reads) {
    const std::vector<flipped_rectangle> rects = flip_picture();
    const words list = flip_list(rects);
    pictures p = draw_both(list, 1);
    ASSERT_FALSE(p.hw.empty());
    std::vector<u16> scaled = draw_both(list, 2).hw;
    for (const flipped_rectangle& f : rects) {
        const std::string name = std::to_string(f.w) + " wide, flip " + std::to_string(f.flip_x) +
                                 std::to_string(f.flip_y) + (f.windowed ? ", windowed" : "");
        EXPECT_EQ(flip_mismatches(p.sw, f), "") << name << " (software)";
        EXPECT_EQ(flip_mismatches(p.hw, f), "") << name << " (hardware)";
        EXPECT_EQ(flip_mismatches(scaled, f), "") << name << " (hardware at scale 2)";
    }
}

// An exact primitive that reads the pixels under it (mode 0 here) reads them
// straight from the target where the driver lets shaders do that: no copy,
// and the draws before it stay in the same flush; otherwise the sampling copy
// is brought up to date under it first.
TEST(hw_renderer_exact, mode_0_reads_the_target_without_a_copy_where_it_can) {
    for (bool refuse : {false, true}) {
        fetch_refused refused(refuse);
        hw_machine m(1);
        ASSERT_TRUE(m.ready);
        // The device finds the extension where the driver lists it.
        auto stringi = (PFNGLGETSTRINGIPROC)headless_gl_proc("glGetStringi");
        auto integer = (PFNGLGETINTEGERVPROC)headless_gl_proc("glGetIntegerv");
        ASSERT_TRUE(stringi && integer);
        GLint count = 0;
        integer(GL_NUM_EXTENSIONS, &count);
        bool listed = false;
        for (GLint i = 0; i < count; ++i)
            listed = listed || std::string((const char*)stringi(GL_EXTENSIONS, (GLuint)i)) ==
                                   "GL_EXT_shader_framebuffer_fetch";
        const bool fetch = hw_device_limits().framebuffer_fetch;
        EXPECT_EQ(fetch, listed && !refuse);
        if (!refuse && !fetch) GTEST_SKIP() << "the driver has no framebuffer fetch";
        draw_state s = draw_state_neutral();
        hw_backend.draw_sprite(0, 0, 16, 16, 0, 0, 0xf8f8f8, s);
        hw_stats = {};
        s.semi_transparent = true;
        s.semi_mode = 0;
        hw_backend.draw_sprite(4, 4, 8, 8, 0, 0, 0x000000, s);
        hw_flush();
        EXPECT_EQ(hw_stats.syncs, refuse ? 1u : 0u) << (refuse ? "refused" : "fetch");
        EXPECT_EQ(hw_stats.flushes, refuse ? 2u : 1u) << (refuse ? "refused" : "fetch");
        u16 under = 0;
        ASSERT_TRUE(hw_backend.download_rect(6, 6, 1, 1, &under));
        EXPECT_EQ(under, rgb5(15, 15, 15));
    }
}

// The palette cache record belongs to the machine's state: when a loaded
// state names a palette the hardware renderer did not load itself, its next
// paletted draw takes that palette from VRAM, not a row of another palette.
TEST(hw_renderer, palette_cache_set_by_a_loaded_state_loads_from_vram) {
    hw_machine m(1);
    ASSERT_TRUE(m.ready);
    std::vector<u16> first(16, rgb5(31, 0, 0)), second(16, rgb5(0, 0, 31));
    run(cat({draw_area(), upload(640, 0, 4, 4, std::vector<u16>(16, 0x1111)), upload(0, 500, 16, 1, first),
             upload(16, 500, 16, 1, second),
             {0xe1000000 | page_word(640, 0, 0), 0x65808080, xy(0, 0), clut_word(0, 500) << 16, xy(4, 4)}}));
    sw_palette_cache.x = 16;
    sw_palette_cache.y = 500;
    sw_palette_cache.depth = 0;
    sw_palette_cache.valid = 1;
    run({0x65808080, xy(10, 0), clut_word(16, 500) << 16, xy(4, 4)});
    std::vector<u16> got(2);
    ASSERT_TRUE(hw_backend.download_rect(0, 0, 1, 1, &got[0]));
    ASSERT_TRUE(hw_backend.download_rect(10, 0, 1, 1, &got[1]));
    EXPECT_EQ(got[0], rgb5(31, 0, 0));
    EXPECT_EQ(got[1], rgb5(0, 0, 31));
}
