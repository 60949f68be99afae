#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/graphics/software_renderer.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/gpu_vertex_maker.h"

namespace {

const renderer_backend& sw = software_backend;

u16& px(int x, int y) { return vram_mirror[y * vram_width + x]; }
u16 rgb5(int r, int g, int b) { return (u16)(r | g << 5 | b << 10); }


// The pixels of a w x h area as rows of '#' (non-zero) and '.' (zero).
std::vector<std::string> coverage(int x0, int y0, int w, int h) {
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; ++y) {
        std::string row;
        for (int x = x0; x < x0 + w; ++x) row += px(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

void clear_vram() { std::memset(vram_mirror, 0, sizeof vram_mirror); }

// A 15-bit texture page at x 512 whose texel (u, v) names itself: u in bits
// 0-7, v & 63 in bits 8-13, bit 14 so that no texel is transparent.
u16 texel_name(int u, int v) { return (u16)((u & 255) | (v & 63) << 8 | 0x4000); }
draw_state named_texture_page() {
    draw_state s = draw_state_neutral();
    s.textured = 1;
    s.raw_texture = 1;
    s.colour_depth = 2;
    s.page_x = 512;
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) px(512 + u, v) = texel_name(u, v);
    return s;
}

// A quad as the GPU splits it: corners 0, 1, 2 and 1, 2, 3.
void draw_quad(const gpu_vertex (&q)[4], const draw_state& s) {
    sw.draw_triangle(&q[0], s);
    sw.draw_triangle(&q[1], s);
}

}  // namespace

TEST(software_renderer, flat_triangle_follows_the_top_left_rule_in_either_winding) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    std::vector<std::string> expected = {"####.", "###..", "##...", "#....", "....."};
    gpu_vertex clockwise[3] = {corner(0, 0), corner(4, 0), corner(0, 4)};
    gpu_vertex counter[3] = {corner(0, 0), corner(0, 4), corner(4, 0)};
    for (auto* tri : {clockwise, counter}) {
        clear_vram();
        sw.draw_triangle(tri, s);
        EXPECT_EQ(coverage(0, 0, 5, 5), expected);
        EXPECT_EQ(px(0, 0), rgb5(31, 31, 31));
    }
    // A degenerate triangle draws nothing; one wider than 1023 is dropped.
    clear_vram();
    gpu_vertex flat[3] = {corner(0, 0), corner(2, 2), corner(4, 4)};
    sw.draw_triangle(flat, s);
    gpu_vertex wide[3] = {corner(0, 0), corner(1024, 0), corner(0, 4)};
    sw.draw_triangle(wide, s);
    EXPECT_EQ(coverage(0, 0, 5, 5), std::vector<std::string>(5, "....."));
    // The clip rectangle limits it.
    s.clip_x1 = 1;
    s.clip_y2 = 1;
    sw.draw_triangle(clockwise, s);
    EXPECT_EQ(coverage(0, 0, 5, 5), (std::vector<std::string>{".###.", ".##..", ".....", ".....", "....."}));
    // Its right edge too: no pixel right of clip x2.
    clear_vram();
    s.clip_x2 = 2;
    sw.draw_triangle(clockwise, s);
    EXPECT_EQ(coverage(0, 0, 5, 5), (std::vector<std::string>{".##..", ".##..", ".....", ".....", "....."}));
}

TEST(software_renderer, gouraud_channels_are_integer_weighted_averages) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    s.gouraud = 1;
    // Red 248 at (8,0), 0 elsewhere; green 248 at (0,8): A = 64.
    gpu_vertex tri[3] = {corner(0, 0, 0x000000), corner(8, 0, 0x0000f8), corner(0, 8, 0x00f800)};
    sw.draw_triangle(tri, s);
    EXPECT_EQ(px(0, 0), rgb5(0, 0, 0));
    EXPECT_EQ(px(4, 0), rgb5(15, 0, 0));  // 248 * 32 / 64 = 124 -> 15
    EXPECT_EQ(px(2, 1), rgb5(7, 3, 0));   // red 248*16/64 = 62, green 248*8/64 = 31
    EXPECT_EQ(px(1, 5), rgb5(3, 19, 0));  // red 31, green 155
    // Flat shading takes corner 0's colour everywhere.
    s.gouraud = 0;
    clear_vram();
    tri[0].colour = 0x102030;
    sw.draw_triangle(tri, s);
    EXPECT_EQ(px(4, 2), rgb5(0x30 >> 3, 0x20 >> 3, 0x10 >> 3));
}

// Which texel each pixel of a flipped rectangle takes is checked on both
// renderers with the hardware renderer's tests; here, that a clipped one
// still counts from its own corner, and that polygons ignore the bits.
TEST(software_renderer, clipped_flipped_sprites_count_from_their_corner_and_polygons_ignore_the_bits) {
    fresh_machine m;
    draw_state s = named_texture_page();
    // Columns read u0 + 1 - i, rows v0 - j, with i and j from the corner
    // (0, 310), not from the clip edge.
    s.sprite_flip_x = s.sprite_flip_y = 1;
    s.clip_x1 = 2;
    s.clip_y1 = 311;
    sw.draw_sprite(0, 310, 4, 3, 5, 7, 0x808080, s);
    EXPECT_EQ(px(1, 311), 0);
    EXPECT_EQ(px(2, 310), 0);
    EXPECT_EQ(px(2, 311), texel_name(4, 6));
    EXPECT_EQ(px(3, 312), texel_name(3, 5));
    // Polygons ignore the bits.
    s = named_texture_page();
    s.sprite_flip_x = s.sprite_flip_y = 1;
    gpu_vertex q[4] = {corner(0, 320, 0, 1, 0), corner(4, 320, 0, 5, 0), corner(0, 322, 0, 1, 2),
                       corner(4, 322, 0, 5, 2)};
    draw_quad(q, s);
    EXPECT_EQ(px(0, 320), texel_name(1, 0));
    EXPECT_EQ(px(3, 321), texel_name(4, 1));
}

TEST(software_renderer, textured_and_gouraud_rows_step_by_twelve_bit_gradients) {
    fresh_machine m;
    draw_state s = named_texture_page();
    // One row, u from 0 at x 0 to 1 at x w: texel 1 from the middle on, where
    // (2048 + x * trunc(4096 / w)) >> 12 reaches 1. Width 6 steps by 682, so
    // x 3 gives 4094 and stays on texel 0 although 3 / 6 is a half.
    const char* rows[] = {"0", "01", "001", "0011", "00011", "000011", "0000111", "00001111"};
    for (int w = 1; w <= 8; ++w) {
        const int y = 10 * w;
        gpu_vertex q[4] = {corner(0, y, 0, 0, 0), corner(w, y, 0, 1, 0), corner(0, y + 1, 0, 0, 0),
                           corner(w, y + 1, 0, 1, 0)};
        draw_quad(q, s);
        std::string got;
        for (int x = 0; x < w; ++x) got += px(x, y) == texel_name(1, 0) ? '1' : px(x, y) == texel_name(0, 0) ? '0' : '?';
        EXPECT_EQ(got, rows[w - 1]) << "width " << w;
        EXPECT_EQ(px(w, y), 0) << "width " << w;
    }
    // Gouraud by the same rule: red 0 to 15 and green 0 to 47 over two pixels
    // give 7.5 -> 8 (5-bit 1) and 23.5 -> 24 (5-bit 3) at x 1; truncation
    // would give 0 and 2.
    s = draw_state_neutral();
    s.gouraud = 1;
    gpu_vertex g[4] = {corner(0, 200, 0), corner(2, 200, 0x002f0f), corner(0, 201, 0), corner(2, 201, 0x002f0f)};
    draw_quad(g, s);
    EXPECT_EQ(px(0, 200), rgb5(0, 0, 0));
    EXPECT_EQ(px(1, 200), rgb5(1, 3, 0));
    // With dither the offset is added to the rounded value: at (1, 203) d = -1,
    // so 8 - 1 = 7 -> 0 and 24 - 1 = 23 -> 2; at (1, 202) d = 1.
    s.dither = 1;
    gpu_vertex d[4] = {corner(0, 202, 0), corner(2, 202, 0x002f0f), corner(0, 204, 0), corner(2, 204, 0x002f0f)};
    draw_quad(d, s);
    EXPECT_EQ(px(1, 202), rgb5(1, 3, 0));
    EXPECT_EQ(px(1, 203), rgb5(0, 2, 0));
}

TEST(software_renderer, textures_of_each_depth_read_through_their_palette) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    s.textured = 1;
    s.raw_texture = 1;
    s.page_x = 64;
    s.page_y = 256;
    s.palette_x = 16;
    s.palette_y = 480;
    for (int i = 0; i < 256; ++i) px(16 + i, 480) = (u16)(0x100 + i);  // palette entry i
    px(64, 256) = 0x4321;  // 4-bit: texels 1, 2, 3, 4; 8-bit: 0x21, 0x43
    px(65, 256) = 0x8765;
    struct row {
        int depth;
        std::vector<u16> expect;
    } rows[] = {
        {0, {0x101, 0x102, 0x103, 0x104, 0x105, 0x106}},
        {1, {0x121, 0x143, 0x165, 0x187, 0x100, 0x100}},
        {2, {0x4321, 0x8765, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        s.colour_depth = r.depth;
        for (int i = 0; i < 6; ++i) px(i, 0) = 0;
        sw.draw_sprite(0, 0, 6, 1, 0, 0, 0x808080, s);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(px(i, 0), r.expect[i]) << "depth " << r.depth << " texel " << i;
    }
    // The palette row is taken modulo 512 whatever the state says.
    s.colour_depth = 0;
    s.palette_y = 480 + 512;
    sw.draw_sprite(0, 1, 1, 1, 0, 0, 0x808080, s);
    EXPECT_EQ(px(0, 1), 0x101);
}

TEST(software_renderer, texture_window_and_modulation) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    s.textured = 1;
    s.colour_depth = 2;
    s.page_x = 256;
    for (int u = 0; u < 16; ++u) px(256 + u, 0) = rgb5(u + 1, 16, 30);
    // Window: bit 3 of u forced to the offset's bit 3 (clear): u 8..15 repeat 0..7.
    s.window_mask_x = 8;
    s.raw_texture = 1;
    sw.draw_sprite(0, 10, 16, 1, 0, 0, 0x808080, s);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px(i, 10), rgb5((i & 7) + 1, 16, 30)) << i;
    s.window_offset_x = 8;
    sw.draw_sprite(0, 11, 4, 1, 0, 0, 0x808080, s);
    EXPECT_EQ(px(0, 11), rgb5(9, 16, 30));
    // Modulation: colour 128 keeps the texel, 64 halves it, 255 nearly doubles (clamped).
    s.window_mask_x = 0;
    s.raw_texture = 0;
    sw.draw_sprite(0, 12, 1, 1, 0, 0, 0x808080, s);
    sw.draw_sprite(1, 12, 1, 1, 0, 0, 0x404040, s);
    sw.draw_sprite(2, 12, 1, 1, 0, 0, 0xffffff, s);
    EXPECT_EQ(px(0, 12), rgb5(1, 16, 30));
    EXPECT_EQ(px(1, 12), rgb5(0, 8, 15));
    EXPECT_EQ(px(2, 12), rgb5(1, 31, 31));  // 1*255>>4 = 15 -> 1; 16*255>>4 = 255 -> 31
}

TEST(software_renderer, blend_modes_and_texel_semi_transparency_bit) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    s.semi_transparent = 1;
    const u16 background = rgb5(20, 20, 20);
    // F = 64 >> 3 = 8.
    const int expect[4] = {14, 28, 12, 22};
    for (int mode = 0; mode < 4; ++mode) {
        s.semi_mode = mode;
        px(mode, 0) = background;
        sw.draw_sprite(mode, 0, 1, 1, 0, 0, 0x404040, s);
        EXPECT_EQ(px(mode, 0), rgb5(expect[mode], expect[mode], expect[mode])) << "mode " << mode;
    }
    // Textured: only texels with bit 15 blend; the others are written opaque.
    s.textured = 1;
    s.raw_texture = 1;
    s.colour_depth = 2;
    s.page_x = 512;
    s.semi_mode = 1;
    px(512, 0) = rgb5(8, 8, 8) | 0x8000;
    px(513, 0) = rgb5(8, 8, 8);
    px(0, 1) = px(1, 1) = background;
    sw.draw_sprite(0, 1, 2, 1, 0, 0, 0x808080, s);
    EXPECT_EQ(px(0, 1), rgb5(28, 28, 28) | 0x8000);
    EXPECT_EQ(px(1, 1), rgb5(8, 8, 8));
}

TEST(software_renderer, mask_bits_set_and_check) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    s.set_mask = 1;
    sw.draw_sprite(0, 0, 2, 1, 0, 0, 0xf8f8f8, s);
    EXPECT_EQ(px(0, 0), 0xffff);
    s.set_mask = 0;
    s.check_mask = 1;
    px(1, 0) = 0x0001;
    sw.draw_sprite(0, 0, 2, 1, 0, 0, 0x000000, s);
    EXPECT_EQ(px(0, 0), 0xffff);  // protected
    EXPECT_EQ(px(1, 0), 0x0000);
    // A texel of 0 writes nothing, even with set_mask on.
    s = draw_state_neutral();
    s.textured = 1;
    s.colour_depth = 2;
    s.page_x = 640;
    s.set_mask = 1;
    px(5, 5) = 0x1234;
    sw.draw_sprite(5, 5, 1, 1, 0, 0, 0x808080, s);
    EXPECT_EQ(px(5, 5), 0x1234);
}

TEST(software_renderer, dither_adds_the_ordered_pattern) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    s.dither = 1;
    gpu_vertex tri[3] = {corner(0, 0, 0x666666), corner(8, 0, 0x666666), corner(0, 8, 0x666666)};
    sw.draw_triangle(tri, s);
    // 102 + d reaches 104 (-> 13) only where d is 2 or 3.
    const char* pattern[4] = {"....", "#.#.", "....", "#.#."};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4 - y; ++x)
            EXPECT_EQ(px(x, y) & 31, pattern[y][x] == '#' ? 13 : 12) << x << "," << y;
}

TEST(software_renderer, windings_agree_and_shared_edges_are_drawn_once) {
    fresh_machine m;
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> coord(0, 60);
    draw_state s = draw_state_neutral();
    for (int round = 0; round < 200; ++round) {
        gpu_vertex a[3] = {corner(coord(rng), coord(rng)), corner(coord(rng), coord(rng)),
                           corner(coord(rng), coord(rng))};
        gpu_vertex b[3] = {a[0], a[2], a[1]};
        clear_vram();
        sw.draw_triangle(a, s);
        auto first = coverage(0, 0, 64, 64);
        clear_vram();
        sw.draw_triangle(b, s);
        ASSERT_EQ(coverage(0, 0, 64, 64), first) << "round " << round;
    }
    // Triangle pairs sharing an edge, drawn additively with 1 per draw: no
    // pixel gets 2, and every pixel strictly inside the shared edge gets 1.
    s.semi_transparent = 1;
    s.semi_mode = 1;
    for (int round = 0; round < 200; ++round) {
        int cx = 40 + coord(rng) / 4, cy = 40 + coord(rng) / 4;
        gpu_vertex p = corner(cx - 20 - coord(rng) / 3, cy - 20 - coord(rng) / 3, 0x080808);
        gpu_vertex q = corner(cx + 20 + coord(rng) / 3, cy + 20 + coord(rng) / 3, 0x080808);
        gpu_vertex l = corner(cx - 25 - coord(rng) / 3, cy + 25 + coord(rng) / 3, 0x080808);
        gpu_vertex r = corner(cx + 25 + coord(rng) / 3, cy - 25 - coord(rng) / 3, 0x080808);
        // The shared edge comes in each corner position in turn.
        const gpu_vertex first[3] = {p, q, l}, second[3] = {q, p, r};
        gpu_vertex t1[3], t2[3];
        for (int k = 0; k < 3; ++k) {
            t1[k] = first[(k + round) % 3];
            t2[k] = second[(k + round / 3) % 3];
        }
        clear_vram();
        sw.draw_triangle(t1, s);
        sw.draw_triangle(t2, s);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                ASSERT_LE(px(x, y) & 31, 1) << "drawn twice at " << x << "," << y;
                long e = (long)(q.x - p.x) * (y - p.y) - (long)(q.y - p.y) * (x - p.x);
                bool on_edge = e == 0 && x > p.x && x < q.x && y > p.y && y < q.y;
                if (on_edge) {
                    ASSERT_EQ(px(x, y) & 31, 1) << "missed at " << x << "," << y;
                }
            }
    }
}

TEST(software_renderer, lines_step_with_rounding_and_clip) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    sw.draw_segment({0, 0, 0xffffff}, {4, 2, 0xffffff}, s);
    EXPECT_EQ(coverage(0, 0, 5, 3), (std::vector<std::string>{"#....", ".##..", "...##"}));
    clear_vram();
    sw.draw_segment({4, 2, 0xffffff}, {0, 0, 0xffffff}, s);
    EXPECT_EQ(coverage(0, 0, 5, 3), (std::vector<std::string>{"##...", "..##.", "....#"}));
    // Gouraud: 0 to 248 over 4 steps.
    clear_vram();
    s.gouraud = 1;
    sw.draw_segment({0, 5, 0x000000}, {4, 5, 0x0000f8}, s);
    EXPECT_EQ(px(2, 5), rgb5(15, 0, 0));
    EXPECT_EQ(px(4, 5), rgb5(31, 0, 0));
    // A point, a clipped point, and an oversized line.
    clear_vram();
    sw.draw_segment({7, 7, 0xffffff}, {7, 7, 0xffffff}, s);
    s.clip_x2 = 10;
    sw.draw_segment({11, 7, 0xffffff}, {11, 7, 0xffffff}, s);
    s.clip_x2 = 1023;
    sw.draw_segment({0, 9, 0xffffff}, {1024, 9, 0xffffff}, s);
    EXPECT_EQ(px(7, 7), 0x7fff);
    EXPECT_EQ(px(11, 7), 0);
    EXPECT_EQ(px(0, 9), 0);
}

TEST(software_renderer, fill_copy_upload_and_download_wrap) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    sw.fill_rect(1016, 0, 16, 2, 0x0000ff);
    EXPECT_EQ(px(1016, 0), rgb5(31, 0, 0));
    EXPECT_EQ(px(7, 1), rgb5(31, 0, 0));
    EXPECT_EQ(px(8, 0), 0);
    // Copy onto itself shifted by one: the unshifted source, not a smear.
    for (int i = 0; i < 8; ++i) px(100 + i, 100) = (u16)(i + 1);
    sw.copy_rect(100, 100, 101, 100, 8, 1, s);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(px(101 + i, 100), i + 1);
    // check_mask keeps protected destination pixels; set_mask marks written ones.
    px(200, 0) = 0x8000;
    px(300, 0) = 5;
    px(301, 0) = 6;
    s.check_mask = 1;
    s.set_mask = 1;
    sw.copy_rect(300, 0, 200, 0, 2, 1, s);
    EXPECT_EQ(px(200, 0), 0x8000);
    EXPECT_EQ(px(201, 0), 0x8006);
    // Upload and download wrap at the edges.
    s = draw_state_neutral();
    const u16 data[4] = {1, 2, 3, 4};
    sw.upload_rect(1023, 511, 2, 2, data, s);
    EXPECT_EQ(px(1023, 511), 1);
    EXPECT_EQ(px(0, 511), 2);
    EXPECT_EQ(px(1023, 0), 3);
    EXPECT_EQ(px(0, 0), 4);
    u16 back[4] = {};
    sw.download_rect(1023, 511, 2, 2, back);
    EXPECT_EQ(std::vector<u16>(back, back + 4), std::vector<u16>(data, data + 4));
}

TEST(software_renderer, overlapping_copies_go_row_by_row_from_the_top) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    auto source = [] {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) px(100 + x, 100 + y) = (u16)(1 + x + 4 * y);
    };
    auto row = [](int y) {
        std::vector<u16> r;
        for (int x = 0; x < 4; ++x) r.push_back(px(100 + x, y));
        return r;
    };
    const std::vector<u16> first = {1, 2, 3, 4};
    // One row down: every row reads the row written just before it, so the
    // first source row smears over the whole destination.
    source();
    sw.copy_rect(100, 100, 100, 101, 4, 4, s);
    for (int y = 100; y <= 104; ++y) EXPECT_EQ(row(y), first) << "row " << y;
    // One row up reads each row before it is overwritten: a clean move.
    clear_vram();
    source();
    sw.copy_rect(100, 100, 100, 99, 4, 4, s);
    EXPECT_EQ(row(99), first);
    EXPECT_EQ(row(102), (std::vector<u16>{13, 14, 15, 16}));
    EXPECT_EQ(row(103), (std::vector<u16>{13, 14, 15, 16}));  // the source's last row stays
    // A mask-protected row in the way is not written, so the smear restarts
    // from what it holds.
    clear_vram();
    source();
    for (int x = 0; x < 4; ++x) px(100 + x, 102) |= 0x8000;
    s.check_mask = 1;
    sw.copy_rect(100, 100, 100, 101, 4, 3, s);
    EXPECT_EQ(row(101), first);
    EXPECT_EQ(row(102), (std::vector<u16>{0x8009, 0x800a, 0x800b, 0x800c}));
    EXPECT_EQ(row(103), (std::vector<u16>{0x8009, 0x800a, 0x800b, 0x800c}));
}

TEST(software_renderer, palette_cache_holds_colours_until_palette_or_depth_changes) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    s.textured = 1;
    s.raw_texture = 1;
    s.page_x = 64;
    s.palette_x = 16;
    s.palette_y = 480;
    px(64, 0) = 0x0005;  // 4-bit: texel 5 (then 0s); 8-bit: texel 5
    auto palette = [](int y, u16 base) {
        for (int i = 0; i < 256; ++i) px(16 + i, y) = (u16)(base + i);
    };
    auto sprite = [&] {
        sw.draw_sprite(0, 300, 1, 1, 0, 0, 0x808080, s);
        return px(0, 300);
    };
    palette(480, 0x100);
    palette(481, 0x200);
    struct {
        const char* step;
        int palette_y, depth;
        u16 write_base;  // new contents of palette row 480 before the draw, 0 = none
        bool invalidate;
        u16 expect;
    } steps[] = {
        {"first use loads", 480, 0, 0, false, 0x105},
        {"overwritten palette, same key: cached", 480, 0, 0x300, false, 0x105},
        {"other row loads", 481, 0, 0, false, 0x205},
        {"back to the first row reloads", 480, 0, 0, false, 0x305},
        {"overwritten again", 480, 0, 0x400, false, 0x305},
        {"8-bit at the same position reloads", 480, 1, 0, false, 0x405},
        {"overwritten, 8-bit cached", 480, 1, 0x500, false, 0x405},
        {"invalidated: reloads", 480, 1, 0, true, 0x505},
        {"4-bit after 8-bit keeps the 256 entries", 480, 0, 0x600, false, 0x505},
        {"8-bit after that still needs no reload", 480, 1, 0, false, 0x505},
    };
    for (const auto& st : steps) {
        s.palette_y = st.palette_y;
        s.colour_depth = st.depth;
        if (st.write_base) palette(480, st.write_base);
        if (st.invalidate) software_palette_cache_invalidate();
        EXPECT_EQ(sprite(), st.expect) << st.step;
    }
    // Direct colour neither reads nor disturbs the cache; triangles use it too.
    palette(480, 0x700);
    s.colour_depth = 2;
    EXPECT_EQ(sprite(), 0x0005);
    s.colour_depth = 0;
    gpu_vertex tri[3] = {corner(0, 310, 0, 0, 0), corner(2, 310, 0, 0, 0), corner(0, 312, 0, 0, 0)};
    sw.draw_triangle(tri, s);
    EXPECT_EQ(px(0, 310), 0x505);
    // The machine reset empties it.
    software_renderer_reset();
    EXPECT_EQ(sprite(), 0x705);
}

TEST(software_renderer, picture_build_and_bmp_rows) {
    fresh_machine m;
    display_record d{};
    d.width = 256;
    d.height = 2;
    d.x = 0;
    d.y = 10;
    px(0, 10) = rgb5(31, 0, 0);
    px(0, 11) = rgb5(0, 0, 16);
    const u32* pic = software_picture_build(d);
    EXPECT_EQ(pic[0], 0xffff0000u);
    EXPECT_EQ(pic[256], 0xff000084u);  // 16 -> 16 << 3 | 16 >> 2
    // 24-bit: bytes R, G, B consecutive from byte 2x of the row.
    d.colour_24bit = 1;
    d.x = 512;
    u8* row = reinterpret_cast<u8*>(&px(512, 10));
    row[0] = 0x11;
    row[1] = 0x22;
    row[2] = 0x33;
    row[3] = 0x44;
    pic = software_picture_build(d);
    EXPECT_EQ(pic[0], 0xff112233u);
    EXPECT_EQ(pic[1] & 0xff0000u, 0x440000u);
    // The last row's run-on stays inside VRAM.
    d.x = 1020;
    d.y = 511;
    d.width = 640;
    d.height = 1;
    software_picture_build(d);
    d.display_disabled = 1;
    EXPECT_EQ(software_picture_build(d)[0], 0u);

    // BMP: first file row is the bottom picture row, B G R order, padded rows.
    const u32 pixels[2 * 3] = {0x00112233, 0x00445566, 0x00aabbcc, 0x00ddeeff, 0, 0};
    ASSERT_TRUE(bmp_write("t.bmp", pixels, 2, 3));
    std::string f = m.read_file("t.bmp");
    ASSERT_EQ(f.size(), 54u + 8 * 3);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ((u8)f[2], 54 + 24);
    EXPECT_EQ((u8)f[28], 24);
    EXPECT_EQ((u8)f[54], 0x00);  // bottom row = third picture row (all zero)
    EXPECT_EQ((u8)f[62], 0xcc);  // second file row = second picture row: pixel 0x00aabbcc as B, G, R
    EXPECT_EQ((u8)f[63], 0xbb);
    EXPECT_EQ((u8)f[64], 0xaa);
    EXPECT_EQ((u8)f[70], 0x33);  // top picture row last
}

TEST(software_renderer, bmp_write_reports_failed_writes) {
    fresh_machine m;
    const u32 pixels[4] = {};
    EXPECT_FALSE(bmp_write("no/such/folder/x.bmp", pixels, 2, 2));
    EXPECT_FALSE(bmp_write("/dev/full", pixels, 2, 2));
}
