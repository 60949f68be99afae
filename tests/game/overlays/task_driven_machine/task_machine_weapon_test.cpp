// The task-driven machine's weapon step through its rows: the deployed look,
// the aim lock, the weapon items with the player's control lock, the muzzle
// bursts and the blast sphere with its hit and push.
#include "tests/game/overlays/task_driven_machine/task_machine_fixture.h"

#include "game/records/damage_message.h"

using namespace task_machine_test;

namespace {

// Bits of the block's flag word, which the tests set before a step and compare after it. The step
// consumes burst_sound on the first frame but leaves burst set, so a test that wants a second
// 0x800 sound has to set the bit again.
constexpr u32 deployed = 0x10, shown = 0x20, burst = 0x80, active = 0x200, frozen = 0x400, burst_sound = 0x800;

struct weapon : machine_fixture {
    // Each test starts with its meshes in place; the one that needs them missing zeroes the
    // block's mesh words afterwards.
    weapon() { meshes_placed(); }
    void step() { call<task_machine_weapon_step_tovak4d>(ctx); }
};

}  // namespace

TEST(task_machine_weapon, dying_keeps_the_request_bits_and_does_nothing_else) {
    weapon m;
    m.flags(deployed | burst | 0x1000);
    m.flags_e_set(0x40000);
    // A target in range would draw an aim call from a step that went on, so the empty call list
    // below shows that it returned early.
    m.target(500);
    m.step();
    // 0x1090 goes in and 0x1085 comes out: 0x10 is dropped, 0x5 is set, and 0x80 and 0x1000 pass
    // through.
    EXPECT_EQ(m.flags(), 0x1000u | burst | 0x5);
    EXPECT_TRUE(m.rec.calls.empty());
}

TEST(task_machine_weapon, stagger_undeploys_and_hides_the_pulse) {
    weapon m;
    m.flags(deployed);
    m.flags_e_set(0x800000);
    m.object().set_flags_c(0x101);
    m.object().set_flags_d(0x2);
    m.step();
    // The mask covers 0x10 and 0x5 together, so one compare checks that deployed is gone and that
    // both low bits are set.
    EXPECT_EQ(m.flags() & 0x15, 0x5u);
    EXPECT_EQ(m.instance(pulse).flags() & 1, 1u);
    // Only bit 0 may go here and only 0x40 may be added below; 0x100 and 0x2 are there to catch a
    // step that overwrites the whole word.
    EXPECT_EQ(m.object().flags_c(), 0x100u);
    EXPECT_EQ(m.object().flags_d(), 0x42u);
    EXPECT_TRUE(m.sounds.empty());  // no hum once undeployed
}

TEST(task_machine_weapon, deployed_shows_the_pulse_and_starts_the_hum_once) {
    weapon m;
    m.flags(deployed);
    // Hidden pulse and 0x40 set are the reverse of the deployed look, so the step has to change
    // both to pass.
    m.instance(pulse).set_flags(1);
    m.object().set_flags_d(0x42);
    m.step();
    m.step();
    EXPECT_EQ(m.instance(pulse).flags() & 1, 0u);
    EXPECT_EQ(m.object().flags_c() & 1, 1u);
    EXPECT_EQ(m.object().flags_d(), 0x2u);
    // Two steps give one sound because the handle kept in the block stops a restart.
    ASSERT_EQ(m.sounds.size(), 1u);
    EXPECT_EQ(m.sounds[0], (sound_call{277, object_at + 40, block_at + 532}));
    EXPECT_EQ(m.block().hum_sound(), first_handle);
}

TEST(task_machine_weapon, aim_lock_is_kept_at_3999_and_lost_at_4000) {
    // The two values straddle the limit: the lock survives only while the distance is below 4000.
    for (u32 d : {3999u, 4000u}) {
        SCOPED_TRACE(d);
        weapon m;
        m.target(d);
        m.block().set_mode(3);
        m.block().set_aim_lock(1);
        m.block().set_aim_state(8);
        // The table holds one word per mode, four bytes each, so mode 3 reads at offset 12. The
        // value comes back as the aim call's fourth argument.
        guest_write32(m.ctx, image_4d + 0x11aac + 12, 0x1234);
        const short_vector p(m.ctx, aim_point_at);
        p.set_x(-5), p.set_y(-321), p.set_z(77);
        const task_machine_block b = m.block();
        // The mount position is wider than the origin handed to the aim call: 0x10000 + 11 is cut
        // to 16 bits and arrives as 11.
        b.set_mount_position(0, 0x10000 + 11), b.set_mount_position(1, -22), b.set_mount_position(2, 33);
        motion_record(m.ctx, motion_at).set_commands(0x1);
        m.step();
        const auto aim = m.rec.to(object_sight_test::address);
        ASSERT_EQ(aim.size(), 1u);
        EXPECT_EQ(aim[0].a0, target_at);
        EXPECT_EQ(aim[0].a1, object_at);
        const short_vector origin(m.ctx, aim[0].a2);
        EXPECT_EQ(origin.x(), 11);
        EXPECT_EQ(origin.y(), -22);
        EXPECT_EQ(origin.z(), 33);
        EXPECT_EQ(aim[0].a3, 0x1234u);
        EXPECT_EQ(m.stack_args[0], (std::vector<u32>{block_at + 4, block_at + 8}));
        EXPECT_EQ(b.distance(), (s16)d);
        EXPECT_EQ(b.aim_height(), -321);
        const motion_record mo(m.ctx, motion_at);
        // 0x200 is added to the commands already there; the 0x1 from the setup must survive.
        EXPECT_EQ(mo.commands(), 0x201u);
        EXPECT_EQ(mo.aim(0), -5);
        EXPECT_EQ(mo.aim(1), -321);
        EXPECT_EQ(mo.aim(2), 77);
        EXPECT_EQ(b.aim_lock(), d < 4000 ? 1u : 0u);
        // Losing a held lock clears the state word along with the lock, so a stale 8 does not
        // outlive it.
        EXPECT_EQ(b.aim_state(), d < 4000 ? 8u : 0u);
    }
    // Without a lock at 4000 the second word is the aim routine's and stays.
    weapon m;
    m.target(4000);
    m.block().set_aim_lock(0);
    m.block().set_aim_state(8);
    m.step();
    EXPECT_EQ(m.block().aim_state(), 8u);
}

TEST(task_machine_weapon, frozen_or_without_target_no_aim_call_and_the_lock_words_stay) {
    // Two separate reasons to skip aiming: frozen with a target at 300, and not frozen with no
    // target at all.
    for (bool frozen_aim : {true, false}) {
        weapon m;
        if (frozen_aim) m.target(300);
        m.flags(frozen_aim ? frozen : 0);
        m.block().set_aim_lock(9);
        m.block().set_aim_state(8);
        m.block().set_aim_height(55);
        m.step();
        EXPECT_TRUE(m.rec.to(object_sight_test::address).empty());
        // 0x7fff is the largest s16, so any range check reads it as far away. Although it lies
        // past 4000, the lock words below keep 9 and 8: the release belongs to the aiming path,
        // not to the stored distance alone.
        EXPECT_EQ(m.block().distance(), 0x7fff);
        EXPECT_EQ(m.block().aim_height(), 0);
        EXPECT_EQ(m.block().aim_lock(), 9u);
        EXPECT_EQ(m.block().aim_state(), 8u);
    }
}

TEST(task_machine_weapon, a_target_at_squared_distance_0_is_at_distance_0_without_a_root) {
    weapon m;
    m.target(0);
    m.step();
    // 0 is a real distance here and must not be confused with the 0x7fff stored when there is no
    // target.
    EXPECT_EQ(m.block().distance(), 0);
}

TEST(task_machine_weapon, the_active_weapon_tracks_the_target_with_its_loop_sound) {
    struct mode_case {
        u8 mode;
        bool marked;       // item 3's own bit 0x10
        s32 active_item;   // -1 none
        u32 sound;         // 0 none
        bool loop_held;
    };
    // Modes 0 and 1 hold a loop through a handle. Mode 3 with its item marked activates no item
    // and plays 273 as a one-shot instead.
    const mode_case cases[] = {{0, false, 0, 276, true}, {1, false, 1, 274, true}, {2, false, 2, 0, false},
                               {3, false, 3, 0, false},  {3, true, -1, 273, false}};
    for (const mode_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)c.mode << (c.marked ? " marked" : ""));
        weapon m;
        // 5000 is outside the aim lock's range, so tracking is shown not to depend on the lock.
        m.target(5000);
        m.flags(active);
        m.block().set_mode(c.mode);
        // Each item keeps bits of its own besides 0x2.
        auto own = [&c](u32 k) { return (0x100u << k) | (k == 3 && c.marked ? 0x10u : 0u); };
        // All four items start with 0x2 set, so the step has to clear it on the inactive ones
        // while leaving their own bits, such as 0x810 for a marked item 3.
        for (u32 k = 0; k < 4; ++k) m.item(k).set_flags(0x2 | own(k));
        m.step();
        m.step();
        for (u32 k = 0; k < 4; ++k) {
            const bool on = (s32)k == c.active_item;
            EXPECT_EQ(m.item(k).flags(), own(k) | (on ? 0x2u : 0u)) << "item " << k;
        }
        // The target is written to the mode's item even when that item stays inactive, as in the
        // marked mode 3 case.
        if (c.mode < 4) { EXPECT_EQ(m.item(c.mode).tracked(), target_at); }
        std::vector<u32> expected;
        if (c.sound) expected.push_back(c.sound);
        if (c.sound && !c.loop_held) expected.push_back(c.sound);  // a one-shot sounds every frame
        EXPECT_EQ(m.sound_ids(), expected);
        EXPECT_EQ(m.block().loop_sound(), c.loop_held ? first_handle : -1);
        // Once the weapon stops, the loop sound stops with it.
        m.flags(0);
        m.step();
        EXPECT_EQ(m.block().loop_sound(), -1);
        // A stop is issued only for a held handle; with -1 in the block there is no call.
        EXPECT_EQ(m.rec.to(sound_stop::address).size(), c.loop_held ? 1u : 0u);
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(m.item(k).flags() & 0x2, 0u);
    }
}

TEST(task_machine_weapon, items_update_in_order_and_the_player_lock_follows_items_1_and_2) {
    struct lock_case {
        u32 item;
        bool player;
        s16 before, after;
    };
    // Item 1 holding the player writes 5 and item 2 holding the player writes 0. Any other holder
    // or item leaves the value alone, which the starting 9 and 3 make visible.
    const lock_case cases[] = {{1, true, 0, 5}, {1, false, 0, 0}, {2, true, 9, 0}, {2, false, 9, 9},
                               {0, true, 3, 3}, {3, true, 3, 3}};
    for (const lock_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << (c.player ? " holds the player" : " holds another"));
        weapon m;
        m.set_player_lock(c.before);
        m.report(c.item, c.player ? player_at : target_at, 1);
        m.step();
        EXPECT_EQ(m.player_lock(), c.after);
        const auto u = m.rec.to(registered_item_update::address);
        // All four items are updated although no active bit is set, so the updates do not depend
        // on the weapon firing.
        ASSERT_EQ(u.size(), 4u);
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(u[k].a0, block_at + machine_fixture::item_offset(k));
            EXPECT_EQ(u[k].a1, 0u);
        }
    }
    weapon m;  // state 2 is not a hold
    m.report(1, player_at, 2);
    m.step();
    EXPECT_EQ(m.player_lock(), 0);
}

TEST(task_machine_weapon, a_burst_grows_the_current_muzzle_and_holds_its_sound) {
    struct burst_case {
        u8 mode;
        u32 muzzle;
        u32 sound;
    };
    const burst_case cases[] = {{0, muzzle_0, 281}, {1, muzzle_1, 280}, {3, muzzle_3, 279}};
    for (const burst_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)c.mode);
        weapon m;
        m.flags(burst | burst_sound);
        m.block().set_mode(c.mode);
        // A start of 100 in m(0) against 4096 in m(4) tells the source of the scale apart: both
        // end at 120 after two frames, so m(4) is taken from m(0) and not grown on its own. m(8)
        // stays out of it.
        for (u32 n : {muzzle_0, muzzle_1, muzzle_3}) m.instance_matrix(n).set_m(0, 100);
        m.step();
        m.step();
        for (u32 n : {muzzle_0, muzzle_1, muzzle_3}) {
            EXPECT_EQ(m.instance(n).flags() & 1, n == c.muzzle ? 0u : 1u) << n;
            EXPECT_EQ(m.instance_matrix(n).m(0), n == c.muzzle ? 120 : 100) << n;
            EXPECT_EQ(m.instance_matrix(n).m(4), n == c.muzzle ? 120 : 4096) << n;
            EXPECT_EQ(m.instance_matrix(n).m(8), 4096) << n;
        }
        EXPECT_EQ(m.sound_ids(), (std::vector<u32>{c.sound}));
        EXPECT_EQ(m.block().muzzle_sound(), first_handle);
        EXPECT_EQ(m.flags(), (u32)burst);
        // The burst over and the weapon not shown: every muzzle flat, the sound stopped.
        m.flags(0);
        m.step();
        // All three are flattened, including the two that were not the current muzzle.
        for (u32 n : {muzzle_0, muzzle_1, muzzle_3}) EXPECT_EQ(m.instance_matrix(n).m(0), 0);
        EXPECT_EQ(m.block().muzzle_sound(), -1);
    }
}

TEST(task_machine_weapon, mode_2_shows_no_muzzle_its_burst_marks_item_2_and_sounds_on_0x800) {
    weapon m;
    m.block().set_mode(2);
    m.flags(burst | burst_sound);
    m.step();
    m.step();  // 0x800 was cleared by the first frame
    // Mode 2 has no held handle to prevent a repeat; the cleared 0x800 alone keeps the second
    // frame silent.
    EXPECT_EQ(m.sound_ids(), (std::vector<u32>{275}));
    EXPECT_EQ(m.item(2).flags() & 0x20, 0x20u);
    for (u32 n : {muzzle_0, muzzle_1, muzzle_3}) EXPECT_EQ(m.instance(n).flags() & 1, 1u);
    EXPECT_EQ(m.flags(), (u32)burst);
    // Shown without a burst: still no muzzle in mode 2; in mode 1 its muzzle at its scale.
    m.flags(shown);
    m.step();
    for (u32 n : {muzzle_0, muzzle_1, muzzle_3}) EXPECT_EQ(m.instance(n).flags() & 1, 1u);
    m.block().set_mode(1);
    m.step();
    EXPECT_EQ(m.instance(muzzle_1).flags() & 1, 0u);
    // Shown without a burst, the muzzle is neither grown nor flattened.
    EXPECT_EQ(m.instance_matrix(muzzle_1).m(0), 4096);
}

TEST(task_machine_weapon, blast_radius_by_remaining_time) {
    struct radius_case {
        s32 t;
        s16 s;
        u16 distance;
        bool hit;
    };
    // The scale fits 4096 - t * 4096 / 30 with the quotient truncated: t 11 gives 4096 - 1501 =
    // 2595. The radius fits scale * 2000 / 4096, at least 1200, and the distance must be below it:
    // 2595 gives 1267, so 1266 hits and 1267 misses. At t 30 the scale is 0 and the minimum of
    // 1200 decides.
    const radius_case cases[] = {
        {30, 0, 1199, true},    {30, 0, 1200, false},     {12, 2458, 1199, true}, {12, 2458, 1200, false},
        {11, 2595, 1266, true}, {11, 2595, 1267, false},  {1, 3960, 1932, true},  {1, 3960, 1933, false},
        {0, 4096, 1999, true},  {0, 4096, 2000, false},
    };
    for (const radius_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " distance " << c.distance);
        weapon m;
        m.target(c.distance);
        m.instance(sphere).set_countdown(c.t);
        m.step();
        EXPECT_EQ(m.instance(sphere).fade(), c.s);
        EXPECT_EQ(m.instance(sphere).colour_offset(), (s16)((c.s * 5) >> 10));
        for (u32 i : {0u, 4u, 8u}) EXPECT_EQ(m.instance_matrix(sphere).m(i), c.s);
        EXPECT_EQ(m.rec.to(object_post_hit::address).size(), c.hit ? 1u : 0u);
        EXPECT_EQ(m.rec.to(object_push::address).size(), c.hit ? 1u : 0u);
    }
}

TEST(task_machine_weapon, inside_the_blast_the_target_is_hit_and_pushed_every_frame) {
    weapon m;
    m.target(100);
    m.instance(sphere).set_countdown(20);
    const game_object o = m.object(), t(m.ctx, target_at);
    o.set_centre(0, 0x7ff0), o.set_centre(1, 0), o.set_centre(2, 5);
    // 0x8010 - 0x7ff0 is 0x20 in 16 bits but -65504 in wider arithmetic, which would push the
    // target the opposite way along x.
    t.set_centre(0, (s16)0x8010), t.set_centre(1, 0), t.set_centre(2, 5);  // 0x20 on, across the s16 wrap
    const damage_message msg = hit_damage_message(m.ctx);
    // The message record is shared, so it is filled with leftovers first to show which fields the
    // hit writes and which it leaves.
    msg.set_flags(0xff), msg.set_impact_xy(0x12345678), msg.set_origin_xy(0x9abc), msg.set_knock_back(7);
    m.step();
    m.step();
    const auto hits = m.rec.to(object_post_hit::address);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].a0, object_at);
    EXPECT_EQ(hits[0].a1, target_at);
    EXPECT_EQ(hits[0].a2, hit_damage_message.address);
    EXPECT_EQ(msg.flags(), 0u);
    EXPECT_EQ(msg.damage(), 0x100a);
    EXPECT_EQ(msg.damage_class(), 0);
    EXPECT_EQ(msg.info(), 6);
    EXPECT_EQ(msg.impact_xy(), 0x12345678u);  // not written: the last writer's
    EXPECT_EQ(msg.origin_xy(), 0x9abcu);
    EXPECT_EQ(msg.knock_back(), 7);
    const auto pushes = m.rec.to(object_push::address);
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0].a0, target_at);
    // The offset of 0x20 is normalised to a length of 4096 and multiplied by 400, so the push does
    // not depend on how far away the target is.
    EXPECT_EQ((s32)pushes[0].a1, 4096 * 400);
    EXPECT_EQ((s32)pushes[0].a2, 0);
    EXPECT_EQ((s32)pushes[0].a3, 0);
    EXPECT_EQ(m.stack_args[1], (std::vector<u32>{1, 0}));  // after the aim call's two words
}

TEST(task_machine_weapon, a_hidden_sphere_or_no_target_does_not_hit) {
    for (bool hidden : {true, false}) {
        weapon m;
        if (hidden) m.target(100), m.instance(sphere).set_flags(1);
        m.instance(sphere).set_countdown(30);
        // With the countdown at 30 a shown sphere is scaled to 0, so a surviving 77 means the
        // scaling was skipped.
        m.instance_matrix(sphere).set_m(0, 77);
        m.step();
        EXPECT_TRUE(m.rec.to(object_post_hit::address).empty());
        EXPECT_EQ(m.instance_matrix(sphere).m(0), hidden ? 77 : 0);  // scaled only while shown
    }
}

TEST(task_machine_weapon, meshes_that_were_not_made_are_left_alone) {
    weapon m;
    const task_machine_block b = m.block();
    b.set_muzzle_0(0), b.set_muzzle_1(0), b.set_muzzle_3(0), b.set_pulse(0), b.set_sphere(0);
    std::vector<u32> low;
    // A write through a zero mesh word would land at the bottom of guest memory, so the first 0x80
    // bytes are saved here and compared after the steps.
    for (u32 a = 0; a < 0x80; a += 4) low.push_back(guest_read32(m.ctx, a));
    m.target(100);
    // The three values take the step through its growing, shown and flattening paths, each of
    // which touches the muzzle meshes.
    for (u32 f : {deployed | burst, shown, 0u}) {
        m.flags(f);
        m.step();
    }
    std::vector<u32> after;
    for (u32 a = 0; a < 0x80; a += 4) after.push_back(guest_read32(m.ctx, a));
    EXPECT_EQ(after, low);
    EXPECT_TRUE(m.rec.to(object_post_hit::address).empty());
    EXPECT_EQ(m.sound_ids(), (std::vector<u32>{277, 281}));  // the sounds still play
}

TEST(task_machine_weapon, one_body_reads_the_mode_words_of_its_own_image) {
    weapon m;
    m.target(100);
    m.block().set_mode(1);
    // Each image has its mode table at its own offset; + 4 is the word for mode 1. Different
    // values in the two show which table a call read.
    guest_write32(m.ctx, image_4d + 0x11aac + 4, 0x4d);
    guest_write32(m.ctx, image_6c + 0x10db8 + 4, 0x6c);
    // Running both on one machine, tovak6c first, also shows that the second call does not keep
    // using the first one's table.
    call<task_machine_weapon_step_tovak6c>(m.ctx);
    call<task_machine_weapon_step_tovak4d>(m.ctx);
    const auto aim = m.rec.to(object_sight_test::address);
    ASSERT_EQ(aim.size(), 2u);
    EXPECT_EQ(aim[0].a3, 0x6cu);
    EXPECT_EQ(aim[1].a3, 0x4du);
}
