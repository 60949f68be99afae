/*
 * Runs the world renderer's settings load, init, per-frame update, draw and shutdown on a small
 * made-up level and checks the records and calls that result. Loading fills the live settings and
 * marks them pending, init allocates the cell table, and a frame picks the settings zone, then
 * moves the current values toward the live ones and into the view. These steps share the parameter
 * record and the view, so start() has to come before frame(). Lower-level routines such as the
 * mesh draw and the zone search are recorded instead of run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/area_entry.h"
#include "game/records/collision_grid.h"
#include "game/records/level_entry.h"
#include "game/records/render_view.h"
#include "game/records/zone.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"

namespace {
// The tests fill this by position, so changing the order of the fields changes the meaning of each
// list below.
struct settings_values {
    u16 flags, steps, world_flags;
    s16 projection, far_distance;
    u8 r, g, b;
    s16 fog_near, fog_far, cue_start, cue_end;
};

void write_settings(const world_render_settings& s, const settings_values& v) {
    s.set_flags(v.flags), s.set_blend_steps(v.steps), s.set_world_flags(v.world_flags);
    s.set_projection(v.projection), s.set_far_distance(v.far_distance);
    s.set_far_colour(0, v.r), s.set_far_colour(1, v.g), s.set_far_colour(2, v.b);
    s.set_fog_near(v.fog_near), s.set_fog_far(v.fog_far);
    s.set_depth_cue_start(v.cue_start), s.set_depth_cue_end(v.cue_end);
}

// Level 2, area 1 of a level with its own settings; the mesh renderer's
// routines are recording stand-ins; render settings zones answered by a list.
struct driver {
    // Declaration order matters: ctx refers into m, and the record handles below are built from
    // ctx.
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder rec;
    // Start of the area that alloc hands out. The guest heap begins at 0x80160000, so a test's
    // records have to fit in the 0x20000 bytes between.
    u32 next = 0x80140000;
    // The level's own record names every field, taken in one step.
    const settings_values level_values{render_setting_bits::all, 1, world_flag_bits::depth_cue | world_flag_bits::sky_shown, 256, 8000,
                                       16, 32, 48, 1000, 6000, 2000, 7000};
    level_entry level = level_table(ctx, 2);
    area_entry area{ctx, 0};
    render_view view{ctx, 0};
    std::vector<u32> zones_here;  // what zones_find_at_point answers, smallest first
    world_render_params_record p = world_render_params(ctx);

    driver() {
        call<heap_init>(ctx, 0x80160000u, 0x40000u);
        game_progress(ctx).set_level(2);
        game_progress(ctx).set_area(1);
        // Two entries, because the driver uses area 1; entry 0 stays zero.
        level.set_areas(alloc(2 * area_entry::record_size));
        area = table_entry<area_entry>(ctx, level.areas(), 1);
        // The low half, 40, is the number of words placed before the grid cells in the cell table.
        // The upper half is a pattern that must come through unchanged in area_word.
        area.set_render_word(0xabcd0000u | 40);
        write_settings(world_render_settings(ctx, level.world_settings_address()), level_values);
        const map_data md(ctx, alloc(map_data::record_size));
        md.set_collision_grid(alloc(collision_grid::record_size));
        md.set_world_mesh(0x80135550);
        // Together with the 40 words above, this makes a cell table of 140 words.
        collision_grid(ctx, md.collision_grid()).set_cell_count(100);
        map_data_pointer.set(ctx, md.at);
        view = render_view(ctx, alloc(render_view::record_size));
        view.set_depth_shift(2);
        view.set_camera_matrix(view_camera_state(ctx).matrix_address());
        // The list must be set up before a test can insert a camera into it.
        call<process_list_init>(ctx, process_list, 0x7fffu);
        rec.watch_all({depth_cue_tables_alloc::address, depth_cue_tables_free::address,
                       depth_cue_tables_update::address, world_view_setup::address, view_cone_compute::address,
                       world_height_range_init::address, world_mesh_draw::address, display_set_clear_colour::address,
                       sky_shown_set::address, gte_stub_empty::address});
        rec.watch(zones_find_at_point::address, 0, [this](guest_context& g) {
            // The answer is cut to the capacity in a3, so a long zones_here cannot overrun the
            // caller's list.
            const u32 n = std::min<u32>((u32)zones_here.size(), g.a3());
            for (u32 i = 0; i < n; ++i) guest_write32(g, g.a2() + 4 * i, zones_here[i]);
            g.v0() = n;
        });
        // Answers that no cells are visible; the update test watches this address again to return
        // a count of its own.
        rec.watch(world_visible_cells_build::address, 0, [](guest_context& g) { g.v0() = 0; });
    }
    // Hands out zeroed memory in steps of 16 bytes and takes none back: a request for 24 bytes
    // advances next by 32.
    u32 alloc(u32 bytes) {
        const u32 a = next;
        next += (bytes + 15) & ~15u;
        for (u32 i = 0; i < bytes; i += 4) guest_write32(ctx, a + i, 0);
        return a;
    }
    // A zone of `code` whose byte +52 names override record `index`.
    u32 zone_of(u16 code, u8 index) {
        const zone z(ctx, alloc(zone::record_size));
        z.set_code(code);
        z.set_render_settings(index);
        return z.at;
    }
    world_render_settings override_entry(u8 index) {
        return table_entry<world_render_settings>(ctx, world_render_override_table, index);
    }
    // Loads the level's settings and then runs init, which leaves every field pending for the
    // first frame to apply.
    void start() {
        call<world_render_settings_load>(ctx, level.world_settings_address());
        call<world_render_init>(ctx, view.at);
    }
    // Moves the view camera, whose position is the reference point for the zone search unless an
    // active camera provides a look source.
    void move_to(s32 x, s32 y, s32 z) {
        const view_camera_record v = view_camera_state(ctx);
        v.set_position(0, x), v.set_position(1, y), v.set_position(2, z);
    }
    void frame() { call<world_render_update>(ctx, view.at); }
    s32 projection() const { return view.projection(); }
};
}  // namespace

TEST(world_render_settings_load, the_override_replaces_its_fields_of_the_level_settings) {
    using namespace render_setting_bits;
    struct case_ {
        u16 flags;
        settings_values want;
    };
    // Apart from the flags, each value differs between the two records, so a field of the result
    // shows which record it came from.
    const settings_values o{0, 9, 0x5, 111, 2222, 1, 2, 3, 444, 555, 666, 777};
    const settings_values l{0, 0, 0x9, 256, 8000, 16, 32, 48, 1000, 6000, 2000, 7000};
    // The blend steps come from the override in each row, even in the first, where no flag is set.
    // The live flags come out as 63 in each row as well, so all fields are pending however few the
    // override names.
    const case_ cases[] = {
        {0, {63, 9, 0x9, 256, 8000, 16, 32, 48, 1000, 6000, 2000, 7000}},
        {world_flags | far_distance, {63, 9, 0x5, 256, 2222, 16, 32, 48, 1000, 6000, 2000, 7000}},
        {projection | fog, {63, 9, 0x9, 111, 8000, 16, 32, 48, 444, 555, 2000, 7000}},
        {depth_cue | far_colour, {63, 9, 0x9, 256, 8000, 1, 2, 3, 1000, 6000, 666, 777}},
    };
    for (const auto& k : cases) {
        driver d;
        // Loading an override still takes the fields it does not name from the level's record, so
        // that record is filled first.
        write_settings(world_render_settings(d.ctx, d.level.world_settings_address()), l);
        const world_render_settings over = d.override_entry(3);
        write_settings(over, o);
        over.set_flags(k.flags);
        call<world_render_settings_load>(d.ctx, over.at);
        // The expected record is built in 24 zeroed bytes and compared as six words, so a failure
        // names a word and not a field.
        const world_render_settings got = d.p.live(), want(d.ctx, d.alloc(24));
        write_settings(want, k.want);
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(got.word(i), want.word(i)) << "flags " << k.flags << " word " << i;
    }
}

TEST(world_render_init, allocates_the_cell_table_and_makes_every_field_pending) {
    driver d;
    // This is 0x123 in 16.16 fixed point, planted before init to show that init leaves the current
    // values alone.
    d.p.set_current(render_value::projection, 0x1230000);
    d.start();
    const u32 table = d.p.cell_table();
    ASSERT_NE(table, 0u);
    // The block header lies directly before the table. Its size is negative while the block is in
    // use, so -560 or less means at least 4 * 140 bytes; after shutdown the size must be positive.
    EXPECT_LE(heap_block(d.ctx, table - heap_block::record_size).size(), -4 * (40 + 100));
    for (u32 i = 0; i < 40 + 100; ++i) ASSERT_EQ(guest_read32(d.ctx, table + 4 * i), 0u) << "zero-filled";
    EXPECT_EQ(d.p.cell_table_copy(), table);
    EXPECT_EQ(d.p.grid_cell_words(), table + 4 * 40);
    EXPECT_EQ(d.p.area_word(), 0xabcd0000u | 40);
    // Differs both from a zone's address and from the 0 that a frame records when no zone applies.
    EXPECT_EQ(d.p.settings_zone(), 0xffffffffu);
    // The largest s32 on each axis, far from any position used in these tests.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(d.p.reference(i), 0x7fffffff);
    EXPECT_EQ(d.p.live().flags(), render_setting_bits::all);
    EXPECT_EQ(d.p.live().blend_steps(), 1);
    EXPECT_EQ(d.p.marked_cell(0), 0u);
    EXPECT_EQ(d.p.current(render_value::projection), 0x1230000) << "current values survive init";
    EXPECT_EQ(d.rec.order(), (std::vector<u32>{depth_cue_tables_alloc::address, world_height_range_init::address}));
    EXPECT_EQ(d.rec.calls[0].a0, d.view.at);

    d.rec.calls.clear();
    call<world_render_shutdown>(d.ctx);
    EXPECT_EQ(d.rec.order(), (std::vector<u32>{depth_cue_tables_free::address}));
    EXPECT_GT(heap_block(d.ctx, table - heap_block::record_size).size(), 0) << "the table is freed";
    for (u32 i = 0; i < world_render_params_record::record_size; i += 4) ASSERT_EQ(guest_read32(d.ctx, d.p.at + i), 0u) << i;
}

TEST(world_render_frame_setup, the_first_frame_takes_the_level_settings_at_once) {
    driver d;
    d.move_to(100, 0, 100);
    d.start();
    d.frame();
    EXPECT_EQ(d.projection(), 256);
    // Current values are held in 16.16 fixed point; 8000 * 65536 still fits in an s32.
    EXPECT_EQ(d.p.current(render_value::far_distance), 8000 * 65536);
    EXPECT_EQ(d.p.deepest_ot_entry(), (8000 >> 2) - 1) << "by the view's depth shift";
    // The view holds each colour channel times 16, while the clear colour below receives the plain
    // 16, 32 and 48.
    EXPECT_EQ(d.view.far_colour(0), 16 * 16);
    EXPECT_EQ(d.view.far_colour(2), 48 * 16);
    EXPECT_EQ(d.view.fog_near(), 1000);
    EXPECT_EQ(d.view.fog_far(), 6000);
    EXPECT_EQ(d.p.current(render_value::depth_cue_end), 7000 * 65536);
    const auto clear = d.rec.to(display_set_clear_colour::address);
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ((std::vector<u32>{clear[0].a0, clear[0].a1, clear[0].a2}), (std::vector<u32>{16, 32, 48}));
    EXPECT_EQ(d.p.world_flags(), world_flag_bits::depth_cue | world_flag_bits::sky_shown);
    // Mode 6 goes with the depth cue flag; the blend test expects 0 once a zone's world flags lack
    // it.
    EXPECT_EQ(world_depth_cue_mode(d.ctx), 6);
    EXPECT_EQ(d.rec.to(sky_shown_set::address).at(0).a0, 1u);
    // The frame uses up both the pending flags and the steps, which is why the second frame below
    // has nothing to apply.
    EXPECT_EQ(d.p.live().flags(), 0);
    EXPECT_EQ(d.p.live().blend_steps(), 0);
    EXPECT_EQ(d.p.settings_zone(), 0u);
    EXPECT_EQ(d.p.reference(0), 100);
    const std::vector<u32> applied = {world_view_setup::address, view_cone_compute::address, depth_cue_tables_update::address};
    std::vector<u32> order;
    // Filters the record down to three calls, so that only their order among themselves is
    // checked: view setup, then the cone, then the depth cue tables.
    for (u32 a : d.rec.order())
        if (a == world_view_setup::address || a == view_cone_compute::address || a == depth_cue_tables_update::address)
            order.push_back(a);
    EXPECT_EQ(order, applied);

    // Nothing pending: the next frame applies nothing.
    d.rec.calls.clear();
    // A value planted in the view, which would go back to 256 if the settings were applied again.
    d.view.set_projection(1);
    d.frame();
    EXPECT_EQ(d.projection(), 1);
    EXPECT_TRUE(d.rec.to(world_view_setup::address).empty());
}

TEST(world_render_frame_setup, settings_zones_blend_in_and_out_over_their_steps) {
    driver d;
    const world_render_settings over = d.override_entry(5);
    // Only projection, far colour and world flags are named, so the zeros for far distance, fog
    // and depth cue must not reach the current values.
    write_settings(over, {render_setting_bits::projection | render_setting_bits::far_colour | render_setting_bits::world_flags,
                          4, 0, 512, 0, 80, 32, 0, 0, 0, 0, 0});
    const u32 z = d.zone_of(render_settings_zone, 5);
    d.move_to(0, 0, 0);
    d.start();
    d.frame();
    ASSERT_EQ(d.projection(), 256);

    // Inside the zone: 256 -> 512 in four frames, the colour with it; the
    // world flags are taken up at once.
    d.zones_here = {z};
    // The difference of 256 over four steps is 64 a frame.
    const s32 want_in[] = {320, 384, 448, 512};
    for (s32 w : want_in) {
        d.frame();
        EXPECT_EQ(d.projection(), w);
    }
    // Red ends at the override's 80, held times 16 like the other channels.
    EXPECT_EQ(d.view.far_colour(0), 80 * 16);
    EXPECT_EQ(d.view.far_colour(2), 0) << "blue blended to the override's 0";
    EXPECT_EQ(world_depth_cue_mode(d.ctx), 0);
    EXPECT_EQ(d.rec.to(sky_shown_set::address).back().a0, 0u);
    EXPECT_EQ(d.p.current(render_value::far_distance), 8000 * 65536) << "the far distance is the level's";

    // Leaving it: back to the level's settings over the left zone's four steps.
    d.zones_here = {};
    // The level's own record asks for a single step, so a return over four frames shows that the
    // count comes from the zone just left.
    const s32 want_out[] = {448, 384, 320, 256};
    for (s32 w : want_out) {
        d.frame();
        EXPECT_EQ(d.projection(), w);
    }
    EXPECT_EQ(world_depth_cue_mode(d.ctx), 6);

    // A jump of more than 200 units takes the change in one frame.
    d.zones_here = {z};
    // The distance is measured from the previous reference point, the origin, and 212 is over the
    // limit. The later move of exactly 200 along z is not, so that change blends and its first
    // step is 512 - 64 = 448.
    d.move_to(150, 0, 150);  // 212 units away
    d.frame();
    EXPECT_EQ(d.projection(), 512);
    d.zones_here = {};
    d.move_to(150, 0, 350);  // 200 units: no jump
    d.frame();
    EXPECT_EQ(d.projection(), 448);
}

TEST(world_render_frame_setup, the_smallest_settings_zone_around_the_reference_point_wins) {
    struct case_ {
        const char* what;
        bool camera;
        std::vector<u16> codes;  // zones around the point, smallest first, zone i names override i + 1
        s16 want_projection;
    };
    // In the second row the zone with code 0x8000 comes first and is skipped. The next one, at
    // index 1, names override 2, whose projection is 200.
    const case_ cases[] = {
        {"no zone: the level's", false, {}, 256},
        {"a trigger zone smaller than the settings zone is ignored", false, {0x8000, 0x8003, 0x8003}, 200},
        {"the smallest settings zone", false, {0x8003, 0x8003}, 100},
        {"the camera's look-at source decides", true, {0x8003}, 100},
    };
    for (const auto& k : cases) {
        driver d;
        std::vector<u32> zs;
        for (u32 i = 0; i < k.codes.size(); ++i) {
            const world_render_settings o = d.override_entry((u8)(i + 1));
            // A single blend step lets the first frame land on the override's projection of 100 *
            // (i + 1).
            write_settings(o, {render_setting_bits::projection, 1, 0, (s16)(100 * (i + 1)), 0, 0, 0, 0, 0, 0, 0, 0});
            zs.push_back(d.zone_of(k.codes[i], (u8)(i + 1)));
        }
        d.zones_here = zs;
        d.move_to(-5000, 60, 7000);
        if (k.camera) {
            // With this camera in the process list, the reference point is its look source (300,
            // -40, 900) and not the view position (-5000, 60, 7000) set above.
            camera_state c(d.ctx, d.alloc(camera_record_size));
            c.set_owner(view_camera_state.address);
            c.set_mode_flags(mode_bits::active);
            c.set_look_source(0, 300), c.set_look_source(1, -40), c.set_look_source(2, 900);
            c.node().set_kind(process_kind::camera);
            call<process_insert>(d.ctx, process_list, c.at, 2u);
        }
        d.start();
        d.frame();
        EXPECT_EQ(d.projection(), k.want_projection) << k.what;
        const auto q = d.rec.to(zones_find_at_point::address).at(0);
        EXPECT_EQ(q.a1, 64u) << k.what;
        EXPECT_EQ(q.a2, render_zone_list.address) << k.what;
        // The capacity given for render_zone_list, which the recorder above respects.
        EXPECT_EQ(q.a3, 8u) << k.what;
        EXPECT_EQ(d.p.reference(0), k.camera ? 300 : -5000) << k.what;
        EXPECT_EQ(d.p.reference(1), k.camera ? -40 : 60) << k.what;
        EXPECT_EQ(d.p.reference(2), k.camera ? 900 : 7000) << k.what;
    }
}

TEST(world_render_frame_setup, requests_with_zero_steps_wait_and_the_snap_sets_every_field) {
    driver d;
    d.move_to(0, 0, 0);
    d.start();
    d.frame();
    // Another module asks for a far distance with no steps: nothing is applied.
    const world_render_settings live = d.p.live();
    // The steps are still 0 from the frame just run and are left so on purpose: the next frame
    // clears the flag and takes the target, but moves no value.
    live.set_far_distance(4000);
    live.set_flags(render_setting_bits::far_distance);
    d.rec.calls.clear();
    d.frame();
    EXPECT_EQ(live.flags(), 0) << "taken up";
    EXPECT_TRUE(d.rec.to(world_view_setup::address).empty());
    EXPECT_EQ(d.p.current(render_value::far_distance), 8000 * 65536);

    // A later request over two steps: the far distance moves by its stale
    // increment, the projection by its own; the last step lands both.
    live.set_projection(300);
    // Only the projection is named here, yet the far distance of 4000 from the earlier request is
    // also reached on the last step.
    live.set_flags(render_setting_bits::projection);
    live.set_blend_steps(2);
    d.frame();
    EXPECT_EQ(d.projection(), 278) << "256 + 44 / 2";
    EXPECT_NE(d.p.current(render_value::far_distance), 8000 * 65536);
    d.frame();
    EXPECT_EQ(d.projection(), 300);
    EXPECT_EQ(d.p.current(render_value::far_distance), 4000 * 65536);
    // An increment left over here would move its field again during the next blend, as the stale
    // far distance increment just did.
    for (u32 i = 0; i < render_value::count; ++i) EXPECT_EQ(d.p.increment(i), 0) << i;
}

TEST(world_render_update, clears_last_frames_marks_and_builds_the_visible_cells) {
    driver d;
    // The marks are planted after this call, because init empties the list by zeroing its first
    // entry.
    d.start();
    const grid_cell a(d.ctx, d.alloc(12)), b(d.ctx, d.alloc(12)), kept(d.ctx, d.alloc(12));
    // Bit 0 is the mark and the other bit must survive, so 0x3 becomes 0x2 and 0x1 becomes 0.
    a.set_flags(0x3), b.set_flags(0x1), kept.set_flags(0x1);
    // The 0 in entry 2 ends the list, so the cell in entry 3 must keep its mark.
    d.p.set_marked_cell(0, a.at), d.p.set_marked_cell(1, b.at), d.p.set_marked_cell(2, 0), d.p.set_marked_cell(3, kept.at);
    d.rec.watch(world_visible_cells_build::address, 0, [&](guest_context& g) {
        EXPECT_EQ(a.flags(), 0x2) << "marks cleared before the cells are built";
        // Lists the still marked cell during the build. Its flag must remain set afterwards, so
        // the clearing may not run again after the build.
        d.p.set_marked_cell(0, kept.at);
        g.v0() = 17;
    });
    d.frame();
    EXPECT_EQ(b.flags(), 0);
    EXPECT_EQ(kept.flags(), 1) << "past the ending 0";
    EXPECT_EQ(d.p.visible_count(), 17);
    const auto build = d.rec.to(world_visible_cells_build::address).at(0);
    EXPECT_EQ((std::vector<u32>{build.a0, build.a1, build.a2}), (std::vector<u32>{d.view.at, 150u, 0x800f9398u}));
    EXPECT_EQ(d.rec.order().back(), gte_stub_empty::address);
    EXPECT_EQ(d.rec.calls.back().a0, 0x800f0290u);
}

TEST(world_render_draw, loads_the_view_transform_and_draws_the_mesh_when_cells_are_visible) {
    // The transform is expected for both counts; only the mesh draw depends on there being visible
    // cells.
    for (s32 count : {0, 3}) {
        driver d;
        const gte_matrix r = d.view.rotation();
        // A quarter turn about y, the view at (1000, -200, 3000).
        const s16 m[9] = {0, 0, -4096, 0, 4096, 0, 4096, 0, 0};
        for (u32 i = 0; i < 9; ++i) r.set_m(i, m[i]);
        r.set_t(0, 1000), r.set_t(1, -200), r.set_t(2, 3000);
        // Sets the count directly, since no update frame runs before the draw in this test.
        d.p.set_visible_count(count);
        call<world_render_draw>(d.ctx, d.view.at);
        // GTE control registers 0 to 4 hold the nine 16-bit rotation entries, two to a word with
        // the ninth alone, and registers 5 to 7 hold the translation.
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(gte_read_control(d.ctx, (int)i), r.rotation_word(i)) << i;
        // R x -position: (-(-3000), 200, -1000) row by row.
        EXPECT_EQ((s32)gte_read_control(d.ctx, 5), 3000);
        EXPECT_EQ((s32)gte_read_control(d.ctx, 6), 200);
        EXPECT_EQ((s32)gte_read_control(d.ctx, 7), -1000);
        const auto draws = d.rec.to(world_mesh_draw::address);
        EXPECT_EQ(draws.size(), count ? 1u : 0u);
        if (count) {
            // The mesh address that the driver stored in the map data.
            EXPECT_EQ(draws[0].a0, 0x80135550u);
        }
    }
}
