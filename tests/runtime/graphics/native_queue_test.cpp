// The native triangle queue on llvmpipe: synthetic views and triangles, read
// back through probe pixels of VRAM.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/context.h"
#include "runtime/graphics/native_queue.h"
#include "tests/support/hw_machine.h"

namespace {

constexpr float centre_x = 160, centre_y = 120;

native_view test_view(float near_plane = 4) {
    native_view v{};
    v.projection = 256;
    v.centre_x = centre_x;
    v.centre_y = centre_y;
    v.clip_x1 = 0;
    v.clip_y1 = 0;
    v.clip_x2 = 319;
    v.clip_y2 = 239;
    v.horizontal = 0;  // taken as 1
    v.near_plane = near_plane;
    return v;
}

u16 probe(int x, int y) {
    u16 p = 0;
    EXPECT_TRUE(hw_backend.download_rect(x, y, 1, 1, &p));
    return p;
}
int red(u16 p) { return p & 31; }
int green(u16 p) { return (p >> 5) & 31; }
int blue(u16 p) { return (p >> 10) & 31; }

// A screen-facing rectangle at depth w covering screen x0..x1, y0..y1.
void rect(float x0, float y0, float x1, float y1, float w, u32 colour, const native_draw_state& s) {
    auto at = [&](float sx, float sy, float u, float v) {
        return native_vertex{(sx - centre_x) * w / 256, (sy - centre_y) * w / 256, w, u, v, colour};
    };
    native_vertex a[3] = {at(x0, y0, 0, 0), at(x1, y0, 63, 0), at(x0, y1, 0, 63)};
    native_vertex b[3] = {at(x1, y0, 63, 0), at(x1, y1, 63, 63), at(x0, y1, 0, 63)};
    native_triangle_queue(a, s);
    native_triangle_queue(b, s);
}

native_draw_state flat(bool semi = false, u32 mode = 0) {
    native_draw_state s{};
    s.semi_transparent = semi;
    s.semi_mode = mode;
    return s;
}

TEST(native_queue, near_plane_drops_what_lies_before_it_and_cuts_what_crosses_it) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    native_frame_begin(test_view(50));
    // Entirely at w <= 50: dropped.
    native_vertex in_front[3] = {{-10, -10, 40, 0, 0, 0xff}, {10, -10, 45, 0, 0, 0xff}, {0, 10, 50, 0, 0, 0xff}};
    native_triangle_queue(in_front, flat());
    // A wall running from w = 5 (left) to w = 100 (right): cut where w = 50,
    // about 27 pixels left of the centre.
    native_vertex wall[6] = {{-100, -50, 5, 0, 0, 0xff00}, {100, -50, 100, 0, 0, 0xff00}, {-100, 50, 5, 0, 0, 0xff00},
                             {100, -50, 100, 0, 0, 0xff00}, {100, 50, 100, 0, 0, 0xff00}, {-100, 50, 5, 0, 0, 0xff00}};
    native_triangle_queue(wall, flat());
    native_triangle_queue(wall + 3, flat());
    native_frame_end();
    EXPECT_EQ(red(probe(160, 120)), 0);         // the dropped red triangle sat here
    EXPECT_EQ(green(probe(200, 120)), 31);      // the wall beyond the plane is drawn
    EXPECT_EQ(probe(100, 120) & 0x7fff, 0);     // and not before it
}

TEST(native_queue, semi_transparent_triangles_blend_far_first_whatever_their_order) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    native_frame_begin(test_view());
    rect(100, 100, 200, 200, 100, 0x00ff00, flat(true, 0));  // near green, queued first
    rect(100, 100, 200, 200, 400, 0x0000ff, flat(true, 0));  // far red
    native_frame_end();
    // ((black + red) / 2 + green) / 2: a quarter red, half green.
    const u16 p = probe(150, 150);
    EXPECT_NEAR(red(p), 8, 1);
    EXPECT_NEAR(green(p), 16, 1);
}

TEST(native_queue, opaque_texels_of_a_semi_transparent_triangle_hide_what_is_behind) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    // A 15-bit page of opaque blue texels (bit 15 clear) at (512, 256).
    std::vector<u16> texels(64 * 64, (u16)(31 << 10));
    hw_backend.upload_rect(512, 256, 64, 64, texels.data(), draw_state_neutral());
    native_frame_begin(test_view());
    native_draw_state textured = flat(true, 1);
    textured.textured = 1;
    textured.colour_depth = 2;
    textured.page_x = 512;
    textured.page_y = 256;
    rect(100, 100, 200, 200, 400, 0x0000ff, flat(true, 1));   // far red, additive
    rect(120, 120, 180, 180, 100, 0x808080, textured);        // near blue texels
    rect(210, 100, 250, 200, 400, 0x0000ff, flat(false));     // opaque red beside
    native_frame_end();
    const u16 hidden = probe(150, 150);
    EXPECT_EQ(red(hidden), 0);
    EXPECT_EQ(blue(hidden), 31);
    EXPECT_EQ(red(probe(110, 110)), 31);   // the far triangle where nothing covers it
    EXPECT_EQ(red(probe(230, 150)), 31);
}

TEST(native_queue, opaque_triangles_are_depth_tested_and_nothing_draws_outside_the_clip) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    native_view v = test_view();
    v.clip_x2 = 179;
    native_frame_begin(v);
    rect(100, 100, 200, 200, 100, 0x00ff00, flat());  // near green first
    rect(100, 100, 200, 200, 400, 0x0000ff, flat());  // far red later: hidden
    native_frame_end();
    EXPECT_EQ(green(probe(150, 150)), 31);
    EXPECT_EQ(red(probe(150, 150)), 0);
    EXPECT_EQ(probe(190, 150) & 0x7fff, 0);
    EXPECT_FALSE(native_queue_open());
}

TEST(native_queue, depth_stamps_follow_the_queue) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    EXPECT_FALSE(depth_recent());  // console primitives get no depth test
    native_frame_begin(test_view());
    native_frame_end();
    EXPECT_TRUE(depth_recent());
    frame_counter += 5;
    EXPECT_FALSE(depth_recent());
}

TEST(native_queue, self_test_draws_its_quads_once_a_frame_over_3d_triangles) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    native3d_options.selftest = 2;
    draw_state s = draw_state_neutral();
    s.clip_x2 = 319;
    s.clip_y2 = 239;
    gpu_vertex corners[3] = {};
    corners[1].x = 4;
    corners[2].y = 4;
    primitive_depth_current = 0;
    hw_backend.draw_triangle(corners, s);  // a 2-D triangle: no self-test
    EXPECT_FALSE(depth_recent());
    primitive_depth_current = 100;
    hw_backend.draw_triangle(corners, s);
    primitive_depth_current = 0;
    EXPECT_TRUE(depth_recent());
    // The nearer flat quad (0x30c060) in the middle of the clip rectangle.
    const u16 p = probe(160, 120);
    EXPECT_NEAR(green(p), 0xc0 >> 3, 1);
    EXPECT_NEAR(red(p), 0x60 >> 3, 1);
    EXPECT_NEAR(blue(p), 0x30 >> 3, 1);
}

TEST(native_queue, without_the_hardware_renderer_nothing_opens) {
    fresh_machine m;
    native_frame_begin(test_view());
    EXPECT_FALSE(native_queue_open());
    native_vertex t[3] = {};
    native_triangle_queue(t, flat());
    native_frame_end();
}

}  // namespace
