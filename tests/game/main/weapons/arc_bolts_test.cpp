/*
 * Checks the bolt mesh through its life and the random scatter around it. A build appends the
 * faces and attaches the mesh, a reset gathers its ten vertices on one point, and an advance
 * shifts them along by one cross bar and picks a new tip. The remaining tests cover the random
 * offset of a point and the spark, and repeat the generator's arithmetic from a known seed to
 * obtain exact results.
 */
#include <gtest/gtest.h>

#include "tests/game/main/weapons/arc_fixture.h"

namespace {

using namespace arc_test;

// Runs the game generator's step outside the guest, so a test can predict draws without touching
// the guest seed.
u32 next_seed(u32 seed) { return seed * 0x41c64e6du + 12345u; }

TEST(arc_bolt_build, appends_twelve_faces_and_attaches_the_bolt) {
    arc_fixture f;
    const mesh_instance m(f.ctx, bolt_at(0));
    // The faces must go behind what is already there: with 3 present they take indices 3 to 14,
    // and the count ends at 15.
    m.set_primitive_count(3);  // three primitives already there
    default_texture_word_a.set(f.ctx, 0x11111111);
    default_texture_word_b.set(f.ctx, 0x22222222);
    call<arc_bolt_build>(f.ctx, m);
    EXPECT_EQ(m.primitive_count(), 15u);
    EXPECT_EQ(m.vertex_count(), 10u);
    EXPECT_EQ(m.depth_bias(), -5);
    EXPECT_TRUE(m.flags() & mesh_instance_bits::hidden);
    // Each row is the kind followed by four vertex indices; kind 11 uses three and leaves the
    // fourth at 0. Vertices 0 and 9 are the two ends, 1 to 4 and 5 to 8 the cross bars. The last
    // three rows repeat the middle strip, rows 1, 4 and 7.
    const u16 faces[12][5] = {{11, 0, 1, 2, 0}, {11, 0, 2, 3, 0}, {11, 0, 3, 4, 0}, {12, 1, 2, 5, 6},
                              {12, 2, 3, 6, 7}, {12, 3, 4, 7, 8}, {11, 5, 6, 9, 0}, {11, 6, 7, 9, 0},
                              {11, 7, 8, 9, 0}, {11, 0, 2, 3, 0}, {12, 2, 3, 6, 7}, {11, 6, 7, 9, 0}};
    for (u32 k = 0; k < 12; ++k) {
        const mesh_primitive p = table_entry<mesh_primitive>(f.ctx, m.primitives(), 3 + k);
        EXPECT_EQ(p.kind(), faces[k][0]) << k;
        EXPECT_EQ(p.prim_flags(), 1u) << k;
        EXPECT_EQ(p.page_byte(), 0x20u) << k;
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(p.vertex_index(i), faces[k][1 + i]) << k << i;
        EXPECT_EQ(p.texture_word_a(), 0x11111111u);
        EXPECT_EQ(p.texture_word_b(), 0x22222222u);
    }
    // Only the inner vertices of the two bars are coloured apart: 2 and 3 take index 1, 6 and 7
    // take index 2, and the rest stay at 0.
    const u16 colour[10] = {0, 0, 1, 1, 0, 0, 2, 2, 0, 0};
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(mesh_vertex(f.ctx, m.vertices() + 8 * i).colour_index(), colour[i]) << i;
    const auto attach = f.log.to(mesh_instance_attach::address);
    ASSERT_EQ(attach.size(), 1u);
    EXPECT_EQ(attach[0].a0, bolt_at(0));
    EXPECT_EQ(attach[0].a1, main_view(f.ctx));
}

TEST(arc_bolt_reset, collapses_all_ten_vertices_on_the_point) {
    // An elapsed time of 0 leaves the old countdown of 3 in place, while 7 overwrites it. In both
    // cases the hidden bit goes and the unrelated 0x200 survives.
    for (s32 elapsed : {0, 7}) {
        arc_fixture f;
        const mesh_instance m(f.ctx, bolt_at(0));
        m.set_flags(mesh_instance_bits::hidden | 0x200);
        m.set_countdown(3);
        for (u32 i = 0; i < 10; ++i) {
            const mesh_vertex v(f.ctx, m.vertices() + 8 * i);
            // The vertices start apart and with distinct colour indices, so the test shows that
            // the positions collapse while the colours are kept.
            for (u32 j = 0; j < 3; ++j) v.set_v(j, (s16)(i * 10 + j));
            v.set_colour_index((u16)i);
        }
        const short_vector p(f.ctx, 0x80170000);
        p.set_x(-5), p.set_y(6), p.set_z(-7);
        call<arc_bolt_reset>(f.ctx, m, p, elapsed);
        EXPECT_EQ(m.flags(), 0x200u);
        EXPECT_EQ(m.countdown(), elapsed ? 7 : 3);
        for (u32 i = 0; i < 10; ++i) {
            const mesh_vertex v(f.ctx, m.vertices() + 8 * i);
            EXPECT_EQ(v.v(0), -5);
            EXPECT_EQ(v.v(1), 6);
            EXPECT_EQ(v.v(2), -7);
            EXPECT_EQ(v.colour_index(), i);
        }
    }
}

TEST(arc_bolt_advance, the_old_tip_becomes_a_cross_bar_and_the_new_tip_jumps_near_the_target) {
    arc_fixture f;
    const mesh_instance m(f.ctx, bolt_at(0));
    // Vertex i holds 100 * i + j on axis j, so a value found after the shift tells which vertex it
    // came from.
    for (u32 i = 0; i < 10; ++i)
        for (u32 j = 0; j < 3; ++j) mesh_vertex(f.ctx, m.vertices() + 8 * i).set_v(j, (s16)(100 * i + j));
    const short_vector q(f.ctx, 0x80170000);
    q.set_x(5000), q.set_y(5000), q.set_z(5000);
    call<arc_bolt_advance>(f.ctx, m, q);
    const auto v = [&](u32 i, u32 j) { return (s32)mesh_vertex(f.ctx, m.vertices() + 8 * i).v(j); };
    // Each pair is destination, then source. The order of copying matters: 0 takes the old 2
    // before 2 takes the old 6, and 6 takes the old tip 9 last.
    const u32 from[6][2] = {{0, 2}, {1, 5}, {2, 6}, {3, 7}, {4, 8}, {6, 9}};
    for (const auto& p : from)
        for (u32 j = 0; j < 3; ++j) EXPECT_EQ(v(p[0], j), (s32)(100 * p[1] + j)) << p[0];
    for (u32 j = 0; j < 3; ++j) {
        // The new bar is a straight line through vertex 6. With d = 10 and vertex 6 at 900,
        // vertices 5, 7 and 8 lie at 880, 910 and 930.
        const s32 d = v(7, j) - v(6, j);
        EXPECT_LE(std::abs(d), 14) << j;
        EXPECT_EQ(v(8, j), v(7, j) + 2 * d);
        EXPECT_EQ(v(5, j), v(6, j) - 2 * d);
        EXPECT_LE(std::abs(v(9, j) - 5000), 100) << j;
    }
}

TEST(point_random_offset, minimum_0_with_m_0_moves_exactly_1_on_each_axis) {
    for (u32 seed : {1u, 2u, 3u, 77u, 4000u}) {
        arc_fixture f;
        game_random_seed.set(f.ctx, seed);
        // Bits 5, 6 and 7 of a single draw give the signs of x, y and z. Seed 1 draws 0x41c6,
        // where bit 5 is clear and bits 6 and 7 are set, so (10, 20, 30) becomes (11, 19, 29).
        const s32 s = (s16)(next_seed(seed) >> 16);
        const short_vector p(f.ctx, 0x80170000);
        p.set_x(10), p.set_y(20), p.set_z(30);
        call<point_random_offset>(f.ctx, p, p, 1, 0);  // range 1: m is always 0
        EXPECT_EQ(p.x(), 10 + ((s & 0x20) ? -1 : 1)) << seed;
        EXPECT_EQ(p.y(), 20 + ((s & 0x40) ? -1 : 1)) << seed;
        EXPECT_EQ(p.z(), 30 + ((s & 0x80) ? -1 : 1)) << seed;
    }
}

TEST(point_random_offset, lengths_stay_in_the_range_and_range_0_keeps_the_console_result) {
    arc_fixture f;
    const short_vector p(f.ctx, 0x80170000), r(f.ctx, 0x80170010);
    for (u32 seed = 1; seed < 200; seed += 7) {
        game_random_seed.set(f.ctx, seed);
        p.set_x(0), p.set_y(0), p.set_z(0);
        // Squared lengths below 32768 split whole into the three halfwords.
        call<point_random_offset>(f.ctx, p, r, 10, 5);
        // A minimum of 5 and a range of 10 ask for lengths from 5 to 14. The lower bound gives way
        // by 2 because the parts are cut to whole units.
        const double len = std::sqrt((double)r.x() * r.x() + (double)r.y() * r.y() + (double)r.z() * r.z());
        EXPECT_GE(len, 5 - 2) << seed;
        EXPECT_LE(len, 15) << seed;
    }
    // Range 0: the remainder is the dividend itself, as with a range above it.
    game_random_seed.set(f.ctx, 99);
    // A range above any draw leaves the draw itself as the remainder. The same seed with range 0
    // must then give the same point, and the log must still report the break for the zero divisor.
    call<point_random_offset>(f.ctx, p, r, 0x7fffffff, 3);
    const s16 want[3] = {r.x(), r.y(), r.z()};
    game_random_seed.set(f.ctx, 99);
    call<point_random_offset>(f.ctx, p, r, 0, 3);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(r.v(i), want[i]) << i;
    EXPECT_NE(f.m.read_file("qel.log").find("break at 80076b1c"), std::string::npos);
}

TEST(arc_spark_spawn, patches_the_descriptor_around_the_creation_and_scatters_the_spark) {
    arc_fixture f;
    const u32 spark_at = 0x80171000;
    const mesh_instance s(f.ctx, spark_at);
    s.set_local_matrix(spark_at + 0x100);
    u32 keys_at_creation = 0;
    // The key pointer is read while the mesh is being created, because the patched value is in
    // place only around this call and a check afterwards sees the other one.
    stub_at<mesh_instance_create>([&](guest_context& c) {
        keys_at_creation = mesh_descriptor(c, 0x800d9b00).colour_keys();
        c.v0() = spark_at;
    });
    f.log.watch(mesh_instance_use_hex_shape::address);
    const short_vector p(f.ctx, 0x80170000);
    p.set_x(100), p.set_y(200), p.set_z(300);
    call<arc_spark_spawn>(f.ctx, p);
    EXPECT_EQ(keys_at_creation, 0x800d9740u);
    EXPECT_EQ(mesh_descriptor(f.ctx, 0x800d9b00).colour_keys(), 0x800d99c4u);
    EXPECT_EQ(mesh_descriptor(f.ctx, 0x800d9b00).duration(), 10);
    EXPECT_EQ(guest_read16(f.ctx, 0x800d9af4), 2048u);
    EXPECT_EQ(guest_read16(f.ctx, 0x800d9afc), 96u);
    EXPECT_EQ(s.depth_bias(), -48);
    u32 seed = 12345;
    const gte_matrix local(f.ctx, spark_at + 0x100);
    for (u32 i = 0; i < 3; ++i) {
        seed = next_seed(seed);
        // Each axis takes one draw, giving an offset from -32 to 32. The fixture's seed 12345
        // first draws 21468, whose remainder by 65 is 18, so x becomes 100 + 18 - 32 = 86.
        EXPECT_EQ(local.t(i), p.v(i) + (s32)((seed >> 16) & 0x7fff) % 65 - 32) << i;
    }
    EXPECT_EQ(f.log.to(mesh_instance_use_hex_shape::address)[0].a0, spark_at);
    EXPECT_EQ(f.log.to(mesh_instance_attach::address)[0].a0, spark_at);
}

}  // namespace
