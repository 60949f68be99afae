// Pictures drawn by GP0 command streams through the GPU into the software
// rasteriser, each checked pixel by pixel against the console's rule worked
// out here from scratch: attribute gradients with 12 fraction bits cut toward
// zero, the palette cache and steep-line ties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/graphics/gpu.h"
#include "tests/support/fresh_machine.h"

namespace {

void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_gp0_write(w);
}
u32 xy(int x, int y) { return (u32)(x & 0x7ff) | (u32)(y & 0x7ff) << 16; }
u32 rgb(int r, int g, int b) { return (u32)(r | g << 8 | b << 16); }
u16& px(int x, int y) { return vram_mirror[(y & 511) * vram_width + (x & 1023)]; }
u16 rgb5(int r, int g, int b) { return (u16)(r | g << 5 | b << 10); }

// The whole of VRAM as drawing area, no offset, no mask bits, nothing in it.
void blank_canvas() {
    gp0({0xe3000000, 0xe4000000 | 1023 | 511 << 10, 0xe5000000, 0xe6000000});
    std::memset(vram_mirror, 0, sizeof vram_mirror);
}

// GP0 A0h: halfword k of the rectangle comes from texel(k % w, k / w).
template <class F>
void upload(int x, int y, int w, int h, F texel) {
    gp0({0xa0000000, xy(x, y), (u32)w | (u32)h << 16});
    const int n = w * h;
    for (int k = 0; k < n; k += 2) {
        u32 lo = texel(k % w, k / w), hi = k + 1 < n ? texel((k + 1) % w, (k + 1) / w) : 0;
        gpu_gp0_write(lo | hi << 16);
    }
}

// A 15-bit page at x 768 whose texel (u, v) names itself: u in bits 0-7,
// v & 63 in bits 8-13, bit 14 so that none is transparent.
constexpr int named_page_x = 768;
constexpr u32 named_page = 12 | 2 << 7;  // E1 / polygon page bits: x 768, 15-bit
u16 texel_name(int u, int v) { return (u16)((u & 255) | (v & 63) << 8 | 0x4000); }
void upload_named_page(int rows) {
    upload(named_page_x, 0, 256, rows, [](int u, int v) { return texel_name(u, v); });
}

// The console's attribute arithmetic: 12 fraction bits, a start half a unit
// in, steps whose fraction is cut toward zero (C++ division truncates).
s64 step_of(s64 change, s64 distance) { return change * 4096 / distance; }
int attribute_at(int start, s64 offset_sum) { return (int)((start * 4096 + 2048 + offset_sum) >> 12); }

// The column nearest to num / den (den > 0), the left one of two at an
// exact half.
int nearest_left_at_half(s64 num, s64 den) {
    s64 below = num / den - (num % den < 0 ? 1 : 0);
    return (int)(2 * (num - below * den) > den ? below + 1 : below);
}

// Counts the pixels of a picture that differ from the wanted values and keeps
// the first few, so a failure shows where.
struct picture_check {
    int pixels = 0, wrong = 0;
    std::string first;
    void see(int x, int y, u16 want) {
        ++pixels;
        if (px(x, y) == want) return;
        if (++wrong <= 4)
            first += " (" + std::to_string(x) + "," + std::to_string(y) + ") has " + std::to_string(px(x, y)) +
                     " not " + std::to_string(want);
    }
};

}  // namespace

// One row per width w = 1..255: undithered Gouraud rows with every channel
// moving differently, and textured rows with u running up or down. The
// pixel at offset x holds (c0 * 4096 + 2048 + x * trunc((c1 - c0) * 4096 / w)) >> 12.
TEST(software_pictures, gouraud_and_textured_rows_step_by_truncated_twelve_bit_gradients) {
    fresh_machine m;
    blank_canvas();
    upload_named_page(1);
    const int c0[3] = {0, 255, 3}, c1[3] = {255, 0, 200};
    picture_check gouraud, up, down;
    for (int w = 1; w <= 255; ++w) {
        const int y = w;
        gp0({0x38000000 | rgb(c0[0], c0[1], c0[2]), xy(0, y), rgb(c1[0], c1[1], c1[2]), xy(w, y),
             rgb(c0[0], c0[1], c0[2]), xy(0, y + 1), rgb(c1[0], c1[1], c1[2]), xy(w, y + 1)});
        // Raw textured quads: u 0 -> 255 at x 0, u 255 -> 0 at x 300.
        const int ty = 255 + w;
        for (int left : {0, 300}) {
            const u32 ua = left ? 255 : 0, ub = 255 - ua;
            gp0({0x2d000000, xy(left, ty), ua, xy(left + w, ty), named_page << 16 | ub, xy(left, ty + 1), ua,
                 xy(left + w, ty + 1), ub});
        }
        for (int x = 0; x < w; ++x) {
            int c[3];
            for (int k = 0; k < 3; ++k) c[k] = attribute_at(c0[k], x * step_of(c1[k] - c0[k], w));
            gouraud.see(x, y, rgb5(c[0] >> 3, c[1] >> 3, c[2] >> 3));
            up.see(x, ty, texel_name(attribute_at(0, x * step_of(255, w)), 0));
            down.see(300 + x, ty, texel_name(attribute_at(255, x * step_of(-255, w)), 0));
        }
        // The right column is never drawn.
        gouraud.see(w, y, 0);
        up.see(w, ty, 0);
    }
    EXPECT_EQ(gouraud.wrong, 0) << "of " << gouraud.pixels << ":" << gouraud.first;
    EXPECT_EQ(up.wrong, 0) << "of " << up.pixels << ":" << up.first;
    EXPECT_EQ(down.wrong, 0) << "of " << down.pixels << ":" << down.first;
    // Where the exact quotient lies on a half, the cut step stays below it:
    // width 14, x 7: red 7 * 255 / 14 = 127.5, but trunc(1044480 / 14) =
    // 74605 and (2048 + 7 * 74605) >> 12 = 127 (5-bit 15, not 16); width 18,
    // x 3: u 42.5 gives (2048 + 3 * 58026) >> 12 = 42.
    EXPECT_EQ(px(7, 14) & 31, 15);
    EXPECT_EQ(px(3, 255 + 18), texel_name(42, 0));
}

// Wide triangles of three unrelated colours or their own u and v: each
// attribute is a plane through the leftmost corner (the upper one of two at
// the same x), its steps across and down cut to 12 fraction bits toward zero.
TEST(software_pictures, wide_triangles_take_truncated_plane_steps_from_the_leftmost_corner) {
    fresh_machine m;
    struct corner_data {
        int x, y, r, g, b, u, v;
    };
    struct {
        const char* what;
        bool textured;
        corner_data c[3];
    } cases[] = {
        {"shaded, leftmost corner second", false, {{1000, 100, 7, 200, 255, 0, 0}, {5, 70, 250, 3, 90, 0, 0}, {300, 250, 128, 60, 0, 0, 0}}},
        {"textured, leftmost corner second, a higher one after it", true,
         {{700, 450, 0, 0, 0, 100, 33}, {2, 300, 0, 0, 0, 3, 5}, {1010, 280, 0, 0, 0, 250, 60}}},
        {"shaded, left edge upright", false, {{600, 300, 0, 255, 31, 0, 0}, {20, 480, 255, 0, 200, 0, 0}, {20, 260, 90, 170, 0, 0, 0}}},
        {"textured, left edge upright", true, {{900, 100, 0, 0, 0, 90, 30}, {30, 250, 0, 0, 0, 0, 60}, {30, 10, 0, 0, 0, 200, 7}}},
    };
    // Value of one attribute (picked by `of`) at (x, y) from the three corners.
    auto plane_value = [](const corner_data* c, int corner_data::*of, int x, int y) {
        const s64 ax = c[1].x - c[0].x, ay = c[1].y - c[0].y, bx = c[2].x - c[0].x, by = c[2].y - c[0].y;
        const s64 area = ax * by - ay * bx;
        const s64 da = c[1].*of - c[0].*of, db = c[2].*of - c[0].*of;
        const s64 dx = (da * by - db * ay) * 4096 / area, dy = (db * ax - da * bx) * 4096 / area;
        int left = 0;
        for (int k = 1; k < 3; ++k)
            if (c[k].x < c[left].x || (c[k].x == c[left].x && c[k].y < c[left].y)) left = k;
        return attribute_at(c[left].*of, (x - c[left].x) * dx + (y - c[left].y) * dy);
    };
    for (const auto& t : cases) {
        blank_canvas();
        upload_named_page(64);  // x 768 on, rows 0..63: no triangle reaches there
        gp0({0xe6000001});      // drawn pixels carry bit 15, so every one is found
        const corner_data* c = t.c;
        if (t.textured)
            gp0({0x25000000, xy(c[0].x, c[0].y), (u32)(c[0].u | c[0].v << 8), xy(c[1].x, c[1].y),
                 named_page << 16 | (u32)(c[1].u | c[1].v << 8), xy(c[2].x, c[2].y), (u32)(c[2].u | c[2].v << 8)});
        else
            gp0({0x30000000 | rgb(c[0].r, c[0].g, c[0].b), xy(c[0].x, c[0].y), rgb(c[1].r, c[1].g, c[1].b),
                 xy(c[1].x, c[1].y), rgb(c[2].r, c[2].g, c[2].b), xy(c[2].x, c[2].y)});
        picture_check picture;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 1024; ++x) {
                if (!(px(x, y) & 0x8000)) continue;
                if (t.textured) {
                    picture.see(x, y, texel_name(plane_value(c, &corner_data::u, x, y), plane_value(c, &corner_data::v, x, y)) | 0x8000);
                } else {
                    int r = plane_value(c, &corner_data::r, x, y), g = plane_value(c, &corner_data::g, x, y),
                        b = plane_value(c, &corner_data::b, x, y);
                    picture.see(x, y, rgb5(r >> 3, g >> 3, b >> 3) | 0x8000);
                }
            }
        EXPECT_GT(picture.pixels, 20000) << t.what;
        EXPECT_EQ(picture.wrong, 0) << t.what << ", of " << picture.pixels << ":" << picture.first;
    }
}

// Gouraud lines step their colour along the major axis by the same rule, n
// being the number of major steps.
TEST(software_pictures, gouraud_lines_step_colour_by_truncated_gradients) {
    fresh_machine m;
    blank_canvas();
    struct {
        int x0, y0, x1, y1;
        u32 c0, c1;
    } lines[] = {
        {0, 10, 6, 10, rgb(0, 255, 10), rgb(255, 0, 11)},
        {0, 11, 1000, 11, rgb(0, 255, 100), rgb(255, 0, 3)},
        {1000, 12, 3, 12, rgb(3, 0, 250), rgb(250, 255, 0)},
        {0, 20, 255, 20, rgb(255, 1, 77), rgb(0, 254, 78)},
        {600, 30, 600, 500, rgb(0, 255, 7), rgb(255, 0, 200)},
        {700, 499, 612, 30, rgb(17, 190, 255), rgb(240, 5, 0)},
    };
    for (const auto& l : lines) {
        blank_canvas();
        gp0({0x50000000 | l.c0, xy(l.x0, l.y0), l.c1, xy(l.x1, l.y1)});
        const int dx = l.x1 - l.x0, dy = l.y1 - l.y0;
        const int n = std::max(std::abs(dx), std::abs(dy));
        picture_check line;
        for (int i = 0; i <= n; ++i) {
            int c[3];
            for (int k = 0; k < 3; ++k) {
                int a = (int)(l.c0 >> 8 * k & 255), b = (int)(l.c1 >> 8 * k & 255);
                c[k] = attribute_at(a, i * step_of(b - a, n));
            }
            // Along the major axis every step moves one pixel; a shallow
            // line's y takes the nearest row, moving on at a half, a steep
            // line's x the nearest column, the left one at a half.
            int x, y;
            if (std::abs(dx) >= std::abs(dy)) {
                x = l.x0 + (dx < 0 ? -i : i);
                y = l.y0 + (int)std::lround((double)i * dy / n);
            } else {
                y = l.y0 + (dy < 0 ? -i : i);
                x = l.x0 + nearest_left_at_half((s64)i * dx, n);
            }
            line.see(x, y, rgb5(c[0] >> 3, c[1] >> 3, c[2] >> 3));
        }
        EXPECT_EQ(line.wrong, 0) << "line from " << l.x0 << "," << l.y0 << " of " << line.pixels << ":" << line.first;
    }
}

// Rectangles with E1's flip bits are checked against the rule on both
// renderers with the hardware renderer's tests; polygons read their own
// coordinates whatever the bits say.
TEST(software_pictures, polygons_ignore_the_flip_bits) {
    fresh_machine m;
    blank_canvas();
    upload_named_page(256);
    gp0({0xe1000000 | named_page | 3 << 12});
    gp0({0x2d000000, xy(0, 300), 10 | 20 << 8, xy(4, 300), named_page << 16 | (14 | 20 << 8), xy(0, 302), 10 | 22 << 8,
         xy(4, 302), 14 | 22 << 8});
    EXPECT_EQ(px(0, 300), texel_name(10, 20));
    EXPECT_EQ(px(3, 301), texel_name(13, 21));
}

// The palette cache: 256 entries loaded for an 8-bit primitive serve a 4-bit
// one at the same position and stay for the next 8-bit one; 16 entries loaded
// for a 4-bit primitive do not serve an 8-bit one. New palette contents sent
// to VRAM are seen only once the cache reloads (another position, more
// entries, or GP0 01h).
TEST(software_pictures, palette_cache_keeps_256_entries_through_a_4_bit_draw) {
    fresh_machine m;
    blank_canvas();
    // Texture page at x 640: halfword 0x1423 is 8-bit texels 0x23, 0x14 and
    // 4-bit texels 3, 2, 4, 1.
    upload(640, 0, 1, 1, [](int, int) { return 0x1423; });
    auto palette = [](int y, int base) { upload(0, y, 256, 1, [base](int i, int) { return base + i; }); };
    palette(481, 0x400);
    struct {
        const char* what;
        int new_palette;  // contents for row 480 sent first (0: none)
        bool clear_cache;
        int depth, palette_y;
        std::vector<u16> expect;
    } steps[] = {
        {"8-bit loads 256", 0x100, false, 1, 480, {0x123, 0x114}},
        {"4-bit at the same place keeps them", 0x200, false, 0, 480, {0x103, 0x102, 0x104, 0x101}},
        {"and so does 8-bit after it", 0, false, 1, 480, {0x123, 0x114}},
        {"GP0 01h: 8-bit reloads", 0, true, 1, 480, {0x223, 0x214}},
        {"4-bit elsewhere loads 16", 0x300, false, 0, 481, {0x403, 0x402, 0x404, 0x401}},
        {"8-bit back at the first place reloads", 0, false, 1, 480, {0x323, 0x314}},
        {"4-bit after GP0 01h loads 16", 0x500, true, 0, 480, {0x503, 0x502, 0x504, 0x501}},
        {"8-bit needs more entries: reloads", 0x600, false, 1, 480, {0x623, 0x614}},
    };
    for (const auto& st : steps) {
        if (st.new_palette) palette(480, st.new_palette);
        if (st.clear_cache) gp0({0x01000000});
        gp0({0xe1000000 | 10 | (u32)st.depth << 7});
        const int width = (int)st.expect.size();
        gp0({0x65000000, xy(0, 300), (u32)(st.palette_y << 6) << 16, (u32)width | 1 << 16});
        for (int i = 0; i < width; ++i) EXPECT_EQ(px(i, 300), st.expect[i]) << st.what << ", texel " << i;
    }
}

// Steep lines put each row's pixel in the column nearest the exact line; at
// an exact half the left column, whichever way the line runs.
TEST(software_pictures, steep_lines_take_the_left_column_at_an_exact_half) {
    fresh_machine m;
    struct {
        int x0, y0, x1, y1;
        const char* columns;  // column offset from x 10 of rows y 10, 11, ...
    } ties[] = {
        {10, 10, 11, 12, "001"}, {11, 12, 10, 10, "001"}, {10, 10, 9, 12, "0--"},
        {10, 10, 13, 16, "0011223"}, {13, 16, 10, 10, "0011223"},
    };
    for (const auto& t : ties) {
        blank_canvas();
        gp0({0x40ffffff, xy(t.x0, t.y0), xy(t.x1, t.y1)});
        std::string got;
        for (int y = 10; y <= 10 + (int)std::string(t.columns).size() - 1; ++y) {
            char c = '?';
            for (int x = 8; x <= 14; ++x)
                if (px(x, y)) c = x == 9 ? '-' : (char)('0' + x - 10);
            got += c;
        }
        EXPECT_EQ(got, t.columns) << t.x0 << "," << t.y0 << " to " << t.x1 << "," << t.y1;
    }
    // Every steep line of a fan, both directions, against the nearest column.
    picture_check fan;
    for (int dy : {-31, -30, -16, 16, 30, 31, 200})
        for (int dx = -15; dx <= 15; ++dx)
            for (bool reverse : {false, true}) {
                blank_canvas();
                int x0 = 500, y0 = 250, x1 = x0 + dx, y1 = y0 + dy;
                if (reverse) {
                    std::swap(x0, x1);
                    std::swap(y0, y1);
                }
                gp0({0x40ffffff, xy(x0, y0), xy(x1, y1)});
                int drawn = 0;
                for (int y = 0; y < 512; ++y)
                    for (int x = 480; x < 520; ++x) drawn += px(x, y) != 0;
                const int n = std::abs(dy);
                EXPECT_EQ(drawn, n + 1);
                for (int i = 0; i <= n; ++i) {
                    int y = y0 + (y1 > y0 ? i : -i);
                    fan.see(x0 + nearest_left_at_half((s64)i * (x1 - x0), n), y, 0x7fff);
                }
            }
    EXPECT_EQ(fan.wrong, 0) << "of " << fan.pixels << ":" << fan.first;
}
