// What the recorders share: a render view read as the renderer's camera and
// table, the batch of a view, and declining while the renderer is not
// connected.
#include <gtest/gtest.h>

#include "game/kernel/texture_sets.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/visible_cell_entry.h"
#include "game/records/world_mesh_record.h"
#include "tests/game/main/native3d/native_fixture.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/hw_machine.h"

namespace {

using namespace native_fixture;

// Builds render views in guest memory and checks what the native recorders make of them: camera
// values, table range, view kind and batch. The first two tests compare native_view_read, which
// reports the record's values, with native_view_batch, which finds the batch the recorders fill or
// gives null. The other two cover shared state outside the view: the table of renderer operations,
// which must be connected for anything to be recorded, and the per-frame memory that a machine
// reset has to clear.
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
    // Only a view made at the fixture's own address becomes the current level view, so this second
    // one stays an ordinary view and reads as kind 1.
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
    // The view made above is valid, so the refusals below come from the empty operations table
    // alone.
    native_draw_ops = native_draw_operations{};
    EXPECT_FALSE(native_drawing_on());
    EXPECT_EQ(native_view_batch(m.ctx, 0), nullptr);
    m.ctx.a0() = 0x80130000;
    EXPECT_FALSE(world_mesh_draw_native(m.ctx));
    EXPECT_FALSE(sky_draw_native(m.ctx));
    EXPECT_FALSE(decals_draw_native(m.ctx));
    EXPECT_FALSE(model_draw_native(m.ctx));
    EXPECT_EQ(model_decline_reason(), 1);
    // This recorder answers with a path instead of a bool; console is its way of declining.
    EXPECT_EQ(mesh_instance_draw_native(m.ctx, [](guest_context&) {}), mesh_path::console);
}

// The machine reset runs the recorders' own reset: a polygon recorded in
// frame 0 before the reset is recorded again in frame 0 after it.
TEST(native3d_view, the_machine_reset_forgets_what_the_recorders_took_this_frame) {
    constexpr u32 world = 0x80130100, polygons = 0x80131000, vertices = 0x80132000, materials = 0x80134000;
    constexpr u32 material = 0x80135000, cells = 0x80136000;
    // Each run has a new machine, so the whole world is built again: one triangle at depth 1000,
    // using texture slot 0, in a single visible cell.
    auto make = [&] {
        render_view_make();
        const world_mesh w(guest_cpu, world);
        w.set_vertex_count(3);
        w.set_polygons(polygons);
        w.set_vertices(vertices);
        const s16 xy[3][2] = {{-100, -100}, {100, -100}, {-100, 100}};
        for (u32 i = 0; i < 3; ++i) {
            const map_vertex v = table_entry<map_vertex>(guest_cpu, vertices, i);
            v.set_x(xy[i][0]);
            v.set_y(xy[i][1]);
            v.set_z(1000);
        }
        const map_polygon p(guest_cpu, polygons);
        for (u32 k = 0; k < 3; ++k) p.set_vertex(k, (u16)k);
        texture_slot_table.set(guest_cpu, materials);
        guest_write32(guest_cpu, materials, material);
        world_render_params(guest_cpu).set_visible_count(1);
        const visible_cell_entry c(guest_cpu, world_render_params(guest_cpu).visible_cells_address());
        c.set_polygon_count(1);
        c.set_polygons(cells);
        // The cell lists its polygons as 16-bit indices, and its one entry names polygon 0.
        guest_write16(guest_cpu, cells, 0);
    };
    for (int run = 0; run < 2; ++run) {
        hw_machine m;
        ASSERT_TRUE(m.ready);
        // Both runs use the same frame number, so a mark left by run 0 would make run 1 skip the
        // polygon as already taken.
        frame_counter = 0;
        make();
        m.ctx.a0() = world;
        ASSERT_TRUE(world_mesh_draw_native(m.ctx)) << run;
        // Exactly one triangle in each run: none would mean the polygon was still remembered, two
        // that the old batch was kept.
        EXPECT_EQ(level_batch().triangles.size(), 1u) << run;
    }
}

}  // namespace
