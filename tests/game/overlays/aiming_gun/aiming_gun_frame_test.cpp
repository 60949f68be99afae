// The aiming gun's frame start and aiming update, run through tovak1's rows.
#include "tests/game/overlays/aiming_gun/aiming_gun_fixture.h"

using namespace aiming_gun_test;

TEST(aiming_gun_frame, head_turns_within_its_limits_and_only_an_aimed_gun_tests_sight) {
    struct aim_case {
        s16 yaw, pitch;
        s16 countdown;
        s16 head_yaw, head_pitch;  // the angles given to rotation_from_angles
        bool tested;
    };
    // Angles have 4096 units to a turn. Yaws within 911 of 0 are out of reach: 0 is moved to 911,
    // and 4096 - 910, which is -910, to -911. Pitch may go 0x200 either way from 0, so 0xdff, or
    // -0x201, stops at 0xe00. Being moved by even one unit means the gun isn't aimed. The head
    // receives 2055 plus the yaw and the negated pitch.
    const aim_case cases[] = {
        {2048, 0, 1, 2055 + 2048, 0, true},      // straight ahead: 7 after the wrap
        {0, 0, 1, 2055 + 911, 0, false},         // behind: stops at the limit, not aimed
        {(s16)(4096 - 910), 0, 1, 2055 - 911, 0, false},
        {911, 0, 1, 2055 + 911, 0, true},        // exactly at the limit counts as aimed
        {2048, 0x200, 1, 2055 + 2048, -0x200, true},
        {2048, 0x201, 1, 2055 + 2048, -0x200, false},
        {2048, 0xe00, 1, 2055 + 2048, -0xe00, true},
        {2048, 0xdff, 1, 2055 + 2048, -0xe00, false},
        {2048, 0, 2, 2055 + 2048, 0, false},     // countdown still running
    };
    for (const aim_case& c : cases) {
        gun_machine h(0);
        h.created();
        h.yaw = c.yaw, h.pitch = c.pitch;
        h.block().set_sight_countdown(c.countdown);
        // The sight bit starts set, so the test can see whether the update clears it, keeps it or
        // sets it again.
        h.set_command(aiming_gun_bits::track | aiming_gun_bits::in_sight);
        call<aiming_gun_update_tovak1>(h.ctx);
        ASSERT_EQ(h.rotations.size(), 2u) << c.yaw;
        // The first rotation carries the yaw in its y angle and the second the pitch in its x
        // angle, so the order of the two calls matters here.
        EXPECT_EQ(h.rotations[0][1], c.head_yaw) << c.yaw;
        EXPECT_EQ(h.rotations[0][1] & 0xfff, (c.head_yaw) & 0xfff);
        EXPECT_EQ(h.rotations[1][0], c.head_pitch) << c.pitch;
        const auto sight = h.rec.to(object_sight_test::address);
        EXPECT_EQ(sight.size(), c.tested ? 1u : 0u) << c.yaw << " " << c.pitch;
        // Before a test the bit is cleared; while the countdown runs it stays.
        EXPECT_EQ((h.command() & aiming_gun_bits::in_sight) != 0, c.countdown > 1 || c.tested) << c.yaw;
        // A test restarts the countdown at 30. Otherwise it drops by one: 2 becomes 1, while 1
        // becomes 0 for a gun that isn't aimed.
        EXPECT_EQ(h.block().sight_countdown(), c.tested ? 30 : c.countdown - 1);
        const auto parts = h.rec.to(anim_part_matrix::address);
        ASSERT_EQ(parts.size(), 2u);
        // Part 4 is placed before part 5, and its result goes straight into the world matrix of
        // bone 4. Flag 0x40 on that bone goes with a turned head; the update without tracking
        // clears it.
        EXPECT_EQ(parts[0].a1, 4u);
        EXPECT_EQ(parts[0].a3, bone(h.ctx, 4).world().at);
        EXPECT_EQ(parts[1].a1, 5u);
        EXPECT_NE(bone(h.ctx, 4).flags() & 0x40, 0u);
    }
}

TEST(aiming_gun_frame, sight_test_gets_the_muzzle_point_and_its_answer_sets_the_bit) {
    // 7 stands for any nonzero answer: the gun must turn it into the single sight bit and not
    // merge the raw value into its command word.
    for (u32 seen : {0u, 7u}) {
        gun_machine h(1);
        h.created();
        h.seen = seen;
        // A countdown already at 0 still leads to a test, so an expired count isn't lost when the
        // gun comes to aim later.
        h.block().set_sight_countdown(0);
        h.set_command(aiming_gun_bits::track);
        call<aiming_gun_update_tovak1>(h.ctx);
        const auto sight = h.rec.to(object_sight_test::address);
        ASSERT_EQ(sight.size(), 1u);
        EXPECT_EQ(sight[0].a0, target_at);
        EXPECT_EQ(sight[0].a1, gun_at);
        EXPECT_EQ(sight[0].a3, 96u);
        const short_vector muzzle(h.ctx, sight[0].a2);  // variant 1: bone 12, point (-1, -2, -3)
        EXPECT_EQ(muzzle.x(), 99);
        EXPECT_EQ(muzzle.y(), 198);
        EXPECT_EQ(muzzle.z(), 297);
        EXPECT_EQ((h.command() & aiming_gun_bits::in_sight) != 0, seen != 0);
        // The distance passed for the point past the target is the same 96 that the sight test
        // receives.
        EXPECT_EQ(h.rec.to(object_past_position::address)[0].a1, 96u);
    }
}

TEST(aiming_gun_frame, without_target_or_tracking_the_head_returns_and_a_fire_request_still_fires) {
    // Each pass lacks one of the two conditions: a target without the track bit, then the track
    // bit without a target would be the reverse order of this list, which starts with no target.
    for (bool has_target : {false, true}) {
        gun_machine h(0);
        h.created();
        if (!has_target) actor_record(h.ctx, actor_at).set_target(0);
        // Bit 0x1 is set beside 0x40 to show that returning the head clears its own flag and
        // leaves the others alone.
        bone(h.ctx, 4).set_flags(0x41);
        h.set_command(aiming_gun_bits::in_sight | aiming_gun_bits::fire | (has_target ? 0 : aiming_gun_bits::track));
        call<aiming_gun_update_tovak1>(h.ctx);
        EXPECT_EQ(bone(h.ctx, 4).flags(), 0x1u);
        EXPECT_EQ(h.command() & (aiming_gun_bits::in_sight | aiming_gun_bits::fire), 0u);
        EXPECT_TRUE(h.rotations.empty());
        // One tracer is placed although the sight bit is cleared in the same update, so a fire
        // request doesn't depend on tracking or sight.
        EXPECT_EQ(h.rec.to(tracer_place::address).size(), 1u);
    }
}

TEST(aiming_gun_frame, frame_start_hides_effects_culls_by_cell_and_starts_bursts) {
    struct cull_case {
        u32 cell;
        u8 cell_flags;
        bool culled;
    };
    // Culling needs a cell whose flag bit 0 is clear. Outside the map the lookup gives 0, and the
    // gun then stays visible without any cell flags being considered.
    const cull_case cases[] = {{cell_at, 0, true}, {cell_at, 1, false}, {0, 0, false}};
    for (const cull_case& c : cases) {
        gun_machine h(0);
        h.created();
        h.rec.watch(map_cell_lookup::address, c.cell);
        grid_cell(h.ctx, cell_at).set_flags(c.cell_flags);
        const skeleton_record s(h.ctx, skeleton_at);
        // Skeleton and object flags start in the state opposite to the expected one, so a handler
        // that does nothing fails. Culling adds 0x21 to the 0x4 already there, and showing the gun
        // removes just those bits.
        s.set_flags(c.culled ? 0x4 : 0x25);
        h.object().set_flags_d(c.culled ? 0 : 0x10001);
        h.block().set_sound_counter(2);
        call<aiming_gun_frame_start_tovak1>(h.ctx);
        EXPECT_EQ(s.flags(), c.culled ? 0x25u : 0x4u);
        EXPECT_EQ(h.object().flags_d(), c.culled ? 0x10001u : 0u);
        EXPECT_EQ(mesh_instance(h.ctx, extra_a).flags() & 1, c.culled ? 1u : 0u);
        EXPECT_EQ(mesh_instance(h.ctx, extra_b).flags() & 1, c.culled ? 1u : 0u);
        // The lookup result is stored in the object even when it is 0, so no old cell remains.
        EXPECT_EQ(guest_read32(h.ctx, gun_at + object_cell_word), c.cell);
        EXPECT_EQ(h.block().sound_counter(), 1);
        EXPECT_EQ(h.rec.to(mesh_instance_hide::address)[0].a0, tracer);
        EXPECT_EQ(h.rec.to(mesh_instance_pair_hide::address)[0].a1, flash_b);
        const auto cell = h.rec.to(map_cell_lookup::address);
        // The lookup takes x and z as whole units; the height isn't part of it.
        EXPECT_EQ(cell[0].a0, 5000u);
        EXPECT_EQ(cell[0].a1, 7000u);
    }
    // The burst: 12 + r mod 12 shots from the shared seed.
    gun_machine h(0);
    h.created();
    game_random_seed.set(h.ctx, 1);
    h.set_command(aiming_gun_bits::burst_request | aiming_gun_bits::fire);
    call<aiming_gun_frame_start_tovak1>(h.ctx);
    // For seed 1 this gives 1103527590, whose upper half is 16838. As 16838 mod 12 is 2, the burst
    // timer becomes 14; its possible range is 12 to 23. The stored seed must match too, which
    // shows that one number was drawn.
    const u32 seed = 1u * 0x41c64e6du + 12345u;
    EXPECT_EQ(game_random_seed(h.ctx), seed);
    EXPECT_EQ(h.block().burst_timer(), (s16)(12 + ((seed >> 16) & 0x7fff) % 12));
    // The request bit is replaced by the running bit, so the same request can't start a second
    // burst, and the fire bit is left for the update to handle.
    EXPECT_EQ(h.command(), aiming_gun_bits::burst_running | aiming_gun_bits::fire);
    EXPECT_EQ(h.block().sound_counter(), 0);  // stays at 0
}
