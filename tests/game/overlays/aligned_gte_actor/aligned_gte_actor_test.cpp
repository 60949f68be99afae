// The attitude-jet actor's set-up, attitude step, engine sounds and pitch
// steps, floor point, message handler and release, through tovak1's rows.
#include "tests/game/overlays/aligned_gte_actor/aligned_gte_actor_fixture.h"

using namespace aligned_gte_actor_test;

TEST(aligned_gte_actor, setup_builds_two_beacons_three_jets_and_the_sound_fields) {
    actor_machine h;
    // Vertices: the first beacon between an odd pair (halved toward minus infinity).
    h.set_vertex(7404, 11, -3, 100);
    h.set_vertex(7412, 20, -4, -1);
    h.set_vertex(7668, 7, 8, 9);
    for (u32 j = 0; j < 3; ++j)
        for (u32 i = 0; i < 4; ++i) {
            const s16 x = (s16)(i == 1 || i == 2 ? 100 : 0), y = (s16)(i >= 2 ? 100 : 0);
            h.set_vertex(aligned_gte_actor::jet_vertices[j][i], (s16)(x + 1000 * j), y, (s16)(-5 * j));
        }
    for (u32 a = private_at; a < private_at + 196; a += 4) guest_write32(h.ctx, a, 0x77777777);
    call<aligned_gte_actor_setup_tovak1>(h.ctx);
    const aligned_gte_actor_block b = h.block();
    const collision_body body(h.ctx, body_at);
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(collision_prim(h.ctx, body.prims() + 124 * k).flags(), 256) << k;
    EXPECT_EQ(body.summary(), 0x8003);
    // Beacon anchors.
    EXPECT_EQ(b.beacon(0).anchor(0), 15);   // 31 >> 1
    EXPECT_EQ(b.beacon(0).anchor(1), -4);   // -7 >> 1
    EXPECT_EQ(b.beacon(0).anchor(2), 49);   // 99 >> 1
    EXPECT_EQ(b.beacon(1).anchor(0), 7);
    EXPECT_EQ(b.beacon(1).anchor(1), 8);
    EXPECT_EQ(b.beacon(1).anchor(2), 9);
    // Each jet's face in the order its vertex list names them: centre (V0 + V2) / 2.
    for (u32 j = 0; j < 3; ++j) {
        const aligned_gte_actor_jet jet = b.jet(j);
        EXPECT_EQ(jet.length(), 300);
        const gte_matrix r(h.ctx, mesh_instance(h.ctx, jet.slab()).local_matrix());
        EXPECT_EQ(r.t(0), 50 + 1000 * (s32)j) << j;
        EXPECT_EQ(r.t(1), 50);
        EXPECT_EQ(r.t(2), -5 * (s32)j);
    }
    EXPECT_EQ(b.first_voice(), -1);
    EXPECT_EQ(b.pitch(), 8192);
    EXPECT_EQ(b.second_voice(), -1);
    // Meshes: lamp and flash of each beacon, then slab and inner of each jet.
    EXPECT_EQ(h.meshes, 10u);
    EXPECT_EQ(h.lights, 2u);
    EXPECT_EQ(h.animators, 2u);
    EXPECT_EQ(h.groups, 3u);
}

TEST(aligned_gte_actor, attitude_sets_the_three_jet_lengths) {
    struct attitude_case {
        const char* what;
        std::array<s32, 3> n, m, c;  // N (raw cross, then normalised), M = N x G, C = N x X
        s32 want[3];
    };
    const attitude_case cases[] = {
        {"aligned: both angles 0", {4096, 0, 0}, {0, 0, 4096}, {0, 0, 0}, {299, 101, 101}},
        {"reversed: a1 2048", {4096, 0, 0}, {0, 0, -4096}, {0, 0, 0}, {-1749, 2149, 2149}},
        {"dot products beyond 1 are clamped", {-8192, 0, 0}, {0, 0, 8192}, {0, 0, 1}, {299, 101, 2149}},
        {"a2 lengthens the second jet when C.z is not positive", {0, 4096, 0}, {0, 0, 4096}, {0, 0, 0},
         {299, 1125, 101}},
        {"a2 lengthens the third jet when C.z is positive", {0, 4096, 0}, {0, 0, 4096}, {0, 0, 5},
         {299, 101, 1125}},
    };
    for (const attitude_case& c : cases) {
        actor_machine h;
        h.cross_products_answer();
        stub_at<vector_normalize_scaled>([](guest_context&) {});  // N as given, so its dot product can exceed 1
        h.crosses = {c.n, c.m, c.c};
        h.block().set_first_voice(3), h.block().set_second_voice(4);
        call<aligned_gte_actor_update_tovak1>(h.ctx);
        for (u32 j = 0; j < 3; ++j) EXPECT_EQ(h.block().jet(j).length(), c.want[j]) << c.what << " jet " << j;
    }
    // What the products are taken of: G x Z, N x G, N x X.
    actor_machine h;
    h.cross_products_answer();
    h.crosses = {{4096, 0, 0}, {0, 0, 4096}, {0, 0, 0}};
    call<aligned_gte_actor_update_tovak1>(h.ctx);
    const auto raw = h.rec.to(vector_cross_product_raw::address);
    const auto shifted = h.rec.to(vector_cross_product::address);
    ASSERT_EQ(raw.size(), 1u);
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_EQ(raw[0].a0, h.image_address(0x840));
    EXPECT_EQ(long_vector(h.ctx, raw[0].a1).z(), 4096);  // the forward axis
    EXPECT_EQ(shifted[0].a0, raw[0].a2);
    EXPECT_EQ(shifted[0].a1, h.image_address(0x840));
    EXPECT_EQ(shifted[1].a0, raw[0].a2);
    EXPECT_EQ(long_vector(h.ctx, shifted[1].a1).x(), 4096);  // the side axis
}

TEST(aligned_gte_actor, the_engine_sounds_start_once_and_again_when_they_end) {
    actor_machine h;
    h.cross_products_answer();
    h.block().set_first_voice(-1), h.block().set_second_voice(-1), h.block().set_pitch(7000);
    call<aligned_gte_actor_update_tovak1>(h.ctx);
    ASSERT_EQ(h.played.size(), 2u);
    const u32 sounds[2] = {177, 178}, handles[2] = {private_at + 184, private_at + 192};
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(h.played[i][0], sounds[i]);
        EXPECT_EQ(h.played[i][1], 0u);
        EXPECT_EQ(h.played[i][2], object_at + 40);
        EXPECT_EQ(h.played[i][3], handles[i]);
        EXPECT_EQ(h.played[i][4], 7000u);
    }
    EXPECT_EQ(h.block().first_voice(), 20);
    EXPECT_EQ(h.block().second_voice(), 21);
    call<aligned_gte_actor_update_tovak1>(h.ctx);
    EXPECT_EQ(h.played.size(), 2u);
    h.block().set_second_voice(-1);  // the voice ended
    call<aligned_gte_actor_update_tovak1>(h.ctx);
    ASSERT_EQ(h.played.size(), 3u);
    EXPECT_EQ(h.played[2][0], 178u);
}

TEST(aligned_gte_actor, pitch_steps_stay_within_5632_and_8192) {
    struct pitch_case {
        const char* what;
        bool up;
        s32 first, second, pitch;
        s32 want_pitch;
        std::vector<std::array<s32, 2>> want_set;  // handle, pitch
    };
    const pitch_case cases[] = {
        {"down to the floor", false, 3, 4, 5636, 5632, {{3, 5632}, {4, 7680}}},
        {"down on the floor", false, 3, -1, 5632, 5632, {{3, 5632}}},
        {"down above 7680", false, 3, 4, 8000, 7992, {{3, 7992}, {4, 7992}}},
        {"up to the ceiling", true, 3, 4, 8180, 8192, {{3, 8192}, {4, 8192}}},
        {"up from low", true, 3, 4, 6000, 6016, {{3, 6016}, {4, 7680}}},
        {"no first sound: unchanged, second still set", true, -1, 4, 8000, 8000, {{4, 8000}}},
        {"no sounds", false, -1, -1, 6000, 6000, {}},
    };
    for (const pitch_case& c : cases) {
        actor_machine h;
        h.block().set_first_voice(c.first), h.block().set_second_voice(c.second), h.block().set_pitch(c.pitch);
        if (c.up)
            call<aligned_gte_actor_pitch_up_tovak1>(h.ctx);
        else
            call<aligned_gte_actor_pitch_down_tovak1>(h.ctx);
        EXPECT_EQ(h.block().pitch(), c.want_pitch) << c.what;
        const auto set = h.rec.to(sound_pitch_set::address);
        ASSERT_EQ(set.size(), c.want_set.size()) << c.what;
        for (u32 i = 0; i < set.size(); ++i) {
            EXPECT_EQ((s32)set[i].a0, c.want_set[i][0]) << c.what;
            EXPECT_EQ(set[i].a1, 1u);
            EXPECT_EQ((s32)set[i].a2, c.want_set[i][1]) << c.what;
        }
    }
}

TEST(aligned_gte_actor, floor_point_is_140_above_the_floor_and_kept_without_one) {
    actor_machine h;
    const short_vector floor_point(h.ctx, h.image_address(0x31594));
    floor_point.set_x(1), floor_point.set_y(2), floor_point.set_z(3);
    const short_vector asked(h.ctx, scratch_at);
    asked.set_x(-10), asked.set_y(-20), asked.set_z(30);
    h.floor = 0;  // nothing under the point
    call<aligned_gte_actor_floor_point_set_tovak1>(h.ctx, asked);
    EXPECT_EQ(floor_point.x(), 1);
    EXPECT_EQ(floor_point.y(), 2);
    EXPECT_EQ(floor_point.z(), 3);

    const collision_result found(h.ctx, scratch_at + 0x40);
    found.set_point(0, 111), found.set_point(1, 500), found.set_point(2, -222);
    h.floor = found.at;
    call<aligned_gte_actor_floor_point_set_tovak1>(h.ctx, asked);
    EXPECT_EQ(floor_point.x(), 111);
    EXPECT_EQ(floor_point.y(), 360);
    EXPECT_EQ(floor_point.z(), -222);
    const auto asks = h.rec.to(floor_under_point_find::address);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[1].a0, 0u);
    EXPECT_EQ(h.floor_asked, (std::array<s32, 3>{-10, -20, 30}));
}

TEST(aligned_gte_actor, message_0_marks_the_object_in_every_copy) {
    actor_machine h;
    synthetic_overlay_load("tovak2b", &overlay_base_tovak2b, 0x80140000, 0x5000);
    synthetic_overlay_load("ti", &overlay_base_ti, 0x80140000 + 0x5000, 0x2a000);
    using handler = u32 (*)(guest_context&, u32 object, s32 message);
    const handler rows[] = {
        [](guest_context& c, u32 o, s32 m) { return call<message_mark_object_tovak1>(c, entity_record(c, entity_at), o, m, 9u); },
        [](guest_context& c, u32 o, s32 m) { return call<message_mark_object_tovak2b>(c, entity_record(c, entity_at), o, m, 9u); },
        [](guest_context& c, u32 o, s32 m) { return call<message_mark_object_ti_c>(c, entity_record(c, entity_at), o, m, 9u); },
    };
    for (handler row : rows) {
        const game_object o = h.object();
        o.set_flags_e(0x10);
        EXPECT_EQ(row(h.ctx, 0, 0), 1u);  // no live object: answered, nothing touched
        EXPECT_EQ(o.flags_e(), 0x10u);
        EXPECT_EQ(row(h.ctx, object_at, 1), 0u);
        EXPECT_EQ(o.flags_e(), 0x10u);
        EXPECT_EQ(row(h.ctx, object_at, 0), 1u);
        EXPECT_EQ(o.flags_e(), 0x4000010u);
    }
}

TEST(aligned_gte_actor, release_frees_beacons_jets_and_both_sounds_once) {
    actor_machine h;
    call<aligned_gte_actor_setup_tovak1>(h.ctx);
    h.block().set_first_voice(20), h.block().set_second_voice(21);
    h.rec.calls.clear();
    call<aligned_gte_actor_release_tovak1>(h.ctx);
    const auto chains = h.rec.to(mesh_instance_release_chain::address);
    ASSERT_EQ(chains.size(), 10u);
    // Flash before lamp for each beacon, then slab and inner of each jet.
    const u32 order[10] = {1, 0, 3, 2, 4, 5, 6, 7, 8, 9};
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(chains[i].a0, mesh(order[i])) << i;
    EXPECT_EQ(h.rec.to(value_animator_destroy::address).size(), 2u);
    EXPECT_EQ(h.rec.to(draw_node_free::address).size(), 2u);
    EXPECT_EQ(h.rec.to(particle_group_destroy::address).size(), 3u);
    const auto stops = h.rec.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].a0, 20u);
    EXPECT_EQ(stops[1].a0, 21u);
    EXPECT_EQ(h.block().first_voice(), -1);
    EXPECT_EQ(h.block().second_voice(), -1);
    // A second release finds nothing left to free.
    h.rec.calls.clear();
    call<aligned_gte_actor_release_tovak1>(h.ctx);
    EXPECT_TRUE(h.rec.calls.empty());
}
