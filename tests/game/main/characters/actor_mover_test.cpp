/*
 * Tests for the update that keeps an actor at a chosen distance from its target: it follows when
 * far, backs off when near, and otherwise stands or steps sideways. The fixture lays out the
 * object, actor record, mover parameters and target in guest memory and records the route and
 * track calls. A test sets the distance and the previous mover state, runs one update, and reads
 * back the commands, state bits, flags E and requested animation. The previous state matters
 * because it decides which squared threshold applies.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/mover_params.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// A walking actor with mover parameters (back off under 100, keep backing
// under 400, keep following over 2500, follow over 10000; animations 10 + slot)
// and a target whose centre lies straight ahead along x.
struct mover_fixture : motion_fixture {
    static constexpr u32 actor_at = 0x80184000, params_at = 0x80184200, target_at = 0x80186000;
    actor_record a{m.ctx, actor_at};
    mover_params p{m.ctx, params_at};
    game_object t{m.ctx, target_at};
    u32 track_result = 0;

    // The update receives only a behaviour value and finds the actor through the current object,
    // so that has to be set here. Animation channel 0 starts at 0xff so that an untouched request
    // can be told from ids 10 to 15. The track recorder reads track_result when it is called, so a
    // test may change it after construction.
    explicit mover_fixture(u8 type = 2) : motion_fixture(type) {
        o.set_actor(actor_at);
        current_object.set(m.ctx, obj_at);
        a.set_mover(params_at);
        a.set_target(target_at);
        p.set_back_off(100);
        p.set_keep_backing(400);
        p.set_keep_following(2500);
        p.set_follow(10000);
        for (u32 i = 0; i < 6; ++i) p.set_anim(i, (s16)(10 + i));
        o.set_anim_request(0, 0xff);
        log.watch(actor_follow_path::address);
        log.watch(object_track_move::address, 0, [this](guest_context& c) { c.v0() = track_result; });
    }
    // The target d units away along x, with the actor's centre at (7, -3, 9).
    void distance(s32 d) {
        o.set_centre(0, 7);
        o.set_centre(1, -3);
        o.set_centre(2, 9);
        // Only x differs between the centres, so the squared distance is d * d: with d = 30 the
        // target sits at x = -23 and measures 900.
        t.set_centre(0, (s16)(7 - d));
        t.set_centre(1, -3);
        t.set_centre(2, 9);
    }
    void update(u32 behaviour = 0) { call<actor_mover_update>(m.ctx, behaviour); }
    u32 anim() const { return o.anim_request(0); }
};

constexpr u32 holds = actor_flag_e::mover_holds, moves = actor_flag_e::mover_moves;

}  // namespace

// Installing parameters adds 0x10000 and 0x100 to flags E, and installing null takes just those
// two away. The bit 0x200000 is unrelated and has to survive both calls.
TEST(actor_mover, set_mover_switches_flags_e_and_the_parameters) {
    mover_fixture f;
    f.o.set_flags_e(0x200000);
    call<actor_set_mover>(f.m.ctx, 0x80188000u);
    EXPECT_EQ(f.o.flags_e(), 0x210100u);
    EXPECT_EQ(f.a.mover(), 0x80188000u);
    call<actor_set_mover>(f.m.ctx, 0u);
    EXPECT_EQ(f.o.flags_e(), 0x200000u);
    EXPECT_EQ(f.a.mover(), 0u);
}

// Of the commands 0x1278 the bits 0x78 go, while 0x1000 and 0x200 stay. Of state 0x0d the follow
// and back-off bits (0x4 and 0x8) go and the low mode bits stay.
TEST(actor_mover, no_target_clears_the_walk_and_holds) {
    mover_fixture f;
    f.a.set_target(0);
    f.a.set_mover_state(0x0d);
    f.mr.set_commands(0x278 | 0x1000);
    f.update();
    EXPECT_EQ(f.mr.commands(), 0x1200u);
    EXPECT_EQ(f.a.mover_state(), 0x01);
    EXPECT_EQ(f.o.flags_e(), holds);
    EXPECT_EQ(f.anim(), 0xffu);
    EXPECT_TRUE(f.log.calls.empty());
}

TEST(actor_mover, distance_thresholds_with_hysteresis) {
    struct case_ { s32 d; u8 state; u32 commands; u8 want_state; u32 want_anim; bool follows; };
    const case_ cases[] = {
        {100, 0, 0x200, 0, 10, false},                  // d2 = 10000: not farther than the start: hold
        {101, 0, 0, 0x4, 11, true},                     // one more: follow
        {51, 0x4, 0, 0x4, 11, true},                    // 2601 > 2500: keeps following
        {50, 0x4, 0x200, 0, 10, false},                 // 2500: stops
        {9, 0, 0x210, 0x8, 13, false},                  // 81 < 100: backs off, facing the target
        {10, 0, 0x200, 0, 10, false},                 // 100: not nearer than the back-off: hold
        {19, 0x8, 0x210, 0x8, 13, false},               // 361 < 400: keeps backing off
        {20, 0x8, 0x200, 0, 10, false},                 // 400: stops
        {19, 0x1, 0x240, 0x1, 15, false},               // holding, stepping right
        {19, 0x2, 0x220, 0x2, 14, false},               // stepping left
        {19, 0x3, 0x200, 0x3, 10, false},               // mode 3: no step
    };
    for (const case_& c : cases) {
        mover_fixture f;
        f.distance(c.d);
        f.a.set_mover_state(c.state);
        // The four movement bits are all set beforehand, so each row also shows that stale ones
        // are cleared: a plain follow ends with commands 0.
        f.mr.set_commands(0x78);
        // Flags E start with the opposite mark, so the check below fails if the update merely
        // leaves them as they were.
        f.o.set_flags_e(c.want_state & 0xc ? holds : moves);
        f.update();
        const std::string at = std::to_string(c.d) + " state " + std::to_string(c.state);
        EXPECT_EQ(f.mr.commands(), c.commands) << at;
        EXPECT_EQ(f.a.mover_state(), c.want_state) << at;
        EXPECT_EQ(f.anim(), c.want_anim) << at;
        const bool moving = c.follows || (c.want_state & mover_state_bits::backing);
        EXPECT_EQ(f.o.flags_e(), moving ? moves : holds) << at;
        EXPECT_EQ(f.log.to(actor_follow_path::address).size(), c.follows ? 1u : 0u) << at;
    }
}

TEST(actor_mover, following_runs_the_route_and_track_toward_the_target_centre) {
    mover_fixture f;
    f.distance(200);
    f.a.set_track_flags(0x40000);
    f.update();
    ASSERT_EQ(f.log.calls.size(), 2u);
    EXPECT_EQ(f.log.calls[0].address, actor_follow_path::address);
    EXPECT_EQ(f.log.calls[0].a0, 0u);
    // The target is passed on as the guest address of its centre, and the track step comes after
    // the route step within the same update.
    EXPECT_EQ(f.log.calls[0].a1, f.t.centre_address(0));
    EXPECT_EQ(f.log.calls[1].address, object_track_move::address);
    EXPECT_EQ(f.log.calls[1].a0, 0x40000u);
    EXPECT_EQ(f.anim(), 12u);  // the faster follow
}

// A nonzero result from the track call ends the follow within the same update: state 0x6 loses
// 0x4, and the remaining mode 2 gives the left step 0x20 with id 14. Command 0x1000 is dropped
// here, although the update without a target keeps it.
TEST(actor_mover, a_track_that_ends_turns_the_follow_into_a_hold) {
    mover_fixture f;
    f.distance(200);
    f.a.set_mover_state(0x4 | 0x2);
    f.mr.set_commands(0x1000);
    f.track_result = 1;
    f.update();
    EXPECT_EQ(f.mr.commands(), 0x200u | 0x20);
    EXPECT_EQ(f.a.mover_state(), 0x2);
    EXPECT_EQ(f.o.flags_e(), holds);
    EXPECT_EQ(f.anim(), 14u);
}

TEST(actor_mover, aim_point_for_walkers_and_flyers_distance_from_the_actor_update) {
    for (u8 type : {2, 3, 5}) {
        mover_fixture f(type);
        f.distance(30);
        f.update();
        const bool aims = type != 5;
        EXPECT_EQ(f.mr.aim(0), aims ? -23 : 0) << (int)type;
        EXPECT_EQ(f.mr.aim(1), aims ? -3 : 0) << (int)type;
        EXPECT_EQ(f.mr.aim(2), aims ? 9 : 0) << (int)type;
    }
    // Behaviours 0x10 and 0x20 take the squared distance the update measured.
    for (u32 b : {0x10u, 0x20u}) {
        mover_fixture f;
        f.distance(30);
        // The centres are 30 apart, so measuring them would give 900 and a hold. The stored 50 is
        // below 100, so backing off proves that the stored value was used.
        f.a.set_distance(50);
        f.update(b);
        EXPECT_EQ(f.a.mover_state(), 0x8) << b;
    }
    // A negative animation id leaves the animation alone.
    mover_fixture f;
    f.distance(30);
    // Slot 0 is the one a hold asks for, and the squared distance of 900 leads to a hold.
    f.p.set_anim(0, -1);
    f.update();
    EXPECT_EQ(f.anim(), 0xffu);
}
