/*
 * Tests two shared effect meshes, a ribbon and a disc, and the routine that builds a rotation from
 * a direction. A mesh is built into fixed guest buffers by the first instance that asks for it; a
 * later instance is given the same buffer addresses and keeps its own counts. The tests run these
 * routines on a fresh machine with seeded sine and cosine tables, then read vertices, primitives
 * or matrix elements back from guest memory.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_primitive.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 first_at = 0x80140000, second_at = 0x80140200;

struct shape_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    mesh_instance first{ctx, first_at}, second{ctx, second_at};
    shape_fixture() {
        seed_maths_tables(ctx);
        default_texture_word_a.set(ctx, 0x11112222), default_texture_word_b.set(ctx, 0x33334444);
        // Neither mesh has 99 of anything, so a build shows by replacing these counts. The second
        // instance's 5 and 6 must survive, since the counts are written only along with a build.
        first.set_vertex_count(99), first.set_primitive_count(99);
        second.set_vertex_count(5), second.set_primitive_count(6);
    }
    std::array<s32, 4> vertex(u32 buffer, u32 n) const {
        const mesh_vertex v(ctx, buffer + 8 * n);
        return {v.v(0), v.v(1), v.v(2), v.colour_index()};
    }
    std::array<u32, 8> primitive(u32 buffer, u32 n) const {
        const mesh_primitive p(ctx, buffer + 32 * n);
        return {p.vertex_index(0), p.vertex_index(1), p.vertex_index(2), p.vertex_index(3),
                p.colour_key(0),   p.colour_key(1),   p.colour_key(2),   p.colour_key(3)};
    }
    // Kind 12 goes with four vertex indices and kind 11 with three, where the fourth index stays
    // 0.
    void expect_common(u32 buffer, u32 n, u8 kind) const {
        const mesh_primitive p(ctx, buffer + 32 * n);
        EXPECT_EQ(p.kind(), kind) << n;
        EXPECT_EQ(p.prim_flags(), 1) << n;
        EXPECT_EQ(p.colour_lookup(), 0) << n;
        EXPECT_EQ(p.page_byte(), 32) << n;
        EXPECT_EQ(p.texture_word_a(), 0x11112222u) << n;
        EXPECT_EQ(p.texture_word_b(), 0x33334444u) << n;
    }
};

TEST(effect_shapes, ribbon_is_built_by_the_first_instance_and_only_handed_to_the_next) {
    shape_fixture f;
    call<mesh_instance_use_polar_shape>(f.ctx, f.first);
    EXPECT_EQ(f.first.vertices(), ribbon_vertices);
    EXPECT_EQ(f.first.primitives(), ribbon_primitives);
    // 17 rows of three vertices make 51, and two quads in each of the 16 gaps make 32. Vertex 4 is
    // row 1, column 1, at z = 256, a sixteenth of the 4096 length.
    EXPECT_EQ(f.first.vertex_count(), 51);
    EXPECT_EQ(f.first.primitive_count(), 32);
    EXPECT_EQ(ribbon_built(f.ctx), 1u);
    EXPECT_EQ(f.vertex(ribbon_vertices, 0), (std::array<s32, 4>{0, -4096, 0, 0}));
    EXPECT_EQ(f.vertex(ribbon_vertices, 4), (std::array<s32, 4>{0, 0, 256, 0}));
    EXPECT_EQ(f.vertex(ribbon_vertices, 50), (std::array<s32, 4>{0, 4096, 4096, 0}));
    // The middle vertex of row r has colour key r + 1 and the edges have 0, so primitive 31, the
    // last, carries 16 and 17 at vertices 46 and 49.
    EXPECT_EQ(f.primitive(ribbon_primitives, 0), (std::array<u32, 8>{0, 1, 3, 4, 0, 1, 0, 2}));
    EXPECT_EQ(f.primitive(ribbon_primitives, 31), (std::array<u32, 8>{46, 47, 49, 50, 16, 0, 17, 0}));
    for (u32 n : {0u, 17u, 31u}) f.expect_common(ribbon_primitives, n, 12);

    mesh_vertex(f.ctx, ribbon_vertices).set_v(0, 77);  // shared: a change shows everywhere
    call<mesh_instance_use_polar_shape>(f.ctx, f.second);
    EXPECT_EQ(f.second.vertices(), ribbon_vertices);
    EXPECT_EQ(f.second.primitives(), ribbon_primitives);
    EXPECT_EQ(f.second.vertex_count(), 5);
    EXPECT_EQ(f.second.primitive_count(), 6);
    EXPECT_EQ(mesh_vertex(f.ctx, ribbon_vertices).v(0), 77);
    EXPECT_EQ(disc_built(f.ctx), 0u);
}

TEST(effect_shapes, disc_rings_close_onto_spoke_zero) {
    shape_fixture f;
    const short_vector origin = model_reference_point(f.ctx);
    origin.set_x(1), origin.set_y(2), origin.set_z(3), origin.set_spare(4);
    call<mesh_instance_use_hex_shape>(f.ctx, f.first);
    EXPECT_EQ(f.first.vertices(), disc_vertices);
    EXPECT_EQ(f.first.primitives(), disc_primitives);
    // One centre and 12 spokes of three vertices make 37. A rim vertex is 1 + 3 * spoke + ring, so
    // vertex 12 is spoke 3, ring 2. Three primitives a spoke make 36: a triangle to the centre,
    // then two quads.
    EXPECT_EQ(f.first.vertex_count(), 37);
    EXPECT_EQ(f.first.primitive_count(), 36);
    EXPECT_EQ(f.vertex(disc_vertices, 0), (std::array<s32, 4>{1, 2, 3, 4}));
    EXPECT_EQ(f.vertex(disc_vertices, 1), (std::array<s32, 4>{2048, 0, 0, 1}));
    EXPECT_EQ(f.vertex(disc_vertices, 2), (std::array<s32, 4>{3072, 0, 0, 2}));
    EXPECT_EQ(f.vertex(disc_vertices, 3), (std::array<s32, 4>{4096, 0, 0, 0}));
    EXPECT_EQ(f.vertex(disc_vertices, 12), (std::array<s32, 4>{0, 4096, 0, 0}));  // spoke 3, a quarter turn
    // spoke 1 at angle 341 (integer twelfth of a turn)
    EXPECT_EQ(f.vertex(disc_vertices, 6)[0], table_cosine(f.ctx, 341));
    EXPECT_EQ(f.vertex(disc_vertices, 4)[1], table_sine(f.ctx, 341) >> 1);
    EXPECT_EQ(f.primitive(disc_primitives, 0), (std::array<u32, 8>{0, 1, 4, 0, 24, 16, 16, 0}));
    // Spoke 11 starts at vertex 34 and its neighbour is spoke 0 at vertex 1; without the wrap the
    // index would be 37, past the last vertex.
    EXPECT_EQ(f.primitive(disc_primitives, 33), (std::array<u32, 8>{0, 34, 1, 0, 24, 16, 16, 0}));
    EXPECT_EQ(f.primitive(disc_primitives, 34), (std::array<u32, 8>{34, 1, 35, 2, 16, 16, 8, 8}));
    EXPECT_EQ(f.primitive(disc_primitives, 35), (std::array<u32, 8>{35, 2, 36, 3, 8, 8, 0, 0}));
    f.expect_common(disc_primitives, 33, 11);
    f.expect_common(disc_primitives, 35, 12);

    call<mesh_instance_use_hex_shape>(f.ctx, f.second);
    EXPECT_EQ(f.second.vertices(), disc_vertices);
    EXPECT_EQ(f.second.vertex_count(), 5);
    EXPECT_EQ(f.second.primitive_count(), 6);
}

TEST(matrix_from_direction, z_along_the_direction_with_the_x_axis_near_vertical) {
    constexpr u32 out_at = 0x80141000, dir_at = 0x80141100;
    struct row {
        s16 x, y, z;
        bool up_used;  // else the x axis
    };
    // The switch lies between a y of 3839 and 3840 in a direction about 4096 long. Near vertical
    // the up vector is almost parallel to the direction, and their cross product shrinks towards
    // zero.
    for (const row& r : {row{0, 3839, 1428, true}, row{0, -3839, 1428, true}, row{0, 3840, 1425, false},
                         row{0, -4096, 0, false}, row{0, 4096, 0, false}}) {
        game_machine m;
        guest_context& ctx = m.ctx;
        seed_maths_tables(ctx);
        const long_vector up(ctx, target_up_vector);
        up.set_x(0), up.set_y(-4096), up.set_z(0);
        const gte_matrix out(ctx, out_at);
        out.set_t(0, 11), out.set_t(1, 22), out.set_t(2, 33);
        const short_vector d(ctx, dir_at);
        d.set_x(r.x), d.set_y(r.y), d.set_z(r.z);
        call<matrix_from_direction>(ctx, out, d);
        // Elements are stored row by row, so column c is m(c), m(c + 3) and m(c + 6).
        const s32 col[3][3] = {{out.m(0), out.m(3), out.m(6)}, {out.m(1), out.m(4), out.m(7)},
                               {out.m(2), out.m(5), out.m(8)}};
        EXPECT_EQ(col[2][0], r.x);
        EXPECT_EQ(col[2][1], r.y);
        EXPECT_EQ(col[2][2], r.z);
        // column 0 is perpendicular to the axis it was built from: y with the up vector, x otherwise
        EXPECT_EQ(r.up_used ? col[0][1] : col[0][0], 0) << r.y;
        if (r.z != 0) {  // the two choices differ here
            EXPECT_NE(r.up_used ? col[0][0] : col[0][1], 0) << r.y;
        }
        // For a vertical direction the length is what shows a wrong choice of axis, because a
        // column of zeros would pass the check above.
        for (u32 c = 0; c < 2; ++c) {
            const double len = std::sqrt((double)col[c][0] * col[c][0] + (double)col[c][1] * col[c][1] +
                                         (double)col[c][2] * col[c][2]);
            EXPECT_NEAR(len, 4096, 16) << r.y << " column " << c;
            const s64 dot = (s64)col[c][0] * r.x + (s64)col[c][1] * r.y + (s64)col[c][2] * r.z;
            // Both vectors carry a factor of 4096, so a limit of 4096 * 16 allows a cosine of less
            // than 1/256 between them.
            EXPECT_LT(std::llabs(dot), 4096LL * 16) << r.y << " column " << c;
        }
        EXPECT_EQ(out.t(0), 11);
        EXPECT_EQ(out.t(2), 33);
    }
}

}  // namespace
