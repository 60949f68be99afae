#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "runtime/core/gte.h"
#include "tests/game/main/world/world_fixture.h"
#include "tests/support/general_turn.h"
#include "tests/support/guest_stub.h"

namespace {
struct span_row {
    s32 row, min, max;
};
void clear_spans(guest_context& ctx) {
    for (u32 r = 0; r < 64; ++r) row_span_min.set(ctx, r, 32767), row_span_max.set(ctx, r, -32768);
}
bool spans_reset(guest_context& ctx) {
    for (u32 r = 0; r < 64; ++r)
        if (row_span_min(ctx, r) != 32767 || row_span_max(ctx, r) != -32768) return false;
    return true;
}

TEST(grid_edge_span_add, widens_each_row_the_edge_crosses) {
    struct edge_case {
        const char* name;
        s32 x0, z0, x1, z1;
        std::vector<span_row> rows;  // every other row stays empty
    };
    const edge_case cases[] = {
        {"rising to the right", 10240, 5120, 14336, 9216, {{5, 10, 11}, {6, 11, 12}, {7, 12, 13}, {8, 13, 14}}},
        {"rising to the left", 14336, 5120, 10240, 9216, {{5, 13, 14}, {6, 12, 13}, {7, 11, 12}, {8, 10, 11}}},
        {"falling", 10240, 9216 + 512, 14336, 5120 + 512, {{9, 10, 10}, {8, 10, 11}, {7, 11, 12}, {6, 12, 13}, {5, 13, 14}}},
        // Entering from below row 0: the start column is the entry column.
        {"from row -2", 2048, -2048, 6144, 2048, {{0, 2, 5}, {1, 5, 6}}},
        // Nearly level: the crossing is the mean of the two x.
        {"level", 1000, 3070, 5000, 3080, {{2, 0, 2}, {3, 2, 4}}},
        {"moving away below", 1000, -3072, 5000, -5120, {}},
        {"moving away above", 1000, 66 * 1024, 5000, 70 * 1024, {}},
        {"one row", 3000, 4100, 9000, 4200, {{4, 2, 8}}},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.name);
        game_machine m;
        clear_spans(m.ctx);
        call<grid_edge_span_add>(m.ctx, c.x0, c.z0, c.x1, c.z1);
        for (s32 r = 0; r < 64; ++r) {
            const auto it = std::find_if(c.rows.begin(), c.rows.end(), [&](const span_row& s) { return s.row == r; });
            const s32 lo = it == c.rows.end() ? 32767 : it->min, hi = it == c.rows.end() ? -32768 : it->max;
            EXPECT_EQ(row_span_min(m.ctx, (u32)r), lo) << r;
            EXPECT_EQ(row_span_max(m.ctx, (u32)r), hi) << r;
        }
    }
}

// A flat floor of one tile per cell at y = 0; the camera 500 above it looks
// along +z; far distance 8192, projection 256.
struct cells_scene : world_fixture {
    render_view view{ctx, 0};
    gte_matrix camera{ctx, 0};
    world_render_params_record p = world_render_params(ctx);
    std::vector<u32> listed;  // grid cells of the last build, in order
    std::vector<visible_cell_entry> entries;
    std::vector<stub_call> edges;  // grid_edge_span_add's calls, once record_edges() is called

    cells_scene() {
        view = render_view(ctx, alloc(render_view::record_size));
        camera = gte_matrix(ctx, alloc(gte_matrix::record_size));
        view.set_camera_matrix(camera.at);
        view.set_centre_x(160);
        view.set_centre_y(120);
        main_view.set(ctx, view.at);
        for (u32 i = 0; i < 3; ++i) camera.set_rc(i, i, 4096);
        place_camera(512, -500, 512);
        p.set_current(render_value::projection, 256 << 16);
        p.set_current(render_value::far_distance, 8192 << 16);
        call<world_view_setup>(ctx);
        call<view_cone_compute>(ctx);
    }
    // Records each edge the build adds and adds it as usual.
    void record_edges() {
        stub_at<grid_edge_span_add>([this](guest_context& g) {
            edges.push_back({{g.a0(), g.a1(), g.a2(), g.a3()}, {}});
            grid_edge_span_add::body(g);
        });
    }
    void place_camera(s32 x, s32 y, s32 z) { camera.set_t(0, x), camera.set_t(1, y), camera.set_t(2, z); }
    static s16 world_of(s32 cell) { return (s16)(cell * 1024 - 32768); }
    u16 tile(s32 row, s32 col, s16 y = 0) {
        return floor((s16)(world_of(col) + 12), (s16)(world_of(row) + 12), (s16)(world_of(col) + 1012),
                     (s16)(world_of(row) + 1012), y);
    }
    void tiles(s32 row0, s32 row1, s32 col0, s32 col1) {
        for (s32 r = row0; r <= row1; ++r)
            for (s32 c = col0; c <= col1; ++c) tile(r, c);
    }
    void commit() {
        commit_map();
        call<world_height_range_init>(ctx);
    }
    grid_cell cell(s32 row, s32 col) { return grid_cell(ctx, grid_cell_at(world_of(col) + 500, world_of(row) + 500)); }
    u32 build(u32 most = 150) {
        const u32 n = call<world_visible_cells_build>(ctx, view.at, most, p.visible_cells_address());
        listed.clear();
        entries.clear();
        for (u32 i = 0; i < n; ++i) listed.push_back(p.marked_cell(i)), entries.push_back(p.visible_cell(i));
        return n;
    }
    bool has(s32 row, s32 col) { return std::count(listed.begin(), listed.end(), cell(row, col).at) == 1; }
    visible_cell_entry entry_of(s32 row, s32 col) {
        const auto it = std::find(listed.begin(), listed.end(), cell(row, col).at);
        return entries.at((size_t)(it - listed.begin()));
    }
};

TEST(world_visible_cells_build, flat_ground_ahead_of_the_camera) {
    cells_scene s;
    s.tiles(29, 43, 24, 40);
    s.commit();
    s.record_edges();
    const std::vector<stub_call>& edges = s.edges;
    const u32 n = s.build();
    ASSERT_GT(n, 10u);
    // Ahead and below: listed; behind, beyond the far distance, off to the side: not.
    EXPECT_TRUE(s.has(34, 32));
    EXPECT_TRUE(s.has(38, 34));
    EXPECT_FALSE(s.has(30, 32));
    EXPECT_FALSE(s.has(42, 32));
    EXPECT_FALSE(s.has(34, 26));
    // Each entry: the cell's whole list, the view's lowest point (the ground).
    for (u32 i = 0; i < n; ++i) {
        const grid_cell g(s.ctx, s.listed[i]);
        EXPECT_EQ(s.entries[i].polygon_count(), g.polygon_count());
        EXPECT_EQ(s.entries[i].polygons(), g.polygons());
        EXPECT_EQ(s.entries[i].test_count(), 0);
        EXPECT_EQ(s.entries[i].y_limit(), 0);
        EXPECT_EQ(g.flags() & 1, 1);
    }
    EXPECT_EQ(s.p.marked_cell(n), 0u);
    EXPECT_EQ(s.cell(30, 32).flags() & 1, 0);
    EXPECT_TRUE(spans_reset(s.ctx));
    EXPECT_EQ(gte_read_control(s.ctx, 24), 160u << 16);
    EXPECT_EQ(gte_read_control(s.ctx, 25), 120u << 16);
    // The two lower corner rays end on the ground, the upper ones at the far
    // distance; the camera lies behind the near edge, so two silhouette
    // corners (one of them the near corner 0) are joined to it.
    ASSERT_EQ(edges.size(), 6u);
    const u32 q = 512 + 0x8000;
    EXPECT_LT((s32)edges[0].a[1] - 0x8000, 2000);  // corner 0's z
    EXPECT_GT((s32)edges[1].a[1] - 0x8000, 8000);  // corner 1's z
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(edges[k].a[2], edges[(k + 1) & 3].a[0]);
        EXPECT_EQ(edges[k].a[3], edges[(k + 1) & 3].a[1]);
    }
    auto corner_of = [&](const stub_call& e) {
        for (int k = 0; k < 4; ++k)
            if (edges[k].a[0] == e.a[0] && edges[k].a[1] == e.a[1]) return k;
        return -1;
    };
    // The side edges run almost through the camera: the far right corner or
    // the near right one, as rounding puts the camera on either side.
    EXPECT_GE(corner_of(edges[4]), 2);
    EXPECT_EQ(corner_of(edges[5]), 0);
    for (int k = 4; k < 6; ++k) {
        EXPECT_EQ(edges[k].a[2], q);
        EXPECT_EQ(edges[k].a[3], q);
    }
}

TEST(world_visible_cells_build, group_bits_of_the_camera_cell) {
    struct group_case {
        const char* name;
        s32 camera_x;
        u8 camera_group;
        bool sees_group_2, sees_group_3;
    };
    const group_case cases[] = {
        {"no group", 512, 0, true, true},
        {"group 1", 512, 1, false, true},
        // Off the grid there is no camera cell: every cell stays eligible
        // (the cell before the row start, with group 0x80, is not read).
        {"off the grid", -33000, 0x80, true, true},
    };
    for (const group_case& c : cases) {
        SCOPED_TRACE(c.name);
        cells_scene s;
        const s32 col = c.camera_x < -32768 ? 0 : 32;
        s.tiles(32, 32, 32, 32);
        s.tile(31, 63);
        s.tiles(34, 35, col, col);
        s.commit();
        s.cell(32, 32).set_byte_7(c.camera_x < -32768 ? 0 : c.camera_group);
        s.cell(31, 63).set_byte_7(c.camera_x < -32768 ? c.camera_group : 0);
        s.cell(34, col).set_byte_7(2);
        s.cell(35, col).set_byte_7(3);
        s.place_camera(c.camera_x, -500, 512);
        s.build();
        EXPECT_EQ(s.has(34, col), c.sees_group_2);
        EXPECT_EQ(s.has(35, col), c.sees_group_3);
    }
}

TEST(world_visible_cells_build, render_flags_trim_the_cell_lists) {
    struct flags_case {
        const char* name;
        u16 flags;
        u16 count_34;       // polygons left of the cell with the ceiling
        u16 tested_35;      // test count of the cell with the pit
        bool row_36_right;  // cells right of the cell whose last polygon stays above the view
    };
    const flags_case cases[] = {
        {"none", 0, 2, 0, true},
        {"drop above", world_render_flag::drop_above_view, 1, 0, true},
        {"mark below", world_render_flag::mark_below_view, 2, 1, false},
    };
    for (const flags_case& c : cases) {
        SCOPED_TRACE(c.name);
        cells_scene s;
        s.tiles(34, 37, 31, 33);
        s.tile(34, 32, -6000);  // a ceiling high above the view
        s.tile(35, 32, 800);    // a pit below the ground
        s.commit();
        world_max_y.set(s.ctx, 0);      // the ground, not the pit, ends the lower rays
        s.cell(36, 32).set_max_y(100);  // reaches below the view, but not its last polygon
        s.p.set_world_flags(c.flags);
        s.build();
        ASSERT_TRUE(s.has(34, 32));
        const grid_cell ceiling = s.cell(34, 32);
        const visible_cell_entry e = s.entry_of(34, 32);
        EXPECT_EQ(e.polygon_count(), c.count_34);
        EXPECT_EQ(e.polygons(), ceiling.polygons() + 2u * (2 - c.count_34));
        ASSERT_TRUE(s.has(35, 32));
        EXPECT_EQ(s.entry_of(35, 32).test_count(), c.tested_35);
        EXPECT_TRUE(s.has(36, 31));
        EXPECT_EQ(s.has(36, 32), c.row_36_right);
        EXPECT_EQ(s.has(36, 33), c.row_36_right);
        EXPECT_TRUE(s.has(37, 32));
        EXPECT_TRUE(spans_reset(s.ctx));
    }
}

// A cell inside the footprint is still tested as a box against the view.
TEST(world_visible_cells_build, cells_above_or_below_the_view_are_left_out) {
    struct box_case {
        const char* name;
        std::vector<s16> heights;  // of the cell's tiles
        bool listed;
    };
    const box_case cases[] = {
        {"on the ground", {0}, true},
        {"high above", {-3000}, false},
        {"far below", {20000}, false},
        {"from above into the view", {-3000, 0}, true},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.name);
        cells_scene s;
        s.tiles(35, 35, 31, 33);
        for (s16 y : c.heights) s.tile(34, 32, y);
        s.commit();
        world_min_y.set(s.ctx, 0);
        world_max_y.set(s.ctx, 0);
        s.build();
        EXPECT_EQ(s.has(34, 32), c.listed);
        EXPECT_TRUE(s.has(35, 32));
    }
}

// A corner ray ends on the reference plane only when the hit lies within
// -32767..32767 of the camera on x and on z. Corner 0 alone climbs (d.y = 510)
// from a camera 512 above the plane: q = (512 << 8) / 510 = 257, so the hit
// is (257 d.x >> 8, 257 d.z >> 8). A camera turned half a turn about y sees
// the hits behind the identity camera in front of it: those rows show the
// bounds on the negative z side, and at +32768, where the hit's z as s16
// would fall in front of the turned camera. The ray is cut only nearer than the
// far distance: a hit at x 384 lies 640 from the camera (384, 512, 0 is a 3-4-5
// triangle), so a far distance of 640 leaves the corner where it was.
TEST(world_visible_cells_build, a_corner_ray_is_cut_at_the_plane_only_within_32767_on_each_axis) {
    struct cut_case {
        const char* name;
        bool turned;
        s32 dx, dz;      // corner 0 from the camera, in world space
        s32 end_x, end_z;  // where corner 0 ends, from the camera
        s32 length = 0x10000;  // the far distance
    };
    const cut_case cases[] = {
        {"x at 32767", false, 32640, 0, 32767, 0},
        {"x at 32768", false, 32641, 0, 32641, 0},
        {"x at -32767", false, -32639, 0, -32767, 0},
        {"x at -32768", false, -32640, 0, -32640, 0},
        {"z at 32767", false, 0, 32640, 0, 32767},
        {"z at 32768", true, 0, 32641, 0, 32641},
        {"z at -32767", true, 0, -32639, 0, -32767},
        {"z at -32768", true, 0, -32640, 0, -32640},
        {"hit 640 away, far distance 641", false, 383, 0, 384, 0, 641},
        {"hit 640 away, far distance 640", false, 383, 0, 383, 0, 640},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        cells_scene s;
        s.tiles(32, 33, 32, 33);
        s.commit();
        world_min_y.set(s.ctx, 0);
        world_max_y.set(s.ctx, 0);
        s.place_camera(512, -512, 512);
        const s16 turn = c.turned ? -4096 : 4096;
        s.camera.set_rc(0, 0, turn), s.camera.set_rc(2, 2, turn);
        const world_frustum_record corners = s.p.frustum();
        for (int k = 0; k < 4; ++k)
            for (int axis = 0; axis < 3; ++axis) corners.set_component(k, axis, 0);
        // The camera's rotation turns the corner into world space.
        corners.set_component(0, 0, (s16)(c.turned ? -c.dx : c.dx));
        corners.set_component(0, 1, 510);
        corners.set_component(0, 2, (s16)(c.turned ? -c.dz : c.dz));
        frustum_corner_length.set(s.ctx, c.length);
        s.record_edges();
        s.build();
        ASSERT_FALSE(s.edges.empty());
        EXPECT_EQ((s32)s.edges[0].a[0] - 0x8000 - 512, c.end_x);
        EXPECT_EQ((s32)s.edges[0].a[1] - 0x8000 - 512, c.end_z);
    }
}

// The view's elevation is that of its axis, column 2 of the camera matrix: a
// camera turned 60 degrees about y and pitched 40 degrees (455) up looks 455
// up on any heading. Past the half angle (set to 420 here) the whole view
// looks up, so the reference plane is the highest one, a ceiling 1000 above
// the camera, and each corner ray ends where it meets it: nearer than the far
// distance and in front of the camera. The hits are worked in doubles from the
// camera's elements and the corner vectors; the ray parameter keeps 8
// fraction bits, so they agree within 40 units.
TEST(world_visible_cells_build, a_view_looking_up_ends_its_corner_rays_on_the_ceiling) {
    cells_scene s;
    s.tiles(32, 33, 32, 33);
    s.commit();
    world_min_y.set(s.ctx, -1500);
    world_max_y.set(s.ctx, 0);
    view_half_angle.set(s.ctx, 420);
    const general_turn turn = turned(0x2aa, 455);
    turn.store(s.camera, &gte_matrix::set_m);
    s.record_edges();
    s.build();
    ASSERT_GE(s.edges.size(), 4u);
    const world_frustum_record corners = s.p.frustum();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const double v[3] = {(double)corners.component(k, 0), (double)corners.component(k, 1),
                             (double)corners.component(k, 2)};
        double d[3];
        for (u32 i = 0; i < 3; ++i) d[i] = turn.row_times(i, v);
        ASSERT_LT(d[1], -100) << "every corner ray climbs";
        const double t = -1000 / d[1];
        ASSERT_LT(t * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), frustum_corner_length(s.ctx) - 100);
        EXPECT_NEAR((s32)s.edges[(size_t)k].a[0] - 0x8000, 512 + t * d[0], 40);
        EXPECT_NEAR((s32)s.edges[(size_t)k].a[1] - 0x8000, 512 + t * d[2], 40);
    }
}

TEST(world_visible_cells_build, stops_at_the_limit) {
    cells_scene s;
    s.tiles(33, 40, 28, 36);
    s.commit();
    for (u32 i = 0; i < 8; ++i) s.p.set_marked_cell(i, 0xdead0000 + i);
    EXPECT_EQ(s.build(3), 3u);
    EXPECT_EQ(s.p.marked_cell(3), 0u);
    u32 marked = 0;
    for (s32 r = 33; r <= 40; ++r)
        for (s32 c = 28; c <= 36; ++c) marked += s.cell(r, c).flags() & 1;
    EXPECT_EQ(marked, 3u);
    EXPECT_TRUE(spans_reset(s.ctx));
}
}  // namespace
