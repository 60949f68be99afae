// The scripted character's behaviour task, driven frame by frame by a
// stand-in task_yield, with chosen random seeds.
#include "tests/game/overlays/scripted_character/scripted_character_fixture.h"

using namespace scripted_character_test;

namespace {

// Bits of the object's flags_e. The tests raise them from each_frame to stand for the events the
// task waits on. The task returns only after dying is raised, so every scenario below has to raise
// it at some frame.
constexpr u32 dying = 0x40000, finished = 0x80000, mark_a = 0x200000, mark_b = 0x400000;

// The value the game's generator gives after `seed`, and the next seed.
u32 step(u32 seed) { return seed * 0x41c64e6du + 12345u; }
// The draw is bits 16 to 30 of the stepped seed, so the expected choice can be worked out before
// the task runs. Seed 1 steps to 0x41c67ea6 and gives 0x41c6, or 16838: its low bit is 0, its
// remainder by 3 is 2 and its low four bits are 6.
u32 value(u32 seed) { return (step(seed) >> 16) & 0x7fff; }

// Runs the whole task in one call. Control comes back to the test only through each_frame, once
// per yield, and h.frames counts those yields.
void run(character_machine& h) { call<scripted_character_task_tovak1>(h.ctx, 0u); }

}  // namespace

// The flag is up before the first yield, so no frame passes at all. Even so the previous ids of
// parts 1 and 2, the mover and the animation request must be left in their reset state.
TEST(scripted_character_task, a_character_created_dying_only_resets_its_parts_and_dies) {
    character_machine h;
    h.object().set_flags_e(dying);
    run(h);
    EXPECT_EQ(h.frames, 0);
    EXPECT_EQ(h.part(1).previous_id(), 0xffff);
    EXPECT_EQ(h.part(2).previous_id(), 0xffff);
    EXPECT_EQ(h.movers(), (std::vector<u32>{0}));
    EXPECT_EQ(h.actor().primary_request(), 10);
    EXPECT_EQ(h.object().anim_request(0), 10);
    EXPECT_EQ(h.object().anim_request_flags() & 1, 1);
}

TEST(scripted_character_task, with_nobody_attacking_it_takes_the_engaged_id_and_attacks) {
    struct attack_case {
        u32 seed;
        u32 variant;
    };
    // Seeds whose first value picks each attack (two attacks: value & 1; three: value % 3).
    std::vector<attack_case> cases;
    // Finds the first seed that reaches each attack. Variant 0 contributes two cases and variant 1
    // three, which is the five asserted below; a seed range too short to reach one of them would
    // fail there instead of silently testing less.
    for (u32 variant : {0u, 1u}) {
        bool seen[3] = {};
        for (u32 seed = 1; seed < 200; ++seed) {
            const u32 v = variant ? value(seed) % 3 : value(seed) & 1;
            if (!seen[v]) seen[v] = true, cases.push_back({seed, variant});
        }
    }
    ASSERT_EQ(cases.size(), 5u);
    // Both arrays are indexed by the attack number v. The three flags together make the mask 0x380
    // used in the checks, so the comparison also shows that no second attack flag is up.
    const u32 movers[3] = {at(0x2b764), at(0x2b748), at(0x2b780)};
    const u32 attack_flags[3] = {0x100, 0x80, 0x200};
    for (const attack_case& c : cases) {
        const u32 v = c.variant ? value(c.seed) % 3 : value(c.seed) & 1;
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " attack " << v);
        character_machine h;
        h.block().set_flags(c.variant);
        h.actor().set_target(player_at);
        h.actor().set_distance(1000);  // farther than 999: the walk flag is set for the approach
        game_random_seed.set(h.ctx, c.seed);
        u32 engaged_during = 0, flags_during = 0, track_during = 0;
        s16 anim_during = 0;
        // The callback runs inside the yield, so a flag raised in frame 1 is acted on before frame
        // 2. That is why the animation, the engaged id and the attack flag are sampled in frame 2,
        // while the walk flag is already there in frame 1.
        h.each_frame = [&](int f) {
            if (f == 1) {
                track_during = h.actor().track_flags();
                h.flags_e_set(mark_a);
            }
            if (f == 2) {
                engaged_during = h.engaged();
                anim_during = h.actor().primary_request();
                flags_during = h.block().flags();
                h.flags_e_set(finished | dying);
            }
        };
        run(h);
        EXPECT_EQ(h.frames, 2);
        // The mover is cleared at the start, set once for the attack and cleared again on the way
        // out.
        EXPECT_EQ(h.movers(), (std::vector<u32>{0, movers[v], 0}));
        EXPECT_EQ(track_during & 0x40000, 0x40000u);
        EXPECT_EQ(engaged_during, (u32)own_id);
        EXPECT_EQ(flags_during & 0x380, attack_flags[v]);
        EXPECT_EQ(anim_during, v == 1 ? 13 : 14);
        EXPECT_EQ(h.block().flags() & 0x380, 0u);
        EXPECT_EQ(h.engaged(), 0u);  // given back at the end
        EXPECT_EQ(h.actor().track_flags() & 0x40000, 0u);
        EXPECT_EQ(h.object().flags_e() & mark_a, 0u);
    }
}

// Pins the limit on both sides: 999 leaves bit 0x40000 off and 1000 sets it. Read as unsigned, -1
// becomes 0xffffffff and so lands on the far side, where a signed comparison would call it near.
TEST(scripted_character_task, an_attack_from_farther_than_999_sets_the_walk_flag) {
    struct distance_case {
        s32 distance;
        u32 flag;
    };
    // Compared unsigned: "no target" (-1 would be) counts as far.
    const distance_case cases[] = {{999, 0}, {1000, 0x40000}, {-1, 0x40000}, {0, 0}};
    for (const distance_case& c : cases) {
        SCOPED_TRACE(c.distance);
        character_machine h;
        h.actor().set_target(player_at);
        h.actor().set_distance(c.distance);
        // Starts the bit at the opposite of the expected result, so a task that never touched it
        // would fail in each case.
        h.actor().set_track_flags(c.flag ? 0 : 0x40000);  // the old bit does not stay
        game_random_seed.set(h.ctx, 1);
        u32 track = 0;
        h.each_frame = [&](int f) {
            if (f == 1) track = h.actor().track_flags();
            // Raising everything at once in each frame lets the attack run through its waits and
            // end, since only the flag seen in frame 1 matters here.
            h.flags_e_set(dying | mark_a | finished);
        };
        run(h);
        EXPECT_EQ(track & 0x40000, c.flag);
    }
}

// Covers an attack whose animation request is lost. The request is wiped in frame 2 and part 0
// shows an unrelated animation, 99, so the task has to notice by counting frames and ask again.
TEST(scripted_character_task, an_attack_re_requests_its_animation_after_seven_frames_without_a_mover) {
    character_machine h;
    h.actor().set_target(player_at);
    game_random_seed.set(h.ctx, 1);
    // Repeats the two-way choice of variant 0. Seed 1 draws an even value, so the animation is 14.
    const s16 anim = (value(1) & 1) ? 13 : 14;
    h.part(0).set_anim_id(99);
    h.part(0).set_flags(0x3);
    int re_requested_at = 0;
    h.each_frame = [&](int f) {
        if (f == 1) h.flags_e_set(mark_a);
        if (f == 2) h.object().set_anim_request(0, 0);  // the request the attack made
        // Keeps only the first frame in which the request is back. Frames 1 and 2 are left out
        // because the attack's own first request would otherwise be taken for the repeated one.
        if (f > 2 && re_requested_at == 0 && h.object().anim_request(0) == (u16)anim) re_requested_at = f;
        if (f == 12) h.flags_e_set(finished | dying);
    };
    run(h);
    // The loop counts 6, 5, .. 0 before the yields of frames 2 to 8 and
    // re-requests when it reaches -1, before the yield of frame 9.
    EXPECT_EQ(re_requested_at, 9);
    EXPECT_EQ(h.part(0).flags(), 0x3u);  // the re-request mark off, the other bits kept
}

// The mover and the animation are started separately: the animation has to wait for mark_a,
// however many frames that takes.
TEST(scripted_character_task, an_attack_starts_its_animation_only_at_the_movers_mark) {
    character_machine h;
    h.actor().set_target(player_at);
    game_random_seed.set(h.ctx, 1);
    const s16 anim = (value(1) & 1) ? 13 : 14;
    std::vector<s16> requests;  // the primary request seen in each frame
    h.each_frame = [&](int f) {
        requests.push_back(h.actor().primary_request());
        if (f == 3) h.flags_e_set(mark_a);
        if (f == 5) h.flags_e_set(finished | dying);
    };
    run(h);
    // The mark goes up during the third yield, after that frame's sample was taken, so the new
    // request first shows in frame 4.
    EXPECT_EQ(requests, (std::vector<s16>{0, 0, 0, anim, anim}));
}

TEST(scripted_character_task, a_second_character_waits_while_another_attacks) {
    struct wait_case {
        u32 variant;
        u32 r4;
        bool attacks;
        s16 anim;
    };
    // With the id held by 99, the low four bits of the first draw decide. A 1 gives animation 16
    // and the other waiting cases give 8; only variant 1 with a 0 attacks anyway. The anim column
    // is not compared for that attacking case.
    const wait_case cases[] = {{0, 0, false, 8}, {0, 1, false, 16}, {0, 5, false, 8}, {1, 0, true, 14}, {1, 1, false, 16}};
    for (const wait_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " r4 " << c.r4);
        u32 seed = 1;
        while ((value(seed) & 0xf) != c.r4) ++seed;
        character_machine h;
        h.block().set_flags(c.variant);
        h.actor().set_target(player_at);
        // 99 differs from own_id, so the id counts as taken by another character.
        h.set_engaged(99);
        game_random_seed.set(h.ctx, seed);
        s16 anim_at_1 = 0;
        h.each_frame = [&](int f) {
            if (f == 1) anim_at_1 = h.actor().primary_request();
            if (c.attacks && f == 1) h.flags_e_set(mark_a);
            if (c.attacks && f == 2) h.flags_e_set(finished | dying);
            // A waiting character has no attack to finish, so the test frees the id and ends the
            // task itself in frame 3. The final id of 0 therefore also shows that the waiting
            // character did not grab it on its way out.
            if (!c.attacks && f == 3) {
                h.set_engaged(0);
                h.flags_e_set(dying);
            }
        };
        run(h);
        if (!c.attacks) {
            EXPECT_EQ(anim_at_1, c.anim);
        }
        if (c.attacks) {
            EXPECT_EQ(h.movers(), (std::vector<u32>{0, at(0x2b780), 0}));
            EXPECT_EQ(h.frames, 2);
        } else {
            EXPECT_EQ(h.movers(), (std::vector<u32>{0, at(0x2b79c), 0}));
            EXPECT_EQ(h.frames, 3);
        }
        EXPECT_EQ(h.engaged(), c.attacks ? 99u : 0u);  // the spray attack does not take the id
    }
}

// The argument packs two halves: 0x0030 is a count of 48 and 0x0005 the value reported during the
// hold. The message arrives in frame 2, and the parts are then seen frozen in frames 3 to 49,
// which is 47 yields.
TEST(scripted_character_task, message_200_aborts_an_attack_then_holds_for_47_frames) {
    character_machine h;
    h.actor().set_target(player_at);
    game_random_seed.set(h.ctx, 1);
    std::vector<int> frozen_frames;
    u32 engaged_at_3 = 0, flags_at_3 = 0;
    h.each_frame = [&](int f) {
        // Bit 0 of the part set's flags marks the freeze. It is sampled before the callback
        // changes anything, so frame 2, in which the message is sent, does not count.
        if (part_set(h.ctx, parts_at).flags() & 1) frozen_frames.push_back(f);
        if (f == 1) h.flags_e_set(mark_a);
        if (f == 2) {
            EXPECT_EQ(call<scripted_character_message_tovak1>(h.ctx, h.entity(), object_at, 200, 0x00050030u), 1u);
        }
        if (f == 3) {
            engaged_at_3 = h.engaged();
            flags_at_3 = h.block().flags();
            // Message 201 asks for the hold value, which must already be answered in the first
            // frozen frame.
            EXPECT_EQ(call<scripted_character_message_tovak1>(h.ctx, h.entity(), object_at, 201, 0u), 5u);
        }
        if (f == 49) {
            h.flags_e_set(dying);
            // 0x8 is the flag message 200 raises. Raising it again together with dying checks that
            // the exit still unfreezes the parts and that message 201 answers -1 afterwards.
            h.block().set_flags(h.block().flags() | 0x8);
        }
    };
    run(h);
    EXPECT_EQ(flags_at_3 & 0x380, 0u);
    EXPECT_EQ(engaged_at_3, (u32)own_id);  // kept until the hold is over
    ASSERT_FALSE(frozen_frames.empty());
    EXPECT_EQ(frozen_frames.front(), 3);
    EXPECT_EQ(frozen_frames.back(), 49);
    EXPECT_EQ(frozen_frames.size(), 47u);
    EXPECT_EQ(h.frames, 49);
    EXPECT_EQ(part_set(h.ctx, parts_at).flags() & 1, 0);
    EXPECT_EQ(call<scripted_character_message_tovak1>(h.ctx, h.entity(), object_at, 201, 0u), 0xffffffffu);
}

TEST(scripted_character_task, walks_home_only_when_off_its_home_position) {
    // An axis of -1 leaves the character at home, and 0 to 2 move it one unit off on that axis
    // alone, so a comparison that skipped an axis would fail.
    for (s32 axis : {-1, 0, 1, 2}) {
        SCOPED_TRACE(axis);
        character_machine h;
        h.block().set_flags(0x2);
        const s16 home[3] = {100, -20, 3000};
        for (u32 i = 0; i < 3; ++i) {
            h.entity().set_home(i, home[i]);
            // Positions carry 12 fraction bits, and 4095 is the largest fraction. It must not
            // count as being away, so the whole part has to be rounded down: at y -20 the stored
            // value is -77825, which shifts to -20 but would truncate to -19 by division.
            h.motion().set_fixed_position(i, ((s32)home[i] + (axis == (s32)i ? 1 : 0)) * 4096 + 4095);
        }
        h.entity().set_angle(1, 0x40);
        game_random_seed.set(h.ctx, 1);
        u32 flags_walking = 0;
        u32 turn_commands = 0;
        h.each_frame = [&](int f) {
            if (axis < 0) {
                h.flags_e_set(finished | dying);
                return;
            }
            // The walk ends at mark_a and the turn that follows at mark_b, so each stage is
            // sampled just before its mark is raised.
            if (f == 1) {
                flags_walking = h.block().flags();
                h.flags_e_set(mark_a);
            }
            if (f == 2) {
                turn_commands = h.motion().commands();
                h.flags_e_set(mark_b | dying);
            }
        };
        run(h);
        const auto tracks = h.rec.to(object_track_start::address);
        if (axis < 0) {
            EXPECT_TRUE(tracks.empty());
            EXPECT_EQ(h.frames, 1);
            continue;
        }
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].a0, 0u);
        EXPECT_EQ(tracks[0].a1, entity_at + 24);
        EXPECT_EQ(tracks[0].a2, 1u);
        EXPECT_EQ(flags_walking & 0x50, 0x50u);
        // The home angle is in units of 16 heading steps: 0x40 becomes 0x400.
        EXPECT_EQ(h.motion().aim_heading(), 0x400);
        EXPECT_EQ(turn_commands & 0x100, 0x100u);
        EXPECT_EQ(h.frames, 2);
    }
}

TEST(scripted_character_task, one_idle_in_four_turns_to_a_random_yaw) {
    // With bit 0x4: after the idle, a draw with both low bits set turns to the
    // yaw of the next draw.
    for (bool turns : {true, false}) {
        SCOPED_TRACE(turns);
        // The first draw goes to the idle itself, the second decides on the turn and the third
        // gives the yaw. The search therefore tests the draw made from step(seed), not from seed.
        u32 seed = 1;
        while (((value(step(seed)) & 3) == 3) != turns) ++seed;
        character_machine h;
        h.block().set_flags(0x4);
        h.motion().set_aim_heading(0x123);
        game_random_seed.set(h.ctx, seed);
        s16 turn_request = 0;
        u32 commands = 0;
        h.each_frame = [&](int f) {
            // Without a turn the task has to end after the idle, so dying goes up at once; with
            // one it has to live on into frame 2.
            if (f == 1) h.flags_e_set(finished | (turns ? 0 : dying));
            if (f == 2) {
                turn_request = h.actor().primary_request();
                commands = h.motion().commands();
                // Dirties the id the task reset at its start, so the check after the run can only
                // pass if it is reset again at the end.
                h.part(2).set_previous_id(5);
                h.flags_e_set(mark_b | dying);
            }
        };
        run(h);
        EXPECT_EQ(h.frames, turns ? 2 : 1);
        EXPECT_EQ(h.motion().aim_heading(), turns ? (s32)(value(step(step(seed))) & 0xfff) : 0x123);
        if (turns) {
            EXPECT_EQ(turn_request, 7);
            EXPECT_EQ(commands & 0x100, 0x100u);
        }
        EXPECT_EQ(h.part(2).previous_id(), 0xffff);  // set again at the end
        EXPECT_EQ(h.block().flags() & 0x140, 0u);
    }
}

TEST(scripted_character_task, idles_choose_their_animation_from_the_random_value) {
    struct idle_case {
        u32 flags;
        u32 pick;  // the value's low bits (& 7 at home with walks_home, else % 3)
        s16 anim;
        u32 effect_flag;
    };
    const idle_case cases[] = {{0, 0, 16, 0}, {0, 1, 8, 0}, {0, 2, 8, 0},  {2, 0, 16, 0},
                               {2, 2, 8, 0},  {2, 3, 15, 0x100}, {2, 7, 15, 0x100}};
    for (const idle_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " pick " << c.pick);
        // Looks for a seed whose first draw gives the wanted pick under the rule that applies to
        // these flags: the low three bits with 0x2 set, the remainder by 3 without it.
        u32 seed = 1;
        while ((c.flags & 2 ? value(seed) & 7 : value(seed) % 3) != c.pick) ++seed;
        character_machine h;
        h.block().set_flags(c.flags);
        game_random_seed.set(h.ctx, seed);
        s16 anim = 0;
        u32 flags_idle = 0;
        h.each_frame = [&](int) {
            anim = h.actor().primary_request();
            flags_idle = h.block().flags();
            h.flags_e_set(finished | dying);
        };
        run(h);
        EXPECT_EQ(anim, c.anim);
        // 0x40 is up throughout an idle, and 0x100 joins it only for animation 15. Both have to be
        // down again once the task ends.
        EXPECT_EQ(flags_idle & 0x140, 0x40u | c.effect_flag);
        EXPECT_EQ(h.block().flags() & 0x140, 0u);
    }
}
