// The attitude-jet craft's set-up, attitude step, engine sounds and pitch
// steps, floor point, message handler and release, run through the rows of
// tovak1 (and ti, tovak2b) in synthetic images.
#include "tests/game/overlays/aligned_gte_actor/aligned_gte_actor_fixture.h"
#include "tests/support/general_turn.h"

using namespace aligned_gte_actor_test;

namespace {

// These two vertices are averaged to place the first beacon, while the second beacon takes the
// position of a single vertex. The set-up test gives the three vertices unlike values, so a
// mixed-up index shows in the result.
constexpr u32 beacon_a_anchor_points[2] = {7404, 7412}, beacon_b_point = 7668;
// One row per jet, listing its face's corners in the order the set-up passes them on. The offsets
// within a row do not run in order, and sorting them would turn or mirror the jet's frame, because
// the frame is derived from which corner comes first, third and fourth.
constexpr u32 jet_points[3][4] = {{7908, 7900, 7924, 7916}, {7820, 7844, 7836, 7828}, {7804, 7796, 7788, 7812}};

// Jet j's face: the square (0..100, 0..100) in the z = 0 plane, moved 1000 j along x.
void place_jet_faces(craft_machine& h) {
    // The corners go round the square, so the first and third are opposite and their midpoint is
    // the centre, and the step from first to fourth runs along +x. For j = 2 the corners span x
    // from 2000 to 2100 and the centre is (2050, 50, 0). The spacing of 1000 lets a test tell the
    // jets apart by x.
    for (u32 j = 0; j < 3; ++j) {
        const s16 x0 = (s16)(1000 * j);
        h.set_point(jet_points[j][0], x0, 0, 0);
        h.set_point(jet_points[j][1], x0, 100, 0);
        h.set_point(jet_points[j][2], (s16)(x0 + 100), 100, 0);
        h.set_point(jet_points[j][3], (s16)(x0 + 100), 0, 0);
    }
}

// The offset counts from the start of the private block, and jet j keeps its length at 136 + 16 j
// + 12, which gives 148, 164 and 180. The word is read as signed because a steep attitude drives
// the first length below zero, for instance to -1749.
s32 jet_length(craft_machine& h, u32 offset) { return (s32)guest_read32(h.ctx, block_at + offset); }

}  // namespace

TEST(aligned_gte_actor, setup_marks_the_body_and_builds_beacons_jets_and_sound_fields) {
    craft_machine h;
    // Six primitives get the same starting flags although the set-up is expected to change five.
    // The sixth shows where its loop stops.
    for (u32 k = 0; k < 6; ++k) collision_prim(h.ctx, body_at + 76 + 124 * k).set_flags(0x0004);
    // The first beacon sits midway between two vertices (16-bit sums, halved downwards).
    h.set_point(beacon_a_anchor_points[0], 30000, -3, 7);
    h.set_point(beacon_a_anchor_points[1], 30000, 0, -8);
    h.set_point(beacon_b_point, -11, 22, -33);
    place_jet_faces(h);
    call<aligned_gte_actor_setup_tovak1>(h.ctx);

    // The old value 4 has to be gone: the set-up stores 256 outright, since OR-ing it in would
    // leave 260.
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(collision_prim(h.ctx, body_at + 76 + 124 * k).flags(), 256) << k;
    EXPECT_EQ(collision_prim(h.ctx, body_at + 76 + 124 * 5).flags(), 4);
    EXPECT_EQ(collision_body(h.ctx, body_at).summary(), 0x8101);

    // The beacon records are 68 bytes apart, each with its position at +52, so the second one is
    // read at 68 + 52.
    const short_vector a(h.ctx, block_at + 52), b(h.ctx, block_at + 68 + 52);
    // For x, 30000 + 30000 = 60000 wraps to -5536 in 16 bits, and half of that is -2768; a 32-bit
    // sum would give 30000. For y, -3 + 0 = -3 halves downwards to -2, where a division rounding
    // towards zero would give -1. For z, 7 - 8 = -1 stays -1 for the same reason.
    EXPECT_EQ(a.x(), -2768);
    EXPECT_EQ(a.y(), -2);
    EXPECT_EQ(a.z(), -1);
    EXPECT_EQ(b.x(), -11);
    EXPECT_EQ(b.y(), 22);
    EXPECT_EQ(b.z(), -33);

    // The corners reach each jet in the listed order: its slab's frame sits
    // at the centre of the first and third corner, x along first -> fourth.
    for (u32 j = 0; j < 3; ++j) {
        // Jet records start at +136 and are 16 bytes each: three handles, of which the slab is the
        // first, and then the length.
        const u32 slab = guest_read32(h.ctx, block_at + 136 + 16 * j);
        // A zero handle ends the test here, before the next line would read a matrix through it.
        ASSERT_NE(slab, 0u);
        const gte_matrix r(h.ctx, mesh_instance(h.ctx, slab).local_matrix());
        EXPECT_EQ(r.t(0), 50 + 1000 * (s32)j) << j;
        EXPECT_EQ(r.t(1), 50) << j;
        EXPECT_EQ(r.t(2), 0) << j;
        // 4096 stands for 1.0 in these matrices. The face's x direction keeps its sign and the
        // second diagonal entry comes out negative, which depends on the corner order in
        // jet_points.
        EXPECT_EQ(r.m(0), 4096) << j;
        EXPECT_EQ(r.m(4), -4096) << j;
        EXPECT_EQ(r.m(8), 4096) << j;
        // Set-up leaves a starting length of 300. The attitude step replaces it, and even a level
        // craft then gets 299, 101 and 101.
        EXPECT_EQ(jet_length(h, 136 + 16 * j + 12), 300);
    }
    const auto made = h.rec.to(mesh_instance_from_asset::address);
    // Ten instances are four for the beacons and two for each of three jets. The size is asserted
    // because the loops below index up to made[9].
    ASSERT_EQ(made.size(), 10u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(made[i].a0, image_1 + beacon_asset_1);
    for (u32 j = 0; j < 3; ++j) {
        // Creation order matters here: after the beacons' four, each jet makes its slab and then
        // its inner part, so jet j owns entries 4 + 2 j and 5 + 2 j.
        EXPECT_EQ(made[4 + 2 * j].a0, image_1 + slab_asset_1);
        EXPECT_EQ(made[5 + 2 * j].a0, image_1 + inner_asset_1);
        EXPECT_EQ(made[4 + 2 * j].a1, bone_0(h.ctx).at);
    }
    // The words at +184 and +192 are the two sound fields whose addresses the attitude step hands
    // to sound_play, and -1 means that no sound has a handle yet. The 8192 between them equals the
    // upper limit of the pitch steps.
    EXPECT_EQ((s32)guest_read32(h.ctx, block_at + 184), -1);
    EXPECT_EQ((s32)guest_read32(h.ctx, block_at + 188), 8192);
    EXPECT_EQ((s32)guest_read32(h.ctx, block_at + 192), -1);
}

// The lengths from chosen attitude vectors: the vector services give M, N and C.
TEST(aligned_gte_actor, attitude_sets_jet_lengths_from_the_two_angles) {
    // Each row holds what the stubbed vector services answer: m for the first cross product, n for
    // the raw one and c_z for the z of the second cross product, followed by the three lengths
    // expected from them.
    struct attitude_case {
        s32 m[3], n[3], c_z;
        s32 first, second, third;
    };
    // Angles count 4096 to a full turn. The first length is 299 - a1, the other two are a1 + 101,
    // and a2 is added to one of those two. With a1 = 2048 that gives 299 - 2048 = -1749 and 2048 +
    // 101 = 2149; with a1 = 0 and a2 = 1024 the chosen jet gets 1125.
    const attitude_case cases[] = {
        {{0, 0, 4096}, {4096, 0, 0}, 0, 299, 101, 101},       // c1 = c2 = 4096
        {{0, 0, -4096}, {4096, 0, 0}, 0, -1749, 2149, 2149},  // c1 = -4096: a1 = 2048
        {{0, 0, 8192}, {4096, 0, 0}, 0, 299, 101, 101},       // clamped to 4096
        {{0, 0, -8192}, {4096, 0, 0}, 0, -1749, 2149, 2149},  // clamped to -4096
        {{0, 0, 4096}, {0, 4096, 0}, 5, 299, 101, 1125},      // a2 = 1024 to the third when C.z > 0
        {{0, 0, 4096}, {0, 4096, 0}, 0, 299, 1125, 101},      // else to the second
        {{0, 0, 4096}, {0, 4096, 0}, -5, 299, 1125, 101},
        {{0, 0, 4096}, {-8192, 0, 0}, 1, 299, 101, 2149},     // c2 clamped to -4096: a2 = 2048
    };
    for (const attitude_case& k : cases) {
        craft_machine h;
        call<aligned_gte_actor_setup_tovak1>(h.ctx);
        // The stub writes three 32-bit words through the third argument, the address where the
        // step expects the product.
        stub_at<vector_cross_product_raw>([&](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) guest_write32(c, c.a2() + 4 * i, (u32)k.n[i]);
        });
        // Normalising is replaced by a plain copy so that a component of 8192 reaches the step
        // unchanged. A real unit vector would stay near 4096 at most and the rows that test the
        // clamp would prove nothing.
        stub_at<vector_normalize_scaled>([](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) guest_write32(c, c.a1() + 4 * i, guest_read32(c, c.a0() + 4 * i));
        });
        // The step calls the same cross product service twice and wants different vectors from it,
        // so the counter tells the calls apart: the first gets m, the later one gets the vector
        // with c_z. Swapping the two calls in the step would break these rows.
        u32 products = 0;
        stub_at<vector_cross_product>([&](guest_context& c) {
            const s32 v[3] = {0, 0, k.c_z};
            for (u32 i = 0; i < 3; ++i) guest_write32(c, c.a2() + 4 * i, (u32)(products == 0 ? k.m[i] : v[i]));
            ++products;
        });
        call<aligned_gte_actor_update_tovak1>(h.ctx);
        // Exactly two calls show that both prepared answers were used and that no further call was
        // given the second one again.
        EXPECT_EQ(products, 2u);
        EXPECT_EQ(jet_length(h, 148), k.first) << k.m[2] << " " << k.n[0] << " " << k.c_z;
        EXPECT_EQ(jet_length(h, 164), k.second) << k.m[2] << " " << k.n[0] << " " << k.c_z;
        EXPECT_EQ(jet_length(h, 180), k.third) << k.m[2] << " " << k.n[0] << " " << k.c_z;
    }
}

// The same step on the real vector maths: level, pitched 45 degrees, rolled 90 degrees.
TEST(aligned_gte_actor, attitude_of_a_level_a_pitched_and_a_rolled_craft) {
    // The rotation is nine matrix entries with 4096 as 1.0, and it is copied entry by entry into
    // the craft.
    struct pose_case {
        s16 rotation[9];
        s32 first, second, third;
    };
    // 2896 is 4096 times the cosine of 45 degrees. That pitch is 512 angle units, so the lengths
    // are 299 - 512 = -213 and 512 + 101 = 613. The quarter roll is 1024 units and lands on the
    // third jet as 101 + 1024 = 1125.
    const pose_case cases[] = {
        {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 299, 101, 101},
        {{4096, 0, 0, 0, 2896, -2896, 0, 2896, 2896}, -213, 613, 613},  // nose 45 degrees off level
        {{0, -4096, 0, 4096, 0, 0, 0, 0, 4096}, 299, 101, 1125},        // rolled a quarter turn about z
    };
    for (const pose_case& k : cases) {
        craft_machine h;
        call<aligned_gte_actor_setup_tovak1>(h.ctx);
        for (u32 i = 0; i < 9; ++i) h.craft().set_rotation(i, k.rotation[i]);
        call<aligned_gte_actor_update_tovak1>(h.ctx);
        // The middle entry of the matrix is 4096, 2896 or 0 in the three rows, so printing it is
        // enough to name the failing pose.
        EXPECT_EQ(jet_length(h, 148), k.first) << k.rotation[4];
        EXPECT_EQ(jet_length(h, 164), k.second) << k.rotation[4];
        EXPECT_EQ(jet_length(h, 180), k.third) << k.rotation[4];
    }
}

// Turned by a roll of 25, a pitch of 20 and a yaw of 30 degrees (Ry Rx Rz):
// the z axis is 20 degrees off level (a1 = 227.6 units), the x axis rolled 25
// degrees about it (a2 = 284.4), and C.z is positive, so the third jet takes
// a2. Within the roundings of the table and the cross products.
TEST(aligned_gte_actor, attitude_of_a_craft_turned_about_three_axes) {
    craft_machine h;
    call<aligned_gte_actor_setup_tovak1>(h.ctx);
    // The arguments are yaw, pitch and roll in that order, which differs from the order in which
    // the angles take effect.
    const auto turn = turned_degrees(30, 20, 25);
    for (u32 i = 0; i < 9; ++i) h.craft().set_rotation(i, turn[i]);
    call<aligned_gte_actor_update_tovak1>(h.ctx);
    // These are the exact angles in units of 4096 to a turn. They lead to about 71.4, 328.6 and
    // 613.0, and the tolerance of 1 allows for whole-number results.
    const double a1 = 20 * 4096 / 360.0, a2 = 25 * 4096 / 360.0;
    EXPECT_NEAR(jet_length(h, 148), 299 - a1, 1);
    EXPECT_NEAR(jet_length(h, 164), a1 + 101, 1);
    EXPECT_NEAR(jet_length(h, 180), a1 + 101 + a2, 1);
}

TEST(aligned_gte_actor, update_starts_both_looping_sounds_until_they_have_handles) {
    craft_machine h;
    call<aligned_gte_actor_setup_tovak1>(h.ctx);
    // A pitch unlike the 8192 left by the set-up shows that the sounds start with the stored field
    // and not with a constant.
    h.block().set_pitch(6000);
    // The stub captures this variable by reference, so changing it between updates changes what
    // sound_play answers without installing a new stub.
    s32 answer = -1;
    guest_stub& play = stub_at<sound_play>([&](guest_context& c) { c.v0() = (u32)answer; });
    call<aligned_gte_actor_update_tovak1>(h.ctx);  // nothing plays: both fields stay -1
    EXPECT_EQ(h.block().engine_sound(), -1);
    EXPECT_EQ(h.block().hum_sound(), -1);
    answer = 40;
    call<aligned_gte_actor_update_tovak1>(h.ctx);
    call<aligned_gte_actor_update_tovak1>(h.ctx);  // both have handles now: no new start
    // The first update tries both sounds and fails, the second tries both and succeeds, and the
    // third tries neither, which makes 2 + 2 + 0 calls. The assertion also protects the indexing
    // below.
    ASSERT_EQ(play.calls.size(), 4u);
    const u32 want[4][2] = {{177, block_at + 184}, {178, block_at + 192}, {177, block_at + 184}, {178, block_at + 192}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(play.calls[i].a[0], want[i][0]);
        EXPECT_EQ(play.calls[i].a[1], 0u);
        EXPECT_EQ(play.calls[i].a[2], craft_at + 40);
        // The fourth argument is the address of the field that holds the handle, so each sound has
        // to be passed its own field. Crossing the two would tie one sound's handle to the other.
        EXPECT_EQ(play.calls[i].a[3], want[i][1]);
        // The first four arguments travel in registers and the fifth, the pitch, on the stack.
        EXPECT_EQ(play.calls[i].stack[0], 6000u);
    }
    EXPECT_EQ(h.block().engine_sound(), 40);
    EXPECT_EQ(h.block().hum_sound(), 40);
}

// A step moves the pitch by 16 and holds it between 5632 and 8192. The hum then gets the pitch or
// 7680, whichever is larger, and a sound whose handle is -1 gets no call.
TEST(aligned_gte_actor, pitch_steps_clamp_and_keep_the_hum_at_7680_or_more) {
    struct pitch_case {
        s32 pitch, engine, hum;
        bool up;
        s32 want_pitch;
        std::vector<std::array<u32, 2>> calls;  // handle, pitch
    };
    // In the first row 5636 - 16 = 5620 is raised to 5632, and in the third 8180 + 16 = 8196 is
    // cut to 8192. Without an engine sound the step is skipped but the hum is still set from the
    // stored pitch, so 6000 gives 7680 and 8000 gives 8000.
    const pitch_case cases[] = {
        {5636, 7, 9, false, 5632, {{7, 5632}, {9, 7680}}},
        {5632, 7, -1, false, 5632, {{7, 5632}}},
        {8180, 7, 9, true, 8192, {{7, 8192}, {9, 8192}}},
        {7000, 7, 9, true, 7016, {{7, 7016}, {9, 7680}}},
        {6000, -1, 9, true, 6000, {{9, 7680}}},  // no engine sound: the stored pitch stays
        {8000, -1, 9, false, 8000, {{9, 8000}}},
        {7000, -1, -1, true, 7000, {}},
    };
    for (const pitch_case& k : cases) {
        craft_machine h;
        h.block().set_pitch(k.pitch);
        h.block().set_engine_sound(k.engine);
        h.block().set_hum_sound(k.hum);
        if (k.up)
            call<aligned_gte_actor_pitch_up_tovak1>(h.ctx);
        else
            call<aligned_gte_actor_pitch_down_tovak1>(h.ctx);
        EXPECT_EQ(h.block().pitch(), k.want_pitch) << k.pitch;
        const auto set = h.rec.to(sound_pitch_set::address);
        ASSERT_EQ(set.size(), k.calls.size()) << k.pitch;
        for (std::size_t i = 0; i < set.size(); ++i) {
            EXPECT_EQ(set[i].a0, k.calls[i][0]);
            EXPECT_EQ(set[i].a1, 1u);
            EXPECT_EQ(set[i].a2, k.calls[i][1]) << k.pitch;
        }
    }
}

TEST(aligned_gte_actor, floor_point_sits_140_above_the_floor_and_stays_without_one) {
    for (bool found : {true, false}) {
        craft_machine h;
        const u32 out = image_1 + floor_point_1;
        // The values 1, 2, 3 mark the output beforehand, so a write in the case without a floor
        // would be seen.
        guest_write16(h.ctx, out, 1), guest_write16(h.ctx, out + 2, 2), guest_write16(h.ctx, out + 4, 3);
        const collision_result floor(h.ctx, floor_at);
        floor.set_point(0, 100), floor.set_point(1, -200), floor.set_point(2, 300);
        std::array<s32, 3> asked{};
        // The stub copies the query point during the call, as three 32-bit words. The 16-bit
        // inputs -5 and -9 therefore also check that negative values are sign-extended.
        guest_stub& find = stub_at<floor_under_point_find>([&](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) asked[i] = (s32)guest_read32(c, c.a1() + 4 * i);
            c.v0() = found ? floor_at : 0;
        });
        const short_vector p(h.ctx, scratch_at);
        p.set_x(-5), p.set_y(7), p.set_z(-9);
        call<aligned_gte_actor_floor_point_set_tovak1>(h.ctx, p);
        ASSERT_EQ(find.calls.size(), 1u);
        EXPECT_EQ(find.calls[0].a[0], 0u);
        EXPECT_EQ(asked, (std::array<s32, 3>{-5, 7, -9}));
        // Up is towards smaller y, so 140 above the floor at -200 is -200 - 140 = -340, while x
        // and z are taken from the floor point. When the search answers 0, the output keeps its
        // old values.
        const std::array<s16, 3> want = found ? std::array<s16, 3>{100, -340, 300} : std::array<s16, 3>{1, 2, 3};
        EXPECT_EQ((s16)guest_read16(h.ctx, out), want[0]) << found;
        EXPECT_EQ((s16)guest_read16(h.ctx, out + 2), want[1]) << found;
        EXPECT_EQ((s16)guest_read16(h.ctx, out + 4), want[2]) << found;
    }
}

TEST(aligned_gte_actor, message_0_marks_a_live_object_in_every_copy) {
    struct message_case {
        s32 message;
        bool live;
        u32 answer, flags_after;
    };
    // Message 0 adds bit 0x4000000 to the flags and keeps the 5 already there. It answers 1 even
    // without an object, in which case nothing is marked. Messages 1 and 3 answer 0 and leave the
    // flags alone.
    const message_case cases[] = {{0, true, 1, 0x4000005}, {0, false, 1, 5}, {1, true, 0, 5}, {3, true, 0, 5}};
    for (const message_case& k : cases)
        for (u32 copy = 0; copy < 2; ++copy) {
            craft_machine h;
            // The second image is loaded beside the first, so both copies of the handler face the
            // same craft and entity and must agree on the answer and the flags.
            synthetic_overlay_load("tovak2b", &overlay_base_tovak2b, image_2b, image_2b_size);
            h.craft().set_flags_e(5);
            const entity_record e(h.ctx, entity_at);
            const u32 object = k.live ? craft_at : 0;
            const u32 got = copy == 0 ? call<message_mark_object_tovak1>(h.ctx, e, object, k.message)
                                      : call_address(h.ctx, image_2b + 0x4c88, e.at, object, (u32)k.message);
            EXPECT_EQ(got, k.answer) << k.message << " " << copy;
            EXPECT_EQ(h.craft().flags_e(), k.flags_after) << k.message << " " << copy;
        }
}

TEST(aligned_gte_actor, release_gives_back_beacons_jets_and_sounds) {
    craft_machine h;
    call<aligned_gte_actor_setup_tovak1>(h.ctx);
    h.block().set_engine_sound(12);
    h.block().set_hum_sound(13);
    // The calls recorded during set-up are dropped, so the counts below belong to the release
    // alone.
    h.rec.calls.clear();
    call<aligned_gte_actor_release_tovak1>(h.ctx);
    const auto stop = h.rec.to(sound_stop::address);
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0].a0, 12u);
    EXPECT_EQ(stop[1].a0, 13u);
    EXPECT_EQ(stop[0].a1, 1u);
    EXPECT_EQ(h.block().engine_sound(), -1);
    EXPECT_EQ(h.block().hum_sound(), -1);
    // Ten releases match the ten instances that the set-up made: four for the beacons and six for
    // the jets.
    EXPECT_EQ(h.rec.to(mesh_instance_release_chain::address).size(), 10u);
    EXPECT_EQ(h.rec.to(value_animator_destroy::address).size(), 2u);
    EXPECT_EQ(h.rec.to(draw_node_free::address).size(), 2u);
    EXPECT_EQ(h.rec.to(particle_group_destroy::address).size(), 3u);
    // These are the handle words of the first beacon (32 to 44), of the second one 68 bytes on
    // (100 to 112), and three for each jet. They must be zeroed, because the second release below
    // relies on that to skip them. The jet lengths at 148, 164 and 180 are not handles and are
    // left out.
    for (u32 off : {32u, 36u, 40u, 44u, 100u, 104u, 108u, 112u, 136u, 140u, 144u, 152u, 156u, 160u, 168u, 172u, 176u})
        EXPECT_EQ(guest_read32(h.ctx, block_at + off), 0u) << off;
    // A second release finds nothing left to give back.
    h.rec.calls.clear();
    call<aligned_gte_actor_release_tovak1>(h.ctx);
    EXPECT_TRUE(h.rec.calls.empty());
}

// ti's copy over ti's data: set up, a frame of attitude and parts, release.
TEST(aligned_gte_actor, a_craft_in_ti_runs_on_its_own_images_data) {
    craft_machine h;
    h.load_ti();
    place_jet_faces(h);
    call_address(h.ctx, image_ti + 0x14048);  // set-up
    const auto made = h.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 10u);
    // The asset addresses must lie in ti's image. A copy still using tovak1's offsets would create
    // its parts from the wrong data.
    EXPECT_EQ(made[0].a0, image_ti + 0x39608u);
    EXPECT_EQ(made[4].a0, image_ti + 0x396e8u);
    EXPECT_EQ(made[5].a0, image_ti + 0x39744u);
    EXPECT_EQ(h.rec.to(light_point_create::address)[0].a1, image_ti + 0x3926cu);
    EXPECT_EQ(h.rec.to(value_animator_create::address)[0].a0, image_ti + 0x395dcu);
    EXPECT_EQ(h.rec.to(particle_group_create::address)[0].a0, image_ti + 0x397d8u);
    // Every sound start from here on answers 50, so both sound fields hold a handle by the time of
    // the release, which then makes two stop calls.
    stub_at<sound_play>(50u);
    // The counters are read before the frame because the check below is relative: one frame adds 1
    // and wraps at the beacon's own period.
    const s32 counters[2] = {h.block().beacon_a().counter(), h.block().beacon_b().counter()};
    call_address(h.ctx, image_ti + 0x145fc);  // attitude: level, so 299, 101, 101
    call_address(h.ctx, image_ti + 0x1490c);  // parts
    EXPECT_EQ(h.block().engine_sound(), 50);
    for (u32 j = 0; j < 3; ++j) {
        const s32 length = j == 0 ? 299 : 101;
        const u32 slab = h.block().jet(j).slab();
        // The vertex lies 40 beyond the jet's length plus a varying part below 60. That makes 339
        // to 398 for the first jet and 141 to 200 for the other two, so this also shows that the
        // parts step used the lengths just set by the attitude step.
        const s32 z = vertex(h.ctx, slab, 4).v(2);
        EXPECT_GE(z, 40 + length) << j;
        EXPECT_LT(z, 40 + length + 60) << j;
    }
    EXPECT_EQ(h.segments.size(), 3u);
    for (u32 i = 0; i < 2; ++i) {
        const s32 want = (counters[i] + 1) % h.block().beacon(i).period();
        EXPECT_EQ(h.block().beacon(i).counter(), want) << i;
    }
    call_address(h.ctx, image_ti + 0x1456c);  // release
    EXPECT_EQ(h.rec.to(sound_stop::address).size(), 2u);
    EXPECT_EQ(h.block().jet(2).particles(), 0u);
}
