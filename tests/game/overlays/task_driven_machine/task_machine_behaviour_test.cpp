// The task-driven machine's behaviour task, run frame by frame through the
// stand-in task_yield (the animation service takes each request up at the
// next frame and ends it three frames later), with chosen random seeds.
#include "tests/game/overlays/task_driven_machine/task_machine_fixture.h"

#include "game/kernel/heap.h"
#include "game/records/task_record.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "tests/support/guest_program.h"

using namespace task_machine_test;

namespace {

// Bits of the block's own flags, which the fixture reads and sets through flags(). They are a
// different word from the object's flags_e, where the two bits below live.
constexpr u32 request_bit = 0x1, deployed = 0x10, shown = 0x20, frozen = 0x400;
// Bits of the object's flags_e. The tests raise them from the frame hook, as damage from outside
// the task would.
constexpr u32 dying = 0x40000, stagger = 0x800000;

// The first seed from 1 whose draws satisfy `want`(first, second).
template <class Want>
u32 seed_where(Want want) {
    // The second value comes from the seed the first draw leaves behind, so `want` sees the two
    // draws in the order the behaviour makes them. A further draw put between them in the
    // behaviour would make the chosen seeds lead to other branches.
    for (u32 s = 1; s < 100000; ++s)
        if (want(random_after(s), random_after(seed_after(s)))) return s;
    // Records the failure but still returns a usable seed, so the calling test goes on to its own
    // checks.
    ADD_FAILURE() << "no seed";
    return 1;
}

// Calls the behaviour directly on the test's own stack, so it returns only when the behaviour
// ends. The tests using it therefore set the dying bit beforehand or from each_frame.
void run(machine_fixture& m) { call<task_machine_behaviour_tovak4d>(m.ctx, 0u); }

// One row describes the machine before the first pass and what that pass must choose. anims is the
// complete list, with the death animation 40 at its end.
struct behaviour_case {
    const char* name;
    bool target;
    u32 distance;
    bool deployed_, lock;
    s16 hit_points;   // of the class's 100
    s8 mode_2_part;   // the mode-2 item's byte 13
    u32 seed;
    int end_at;       // the frame in which the machine starts dying
    std::vector<s16> anims;
    int mode;         // -1: not chosen
};

}  // namespace

TEST(task_machine_behaviour, a_machine_created_dying_releases_and_plays_its_death) {
    machine_fixture m;
    m.meshes_placed();
    m.block().set_hum_sound(0x50);
    m.flags_e_set(dying);
    run(m);
    // Nothing yields on this path, so the count stays at 0 and the request for 40 is still waiting
    // in the actor when the behaviour returns.
    EXPECT_EQ(m.frame, 0);
    EXPECT_EQ(m.anim_ids(), (std::vector<s16>{40}));
    EXPECT_EQ(m.actor().primary_request(), 40);
    EXPECT_EQ(m.object().flags_e() & 0x80000, 0u);
    EXPECT_EQ(m.rec.to(registered_item_release::address).size(), 4u);
    EXPECT_EQ(m.rec.to(mesh_instance_release_chain::address).size(), 5u);
    EXPECT_EQ(m.block().hum_sound(), -1);
}

TEST(task_machine_behaviour, passes_by_target_distance_deployment_lock_and_hit_points) {
    // Bit 0x10 of the first draw decides a close pass: clear leads to 46 and a pause, set leads to
    // the retreat tested further down.
    const u32 close_stay = seed_where([](u32 r, u32) { return (r & 0x10) == 0; });
    // With the lock on, the first draw modulo 4000 is compared with the distance: below it gives
    // mode 3, otherwise the hit points decide. At distance 600 a draw of 599 gives mode 3 and 600
    // does not. The second draw is above 50 in each of these seeds, so the rows differ in the
    // first draw alone.
    const u32 mode_0 = seed_where([](u32 r, u32 r2) { return r % 4000 >= 600 && r2 % 100 > 50; });
    const u32 mode_3 = seed_where([](u32 r, u32 r2) { return r % 4000 < 600 && r2 % 100 > 50; });
    // The draw one below the distance and equal to it.
    const u32 at_599 = seed_where([](u32 r, u32 r2) { return r % 4000 == 599 && r2 % 100 > 50; });
    const u32 at_600 = seed_where([](u32 r, u32 r2) { return r % 4000 == 600 && r2 % 100 > 50; });
    // The rows stand in pairs on either side of a limit: 599 and 600 for close, 1199 and 1200 for
    // the blast of a deployed machine. At distance 4000 even the mode_0 seed gives mode 3, since a
    // draw modulo 4000 is always below it. Half the hit points turn mode 0 into mode 1, unless
    // byte 13 is -1.
    const behaviour_case cases[] = {
        {"no target", false, 0, false, false, 100, 0, 1, 9, {39, 39, 40}, -1},
        {"no target, deployed", false, 0, true, false, 100, 0, 1, 9, {48, 39, 40}, -1},
        {"close at 599", true, 599, false, false, 100, 0, close_stay, 5, {45, 46, 40}, -1},
        {"far at 600", true, 600, false, false, 100, 0, close_stay, 5, {45, 40}, -1},
        {"deployed at 1199: blast", true, 1199, true, false, 100, 0, 1, 5, {49, 40}, -1},
        {"deployed at 1200: hum", true, 1200, true, false, 100, 0, 1, 1, {40}, -1},
        {"deployed at 1200 with lock", true, 1200, true, true, 100, 0, 1, 3, {48, 40}, -1},
        {"lock at 4000: mode 3", true, 4000, false, true, 100, -1, mode_0, 10, {50, 51, 53, 40}, 3},
        {"lock at 600, full hit points: mode 0", true, 600, false, true, 100, 0, mode_0, 10, {50, 51, 53, 40}, 0},
        {"lock at 600: mode 3", true, 600, false, true, 100, 0, mode_3, 10, {50, 51, 53, 40}, 3},
        {"lock at 600, draw 599: mode 3", true, 600, false, true, 100, 0, at_599, 10, {50, 51, 53, 40}, 3},
        {"lock at 600, draw 600: mode 0", true, 600, false, true, 100, 0, at_600, 10, {50, 51, 53, 40}, 0},
        {"lock at 600, 50 hit points: mode 1", true, 600, false, true, 50, 0, mode_0, 10, {50, 51, 53, 40}, 1},
        {"mode 1 ruled out by byte 13", true, 600, false, true, 50, -1, mode_0, 10, {50, 51, 53, 40}, 0},
    };
    for (const behaviour_case& c : cases) {
        SCOPED_TRACE(c.name);
        machine_fixture m;
        m.meshes_placed();
        if (c.target) m.target(c.distance);
        m.flags(c.deployed_ ? deployed : 0);
        m.block().set_aim_lock(c.lock ? 1 : 0);
        // A value no row expects as a chosen mode, so a pass that chooses none can be recognised
        // by the 9 left in place.
        m.block().set_mode(9);
        m.object().set_health(c.hit_points);
        // Byte 13 of the mode-2 item, which makes the item start at 140 in the block.
        guest_write8(m.ctx, block_at + 153, (u8)c.mode_2_part);
        game_random_seed.set(m.ctx, c.seed);
        game_flow(m.ctx).set_music_request(-1);
        m.each_frame = [&m, end = c.end_at](int f) {
            if (f == end) m.flags_e_set(dying);
        };
        run(m);
        EXPECT_EQ(m.anim_ids(), c.anims);
        if (c.mode >= 0) { EXPECT_EQ(m.block().mode(), c.mode); }
        if (c.mode < 0) { EXPECT_EQ(m.block().mode(), 9); }
        EXPECT_EQ(m.flags() & 0x8, c.target ? 0x8u : 0u);
        // A pass without a target asks for music 35. The -1 set before the run shows that a pass
        // with a target leaves the request alone.
        EXPECT_EQ(game_flow(m.ctx).music_request(), c.target ? -1 : 35);
    }
}

// Both distances use a seed that rules out the retreat, so the distance alone separates them. The
// dying bit set in frame 5 does not shorten the pause: 599 still prints 29 values.
TEST(task_machine_behaviour, the_close_pause_prints_29_to_1_and_the_far_pass_none) {
    for (u32 d : {599u, 600u}) {
        SCOPED_TRACE(d);
        machine_fixture m;
        m.target(d);
        game_random_seed.set(m.ctx, seed_where([](u32 r, u32) { return (r & 0x10) == 0; }));
        m.each_frame = [&m](int f) {
            if (f == 5) m.flags_e_set(dying);
        };
        run(m);
        const auto prints = m.rec.to(debug_print_value::address);
        ASSERT_EQ(prints.size(), d < 600 ? 29u : 0u);
        for (u32 k = 0; k < prints.size(); ++k) {
            EXPECT_EQ(prints[k].a0, 0xff00u);
            EXPECT_EQ(prints[k].a1, image_4d + 0x100);
            EXPECT_EQ(prints[k].a2, 29 - k);
        }
    }
}

// Frames are counted from 1, so a movement_end of 0 never matches and that run lasts its full 299
// frames, even though the dying bit is set in frame 30. The other run has its movement ended in
// frame 20.
TEST(task_machine_behaviour, a_retreat_ends_after_299_frames_or_when_the_movement_ends) {
    const u32 retreat = seed_where([](u32 r, u32) { return (r & 0x10) != 0; });
    for (int movement_end : {0, 20}) {
        SCOPED_TRACE(movement_end);
        machine_fixture m;
        m.target(100);
        // A bit that has nothing to do with the retreat. The flags must be back to exactly 1 at
        // the end, with 0x40000 gone and this one kept.
        m.actor().set_track_flags(0x1);
        game_random_seed.set(m.ctx, retreat);
        int retreating = 0;
        m.each_frame = [&](int f) {
            // Counted before the bits are raised further down in the hook, so the frame that ends
            // the movement is still counted.
            if (m.actor().track_flags() & 0x40000) ++retreating;
            if (f == movement_end) m.flags_e_set(0x200000 | 0x10000);
            if (f == (movement_end ? movement_end : 30)) m.flags_e_set(dying);
        };
        run(m);
        EXPECT_EQ(m.anim_ids(), (std::vector<s16>{45, 47, 40}));  // 46 is replaced by the death at once
        EXPECT_EQ(m.rec.to(actor_follow_path::address).size(), 1u);
        EXPECT_EQ(retreating, movement_end ? 13 : 299);
        EXPECT_EQ(m.actor().track_flags(), 0x1u);
        // The end of the movement is used up: 0x10000 is cleared after the retreat, while
        // 0x200000, raised together with it, stays.
        EXPECT_EQ(m.object().flags_e() & 0x10006, 0u);
        EXPECT_EQ(m.object().flags_e() & 0x200000, movement_end ? 0x200000u : 0u);
    }
}

TEST(task_machine_behaviour, a_blast_shows_the_sphere_for_30_frames_and_pulses_12_frames) {
    machine_fixture m;
    m.meshes_placed();
    m.target(1199);
    m.flags(deployed);
    m.block().set_hum_sound(0x51);
    m.instance(sphere).set_flags(1);
    m.instance(sphere).set_countdown(7);  // a blast running: the new one starts again at 30
    // The values straddle the colour limit: 0x1800 gives no colour offset and 0x1801 gives 0x20.
    // The entry above 16 bits checks the narrowing, as the matrix keeps 0x1900 of 0x11900.
    const s32 table[12] = {0x800, 0x1000, 0x1800, 0x1801, 0x2000, 0x10000 + 0x1900, 0, 1, 2, 3, 4, 5};
    for (u32 k = 0; k < 12; ++k) guest_write32(m.ctx, image_4d + 0x11b28 + 4 * k, (u32)table[k]);
    std::vector<std::pair<s16, s16>> seen;  // colour offset and x scale at each pulse frame
    m.each_frame = [&](int f) {
        // One sample for each of the frames 1 to 12, so seen[k] belongs to table entry k. The
        // dying bit comes in frame 12, after the last sample is taken.
        if (f <= 12) seen.push_back({m.instance(pulse).colour_offset(), m.instance_matrix(pulse).m(0)});
        if (f == 1) {
            // A cleared flag bit 1 and a countdown back at 30 show that the new blast took over
            // the sphere instead of letting the old 7 run on.
            EXPECT_EQ(m.instance(sphere).flags() & 1, 0u);
            EXPECT_EQ(m.instance(sphere).countdown(), 30);
        }
        if (f == 12) m.flags_e_set(dying);
    };
    run(m);
    ASSERT_EQ(seen.size(), 12u);
    for (u32 k = 0; k < 12; ++k) {
        EXPECT_EQ(seen[k].first, table[k] > 0x1800 ? 0x20 : 0) << k;
        EXPECT_EQ(seen[k].second, (s16)table[k]) << k;
    }
    EXPECT_EQ(m.sound_ids(), (std::vector<u32>{278}));
    EXPECT_EQ(m.rec.to(sound_stop::address)[0].a0, 0x51u);  // the hum stops with the blast
    EXPECT_EQ(m.anim_ids().front(), 49);
}

// Half the hit points and a draw not below the distance lead to mode 1. Once the player is locked
// during its hold, the machine must finish 53 and arm again, now in mode 2 with 52 as its
// animation.
TEST(task_machine_behaviour, mode_1_turns_into_mode_2_when_the_player_is_held) {
    const u32 seed = seed_where([](u32 r, u32 r2) { return r % 4000 >= 600 && r2 % 100 > 50; });
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short after the second 50" : "to its end");
        machine_fixture m;
        m.target(600);
        m.block().set_aim_lock(1);
        m.object().set_health(50);
        game_random_seed.set(m.ctx, seed);
        // Each of these is 0 until its event happens and then keeps the first frame in which the
        // hook saw it.
        int lock_at = 0, frozen_from = 0, second_50 = 0;
        u32 frozen_at_next_pass = 0;
        m.each_frame = [&](int f) {
            // Five frames after 53 is taken up, well inside the hold, which lasts at least 59
            // frames when no lock comes.
            if (lock_at == 0 && m.frame_of(53) > 0 && f == m.frame_of(53) + 5) {
                m.set_player_lock(1);
                lock_at = f;
            }
            if (frozen_from == 0 && (m.flags() & frozen)) frozen_from = f;
            if (second_50 == 0 && m.frame_of(50, 1) > 0) {
                second_50 = f;
                // The request arrives while the second 50 plays, before mode 2 has got to 51.
                if (cut) m.block().set_flags(m.flags() | request_bit);
            }
            if (cut && frozen_at_next_pass == 0 && m.frame_of(50, 2) == f) {
                // The added 1 marks the value as taken, so a pass with the frozen bit clear would
                // still be recorded once and then fail the comparison below.
                frozen_at_next_pass = (m.flags() & frozen) | 1;
                m.flags_e_set(dying);
            }
            if (!cut && m.frame_of(52) > 0) m.flags_e_set(dying);
        };
        run(m);
        // The hold goes on for 15 frames after the lock, then the machine finishes 53.
        EXPECT_GE(second_50 - lock_at, 15);
        // The 4 frames of slack cover the animation: it has to end and the next request has to be
        // taken up before the second 50 shows.
        EXPECT_LE(second_50 - lock_at, 15 + 4);
        EXPECT_GT(frozen_from, 0);
        const std::vector<s16> got = m.anim_ids();
        if (!cut) {
            EXPECT_EQ(got, (std::vector<s16>{50, 51, 53, 50, 51, 52, 40}));
            EXPECT_EQ(m.block().mode(), 2);
            EXPECT_EQ(m.flags() & frozen, 0u);
        } else {
            // The interruption ends the pass after 50: the next pass arms again
            // with aiming still frozen.
            ASSERT_GE(got.size(), 5u);
            EXPECT_EQ(std::vector<s16>(got.begin(), got.begin() + 5), (std::vector<s16>{50, 51, 53, 50, 50}));
            EXPECT_EQ(frozen_at_next_pass, (u32)frozen | 1);
        }
    }
}

TEST(task_machine_behaviour, a_full_hold_of_mode_1_without_the_player_prints_nothing) {
    const u32 seed = seed_where([](u32 r, u32 r2) { return r % 4000 >= 600 && r2 % 100 > 50; });
    machine_fixture m;
    m.target(600);
    m.block().set_aim_lock(1);
    m.object().set_health(50);
    game_random_seed.set(m.ctx, seed);
    // The hold's length comes from the third draw, reached by advancing the seed twice, and lies
    // between 59 and 118 frames. The dying bit set in frame 10 must not shorten it.
    const u32 hold = 59 + random_after(seed_after(seed_after(seed))) % 60;
    m.each_frame = [&m](int f) {
        if (f == 10) m.flags_e_set(dying);
    };
    run(m);
    EXPECT_EQ(m.block().mode(), 1);
    EXPECT_EQ(m.rec.to(debug_print_value::address).size(), 29u);  // the pause alone
    EXPECT_EQ(m.frame - m.frame_of(53), (int)hold - 1);              // 53 is taken up in the hold's first frame
}

// A machine whose weapon is shown staggers with 54, otherwise with 43. The shown bit 0x20 and the
// bits 0x80 and 0x200 must be gone by the time the animation is taken up, and the stagger bit by
// the end of the run.
TEST(task_machine_behaviour, stagger_plays_43_or_54_and_clears_its_request) {
    for (bool weapon_shown : {false, true}) {
        SCOPED_TRACE(weapon_shown);
        machine_fixture m;
        m.target(5000);
        m.flags(weapon_shown ? shown | 0x80 | 0x200 | 0x10 : 0x10);
        m.flags_e_set(stagger);
        u32 flags_at_take_up = 0;
        m.each_frame = [&](int f) {
            // The top bit marks the value as taken, since flags of 0 would look like no sample
            // yet. The mask 0x2a0 below does not include it.
            if (!m.anims.empty() && flags_at_take_up == 0) flags_at_take_up = m.flags() | 0x80000000;
            if (f == 6) m.flags_e_set(dying);
        };
        run(m);
        EXPECT_EQ(m.anim_ids().front(), weapon_shown ? 54 : 43);
        EXPECT_EQ(flags_at_take_up & 0x2a0, 0u);
        EXPECT_EQ(m.object().flags_e() & stagger, 0u);
    }
}

TEST(task_machine_behaviour, a_stagger_into_death_skips_the_wait) {
    machine_fixture m;
    m.flags_e_set(stagger);
    m.each_frame = [&m](int f) {
        if (f == 2) m.flags_e_set(dying);
    };
    run(m);
    EXPECT_EQ(m.anim_ids(), (std::vector<s16>{40}));  // 43 replaced at once
    // With the wait skipped, the stagger bit is still set at the end, unlike in the test above
    // where the stagger plays out.
    EXPECT_EQ(m.object().flags_e() & stagger, (u32)stagger);
    EXPECT_EQ(m.frame, 3);
}

TEST(task_machine_behaviour, a_request_cuts_a_pause_and_is_seen_at_the_next_pass) {
    machine_fixture m;
    m.target(599);
    game_random_seed.set(m.ctx, seed_where([](u32 r, u32) { return (r & 0x10) == 0; }));
    u32 flags_next_pass = 0;
    m.each_frame = [&](int f) {
        // The request bit is what ends a pause early; the dying bit alone lets it run to its end,
        // as the test of the 29 prints shows.
        if (f == 12) m.block().set_flags(m.flags() | request_bit);
        if (f == 13) flags_next_pass = m.flags();
        if (f == 14) m.flags_e_set(dying);
    };
    run(m);
    // The pause began at frame 8 and printed 29, 28, 27, 26, 25.
    EXPECT_EQ(m.rec.to(debug_print_value::address).size(), 5u);
    // The new pass has turned the request, bit 0x1, into bit 0x2, so the same request can't cut a
    // second pause.
    EXPECT_EQ(flags_next_pass & 0x3, 0x2u);
}

// The idle task loops on 42 and ends in the very frame in which the dying bit appears. The odd
// flag value shows that it leaves the block's flags alone.
TEST(task_machine_behaviour, the_idle_task_plays_42_until_dying_then_41) {
    machine_fixture m;
    m.flags(0x1234);
    m.each_frame = [&m](int f) {
        if (f == 4) m.flags_e_set(dying);
    };
    call<task_machine_idle_task_tovak4d>(m.ctx, 0u);
    EXPECT_EQ(m.anim_ids(), (std::vector<s16>{42, 41}));
    EXPECT_EQ(m.frame, 4);
    EXPECT_EQ(m.flags(), 0x1234u);
}

// The behaviour as the actor update runs it: a guest task on its own fibre,
// created once and resumed once a frame with the game's task_yield code (the
// stand-ins of the task test program) in place of the counting stand-in.
TEST(task_machine_behaviour, runs_as_a_fibre_resumed_once_a_frame) {
    machine_fixture m(false);
    ASSERT_TRUE(coroutine_stacks_init());
    ASSERT_TRUE(guest_program_load(m.ctx, "task_stand_ins", game_bodies::native));
    call_guest_native(m.ctx, m.ctx.pc);
    stub_at<heap_free>(0);
    // Set after the loaded program's entry has run and before the task is created. The check at
    // the end compares with the same value, so a switch that fails to restore the caller's stack
    // shows up.
    m.ctx.sp() = game_machine::stack_top;
    current_object.set(m.ctx, object_at);
    m.target(600);  // far, without a lock: 45 then 46, pass after pass
    // The task record lies inside the actor, 44 bytes in.
    const u32 task = actor_at + 44;
    call<task_create>(m.ctx, task, task_machine_behaviour_tovak4d::address(), 0u);
    // Bit 0x4 of the task's flags means it has ended. The limit of 40 frames turns a task that
    // never ends into a failed check instead of an endless loop.
    for (int f = 1; f <= 40 && (task_record(m.ctx, task).flags() & 0x4) == 0; ++f) {
        m.next_frame();
        // Set between advancing the frame and resuming the task, so the task can see it in the
        // same frame 20, leaving 20 more for the death to finish.
        if (f == 20) m.flags_e_set(dying);
        call<task_resume>(m.ctx, task);
    }
    EXPECT_EQ(task_record(m.ctx, task).flags() & 0x4, 0x4u);  // ended
    const std::vector<s16> got = m.anim_ids();
    // Stops the test here if too few animations were played, because the checks below read the
    // first two entries and the last.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), 45);
    EXPECT_EQ(got[1], 46);
    EXPECT_EQ(got.back(), 40);
    EXPECT_EQ(m.ctx.sp(), game_machine::stack_top);
}
