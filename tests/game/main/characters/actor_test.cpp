/*
 * Tests for the per-frame update of an actor and for its reset. An update measures the distance to
 * the player or picks a target, handles finished animations and motion requests, and compares the
 * damage counters with the class limits. It also runs the script or task that the class calls for,
 * and at the end it drops the per-frame bits of flags E. The fixture records the calls to the
 * script, task, path, track, mover and attack functions, so a test fills in the records, updates
 * once or twice and checks both the fields and the calls.
 */
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/actor_script_record.h"
#include "game/records/attack_record.h"
#include "game/records/model_instance.h"
#include "game/records/part_set.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// The actor starts with no animation request and no target, and with a script whose behaviour bits
// a test sets to choose how the update looks for a target. The other records only have addresses
// set aside, and each test fills in those it needs.
struct actor_fixture : motion_fixture {
    static constexpr u32 actor_at = 0x80184000, script_at = 0x80184200, list_at = 0x80184300,
                         hits_at = 0x80184400, attack_at = 0x80184500, model_at = 0x80184600,
                         skeleton_at = 0x80184700, parts_at = 0x80184800, player_at = 0x80186000,
                         other_at = 0x80187000;
    actor_record a{m.ctx, actor_at};
    class_descriptor cls{m.ctx, class_at};
    actor_fixture() {
        o.set_actor(actor_at);
        current_object.set(m.ctx, obj_at);
        player_object.set(m.ctx, player_at);
        a.set_primary_request(-1);
        a.set_secondary_request(-1);
        a.set_target_ref(actor_no_target);
        a.set_script(script_at);
        log.watch_all({actor_script_step::address, actor_path_track_node::address, actor_path_check_reached::address,
                       task_create::address, task_resume::address, object_track_move::address,
                       actor_mover_update::address, attack_hit_object::address});
        // References: the player, another object, or nothing.
        log.watch(object_ref_resolve::address, 0, [](guest_context& c) {
            // The result goes to the guest address in a0, not into v0. Reference 5 is the number
            // these tests use for the other object, and an unknown one such as 9 resolves to 0.
            const u32 ref = c.a2();
            const u32 obj = ref == actor_ref_player ? player_at : ref == 5 ? other_at : 0;
            if (c.a0()) guest_write32(c, c.a0(), obj);
        });
    }
    void behaviour(u32 b) { actor_script(m.ctx, script_at).set_behaviour(b); }
    // The actor's own centre is left at 0, so the numbers given here are also the offsets from
    // which the distance is computed.
    void centres(s16 px, s16 py, s16 pz) {
        game_object p(m.ctx, player_at);
        p.set_centre(0, px);
        p.set_centre(1, py);
        p.set_centre(2, pz);
    }
    void update() { call<actor_update>(m.ctx); }
};

TEST(actor, created_this_frame_hides_a_grouped_model_and_does_nothing_else) {
    actor_fixture f;
    f.o.set_model_instance(actor_fixture::model_at);
    model_instance(f.m.ctx, actor_fixture::model_at).set_skeleton(actor_fixture::skeleton_at);
    entity_record(f.m.ctx, motion_fixture::entity_at).set_group(3);
    // While is_new is set the update hides the model (skeleton flags 0x101) and stops there. Once
    // that bit is gone, the next update clears the skeleton flags and steps the script, although
    // group_hidden is still set.
    f.o.set_flags_a(flags_a_bits::is_new | flags_a_bits::group_hidden);
    f.update();
    EXPECT_EQ(skeleton_record(f.m.ctx, actor_fixture::skeleton_at).flags(), 0x101u);
    EXPECT_TRUE(f.log.calls.empty());
    f.o.set_flags_a(flags_a_bits::group_hidden);  // after the first model draw
    f.update();
    EXPECT_EQ(skeleton_record(f.m.ctx, actor_fixture::skeleton_at).flags(), 0u);
    EXPECT_EQ(f.log.to(actor_script_step::address).size(), 1u);
}

TEST(actor, distances_to_the_player) {
    struct case_ { u32 b; s32 want; };
    // Behaviour 2 measures in three dimensions (169) and behaviour 4 leaves out the height (153).
    // With both bits set, 6, the flat distance wins, and with neither the distance is the largest
    // s32.
    for (case_ c : {case_{0, 0x7fffffff}, case_{2, 9 + 16 + 144}, case_{4, 9 + 144}, case_{6, 9 + 144}}) {
        actor_fixture f;
        f.behaviour(c.b);
        f.centres(3, 4, 12);
        f.update();
        EXPECT_EQ(f.a.distance(), c.want) << c.b;
    }
}

TEST(actor, single_target_and_forced_target) {
    actor_fixture f;
    f.behaviour(0x20);
    f.centres(0, 10, 0);
    f.a.set_target_ref(actor_ref_player);
    f.update();
    EXPECT_EQ(f.a.target(), actor_fixture::player_at);
    EXPECT_EQ(f.a.distance(), 100);
    f.a.set_target_ref(actor_no_target);
    // A forced target only replaces a target that exists: without a reference the target stays 0,
    // and with the player as reference the other object takes the player's place.
    forced_target_object.set(f.m.ctx, actor_fixture::other_at);
    f.update();
    EXPECT_EQ(f.a.target(), 0u);
    EXPECT_EQ(f.o.flags_e(), 0u);  // step 6 leaves flags E alone
    f.a.set_target_ref(actor_ref_player);
    f.o.set_flags_e(0);
    f.update();
    EXPECT_EQ(f.a.target(), actor_fixture::other_at);
    EXPECT_EQ(f.o.flags_e() & 0x18, 0u);        // per-frame bits go at the end
    EXPECT_EQ(f.o.flags_e() & 0x400, 0x400u);   // but leave their mark
}

TEST(actor, target_list_by_distance) {
    actor_fixture f;
    f.behaviour(0x10);
    f.o.set_flags_e(actor_flag_e::target_list);
    f.a.set_target_ref(actor_fixture::list_at);
    // The word actor_no_target ends a list, so this one is empty and must give no target and the
    // largest distance.
    guest_write32(f.m.ctx, actor_fixture::list_at, actor_no_target);
    f.update();
    EXPECT_EQ(f.a.target(), 0u);
    EXPECT_EQ(f.a.distance(), 0x7fffffff);
    // Reference 9 resolves to nothing and is passed over. The player at x = 100 measures 10000 and
    // the other object at x = 20 measures 400, so the later but nearer entry wins.
    const u32 refs[] = {9, actor_ref_player, 5, actor_no_target};
    for (u32 i = 0; i < 4; ++i) guest_write32(f.m.ctx, actor_fixture::list_at + 4 * i, refs[i]);
    f.centres(100, 0, 0);
    game_object(f.m.ctx, actor_fixture::other_at).set_centre(0, 20);
    f.update();
    EXPECT_EQ(f.a.target(), actor_fixture::other_at);
    EXPECT_EQ(f.a.distance(), 400);
}

TEST(actor, target_list_attack_scan_takes_the_nearer_hit_and_restores_the_range) {
    actor_fixture f;
    f.behaviour(0x8 | 0x10);
    f.o.set_flags_e(actor_flag_e::target_list);
    f.o.set_entry_table(actor_fixture::hits_at);
    hit_list(f.m.ctx, actor_fixture::hits_at).set_attack(actor_fixture::attack_at);
    // The scan narrows this range as it goes: the first test sees 1000, and the hit at 500 becomes
    // the range for the second. Afterwards the 1000 has to be back, or the next scan would start
    // with too short a range.
    attack_record(f.m.ctx, actor_fixture::attack_at).set_range(1000);
    f.a.set_target_ref(actor_fixture::list_at);
    const u32 refs[] = {actor_ref_player, 5, actor_no_target};
    for (u32 i = 0; i < 3; ++i) guest_write32(f.m.ctx, actor_fixture::list_at + 4 * i, refs[i]);
    // The player is hit at 500; the other object then at 300 (nearer).
    std::vector<u32> ranges;
    f.log.watch(attack_hit_test::address, 0, [&](guest_context& c) {
        ranges.push_back(attack_record(c, actor_fixture::attack_at).range());
        c.v0() = c.a0() == actor_fixture::player_at ? 500u : 300u;
    });
    f.update();
    EXPECT_EQ(f.a.target(), actor_fixture::other_at);
    EXPECT_EQ(f.a.distance(), 300);
    EXPECT_EQ(ranges, (std::vector<u32>{1000, 500}));
    EXPECT_EQ(attack_record(f.m.ctx, actor_fixture::attack_at).range(), 1000u);
    // Both objects that were hit get the mark 0x10000 in flags C, not just the one chosen as
    // target.
    EXPECT_EQ(game_object(f.m.ctx, actor_fixture::other_at).flags_c(), 0x10000u);
    EXPECT_EQ(game_object(f.m.ctx, actor_fixture::player_at).flags_c(), 0x10000u);
}

TEST(actor, animation_completion_and_motion_requests) {
    actor_fixture f;
    f.o.set_part_set(actor_fixture::parts_at);
    const part_set set(f.m.ctx, actor_fixture::parts_at);
    set.set_first_part(actor_fixture::parts_at + 20);
    // Only the second part has finished, with id 7. That completes the primary request, which goes
    // to -1 while 0x80000 appears in flags E, and the secondary request for id 8 stays open.
    const anim_part p1(f.m.ctx, set.first_part() + anim_part_size);
    p1.set_flags(0x80000);
    p1.set_anim_id(7);
    p1.set_play_state(16);
    f.a.set_primary_request(7);
    f.a.set_secondary_request(8);
    // With 0x400000 set, the requests 0x20000 and 0x10000000 are used up without giving a command.
    // The second update repeats them without that bit and gets commands 0x300.
    f.o.set_flags_e(0x20000 | 0x400000 | 0x10000000);
    f.update();
    EXPECT_EQ(f.a.primary_request(), -1);
    EXPECT_EQ(f.a.secondary_request(), 8);
    EXPECT_EQ(f.o.flags_e(), 0x400000u | 0x80000u);
    EXPECT_EQ(f.mr.commands(), 0u);
    f.o.set_flags_e(0x20000 | 0x10000000);
    f.update();
    EXPECT_EQ(f.mr.commands(), 0x300u);
}

TEST(actor, frame_end_keeps_the_high_bits_and_the_carry_mark) {
    actor_fixture f;
    f.a.set_primary_request(-1);
    // The value is 0x400000 | 0x10000 | 0x80 | 0x8: the two high bits stay, the two low ones go at
    // the end of the frame, and 0x400 is added.
    f.o.set_flags_e(0x00410088);
    f.update();
    EXPECT_EQ(f.o.flags_e(), 0x00410400u);
    EXPECT_EQ(f.log.to(object_track_move::address).size(), 1u);  // track active without a mover
}

TEST(actor, behaviour_by_class) {
    struct case_ { u32 class_flags; u16 task_flags; u32 task_entry; u32 want; };
    // A class without flags steps its script. Class flag 0x80000 uses a task instead, which is
    // created when the task flags are 0, resumed when they are 1, created anew when they are 9 (1
    // with 8 added), and left out when its entry is 0. Class flag 0x40000 leads to none of the
    // three calls.
    const case_ cases[] = {{0, 0, 0, actor_script_step::address},
                           {0x80000, 0, 0x80190000, task_create::address},
                           {0x80000, 1, 0x80190000, task_resume::address},
                           {0x80000, 9, 0x80190000, task_create::address},
                           {0x80000, 0, 0, 0},
                           {0x40000, 0, 0, 0}};
    for (case_ c : cases) {
        actor_fixture f;
        f.cls.set_entity_flags(c.class_flags);
        if (c.class_flags) {
            f.a.set_task_flags(c.task_flags);
            f.a.set_task_entry(c.task_entry);
        }
        f.update();
        for (u32 addr : {actor_script_step::address, task_create::address, task_resume::address})
            EXPECT_EQ(f.log.to(addr).size(), addr == c.want ? 1u : 0u) << c.class_flags << " " << c.task_flags;
    }
}

TEST(actor, counters_pass_their_class_limits) {
    actor_fixture f;
    // Recent damage of 4 is past the threshold of 3 and starts again from 0, while the total of
    // 10, equal to its limit, is kept. Of the two bits in 0x1800000 only 0x800000 may be set.
    f.cls.set_stagger_threshold(3);
    f.cls.set_damage_limit(10);
    f.o.set_flags_e(0x1);
    f.o.set_damage_recent(4);
    f.o.set_damage_total(10);
    f.update();
    EXPECT_EQ(f.o.damage_recent(), 0u);
    EXPECT_EQ(f.o.damage_total(), 10u);
    EXPECT_EQ(f.o.flags_e() & 0x1800000, 0x800000u);
}

// The reset spares unrelated bits: commands 0x7f lose 0x78 and keep 0x7, while flags E 0x10030001
// and flags C 0x80000001 both come down to 1.
TEST(actor, reset_works_on_the_current_objects_motion) {
    actor_fixture f;
    f.a.set_mover(5);
    f.a.set_wait_counter(3);
    f.o.set_flags_c(0x80000001);
    f.mr.set_commands(0x7f);
    f.o.set_flags_e(0x10030001);
    call<actor_reset>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.a.distance(), 0x7fffffff);
    EXPECT_EQ(f.a.wait_counter(), -1);
    EXPECT_EQ(f.a.mover(), 0u);
    EXPECT_EQ(f.o.flags_c(), 1u);
    EXPECT_EQ(f.mr.commands(), 0x7u);
    EXPECT_EQ(f.o.flags_e(), 1u);
}

}  // namespace
