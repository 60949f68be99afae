// The character's jet: the sheet built into its mesh (and cut at the mesh's
// capacities), a mesh the service could not make, growing, retracting and
// the spent state, the ripple, and the hit test's edges.
#include "tests/game/overlays/area5_character/area5_fixture.h"

#include "game/records/mesh_descriptor.h"
#include "tests/support/general_turn.h"

using namespace area5_test;

namespace {

// Sine table entries of the seven spokes, 57 apart but for one step of 56. They run through the
// wrap at 4096 (4095 + 57 = 4152, which is entry 56), so the fan spreads evenly to both sides of
// straight ahead.
constexpr u32 spoke_index[7] = {3925, 3982, 4039, 4095, 56, 113, 170};

struct jet_fixture : area5_fixture {
    // The defaults fit the full sheet exactly: 11 rings of 7 spokes are 77 vertices, and the 10
    // bands between them, 6 quads each, are 60 primitives.
    jet_fixture(u16 vertex_capacity = 77, u16 primitive_capacity = 60) {
        const mesh_instance j(ctx, jet_at);
        j.set_flags(0);
        j.set_vertex_capacity(vertex_capacity);
        j.set_primitive_capacity(primitive_capacity);
        j.set_vertices(jet_vertices_at);
        j.set_primitives(jet_prims_at);
        j.set_extra_area(jet_block_at);
        // The sine sits in the low half of the word and the cosine in the high half. Each spoke
        // gets its own sine, so a vertex's x shows which spoke it was built from.
        for (u32 s = 0; s < 7; ++s)  // sine 100 x s, cosine 4000
            sine_cosine_table.set(ctx, spoke_index[s], (u32)(u16)(100 * s) | (u32)4000 << 16);
        // Two different words, so that a swap of the two in a primitive would show.
        default_texture_word_a.set(ctx, 0xaaaa0001);
        default_texture_word_b.set(ctx, 0xbbbb0002);
    }
    mesh_instance jet() { return mesh_instance(ctx, jet_at); }
    area5_jet_block jb() { return area5_jet_block(ctx, jet_block_at); }
    mesh_vertex vertex(u32 n) { return mesh_vertex(ctx, jet_vertices_at + 8 * n); }
    mesh_primitive prim(u32 n) { return mesh_primitive(ctx, jet_prims_at + 32 * n); }
    // A jet in `state` with length `length` that follows a bone pointing along x.
    void running(u16 state, s16 length) {
        block().set_jet(jet_at);
        jb().set_state(state);
        jb().set_length(length);
        // -1 stands for no sound playing; a handle from sound_play replaces it.
        jb().set_sound(-1);
        jb().set_owner(object_at);
        jb().set_source(bones_at + 384);
        // The third column is the bone's forward direction, and 4096 is 1.0 in its 12-bit fixed
        // point.
        gte_matrix(ctx, bones_at + 384).set_m(2, 4096);
        // The ripple goes by the vertex count, which creation would have set; here creation has
        // not run.
        jet().set_vertex_count(77);
    }
    void update() { call<area5_jet_update_tovak5a>(ctx, jet()); }
};

}  // namespace

// Checks the corners of the sheet rather than every element: a vertex inside it, the last vertex
// and the last quad, which come out right only if the ring and spoke strides are right.
TEST(area5_jet, creation_builds_77_vertices_and_60_primitives_hidden_and_attached) {
    jet_fixture m;
    call<area5_jet_create_tovak5a>(m.ctx);
    EXPECT_EQ(m.rec.to(mesh_instance_create::address).at(0).a0, image_5a + 0x26b60);
    EXPECT_EQ(m.block().jet(), jet_at);
    EXPECT_EQ(m.jet().vertex_count(), 77);
    EXPECT_EQ(m.jet().primitive_count(), 60);
    // Ring 4 (radius 1699), spoke 6: (sin x r) >> 12, 0, (cos x r) >> 12.
    EXPECT_EQ(m.vertex(28 + 6).v(0), (600 * 1699) >> 12);
    EXPECT_EQ(m.vertex(28 + 6).v(2), (4000 * 1699) >> 12);
    // Ring 10 has radius 4099, which is 1699 plus six more rings of 400.
    EXPECT_EQ(m.vertex(76).v(2), (4000 * 4099) >> 12);
    for (u32 k = 0; k < 11; ++k) EXPECT_EQ(m.jb().phase(k), 6144 - 558 * (s32)k);
    const mesh_primitive last = m.prim(59);
    EXPECT_EQ(last.kind(), 12);
    EXPECT_EQ(last.prim_flags(), 1);
    EXPECT_EQ(last.page_byte(), 32);
    // The last quad joins spokes 5 and 6 of rings 9 and 10: 9 x 7 + 5 = 68 and 10 x 7 + 5 = 75.
    // Its corners go pairwise, ring by ring, not around the edge.
    EXPECT_EQ(last.vertex_index(0), 68);
    EXPECT_EQ(last.vertex_index(1), 69);
    EXPECT_EQ(last.vertex_index(2), 75);
    EXPECT_EQ(last.vertex_index(3), 76);
    EXPECT_EQ(last.texture_word_a(), 0xaaaa0001u);
    EXPECT_EQ(last.texture_word_b(), 0xbbbb0002u);
    // Bit 0 of the mesh flags hides the sheet; it stays set until the jet is switched on.
    EXPECT_EQ(m.jet().flags() & 1, 1u);
    EXPECT_EQ(m.jet().instance_matrix(), jet_block_at + 48);
    EXPECT_EQ(m.jb().source(), bones_at + 384);
    EXPECT_EQ(m.jb().owner(), object_at);
    EXPECT_EQ(m.jb().sound(), -1);
    EXPECT_EQ(m.jb().length(), 0);
    EXPECT_EQ(m.rec.to(mesh_instance_attach::address).at(0).a1, view_at);
}

// Capacity 70 drops the whole outer ring and 50 drops the last ten quads. The marker words lie
// directly behind each array, so one element too many would overwrite them.
TEST(area5_jet, a_smaller_mesh_is_filled_to_its_capacities_only) {
    jet_fixture m(70, 50);
    guest_write32(m.ctx, jet_vertices_at + 8 * 70, 0x5a5a5a5a);
    guest_write32(m.ctx, jet_prims_at + 32 * 50, 0x5a5a5a5a);
    call<area5_jet_create_tovak5a>(m.ctx);
    EXPECT_EQ(m.jet().vertex_count(), 70);
    EXPECT_EQ(m.jet().primitive_count(), 50);
    EXPECT_EQ(guest_read32(m.ctx, jet_vertices_at + 8 * 70), 0x5a5a5a5au);
    EXPECT_EQ(guest_read32(m.ctx, jet_prims_at + 32 * 50), 0x5a5a5a5au);
    // The ripple writes only the vertices the mesh holds.
    m.running(0, 4096);
    // Has to follow running(), which sets the count to the full 77.
    m.jet().set_vertex_count(70);
    m.update();
    EXPECT_EQ(guest_read32(m.ctx, jet_vertices_at + 8 * 70), 0x5a5a5a5au);
}

// Creation can fail in two ways: the service returns no mesh, or it returns one without the extra
// area that holds the jet's block. In the second case the mesh already exists and must be released
// again.
TEST(area5_jet, no_mesh_or_no_block_leaves_the_character_without_a_jet) {
    for (bool instance : {false, true}) {
        SCOPED_TRACE(instance);
        jet_fixture m;
        if (!instance) m.mesh_answer = 0;
        else m.jet().set_extra_area(0);
        // A stale value, to show that a failed creation clears the field instead of leaving it as
        // it was.
        m.block().set_jet(0x1234);
        call<area5_jet_create_tovak5a>(m.ctx);
        EXPECT_EQ(m.block().jet(), 0u);
        EXPECT_EQ(m.rec.to(mesh_instance_attach::address).size(), 0u);
        EXPECT_EQ(m.rec.to(mesh_instance_release_chain::address).size(), instance ? 1u : 0u);
        call<area5_jet_on_tovak5a>(m.ctx);  // nothing to switch
        call<area5_jet_off_tovak5a>(m.ctx);
        EXPECT_EQ(m.rec.to(sound_stop::address).size(), 0u);
    }
}

// The length moves by 273 an update and is clamped at both ends, to 4096 when growing and to 273
// when retracting.
TEST(area5_jet, grows_in_16_updates_from_0_and_15_from_273_then_retracts_and_is_spent) {
    for (s16 from : {(s16)0, (s16)273}) {
        SCOPED_TRACE(from);
        jet_fixture m;
        m.running(0, from);
        call<area5_jet_on_tovak5a>(m.ctx);
        EXPECT_EQ(m.jet().flags() & 1, 0u);
        int updates = 0;
        // Bit 0 of the state means growing. Switching the jet on sets it, and the update that
        // reaches full length clears it.
        while (m.jb().state() & 1) {
            m.update();
            ++updates;
        }
        // From 0, fifteen steps give 15 x 273 = 4095, so a sixteenth is needed and is clamped to
        // 4096. Starting at 273 saves exactly one step.
        EXPECT_EQ(updates, from == 0 ? 16 : 15);
        EXPECT_EQ(m.jb().length(), 4096);
        EXPECT_EQ(gte_matrix(m.ctx, jet_block_at + 48).m(2), 4096);  // stretched along the direction
        EXPECT_EQ(m.rec.to(sound_play::address).size(), 1u);
        EXPECT_EQ(m.rec.to(sound_play::address)[0].a0, 320u);
        EXPECT_EQ(m.rec.to(sound_play::address)[0].a3, jet_block_at + 96);
        EXPECT_EQ(m.jb().sound(), 0x40);
        EXPECT_EQ(gte_matrix(m.ctx, jet_block_at + 48).t(1), 40);  // 40 below the bone
    }
    jet_fixture m;
    m.running(0, 4096);
    m.jb().set_sound(0x41);
    // A unit direction along x, so that each retracting update carries the origin 273 along x.
    m.jb().set_direction(0, 4096);
    call<area5_jet_off_tovak5a>(m.ctx);
    EXPECT_EQ(m.rec.to(sound_stop::address).at(0).a0, 0x41u);
    EXPECT_EQ(m.jb().sound(), -1);
    gte_matrix(m.ctx, jet_block_at + 48).set_t(0, 0);
    int updates = 0;
    while (m.jb().length() != 273) {
        m.update();
        ++updates;
    }
    // Fourteen steps leave 4096 - 3822 = 274; the fifteenth would leave 1 and is clamped to 273.
    EXPECT_EQ(updates, 15);
    EXPECT_EQ(gte_matrix(m.ctx, jet_block_at + 48).t(0), 15 * 273);  // the origin travels forward
    EXPECT_EQ(m.jet().flags() & 1, 0u);
    m.update();
    // The sheet is still visible in the update that reaches 273; it takes one more to hide it and
    // clear the state.
    EXPECT_EQ(m.jet().flags() & 1, 1u);
    EXPECT_EQ(m.jb().state(), 0);
    EXPECT_EQ(m.jb().length(), 273);
    m.update();  // spent: the length stays
    EXPECT_EQ(m.jb().length(), 273);
}

TEST(area5_jet, a_turned_bone_lays_the_sheet_and_its_hit_test_along_its_third_column) {
    // The bone turned about all three axes: the sheet looks toward, and
    // runs along, the x and z of its third column (1924, 3333; the third
    // row's x is -1343), and the hit test takes its facing from the sheet's
    // own third column (the sheet left turned the same way by the stand-in
    // for the look-at, its third column then set by the stretch).
    jet_fixture m;
    // At the full length of 4096, which is 1.0, the stretch leaves the sheet's third column equal
    // to the direction, so both can be compared with the same numbers.
    m.running(0, 4096);
    const auto turn = turned_degrees(30, 20, 25);
    const gte_matrix bone(m.ctx, bones_at + 384), sheet(m.ctx, jet_block_at + 48);
    for (u32 k = 0; k < 9; ++k) bone.set_m(k, turn[k]), sheet.set_m(k, turn[k]);
    m.place(player_at, 100, 0, 0);
    s32 toward[3] = {}, facing[3] = {};
    // The vector is read while the call runs, since its memory may hold something else afterwards.
    m.rec.watch(matrix_look_at::address, 0, [&](guest_context& c) {
        for (u32 i = 0; i < 3; ++i) toward[i] = long_vector(c, c.a1()).v(i);
    });
    m.rec.watch(angles_toward_point::address, 0, [&](guest_context& c) {
        if (c.a0() == zero_vector)
            for (u32 i = 0; i < 3; ++i) facing[i] = long_vector(c, c.a1()).v(i);
    });
    m.update();
    const auto looks = m.rec.to(matrix_look_at::address);
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks[0].a0, jet_block_at + 48);
    EXPECT_EQ(toward[0], turn[2]);
    // The column's own y is -1401, so a 0 here shows that the direction is flattened to the ground
    // plane.
    EXPECT_EQ(toward[1], 0);
    EXPECT_EQ(toward[2], turn[8]);
    EXPECT_EQ(m.jb().direction(0), turn[2]);  // the normalisation is a stand-in that leaves it
    EXPECT_EQ(m.jb().direction(1), 0);
    EXPECT_EQ(m.jb().direction(2), turn[8]);
    ASSERT_EQ(m.rec.to(angles_toward_point::address).size(), 2u);
    EXPECT_EQ(facing[0], turn[2]);
    EXPECT_EQ(facing[1], 0);
    EXPECT_EQ(facing[2], turn[8]);
}

TEST(area5_jet, the_ripple_moves_phases_by_180_and_lifts_inner_spokes) {
    jet_fixture m;
    m.running(0x2, 273);
    // Only the low half is set, so the sine is 2048, half of full scale.
    sine_cosine_table.set(m.ctx, 100, 2048);  // g = 2048: s = 1, h = 10k
    m.jb().set_phase(0, 100);
    m.jb().set_phase(10, 100);
    m.update();
    // 100 - 180 = -80, which wraps to 4016 in a turn of 4096. The wave is read at the old phase,
    // 100, before the step.
    EXPECT_EQ(m.jb().phase(0), 4016);
    EXPECT_EQ(m.jb().phase(10), 4016);
    EXPECT_EQ(m.vertex(0).colour_index(), 1);  // edge spoke
    EXPECT_EQ(m.vertex(1).colour_index(), 4);
    EXPECT_EQ(m.vertex(6).colour_index(), 1);
    EXPECT_EQ(m.vertex(70 + 3).colour_index(), 1);  // ring 10
    // Ring 10 is lifted by 10 x 10 = 100, while the lift in ring 0 is 0.
    EXPECT_EQ(m.vertex(70 + 3).v(1), 100);
}

namespace {
struct hit_case {
    const char* name;
    s32 dx, dy;
    // The second angle of the pair stays 0, so this value is the whole difference the hit test
    // sees.
    s32 yaw;  // A - C
    bool hit;
};
}  // namespace

// All bounds are exclusive: the reach, a height difference of 200 to either side, and an angle of
// 170 to either side. On a turn of 4096 the other side of the angle starts at 4096 - 170 = 3926.
TEST(area5_jet, hits_the_player_inside_the_sheet_at_its_edges) {
    // Retracting from 546 leaves L = 273: reach (125 x 273) >> 7 = 266.
    const hit_case cases[] = {
        {"inside", 265, 0, 0, true},         {"at the reach", 266, 0, 0, false},
        {"199 above", 100, -199, 0, true},   {"200 above", 100, -200, 0, false},
        {"200 below", 100, 200, 0, false},   {"d 169", 100, 0, 169, true},
        {"d 170", 100, 0, 170, false},       {"d 3926", 100, 0, 3926, false},
        {"d 3927", 100, 0, 3927, true},
    };
    for (const hit_case& c : cases) {
        SCOPED_TRACE(c.name);
        jet_fixture m;
        // The update shortens the sheet before it tests the hit. The direction is left at 0, so
        // the origin stays in place and dx is the distance from it.
        m.running(0x2, 546);
        m.place(player_at, c.dx, c.dy, 0);
        m.yaw_answer[0] = c.yaw;
        m.update();
        const auto hits = m.rec.to(object_post_hit::address);
        ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
        if (!c.hit) continue;
        EXPECT_EQ(hits[0].a0, object_at);
        EXPECT_EQ(hits[0].a1, player_at);
        EXPECT_EQ(hits[0].a2, hit_damage_message.address);
        EXPECT_EQ(hit_damage_message(m.ctx).info(), 6);
        EXPECT_EQ(hit_damage_message(m.ctx).damage(), 0x1003);
        const auto yaws = m.rec.to(angles_toward_point::address);
        ASSERT_EQ(yaws.size(), 2u);
        // 68 is the translation of the sheet's matrix, which starts at 48 in the block and has its
        // translation 20 bytes in.
        EXPECT_EQ(yaws[0].a0, jet_block_at + 68);
        EXPECT_EQ(yaws[0].a1, player_at + 40);
        EXPECT_EQ(yaws[1].a0, zero_vector);
    }
}
