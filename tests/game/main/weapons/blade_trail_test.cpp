/*
 * Checks how the blade's trail mesh is built, filled and moved on, and how one dart shape serves
 * several mesh instances. The trail is a strip of nine rows with three vertices each: build joins
 * neighbouring rows with quads and leaves the mesh hidden, reset writes the blade's present edge
 * into every row and shows the mesh, and advance shifts the rows back by one and puts the present
 * edge in row 0. The tests call them in that order on a fixture that lays out the records in guest
 * memory and logs the attach and ring calls.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/records/blade_model_data.h"
#include "game/records/game_object.h"
#include "game/records/mesh_primitive.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "game/records/short_vector.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 blade_at = 0x80150000, instance_at = 0x80150200, skeleton_at = 0x80150300, model_at = 0x80151000,
              trail_at = 0x80152000, vertices_at = 0x80152100, primitives_at = 0x80152400, view_at = 0x80153000,
              second_at = 0x80153100;

// The blade as the current object, turned a quarter about y (x -> -z, z -> x)
// and placed at (1000, 2000, 3000), with its trail mesh and edge points
// A (10, 20, 30), B (50, 0, 0) and C (100, -20, 5).
struct trail_fixture {
    // The machine is declared first because members are built in order of declaration, and the
    // context reference and the records after it are bound to it.
    game_machine m;
    guest_context& ctx = m.ctx;
    game_object o{ctx, blade_at};
    mesh_instance trail{ctx, trail_at};
    call_recorder log;

    trail_fixture() {
        current_object.set(ctx, blade_at);
        main_view.set(ctx, view_at);
        o.set_model_instance(instance_at);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_model_header(model_at);
        const blade_model_data d(ctx, model_at);
        // Row n is one edge point and column a its axis. The points are in the blade's own space,
        // so the mesh should hold them only after the placement has turned and moved them.
        const s16 pts[3][3] = {{10, 20, 30}, {50, 0, 0}, {100, -20, 5}};
        for (u32 a = 0; a < 3; ++a) d.set_base(a, pts[0][a]), d.set_middle(a, pts[1][a]), d.set_tip(a, pts[2][a]);
        // 4096 stands for 1.0. These rows turn A (10, 20, 30) into (30, 20, -10), and adding the
        // position gives (1030, 2020, 2990). With a quarter turn, reading rows as columns would
        // flip signs and show up in the points.
        const gte_matrix p = o.placement();
        p.set_m(0, 0), p.set_m(2, 4096);   // row x: ( 0, 0, 1)
        p.set_m(4, 4096);                  // row y: ( 0, 1, 0)
        p.set_m(6, -4096), p.set_m(8, 0);  // row z: (-1, 0, 0)
        move_to(1000, 2000, 3000);
        trail.set_vertices(vertices_at);
        trail.set_primitives(primitives_at);
        log.watch_all({mesh_instance_attach::address, ring_points_make::address});
    }
    void move_to(s32 x, s32 y, s32 z) const {
        o.placement().set_t(0, x), o.placement().set_t(1, y), o.placement().set_t(2, z);
    }
    mesh_vertex vertex(u32 i) const { return table_entry<mesh_vertex>(ctx, vertices_at, i); }
    std::array<s16, 3> point(u32 i) const { return {vertex(i).v(0), vertex(i).v(1), vertex(i).v(2)}; }
};

using point = std::array<s16, 3>;

TEST(blade_trail_build, sixteen_quads_between_rows_and_row_numbers) {
    trail_fixture f;
    default_texture_word_a.set(f.ctx, 0x11223344);
    default_texture_word_b.set(f.ctx, 0x55667788);
    call<blade_trail_build>(f.ctx, f.trail);
    // Nine rows have eight gaps with two quads in each, so 8 * 2 = 16 quads over 9 * 3 = 27
    // vertices.
    EXPECT_EQ(f.trail.primitive_count(), 16u);
    EXPECT_EQ(f.trail.vertex_count(), 27u);
    EXPECT_EQ(f.trail.depth_bias(), -5);
    EXPECT_EQ(f.trail.flags() & mesh_instance_bits::hidden, mesh_instance_bits::hidden);
    ASSERT_EQ(f.log.to(mesh_instance_attach::address).size(), 1u);
    EXPECT_EQ(f.log.calls[0].a0, trail_at);
    EXPECT_EQ(f.log.calls[0].a1, view_at);
    // Quad q lies in gap q / 2 on side q % 2: its first corner is 3 * (q / 2) + q % 2 and the
    // others are 1, 3 and 4 further on. Quad 14 gives 21, 22, 24, 25, and quad 15 ends at 26, the
    // last vertex.
    const u16 expected[4][4] = {{0, 1, 3, 4}, {1, 2, 4, 5}, {21, 22, 24, 25}, {22, 23, 25, 26}};
    const u32 which[4] = {0, 1, 14, 15};
    for (u32 k = 0; k < 4; ++k) {
        const mesh_primitive p = table_entry<mesh_primitive>(f.ctx, primitives_at, which[k]);
        for (u32 c = 0; c < 4; ++c) EXPECT_EQ(p.vertex_index(c), expected[k][c]) << which[k];
        EXPECT_EQ(p.kind(), 12u);
        EXPECT_EQ(p.page_byte(), 32u);
        EXPECT_EQ(p.texture_word_a(), 0x11223344u);
        EXPECT_EQ(p.texture_word_b(), 0x55667788u);
    }
    // Integer division gives the row: vertices 0 to 2 carry colour index 0 and vertices 24 to 26
    // carry 8.
    for (u32 v = 0; v < 27; ++v) EXPECT_EQ(f.vertex(v).colour_index(), v / 3) << v;
}

TEST(blade_trail_reset, every_row_takes_the_edge_of_this_frame) {
    trail_fixture f;
    call<blade_trail_build>(f.ctx, f.trail);
    call<blade_trail_reset>(f.ctx, f.trail);
    EXPECT_EQ(f.trail.flags() & mesh_instance_bits::hidden, 0u);
    // World point = (z, y, -x) + (1000, 2000, 3000).
    const point a{1030, 2020, 2990}, b{1000, 2000, 2950}, c{1005, 1980, 2900};
    for (u32 r = 0; r < 9; ++r) {
        EXPECT_EQ(f.point(3 * r), a) << r;
        EXPECT_EQ(f.point(3 * r + 1), b) << r;
        EXPECT_EQ(f.point(3 * r + 2), c) << r;
        EXPECT_EQ(f.vertex(3 * r + 2).colour_index(), r);
    }
}

TEST(blade_trail_advance, rows_move_back_one_frame) {
    trail_fixture f;
    call<blade_trail_build>(f.ctx, f.trail);
    call<blade_trail_reset>(f.ctx, f.trail);
    call<blade_trail_advance>(f.ctx, f.trail);
    // The blade has not moved since the reset, so one advance must leave every row equal to row 0.
    for (u32 v = 3; v < 27; ++v) EXPECT_EQ(f.point(v), f.point(v % 3)) << v;
    for (s32 step = 1; step <= 3; ++step) {
        f.move_to(1000 + 100 * step, 2000, 3000);
        call<blade_trail_advance>(f.ctx, f.trail);
    }
    // Rows 0..3 hold the last four frames, newest first; the rest the start.
    for (u32 r = 0; r < 9; ++r) {
        // The blade went 300 along x in three steps. Row 0 has the newest edge, 300 on, then 200
        // and 100; row 3 gives 0, the place of the reset, as do the older rows.
        const s16 dx = (s16)(r <= 3 ? 100 * (3 - r) : 0);
        EXPECT_EQ(f.point(3 * r), (point{(s16)(1030 + dx), 2020, 2990})) << r;
        EXPECT_EQ(f.point(3 * r + 2), (point{(s16)(1005 + dx), 1980, 2900})) << r;
        // Colour indices belong to the rows and stay in place while the points move through them.
        EXPECT_EQ(f.vertex(3 * r).colour_index(), r);
    }
}

TEST(mesh_instance_use_dart_shape, built_once_and_shared) {
    trail_fixture f;
    const mesh_instance first(f.ctx, trail_at), second(f.ctx, second_at);
    // Only the second instance is given its counts beforehand; for the first, the 21 and 20
    // checked below have to come out of the call.
    second.set_vertex_count(21);
    second.set_primitive_count(20);
    call<mesh_instance_use_dart_shape>(f.ctx, first);
    call<mesh_instance_use_dart_shape>(f.ctx, second);
    EXPECT_EQ(dart_shape_built(f.ctx), 1u);
    for (const mesh_instance& m : {first, second}) {
        EXPECT_EQ(m.vertices(), dart_vertices);
        EXPECT_EQ(m.primitives(), dart_primitives);
        EXPECT_EQ(m.vertex_count(), 21u);
        EXPECT_EQ(m.primitive_count(), 20u);
    }
    const auto rings = f.log.to(ring_points_make::address);
    // Two ring calls in all, though two instances asked for the shape: the second request finds it
    // built and just points at the shared tables.
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].a0, dart_vertices + 8);
    // Vertex 0 is the apex and the rings follow with ten points each, at 8 bytes a vertex: the
    // first starts at vertex 1 (+8), the second at vertex 11 (+88), which makes 21.
    EXPECT_EQ(rings[1].a0, dart_vertices + 88);
    EXPECT_EQ(rings[1].a1, 10u);
    EXPECT_EQ(rings[1].a2, 64u);
    EXPECT_EQ(short_vector(f.ctx, rings[1].a3).z(), -128);
    EXPECT_EQ(f.log.to(mesh_instance_attach::address).size(), 2u);
    const mesh_vertex apex(f.ctx, dart_vertices);
    EXPECT_EQ(apex.v(2), 128);
    struct row {
        u32 index;
        u8 kind;
        u16 corners[4];
    };
    // Entries alternate between a kind 11 face at the apex and a kind 12 quad between the rings.
    // The last pair, 18 and 19, closes the circle: after point 10 comes point 1 again, and after
    // 20 comes 11.
    for (row r : {row{0, 11, {0, 1, 2, 0}}, row{1, 12, {1, 2, 11, 12}}, row{18, 11, {0, 10, 1, 0}},
                  row{19, 12, {10, 1, 20, 11}}}) {
        const mesh_primitive p = table_entry<mesh_primitive>(f.ctx, dart_primitives, r.index);
        EXPECT_EQ(p.kind(), r.kind) << r.index;
        for (u32 c = 0; c < 4; ++c) EXPECT_EQ(p.vertex_index(c), r.corners[c]) << r.index;
    }
}

}  // namespace
