/*
 * Runs the world view set-up, the height range scan and the depth cue table routines against guest
 * memory, then reads the results back through the typed records. view_machine supplies a fresh
 * context and the render parameters, and cue_machine adds a heap and a view 8192 deep for the
 * table tests. Order matters in both groups: the view has to be set before world_view_setup, whose
 * frustum corners the cone checks build on, and the tables have to be allocated before
 * depth_cue_tables_update can fill them. Expected values are worked out from the inputs, with a
 * small tolerance where fixed-point rounding enters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/kernel/heap.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/world_mesh_record.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_stub.h"

namespace {
// Member order counts here: ctx refers into m and p is built from ctx, so both must be declared
// after what they use. The reference also ties the object to its own machine, so it must not be
// copied.
struct view_machine {
    game_machine m;
    guest_context& ctx = m.ctx;
    world_render_params_record p = world_render_params(ctx);
    view_machine() { seed_maths_tables(ctx); }
    // The two arguments use different scales. projection is a whole number and becomes 16.16 here,
    // while far must already be 16.16, as in 8192 << 16.
    void set_view(s16 projection, s32 far) {
        p.set_current(render_value::projection, projection * 65536);
        p.set_current(render_value::far_distance, far);
    }
};

TEST(world_view, corners_reach_the_far_distance_and_the_cone_follows) {
    view_machine v;
    const world_frustum_record f = v.p.frustum();
    // A corner takes four halfwords, x, y, z and a pad, so the pad of corner c is halfword 4 * c +
    // 3. It is filled with a marker so that a stray write shows up.
    for (int c = 0; c < 4; ++c) f.set_corner((u32)(4 * c + 3), (s16)0x5a5a);
    v.set_view(256, 8192 << 16);
    call<world_view_setup>(v.ctx);
    call<view_cone_compute>(v.ctx);
    // Screen corners (-160, 120), (-160, -120), (160, -120), (160, 120).
    const int sx[4] = {-1, -1, 1, 1}, sy[4] = {1, -1, -1, 1};
    // A screen edge is scaled by depth over projection: 160 * 8192 / 256 = 5120 across and 120 *
    // 8192 / 256 = 3840 up. The tolerances absorb the rounding of the normalised direction.
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(f.component(c, 0), sx[c] * 5121, 8);
        EXPECT_NEAR(f.component(c, 1), sy[c] * 3840, 8);
        EXPECT_NEAR(f.component(c, 2), 8191, 4);
        EXPECT_EQ((u16)f.corner((u32)(4 * c + 3)), 0x5a5a);  // the pad is never written
    }
    // With 4096 units to a turn, atan(120 / 256) is about 25.1 degrees, or 286 units, so the half
    // angle matches the vertical extent of the screen rather than the horizontal one.
    EXPECT_NEAR(view_half_angle(v.ctx), 286, 2);
    // The length is compared with the corner actually stored, not an ideal one, so rounding in the
    // corners doesn't count twice. For (-5121, 3840, 8191) it is about 10395.
    const double x = f.component(0, 0), y = f.component(0, 1), z = f.component(0, 2);
    EXPECT_NEAR(frustum_corner_length(v.ctx), std::sqrt(x * x + y * y + z * z), 12);
}

// A projection distance of 0 leaves the normalised z at 0: the division trap
// is taken and the console's quotient (-1 for a far value >= 0) used.
TEST(world_view, zero_projection_takes_the_console_quotient) {
    view_machine v;
    v.set_view(0, 8192 << 16);
    call<world_view_setup>(v.ctx);
    const world_frustum_record f = v.p.frustum();
    EXPECT_EQ(f.component(0, 0), 0);   // (3277 * -1) >> 16
    EXPECT_EQ(f.component(0, 1), -1);  // (2458 * -1) >> 16
    EXPECT_EQ(f.component(0, 2), 0);
    // Corner 2 lies to the right, so its x has the opposite sign to corner 0. The arithmetic shift
    // rounds down: a small negative product gives -1, where a small positive one gives 0.
    EXPECT_EQ(f.component(2, 0), -1);
}

// The scan starts from the opposite s16 extremes, so an empty mesh leaves 32767 and -32768, an
// inverted range. For 20, -50, 300 the result narrows to -50 and 300.
TEST(world_view, height_range_and_row_spans_at_area_start) {
    struct height_case {
        const char* name;
        std::vector<s16> ys;
        s32 lowest, highest;
    };
    const height_case cases[] = {
        {"no vertices", {}, 32767, -32768},
        {"three", {20, -50, 300}, -50, 300},
    };
    for (const height_case& c : cases) {
        SCOPED_TRACE(c.name);
        view_machine v;
        const map_data md(v.ctx, 0x80140000);
        map_data_pointer.set(v.ctx, md.at);
        const world_mesh mesh(v.ctx, 0x80140100);
        md.set_world_mesh(mesh.at);
        mesh.set_vertices(0x80140200);
        mesh.set_vertex_count((u16)c.ys.size());
        for (u32 i = 0; i < c.ys.size(); ++i) table_entry<map_vertex>(v.ctx, mesh.vertices(), i).set_y(c.ys[i]);
        // Spans start at 3 and 9, values the reset can't produce, so the later check proves that
        // all 64 rows were rewritten to the empty range.
        for (u32 r = 0; r < 64; ++r) row_span_min.set(v.ctx, r, 3), row_span_max.set(v.ctx, r, 9);
        main_view.set(v.ctx, 0x80150000);
        call<world_height_range_init>(v.ctx);
        EXPECT_EQ(world_min_y(v.ctx), c.lowest);
        EXPECT_EQ(world_max_y(v.ctx), c.highest);
        for (u32 r = 0; r < 64; ++r) {
            EXPECT_EQ(row_span_min(v.ctx, r), 32767);
            EXPECT_EQ(row_span_max(v.ctx, r), -32768);
        }
        const world_render_aux aux = world_render_aux_values(v.ctx);
        EXPECT_EQ(aux.view(), 0x80150000u);
        EXPECT_EQ(aux.data(), 0x800cc050u);
        EXPECT_EQ(aux.value(0), 256);
        EXPECT_EQ(aux.value(1), 170);
        EXPECT_EQ(aux.value(2), 160);
        EXPECT_EQ(aux.value(3), 70);
        EXPECT_EQ(aux.one(), 1u);
        EXPECT_EQ(aux.scale(), 0x800000u);
    }
}

// Tables for a view 8192 deep (n = 128) in a real heap.
struct cue_machine : view_machine {
    // The base class is constructed first, so ctx is ready for these two records. The view lies
    // below the heap that starts at 0x80160000, out of reach of its blocks.
    render_view view{ctx, 0x80150000};
    depth_cue_tables t = world_depth_cue(ctx);
    cue_machine() {
        call<heap_init>(ctx, 0x80160000u, 0x10000u);
        view.set_depth_range(8192);
    }
    // Distances and amounts are whole numbers here and are stored as 16.16. Changing them has no
    // effect on the tables until depth_cue_tables_update runs.
    void fog(s32 near, s32 far, s32 near_amount, s32 far_amount) {
        p.set_current(render_value::fog_near, near << 16);
        p.set_current(render_value::fog_far, far << 16);
        p.set_current(render_value::depth_cue_start, near_amount << 16);
        p.set_current(render_value::depth_cue_end, far_amount << 16);
    }
    s16 fog_at(u32 i) { return (s16)guest_read16(ctx, t.fog_factors() + 2 * i); }
    u8 step_at(u32 i) { return (u8)guest_read8(ctx, t.palette_steps() + i); }
};

TEST(depth_cue_tables, allocation_sets_the_spare_steps) {
    cue_machine c;
    auto& alloc = stub_at<heap_alloc>([&](guest_context& g) { g.v0() = 0x80170000; });
    call<depth_cue_tables_alloc>(c.ctx, c.view.at);
    ASSERT_EQ(alloc.calls.size(), 1u);
    // The block holds 192 entries, 128 for the view and 64 spare, at two bytes of fog factor and
    // one byte of step: 3 * 192 = 576, the same as 3 * 128 + 192. The steps therefore begin 384
    // bytes in.
    EXPECT_EQ(alloc.calls[0].a[0], 3u * 128 + 192);
    EXPECT_EQ(alloc.calls[0].a[1], depth_cue_heap_tag);
    EXPECT_EQ(c.t.entries(), 128);
    EXPECT_EQ(c.t.block(), 0x80170000u);
    EXPECT_EQ(c.t.fog_factors(), 0x80170000u);
    EXPECT_EQ(c.t.palette_steps(), 0x80170000u + 2 * 192);
    EXPECT_EQ(depth_cue_steps_address(c.ctx), c.t.palette_steps());
    // The spare entries beyond the view depth get full fog, 4096, and the last step, 15, at
    // allocation, before any update has run.
    for (u32 i = 128; i < 192; ++i) {
        EXPECT_EQ(c.fog_at(i), 4096);
        EXPECT_EQ(c.step_at(i), 15);
    }
    auto& freed = stub_at<heap_free>();
    call<depth_cue_tables_free>(c.ctx);
    ASSERT_EQ(freed.calls.size(), 1u);
    EXPECT_EQ(freed.calls[0].a[0], 0x80170000u);
}

// No heap block: the record stays 0, nothing is written, nothing is freed.
TEST(depth_cue_tables, failed_allocation_leaves_the_record_empty) {
    cue_machine c;
    depth_cue_steps_address.set(c.ctx, 0x12345678);
    // The record is dirtied first, so the zeros checked below must have been written by the failed
    // allocation and can't be left over from start-up.
    for (u32 i = 0; i < 16; i += 4) guest_write32(c.ctx, c.t.at + i, 0xdddddddd);
    std::vector<u32> low;
    // With a block address of 0, table writes would land at the bottom of memory. The 0x400 bytes
    // saved here cover more than the 576 bytes such a block would span.
    for (u32 i = 0; i < 0x400; i += 4) low.push_back(guest_read32(c.ctx, 0x80000000u + i));
    auto low_unchanged = [&] {
        for (u32 i = 0; i < 0x400; i += 4)
            if (guest_read32(c.ctx, 0x80000000u + i) != low[i / 4]) return false;
        return true;
    };
    stub_at<heap_alloc>(0u);
    call<depth_cue_tables_alloc>(c.ctx, c.view.at);
    for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(guest_read32(c.ctx, c.t.at + i), 0u) << i;
    EXPECT_EQ(depth_cue_steps_address(c.ctx), 0x12345678u);
    EXPECT_TRUE(low_unchanged());
    // A valid ramp is set so that the update would have entries to write; the unchanged memory
    // then shows that it stopped at the empty record.
    c.fog(1024, 5120, 0, 4096);
    call<depth_cue_tables_update>(c.ctx);
    EXPECT_TRUE(low_unchanged());
    auto& freed = stub_at<heap_free>();
    call<depth_cue_tables_free>(c.ctx);
    EXPECT_TRUE(freed.calls.empty());
}

TEST(depth_cue_tables, ramp_across_the_fog_range) {
    struct ramp_case {
        const char* name;
        s16 offset;
        s32 near, far;
        std::vector<std::pair<u32, s16>> fog;  // index, factor
        std::vector<std::pair<u32, u8>> steps;
    };
    // An entry spans 8192 / 128 = 64 units, so fog from 1024 to 5120 runs from entry 16 to entry
    // 80. With offset 0 the factor grows by 4096 / 64 = 64 an entry, giving 4032 at 79. The step
    // is the factor over 256, capped at 15. With offset 512 the ramp starts at -512 and rises by
    // 4608 / 64 = 72, so entry 17 is -440 and entry 24 is 64, step 0.
    const ramp_case cases[] = {
        {"offset 0", 0, 1024, 5120,
         {{0, 0}, {16, 0}, {17, 64}, {18, 128}, {79, 4032}, {80, 4096}, {81, 4096}, {127, 4096}, {128, 4096}, {191, 4096}},
         {{16, 0}, {20, 1}, {79, 15}, {127, 15}, {191, 15}}},
        // Below 0 the step is taken from the unsigned factor: the darkest.
        {"offset 512", 512, 1024, 5120, {{0, -512}, {16, -512}, {17, -440}, {18, -368}}, {{0, 15}, {16, 15}, {24, 0}}},
        // A fog range under 64 units: the console's quotient (-1) as the step.
        {"no range", 0, 1024, 1050, {{0, 0}, {16, 0}, {17, -1}, {127, -1}, {128, 4096}}, {{16, 0}, {17, 15}}},
    };
    for (const ramp_case& r : cases) {
        SCOPED_TRACE(r.name);
        cue_machine c;
        // This allocation comes from the real heap set up by cue_machine. It has to precede the
        // update, which leaves the spare entries from 128 on at 4096 even in the case without a
        // range.
        call<depth_cue_tables_alloc>(c.ctx, c.view.at);
        ASSERT_NE(c.t.block(), 0u);
        game_options(c.ctx).set_depth_cue_offset(r.offset);
        c.fog(r.near, r.far, 0, 4096);
        call<depth_cue_tables_update>(c.ctx);
        for (const auto& [i, f] : r.fog) EXPECT_EQ(c.fog_at(i), f) << i;
        for (const auto& [i, s] : r.steps) EXPECT_EQ(c.step_at(i), s) << i;
    }
}
}  // namespace
