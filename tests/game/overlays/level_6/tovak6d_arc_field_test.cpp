// Level 6d's arc fields and the ribbon primitive tables against stand-in
// services, the real rotation routine and the GTE.
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/geometry.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/records/arc_field_block.h"
#include "game/records/mesh_asset.h"
#include "game/records/object_event.h"
#include "runtime/core/function_table.h"
#include "tests/game/overlays/level_6/tovak6d_machine_fixture.h"

using namespace machine_6d_test;

namespace {

// These tests follow an arc field from creation to release and check the ribbon tables. Creation
// adds one to the machine's arc_fields count, makes a body mesh and an arcs mesh and fills the
// collision body inside the field's private block. The update shimmers the body's shades and fades
// or redraws three arcs, the event handler filters what reaches the default handler, and release
// takes the count and meshes back. Create, update and release get no argument and find the field
// through current_object, so the fixture sets that before any call.
constexpr u32 field_at = 0x801b0000, block_at_ = field_at + 196, event_at = 0x801b0400;
constexpr u32 body_mesh_at = 0x801b1000, arcs_mesh_at = 0x801b1100, body_vertices = 0x801b2000,
              arcs_vertices = 0x801b3000, arcs_matrix = 0x801b1200;

struct fields : machine_6d {
    fields() {
        game_object(ctx, field_at).set_private_block(block_at_);
        game_object(ctx, field_at).set_flags_a(0);
        game_object(ctx, field_at).set_collision_body(block_at_ + 12);
        current_object.set(ctx, field_at);
        // Starting from 2 lets one creation show as 3 and one release as 1.
        machine().set_arc_fields(2);
        machine().set_flags_a(0);
        watch<object_event_default>();
    }
    arc_field_block block() { return arc_field_block(ctx, block_at_); }
    // A field as the creation leaves it, over meshes of this test's own.
    void built() {
        mesh_instance(ctx, body_mesh_at).set_vertices(body_vertices);
        mesh_instance(ctx, arcs_mesh_at).set_vertices(arcs_vertices);
        mesh_instance(ctx, arcs_mesh_at).set_local_matrix(arcs_matrix);
        block().set_body_mesh(body_mesh_at);
        block().set_arcs_mesh(arcs_mesh_at);
        block().set_spin(0);
        for (u32 i = 0; i < 33; ++i) block().set_shimmer_rate(i, 0), body(i).set_colour_index(0);
        // With 50 frames left no arc is renewed, so an update makes just the 33 shimmer draws
        // unless a test lowers an arc's frames.
        for (u32 i = 0; i < 3; ++i) block().set_arc_frames(i, 50), block().set_arc_start(i, 60);
    }
    mesh_vertex body(u32 i) { return mesh_vertex(ctx, body_vertices + 8 * i); }
    mesh_vertex arc(u32 i) { return mesh_vertex(ctx, arcs_vertices + 8 * i); }
};

// A record is 32 bytes, the eight words per record that the ribbon test fills beforehand.
mesh_source_face ribbon(guest_context& ctx, u32 table, u32 n) { return mesh_source_face(ctx, image + table + 32 * n); }

}  // namespace

TEST(tovak6d_arc_field, creation_counts_the_field_in_and_builds_its_meshes_and_body) {
    fields m;
    game_random_seed.set(m.ctx, 31337);
    // Each creation takes two meshes, body then arcs, so mesh 3 is the arcs mesh of the second
    // one.
    const gte_matrix placed(m.ctx, m.mesh(3) + 0x80);
    placed.set_t(0, 10); placed.set_t(1, 20); placed.set_t(2, 30);
    // The centre's height of 80 equals the arcs' 20 raised by 60, so the aim runs straight along
    // x. Aiming before the raise would tilt the y entry to about 272, well outside the tolerance
    // of 48.
    m.set_arena(4, 910, 80, 30);
    call<arc_field_create>(m.ctx);
    // Both creations use the same block, so the second one's mesh links replace the first one's
    // while the count grows by two.
    call<arc_field_create>(m.ctx);
    EXPECT_EQ(m.machine().arc_fields(), 4);
    // The second creation's body mesh (the third mesh handed out): 33 shades from the generator.
    reference_lcg g{31337};
    for (u32 i = 0; i < 33; ++i) g.next();
    // Shades are drawn from vertex 32 down to 0 and masked to 0 to 63; replaying them upwards
    // would pair the draws with the wrong vertices.
    for (u32 i = 33; i-- > 0;) EXPECT_EQ(mesh_vertex(m.ctx, m.mesh(2) + 0x100 + 8 * i).colour_index(), g.next() & 0x3f) << i;
    const arc_field_block p = m.block();
    EXPECT_EQ(p.body_mesh(), m.mesh(2));
    EXPECT_EQ(p.arcs_mesh(), m.mesh(3));
    const auto made = m.to({mesh_instance_from_asset::address});
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[2].a0, at(0x12610)); EXPECT_EQ(made[3].a0, at(0x1264c));
    EXPECT_EQ(made[3].a1, field_at + 20);
    EXPECT_EQ(m.to({mesh_instance_attach::address}).size(), 4u);
    // The arcs' matrix, raised by 60, points its z axis at the arena's centre.
    const gte_matrix arcs(m.ctx, m.mesh(3) + 0x80);
    EXPECT_EQ(arcs.t(1), 80);
    EXPECT_NEAR(arcs.m(2), 4096, 48); EXPECT_NEAR(arcs.m(5), 0, 48); EXPECT_NEAR(arcs.m(8), 0, 48);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(p.arc_frames(i), -1);
    const collision_body b = p.body();
    EXPECT_EQ(b.prims(), block_at_ + 88); EXPECT_EQ(b.prim_count(), 1); EXPECT_EQ(b.summary(), 64);
    const collision_prim prim = p.prim();
    EXPECT_EQ(prim.face(), block_at_ + 212); EXPECT_EQ(prim.transform(), field_at + 20);
    EXPECT_EQ(prim.flags(), 64); EXPECT_EQ(prim.body(), block_at_ + 12); EXPECT_EQ(prim.model_parts(), 0u);
    const collision_shape s = p.shape();
    EXPECT_EQ(s.kind(), 1u); EXPECT_EQ(s.shape(), 2); EXPECT_EQ(s.extent(), 40000u); EXPECT_EQ(s.tail(), 0u);
}

TEST(tovak6d_arc_field, a_mesh_that_could_not_be_made_is_left_out) {
    fields m;
    stub_at<mesh_instance_from_asset>([&m](guest_context& c) {
        m.record(mesh_instance_from_asset::address, c, 2);
        c.v0() = 0;
    });
    game_random_seed.set(m.ctx, 8);
    guest_write32(m.ctx, 44, 0x80100000);  // what a record at 0 would name as its vertices
    call<arc_field_create>(m.ctx);
    // The field counts in even without meshes. Release counts it out even when a mesh link is 0,
    // so the two stay balanced.
    EXPECT_EQ(m.machine().arc_fields(), 3);
    EXPECT_EQ(m.to({mesh_instance_attach::address}).size(), 0u);
    // Shading a mesh takes 33 draws, so an unchanged seed shows that the null mesh was skipped.
    EXPECT_EQ(game_random_seed(m.ctx), 8u);
    EXPECT_EQ(m.block().body_mesh(), 0u);
    EXPECT_EQ(m.block().body().prim_count(), 1);
    call<arc_field_update>(m.ctx);  // nothing to animate
    EXPECT_EQ(game_random_seed(m.ctx), 8u);
}

// Only a link that is not 0 goes to the release chain, yet both links end at 0. The object's
// collision_body is cleared too, so it no longer points into the field's block.
TEST(tovak6d_arc_field, release_counts_the_field_out_and_frees_its_meshes) {
    for (bool arcs : {true, false}) {
        fields m;
        m.block().set_body_mesh(body_mesh_at);
        m.block().set_arcs_mesh(arcs ? arcs_mesh_at : 0);
        call<arc_field_release>(m.ctx);
        EXPECT_EQ(m.machine().arc_fields(), 1);
        EXPECT_EQ(m.block().body_mesh(), 0u); EXPECT_EQ(m.block().arcs_mesh(), 0u);
        EXPECT_EQ(m.to({mesh_instance_release_chain::address}).size(), arcs ? 2u : 1u);
        EXPECT_EQ(game_object(m.ctx, field_at).collision_body(), 0u);
    }
}

TEST(tovak6d_arc_field, shell_shades_wrap_with_their_rates) {
    struct row {
        u16 shade;
        s8 rate;
    };
    // The rows cross both ends of the 0 to 127 range: 127 with rate 3 lands on 1 or 2, and 0 with
    // rate -3 lands on 125 to 127.
    for (const row& c : {row{127, 3}, row{0, -3}, row{64, 0}, row{126, 2}}) {
        fields m;
        m.built();
        for (u32 i = 0; i < 33; ++i) m.block().set_shimmer_rate(i, c.rate), m.body(i).set_colour_index(c.shade);
        game_random_seed.set(m.ctx, 5);
        call<arc_field_update>(m.ctx);
        reference_lcg g{5};
        for (u32 i = 33; i-- > 0;) {
            // The rate changes before it is applied, by -1 to 2 and held to 3 either way, so the
            // shade moves by the new rate and not the preset one.
            const s32 rate = std::clamp(c.rate + (s32)(g.next() & 3) - 1, -3, 3);
            EXPECT_EQ(m.block().shimmer_rate(i), rate) << i;
            EXPECT_EQ(m.body(i).colour_index(), (u16)((c.shade + rate) & 0x7f)) << c.shade << " " << i;
        }
    }
}

TEST(tovak6d_arc_field, nothing_moves_before_the_first_draw) {
    fields m;
    m.built();
    // Bit 0x400 in the object's flags_a holds back the whole update: no draw is taken, the spin
    // stays and the arcs do not age.
    game_object(m.ctx, field_at).set_flags_a(0x400);
    game_random_seed.set(m.ctx, 5);
    call<arc_field_update>(m.ctx);
    EXPECT_EQ(game_random_seed(m.ctx), 5u);
    EXPECT_EQ(m.block().spin(), 0);
    EXPECT_EQ(m.block().arc_frames(0), 50);
}

TEST(tovak6d_arc_field, arcs_fade_then_are_drawn_anew) {
    struct row {
        s8 frames, start;
        bool renewed;
        u16 fade;
    };
    // The count drops first and the shade is then 96 * frames / start, so 10 of 40 gives 96 * 9 /
    // 40 = 21. A count of 1 still fades, to 0; only a count already at 0 renews the arc, whatever
    // its start.
    for (const row& c : {row{10, 40, false, 96 * 9 / 40}, row{1, 40, false, 0}, row{0, 40, true, 0},
                         row{0, 0, true, 0}, row{50, 50, false, 96 * 49 / 50}}) {
        fields m;
        m.built();
        m.block().set_spin(4080);
        m.block().set_arc_frames(1, c.frames);
        m.block().set_arc_start(1, c.start);
        game_random_seed.set(m.ctx, 99);
        call<arc_field_update>(m.ctx);
        // The spin gains 32 a frame in a turn of 4096: 4080 + 32 = 4112, which wraps to 16.
        EXPECT_EQ(m.block().spin(), 16);
        EXPECT_EQ(m.block().arc_frames(0), 49);
        EXPECT_EQ(m.arc(0).colour_index(), 96 * 49 / 60);  // arc 0 fades
        reference_lcg g{99};
        // Arc 0 still has frames left and takes no draws, so arc 1's draws follow directly on the
        // 33 of the shimmer.
        for (u32 i = 0; i < 33; ++i) g.next();
        if (!c.renewed) {
            EXPECT_EQ(m.block().arc_frames(1), c.frames - 1);
            for (u32 n = 15; n < 30; ++n) EXPECT_EQ(m.arc(n).colour_index(), c.fade) << n;
            continue;
        }
        const s8 start = (s8)(g.next() % 90);
        EXPECT_EQ(m.block().arc_frames(1), start);
        EXPECT_EQ(m.block().arc_start(1), start);
        g.next();  // ring 0's angle
        // An arc has five rings of three vertices, so arc 1 starts at vertex 15 and its last ring
        // at 27.
        const auto ring = [&](u32 j) { return 15 + 3 * j; };
        EXPECT_EQ(m.arc(ring(0)).v(2), 100);
        EXPECT_NEAR(std::hypot(m.arc(ring(0)).v(0), m.arc(ring(0)).v(1)), 50.0, 1.5);
        for (s32 k = 0; k < 3; ++k) {
            const u32 r1 = g.next(), r2 = g.next();
            g.next();
            const s32 s = (s32)(g.next() % 20);
            const mesh_vertex centre = m.arc(ring((u32)k + 1)), one = m.arc(ring((u32)k + 1) + 1),
                              two = m.arc(ring((u32)k + 1) + 2);
            // The three middle rings fall in 175 to 241, 283 to 349 and 391 to 457. These ranges
            // do not overlap and lie between the fixed ends at 100 and 640, so an arc cannot fold
            // back along z.
            EXPECT_EQ(centre.v(2), 175 + 108 * k + (s32)(r1 % 67)) << k;
            EXPECT_NEAR(std::hypot(centre.v(0), centre.v(1)), 50.0 + r2 % 50, 1.5) << k;
            // The edge vertices sit opposite each other about the centre, with x and y offsets
            // that add up to 20: s = 5 gives (+5, +15) and (-5, -15).
            EXPECT_EQ(one.v(0), centre.v(0) + s); EXPECT_EQ(one.v(1), centre.v(1) + 20 - s);
            EXPECT_EQ(two.v(0), centre.v(0) - s); EXPECT_EQ(two.v(1), centre.v(1) - (20 - s));
            EXPECT_EQ(centre.colour_index(), 96); EXPECT_EQ(one.colour_index(), 0); EXPECT_EQ(two.colour_index(), 0);
        }
        EXPECT_EQ(m.arc(ring(4)).v(2), 640);
        EXPECT_EQ(m.arc(ring(4) + 2).v(0), m.arc(ring(4)).v(0));
        EXPECT_EQ(m.arc(ring(4) + 2).colour_index(), 0);
    }
}

TEST(tovak6d_arc_field, only_homing_hits_after_the_guards_count) {
    struct row {
        u16 type;
        u32 value, flags_a;
        size_t defaults;
    };
    // For type 1 the low half of the value decides: 0x50006078 passes and 0x60005078 does not. The
    // machine's flag 0x100000 blocks even a passing value. Types 2 and 3 reach the default handler
    // without either check.
    for (const row& c : {row{1, 0x6078, 0, 1}, row{1, 0x5078, 0, 0}, row{1, 0x6078, 0x100000, 0},
                         row{1, 0x50006078, 0, 1}, row{1, 0x60005078, 0, 0}, row{2, 0, 0x100000, 1},
                         row{3, 0x5078, 0, 1}}) {
        fields m;
        m.machine().set_flags_a(c.flags_a);
        const object_event e(m.ctx, event_at);
        e.set_type(c.type);
        e.set_value(c.value);
        call<arc_field_event>(m.ctx, e);
        EXPECT_EQ(m.to({object_event_default::address}).size(), c.defaults) << c.type << " " << std::hex << c.value;
    }
}

TEST(tovak6d_arc_field, ribbon_tables_join_rings_by_a_line_and_two_quads) {
    machine_6d m;
    default_texture_word_a.set(m.ctx, 0x11112222);
    default_texture_word_b.set(m.ctx, 0x33334444);
    // The filler shows which fields the builders leave alone. The sizes come from three records
    // per join: 3 ribbons of 4 joins make 36, and 4 ribbons of 6 joins make 72.
    for (u32 n = 0; n < 36 * 8; ++n) guest_write32(m.ctx, image + 0x149b8 + 4 * n, 0xaaaaaaaa);
    for (u32 n = 0; n < 72 * 8; ++n) guest_write32(m.ctx, image + 0x13648 + 4 * n, 0xaaaaaaaa);
    call<ribbon_prims_build_3x4>(m.ctx);
    call<ribbon_prims_build_4x6>(m.ctx);
    struct row {
        u32 table, record, kind;
        u16 v[4];  // a line's last two are left as they were
        u32 word_b;
    };
    const u16 left = 0xaaaa;
    // In the first table indices run on across ribbons: record 35 is ribbon 2, join 3, so its base
    // is 30 + 9 = 39. In the second they restart with each ribbon, so record 71, the last, has a
    // base of 15. There a ribbon's first record has kind 264 and also holds its vertex range.
    for (const row& c : {row{0x149b8, 0, 8, {0, 3, left, left}, 0x33334444}, row{0x149b8, 1, 4, {1, 0, 4, 3}, 0x33334444},
                         row{0x149b8, 2, 4, {0, 2, 3, 5}, 0x33334444}, row{0x149b8, 35, 4, {39, 41, 42, 44}, 0x33334444},
                         row{0x149b8, 12, 8, {15, 18, left, left}, 0x33334444},
                         row{0x13648, 18, 264, {0, 3, left, left}, 0}, row{0x13648, 0, 264, {0, 3, left, left}, 0},
                         row{0x13648, 19, 4, {1, 0, 4, 3}, 0x33334444}, row{0x13648, 21, 8, {3, 6, left, left}, 0x33334444},
                         row{0x13648, 71, 4, {15, 17, 18, 20}, 0x33334444}}) {
        const mesh_source_face f = ribbon(m.ctx, c.table, c.record);
        EXPECT_EQ(f.head(), c.kind) << c.record;
        for (u32 n = 0; n < 4; ++n) EXPECT_EQ(f.vertex_index(n), c.v[n]) << c.record << " " << n;
        EXPECT_EQ(f.frame(), -1);
        EXPECT_EQ(f.uv_b(), c.word_b) << c.record;
        EXPECT_EQ(guest_read32(m.ctx, f.at + 24), 0xaaaaaaaau);
        if (c.kind != 264) { EXPECT_EQ(f.uv_a(), 0x11112222u); }
    }
    // Seven rings of three make 21 vertices a ribbon, so ribbon 1 runs from 21 up to but not
    // including 42.
    EXPECT_EQ(ribbon(m.ctx, 0x13648, 18).block_first_vertex(), 21);
    EXPECT_EQ(ribbon(m.ctx, 0x13648, 18).block_end_vertex(), 42);
    EXPECT_EQ(ribbon(m.ctx, 0x13648, 0).block_first_vertex(), 0);
    EXPECT_EQ(ribbon(m.ctx, 0x13648, 0).block_end_vertex(), 21);
}
