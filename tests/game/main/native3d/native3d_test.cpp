// What the recorders share: a render view read as the renderer's camera and
// table, the batch of a view, and declining while the renderer is not
// connected.
#include <gtest/gtest.h>

#include "tests/game/main/native3d/native_fixture.h"
#include "tests/support/fresh_machine.h"

namespace {

using namespace native_fixture;

TEST(native3d_view, the_camera_and_table_come_from_the_render_view) {
    fresh_machine m;
    const render_view v = render_view_make(view, ot, 10, -20, 30);
    v.set_scale(0, 8192);            // x 2
    v.set_scale(4, (s16)40000);      // negative: the renderer takes it as 1
    v.rotation().set_m(1, 2048);
    const native_view_source s = native_view_read(m.ctx, view);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.ot_start, ot);
    EXPECT_EQ(s.ot_count, ot_entries);
    EXPECT_FLOAT_EQ(s.camera.scale_x, 2.0f);
    EXPECT_LT(s.camera.scale_y, 0.0f);
    EXPECT_FLOAT_EQ(s.camera.rotation[1], 0.5f);
    EXPECT_FLOAT_EQ(s.camera.position[1], -20.0f);
    EXPECT_FLOAT_EQ(s.camera.projection, 256.0f);
    EXPECT_FLOAT_EQ(s.camera.centre_x, 160.0f);
    native_batch* b = native_view_batch(m.ctx, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->camera.scale_x, 2.0f);
    EXPECT_FLOAT_EQ(b->camera.scale_y, 1.0f);
    EXPECT_EQ(b->ot_start, ot & 0x1fffffff);
    EXPECT_EQ(native_view_batch(m.ctx, view), b);
}

TEST(native3d_view, another_view_is_kind_one_and_words_past_the_ram_are_no_view) {
    fresh_machine m;
    render_view_make();
    render_view_make(0x80110000, 0x80120000);
    EXPECT_EQ(native_view_read(m.ctx, 0x80110000).kind, 1);
    native_batch* other = native_view_batch(m.ctx, 0x80110000);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->view_kind, 1);
    // Words that look like RAM pointers but point past the 2 MB are no view.
    for (u32 address : {0x80200000u, 0x801fff00u, 0x00100000u})
        EXPECT_EQ(native_view_batch(m.ctx, address), nullptr) << std::hex << address;
}

TEST(native3d_view, without_the_renderer_connected_every_recorder_declines) {
    fresh_machine m;
    render_view_make();
    native_draw_ops = native_draw_operations{};
    EXPECT_FALSE(native_drawing_on());
    EXPECT_EQ(native_view_batch(m.ctx, 0), nullptr);
    m.ctx.a0() = 0x80130000;
    EXPECT_FALSE(world_mesh_draw_native(m.ctx));
    EXPECT_FALSE(sky_draw_native(m.ctx));
    EXPECT_FALSE(decals_draw_native(m.ctx));
    EXPECT_FALSE(model_draw_native(m.ctx));
    EXPECT_EQ(model_decline_reason(), 1);
    EXPECT_EQ(mesh_instance_draw_native(m.ctx, [](guest_context&) {}), mesh_path::console);
}

}  // namespace
