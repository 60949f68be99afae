// Ring-strip meshes: ring order, bands, inner colour offsets, the shared
// descriptors and the spin axis.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/game/main/effects/effect_fixture.h"

namespace {

constexpr u32 spec_at = 0x80174000, radii_at = 0x80174040, position_at = 0x80174080;

// Fixture for building one strip and reading it back. spec() writes the radii and the strip's
// settings into guest memory, make_strip() hands them to the builder, and vertex() and quad() copy
// results into arrays that can be compared in one go.
struct strip_bench : mesh_bench {
    strip_bench() { fill_sine_table(ctx); }
    // The number of radii is not passed anywhere; the -1 written after the last one marks the end
    // of the list. Each call overwrites the same spec and radii, so a bench holds one spec at a
    // time.
    ring_strip_spec spec(std::vector<s16> radii, u16 n, s16 offset, u32 plane) const {
        for (u32 i = 0; i < radii.size(); ++i) guest_write16(ctx, radii_at + 2 * i, (u16)radii[i]);
        guest_write16(ctx, radii_at + 2 * (u32)radii.size(), (u16)-1);
        const ring_strip_spec s(ctx, spec_at);
        s.set_duration(30);
        s.set_points(n);
        s.set_colour_offset(offset);
        s.set_radii(radii_at);
        s.set_plane(plane);
        s.set_colour_keys(keys_at);  // last frame 20
        s.set_anim_flags(0x1234);
        return s;
    }
    // The position is the guest address of a long_vector, or 0 when the test does not place the
    // strip.
    mesh_instance make_strip(const ring_strip_spec& s, u32 position = 0) const {
        return mesh_instance(ctx, call<ring_strip_mesh_create>(ctx, s, 0u, position));
    }
    // A vertex takes 8 bytes: three coordinates followed by the colour index, returned here as the
    // fourth element.
    std::array<s16, 4> vertex(const mesh_instance& m, u32 i) const {
        const mesh_vertex v(ctx, m.vertices() + 8 * i);
        return {v.v(0), v.v(1), v.v(2), (s16)v.colour_index()};
    }
    std::array<u16, 4> quad(const mesh_instance& m, u32 i) const {
        const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), i);
        return {p.vertex_index(0), p.vertex_index(1), p.vertex_index(2), p.vertex_index(3)};
    }
};

// The radii are given as 50, 100 but the outer ring is stored first: vertices 0 to 3 lie at 100
// and vertices 4 to 7 at 50.
TEST(ring_strips, two_radii_make_one_closed_band_from_the_outer_ring_to_the_inner) {
    strip_bench b;
    game_random_seed.set(b.ctx, 99);
    const mesh_instance m = b.make_strip(b.spec({50, 100}, 4, 0, 2));
    ASSERT_NE(m.at, 0u);
    EXPECT_EQ(m.vertex_count(), 8);
    EXPECT_EQ(m.primitive_count(), 4);
    EXPECT_EQ(m.vertex_capacity(), 8);
    EXPECT_EQ(m.primitive_capacity(), 4);
    // Points run from the largest angle down: the fourth is angle 0.
    EXPECT_EQ(b.vertex(m, 3), (std::array<s16, 4>{100, 0, 0, 0}));
    EXPECT_EQ(b.vertex(m, 7), (std::array<s16, 4>{50, 0, 0, 0}));
    // The band starts with the quad that closes it, from the last point (3) back to the first (0).
    // Quad i then joins points i - 1 and i, so four points need only four quads and no repeated
    // vertex.
    EXPECT_EQ(b.quad(m, 0), (std::array<u16, 4>{3, 0, 7, 4}));
    EXPECT_EQ(b.quad(m, 1), (std::array<u16, 4>{0, 1, 4, 5}));
    const mesh_primitive p = table_entry<mesh_primitive>(b.ctx, m.primitives(), 0);
    EXPECT_EQ(p.kind(), 12);
    EXPECT_EQ(p.prim_flags() & mesh_primitive_flag::semi_transparent, mesh_primitive_flag::semi_transparent);
    EXPECT_EQ(game_random_seed(b.ctx), 99u);  // no inner ring, no random value
    EXPECT_TRUE(m.flags() & mesh_instance_bits::attached);
    EXPECT_TRUE(m.flags() & mesh_instance_bits::vertex_colours);
    EXPECT_TRUE(m.flags() & mesh_instance_bits::own_local_matrix);
}

// The rings are stored as radius 1, 2, 3 and then 0, which makes 4 x 4 = 16 vertices. Three bands
// lie between them at four quads each, 12 in all.
TEST(ring_strips, four_radii_put_radius_0_last_and_give_inner_rings_random_offsets) {
    strip_bench b;
    game_random_seed.set(b.ctx, 7);
    const mesh_instance m = b.make_strip(b.spec({40, 60, 80, 100}, 4, 0, 2));
    ASSERT_NE(m.at, 0u);
    EXPECT_EQ(m.vertex_count(), 16);
    EXPECT_EQ(m.primitive_count(), 12);
    const s16 ring_x[4] = {60, 80, 100, 40};  // radius 1, 2, 3, then 0
    for (u32 r = 0; r < 4; ++r) EXPECT_EQ(b.vertex(m, 4 * r + 3)[0], ring_x[r]) << r;
    EXPECT_EQ(b.quad(m, 0), (std::array<u16, 4>{3, 0, 7, 4}));     // r1-r2
    EXPECT_EQ(b.quad(m, 4), (std::array<u16, 4>{7, 4, 11, 8}));    // r2-r3
    // The innermost band joins the first stored ring, vertices 0 to 3, to the last stored one,
    // vertices 12 to 15. It is the one band whose two rings are not next to each other in the
    // vertex array.
    EXPECT_EQ(b.quad(m, 8), (std::array<u16, 4>{3, 0, 15, 12}));   // r1-r0
    u32 seed = 7;
    // Only the rings between the innermost and outermost, here radius 60 and 80, get an offset,
    // from 0 to 17 and drawn in vertex order. The two edge rings keep 0.
    for (u32 v = 0; v < 8; ++v) EXPECT_EQ(b.vertex(m, v)[3], (s16)(random_after(seed) % 18)) << v;
    for (u32 v = 8; v < 16; ++v) EXPECT_EQ(b.vertex(m, v)[3], 0) << v;
    // Equal seeds mean exactly eight draws were made, so the edge vertices took none.
    EXPECT_EQ(game_random_seed(b.ctx), seed);
}

// With three radii only the middle one, 60, is an inner ring, and it is stored first as vertices 0
// to 2. An offset above 0 is used as given, so the random seed stays untouched.
TEST(ring_strips, a_positive_offset_colours_every_inner_vertex_alike) {
    strip_bench b;
    game_random_seed.set(b.ctx, 7);
    const mesh_instance m = b.make_strip(b.spec({40, 60, 80}, 3, 5, 2));
    for (u32 v = 0; v < 3; ++v) EXPECT_EQ(b.vertex(m, v)[3], 5) << v;
    for (u32 v = 3; v < 9; ++v) EXPECT_EQ(b.vertex(m, v)[3], 0) << v;
    EXPECT_EQ(game_random_seed(b.ctx), 7u);
}

TEST(ring_strips, the_shared_descriptors_carry_the_strip_settings_and_the_spin_axis) {
    struct row {
        u32 plane;
        u32 spin_xy;
        s16 spin_z;
        std::array<s16, 3> point;  // angle 0 of radius 100
    };
    // The plane chooses the axis that gets the spin of 128: x in the low half of spin_xy, y in its
    // high half, or z in a field of its own. In each row the ring's point is 0 along that axis, so
    // the ring turns within its own plane.
    const row rows[] = {{0, 128, 0, {0, 0, 100}}, {1, 128u << 16, 0, {100, 0, 0}}, {2, 0, 128, {100, 0, 0}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.plane);
        strip_bench b;
        const long_vector p(b.ctx, position_at);
        p.set_x(1000);
        p.set_y(-2000);
        p.set_z(3000);
        const mesh_instance m = b.make_strip(b.spec({50, 100}, 4, 0, r.plane), position_at);
        // The descriptors live at one shared place that the builder fills in, so they are read
        // straight after the strip is made. Each row has a bench of its own and cannot see the
        // settings of the row before.
        const mesh_anim_descriptor a = shared_anim_descriptor(b.ctx);
        EXPECT_EQ(a.flags(), 0x1234u);
        EXPECT_EQ(a.spin_xy(), r.spin_xy);
        EXPECT_EQ(a.spin_z(), r.spin_z);
        EXPECT_EQ(a.colour_step(), 1);
        EXPECT_EQ(a.colour_first(), 0);
        EXPECT_EQ(a.colour_second(), 18);
        EXPECT_EQ(a.fog_step(), 128);
        EXPECT_EQ(a.fog_second(), 4096);
        EXPECT_EQ(a.scale_step(), 128);
        EXPECT_EQ(a.scale_first(), 0);
        EXPECT_EQ(a.scale_second(), 4096);
        const mesh_descriptor d = shared_mesh_descriptor(b.ctx);
        EXPECT_EQ(d.duration(), 30);
        EXPECT_EQ(d.flags(), 0x440u);
        EXPECT_EQ(d.update(), 0u);
        EXPECT_EQ(d.anim_descriptor(), shared_anim_descriptor.address);
        EXPECT_EQ(d.colour_keys(), mesh_bench::keys_at);
        const std::array<s16, 4> v = b.vertex(m, 3);
        EXPECT_EQ((std::array<s16, 3>{v[0], v[1], v[2]}), r.point);
        // The position ends up as the translation of the strip's own matrix, not added to the
        // vertices, which is why the point check above still sees plain ring coordinates. The
        // entry of 4096 is 1 in this format, so there is no scaling.
        const gte_matrix local(b.ctx, m.placement());
        EXPECT_EQ(local.t(0), 1000);
        EXPECT_EQ(local.t(1), -2000);
        EXPECT_EQ(local.t(2), 3000);
        EXPECT_EQ(local.m(0), 4096);
    }
}

// A band needs two rings. With a single radius the builder returns 0, and the empty draw list
// shows that no half-made mesh was left linked.
TEST(ring_strips, fewer_than_two_radii_make_nothing) {
    strip_bench b;
    EXPECT_EQ(call<ring_strip_mesh_create>(b.ctx, b.spec({50}, 4, 0, 2), 0u, 0u), 0u);
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 0u);
}

}  // namespace
