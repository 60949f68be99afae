// Native 3-D batches: recording into the live slots, drawing at the
// ordering-table slot, capture and replay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/gte.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/machine/machine.h"
#include "tests/runtime/graphics/native_fixture.h"
#include "tests/support/hw_machine.h"

namespace {

using namespace native_fixture;

// The level view the recorders would hand over; tests move its camera and table.
native_view_source level_view;
void render_view_make(u32 table = ot, float x = 0, float y = 0, float z = 0) { level_view = view_source(table, x, y, z); }
void table_set(u32 table) { level_view.ot_start = table; }
native_batch* begin() { return native_batch_begin(level_view); }
void w32(u32 a, u32 v) { guest_write32(guest_cpu, a, v); }

TEST(native_batch, the_reset_connects_every_drawing_operation) {
    fresh_machine m;
    native_draw_ops = native_draw_operations{};
    machine_reset();
    const native_draw_operations& o = native_draw_ops;
    const bool connected[] = {o.active != nullptr,     o.parts != nullptr,      o.debug_frame != nullptr,
                              o.batch_begin != nullptr, o.batch_camera != nullptr, o.part_begin != nullptr,
                              o.part_end != nullptr,    o.triangle_add != nullptr, o.quad_add != nullptr,
                              o.mark != nullptr,        o.rollback != nullptr,   o.invalidate != nullptr};
    for (size_t i = 0; i < sizeof connected; ++i) EXPECT_TRUE(connected[i]) << "operation " << i;
    // Through the table: a part, a triangle, and back to the mark.
    native_batch* b = o.batch_begin(view_source());
    ASSERT_NE(b, nullptr);
    const native_batch_mark mark = o.mark(*b);
    native_part_source part;
    part.key = 9;
    part.scale = 3;
    part.has_parent = true;
    EXPECT_EQ(o.part_begin(*b, part), 0);
    o.triangle_add(*b, native_triangle{});
    o.part_end(*b);
    ASSERT_EQ(b->parts.size(), 1u);
    EXPECT_EQ(b->parts[0].count, 1u);
    EXPECT_FLOAT_EQ(b->parts[0].scale, 3.0f);
    EXPECT_TRUE(b->parts[0].has_parent);
    o.rollback(*b, mark);
    EXPECT_TRUE(b->parts.empty());
    EXPECT_TRUE(b->triangles.empty());
}

TEST(native_batch, recorders_of_one_view_and_table_share_a_batch_and_a_new_table_starts_the_other_slot) {
    fresh_machine m;
    render_view_make();
    native_batch* first = begin();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->view_kind, 0);
    EXPECT_EQ(first->ot_start, ot & 0x1fffffff);
    EXPECT_EQ(first->ot_end, (ot & 0x1fffffff) + 4u * ot_entries);
    EXPECT_EQ(begin(), first);
    // The game's other buffer: the other slot of the same kind.
    table_set(ot + 0x1000);
    native_batch* second = begin();
    EXPECT_NE(second, first);
    EXPECT_GT(second->sequence, first->sequence);
    // Another render view is kind 1.
    native_batch* other = native_batch_begin(view_source(0x80120000, 0, 0, 0, 1));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->view_kind, 1);
    EXPECT_NE(other, second);
}

TEST(native_batch, camera_comes_from_the_view_with_out_of_range_scales_as_one) {
    fresh_machine m;
    render_view_make(ot, 10, -20, 30);
    level_view.camera.scale_x = 2;
    level_view.camera.scale_y = -0.23f;  // out of range: replaced by 1
    head_rotation_set(0, 0.5f, 0, 0.8f);
    native_batch* b = begin();
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->camera.scale_x, 2.0f);
    EXPECT_FLOAT_EQ(b->camera.scale_y, 1.0f);
    EXPECT_FLOAT_EQ(b->camera.position[1], -20.0f);
    EXPECT_FLOAT_EQ(b->head[1], 0.5f);
    table_set(ot + 0x1000);
    EXPECT_FLOAT_EQ(begin()->head[3], 1.0f);  // the pending rotation was taken once
}

TEST(native_batch, freshness_and_slot_cover) {
    fresh_machine m;
    render_view_make();
    native_batch* b = begin();
    ASSERT_NE(b, nullptr);
    b->start_frame = frame_counter - 8;
    // Without the hardware renderer nothing is drawn at the slot.
    EXPECT_FALSE(native_batch_at(ot + 4));
    EXPECT_TRUE(native_batch_is_primary(ot + 4));
    b->start_frame = frame_counter - 9;
    EXPECT_FALSE(native_batch_is_primary(ot + 4));
}

// One green quad 1000 units in front of the camera, drawn at the slot.
void green_quad(native_batch& b, u64 key, const native_xform& x) {
    native_part_begin(b, key, x, 0, 0);
    const native_triangle_vertex p[4] = {{-100, -100, 0, 0, 0, 0x00ff00, (s32)b.parts.size() - 1},
                                         {100, -100, 0, 0, 0, 0x00ff00, (s32)b.parts.size() - 1},
                                         {-100, 100, 0, 0, 0, 0x00ff00, (s32)b.parts.size() - 1},
                                         {100, 100, 0, 0, 0, 0x00ff00, (s32)b.parts.size() - 1}};
    native_quad_add(b, p, native_draw_state{});
    native_part_end(b);
}

u16 probe(int x, int y) {
    u16 p = 0;
    EXPECT_TRUE(hw_backend.download_rect(x, y, 1, 1, &p));
    return p;
}

TEST(native_batch, a_batch_is_drawn_at_its_slot_with_the_view_camera_and_only_once_for_real) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    render_view_make();
    native_batch* b = begin();
    ASSERT_NE(b, nullptr);
    green_quad(*b, 0x1234, rotation_y(0, 0, 0, 1000));
    EXPECT_EQ(b->parts[0].count, 2u);
    EXPECT_TRUE(native_batch_at(ot + 4));
    native_batch_draw(ot + 4, false, false, 0, 0, 0, 0, 319, 239);
    // 200 units at depth 1000 with H 256: about 51 pixels around (160, 120).
    EXPECT_EQ((probe(160, 120) >> 5) & 31, 31);
    EXPECT_EQ((probe(180, 140) >> 5) & 31, 31);
    EXPECT_EQ(probe(200, 120) & 0x7fff, 0);
    EXPECT_TRUE(b->drawn);
    // A drawn batch is not taken again by the next recorder: a new one begins.
    EXPECT_NE(begin(), b);
}

// The game's ordering table: 1024 entries, each linking to the one below,
// walked from the last (slot 0) down.
void ordering_table_make() {
    for (u32 i = 0; i < ot_entries; ++i) w32(ot + 4 * i, i == 0 ? 0x00ffffffu : (ot + 4 * (i - 1)) & 0xffffff);
}

TEST(native_batch, the_display_list_walk_draws_the_batch_at_slot_one_and_captures_it) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    render_view_make();
    ordering_table_make();
    native_batch* b = begin();
    green_quad(*b, 3, rotation_y(0, 0, 0, 1000));
    static bool capture_on;
    capture_on = true;
    gpu_links.capture_enabled = [] { return capture_on; };
    gpu_dma2(ot + 4 * (ot_entries - 1), 0, 0x01000401);  // linked-list mode
    EXPECT_EQ((probe(160, 120) >> 5) & 31, 31);
    EXPECT_TRUE(b->drawn);
    EXPECT_TRUE(native_captured_batch(0, 1).valid);
    EXPECT_EQ(native_captured_batch(0, 1).sequence, b->sequence);
    // Nine frames later the batch is stale: the slot is walked as console data.
    frame_counter += 9;
    b->drawn = 0;
    EXPECT_FALSE(native_batch_at(ot + 4 * (ot_entries - 2)));
}

TEST(native_batch, the_eye_path_draws_the_newest_batch_alone_with_its_own_camera_and_the_overlay) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    render_view_make(ot, 300, 0, 0);
    native_batch* b = begin();
    green_quad(*b, 4, rotation_y(0, 300, 0, 1000));  // straight ahead of the moved camera
    ASSERT_TRUE(native_batch_capture(b->ot_start));
    replay_view rv{};
    rv.rotation[0] = rv.rotation[4] = rv.rotation[8] = 1;
    rv.translation[0] = 0;
    rv.scale_x = rv.scale_y = 256;
    rv.centre_x = 160;
    rv.centre_y = 120;
    // A red view-space overlay triangle near the eye, to the right.
    static const float overlay[18] = {40, -10, 200, 0, 0, 0, 60, -10, 200, 0, 0, 0, 40, 10, 200, 0, 0, 0};
    u32 red = 0xff;
    float tri[18];
    std::memcpy(tri, overlay, sizeof tri);
    for (int k = 0; k < 3; ++k) std::memcpy(&tri[6 * k + 5], &red, 4);
    eye_overlay_triangles_set(tri, 1, native_draw_state{});
    native_batch_replay_view(1.0, rv, 0, 0, 319, 239);
    EXPECT_EQ((probe(160, 120) >> 5) & 31, 31);   // O = R for the newest batch: the quad ahead
    EXPECT_EQ(probe(215, 118) & 31, 31);          // the overlay at 160 + 256 x 55 / 200
    eye_overlay_triangles_set(nullptr, 0, native_draw_state{});
}

TEST(native_batch, view_centred_parts_get_their_own_depth_pass_first) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    render_view_make(ot, 0, 0, -5000);  // the camera moved back: the sky does not move
    native_batch* b = begin();
    // A world quad far away (depth 9000), and a view-centred red quad nearer
    // (depth 100) drawn first: the world quad still covers it.
    green_quad(*b, 0, rotation_y(0, 0, 0, 4000));
    native_part& sky = native_part_begin(*b, 0, rotation_y(0, 0, 0, 100), 1, 0);
    (void)sky;
    const s32 part = (s32)b->parts.size() - 1;
    const native_triangle_vertex p[4] = {{-500, -500, 0, 0, 0, 0x0000ff, part}, {500, -500, 0, 0, 0, 0x0000ff, part},
                                         {-500, 500, 0, 0, 0, 0x0000ff, part}, {500, 500, 0, 0, 0, 0x0000ff, part}};
    native_quad_add(*b, p, native_draw_state{});
    native_part_end(*b);
    native_batch_draw(ot + 4, false, false, 0, 0, 0, 0, 319, 239);
    const u16 centre = probe(160, 120), edge = probe(60, 120);
    EXPECT_EQ((centre >> 5) & 31, 31);  // world over the view-centred pass
    EXPECT_EQ(centre & 31, 0);
    EXPECT_EQ(edge & 31, 31);           // the view-centred quad elsewhere
}

TEST(native_batch, capture_keeps_three_batches_and_skips_one_already_captured) {
    fresh_machine m;
    double clock = 10.0;
    static double* now = nullptr;
    now = &clock;
    native3d_links.seconds_now = [] { return *now; };
    render_view_make();
    for (int frame = 0; frame < 3; ++frame) {
        table_set(frame % 2 ? ot + 0x1000 : ot);
        native_batch* b = begin();
        ASSERT_NE(b, nullptr);
        green_quad(*b, 7, rotation_y(0, (float)frame, 0, 1000));
        EXPECT_TRUE(native_batch_capture(b->ot_start + 4));
        EXPECT_TRUE(native_batch_capture(b->ot_start + 4));  // already captured: nothing moves
        clock += 1.0 / 30;
    }
    EXPECT_FLOAT_EQ(native_captured_batch(0, 1).parts[0].xform.t[0], 2.0f);
    EXPECT_FLOAT_EQ(native_captured_batch(0, 0).parts[0].xform.t[0], 1.0f);
    EXPECT_FLOAT_EQ(native_captured_batch(0, 2).parts[0].xform.t[0], 0.0f);
    double newest, previous, oldest;
    native_capture_times(0, newest, previous, oldest);
    EXPECT_NEAR(newest - previous, 1.0 / 30, 1e-9);
    EXPECT_NEAR(previous - oldest, 1.0 / 30, 1e-9);
    float camera[21];
    EXPECT_TRUE(captured_camera_get(camera));
    EXPECT_FLOAT_EQ(camera[0], 256.0f);
    EXPECT_FLOAT_EQ(camera[8], 1.0f);  // head w
    native_batches_reset();
    EXPECT_FALSE(captured_camera_get(camera));
}

TEST(native_batch, replay_between_captures_a_thirtieth_apart_is_at_half_time) {
    // With the clock halfway between the previous and the newest capture the
    // anchored replay draws the part halfway (probe of the replayed picture).
    hw_machine m;
    ASSERT_TRUE(m.ready);
    static double now = 0;
    native3d_links.seconds_now = [] { return now; };
    render_view_make();
    const float xs[2] = {-200, 200};
    for (int i = 0; i < 2; ++i) {
        table_set(i ? ot + 0x1000 : ot);
        native_batch* b = begin();
        green_quad(*b, 99, rotation_y(0, xs[i], 0, 1000));
        now = 50.0 + i / 30.0;
        native_batch_capture(b->ot_start);
    }
    // Delay 0.07 s: the replay clock shows now - 0.07; put it between the two.
    now = 50.0 + 1 / 60.0 + 0.07;
    EXPECT_TRUE(native_batch_replay_anchored(ot + 0x1000, 0, 0, 0, 0, 319, 239));
    EXPECT_EQ((probe(160, 120) >> 5) & 31, 31);  // the quad at x = 0
    EXPECT_EQ(probe(110, 120) & 0x7fff, 0);      // not where either capture had it
    EXPECT_FALSE(native_batch_replay_anchored(0x80300000, 0, 0, 0, 0, 319, 239));
}

}  // namespace
