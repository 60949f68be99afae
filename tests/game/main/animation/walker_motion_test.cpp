#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/main/motion_fixture.h"

namespace {

struct walker : motion_fixture {
    walker() : motion_fixture(2) {
        o.set_object_flags(0);
        // The routine consults the current object when it decides whether a far heading matters,
        // so the walker under test is made current here.
        current_object.set(m.ctx, o.at);
    }
    // Runs one move with the given commands and returns the speed the routine wrote through the
    // pointer into its caller's frame. The frame has to stay open until the results are read.
    s32 move(u32 commands, long_vector* dir_out = nullptr) {
        mr.set_commands(commands);
        guest_frame_of<move_locals> fr(m.ctx);
        call<walker_motion_move>(m.ctx, o.at, fr->direction().at, fr->speed_address());
        if (dir_out) *dir_out = fr->direction();
        return fr->speed();
    }
};

// Forward while turning toward a heading: dropped beyond 45 degrees unless
// the current object walks at any angle.
TEST(walker_motion, forward_is_dropped_while_far_off_the_heading) {
    struct case_ { s32 heading; u32 flags_c; s32 want_speed; };
    // A full turn is 4096, so 683 is about 60 degrees and 512 exactly 45, which still moves. -683
    // & 0xfff is 3413, the same 60 degrees on the other side. Bit 0x40 lifts the limit.
    const case_ cases[] = {{683, 0, 0}, {512, 0, 40}, {683, 0x40, 40}, {-683 & 0xfff, 0, 0}};
    for (case_ c : cases) {
        walker f;
        f.prm.set_forward_speed(40);
        f.mr.set_turn_rate(64);
        f.mr.set_aim_heading(c.heading);
        f.o.set_flags_c(c.flags_c);
        EXPECT_EQ(f.move(motion_cmd::forward | motion_cmd::turn_to_heading), c.want_speed) << c.heading;
        // Yaw starts at 0 and takes one turn of 64. Heading 3413 is nearer going down through
        // zero, so that case ends at 4032.
        EXPECT_EQ(f.mr.yaw(), c.heading > 2048 ? 4096 - 64 : 64) << c.heading;  // it turns either way
        EXPECT_FALSE(f.o.flags_e() & 0x400000);
    }
    walker f;  // already facing
    f.mr.set_aim_heading(0);
    f.move(motion_cmd::turn_to_heading);
    EXPECT_TRUE(f.o.flags_e() & 0x400000);
}

TEST(walker_motion, every_part_of_the_move_is_scaled) {
    struct case_ { u32 commands; s32 factor; s32 want; };
    // 0x40 raises the forward 40 to 50, and adding 0x80 applies the 2048 scale factor, a half,
    // giving 25. Backward 20 at a speed scale of 2048 gives 10. 0x2000 cancels the speed
    // altogether.
    const case_ cases[] = {{0x8 | 0x40, 4096, 50}, {0x8 | 0x40 | 0x80, 4096, 25}, {0x10, 2048, 10},
                           {0x20, 4096, 30}, {0x8 | 0x2000, 4096, 0}};
    for (case_ c : cases) {
        walker f;
        f.prm.set_forward_speed(40);
        f.prm.set_backward_speed(20);
        f.prm.set_side_speed(30);
        f.prm.set_scale_factor(2048);
        f.mr.set_speed_scale(c.factor);
        EXPECT_EQ(f.move(c.commands), c.want) << std::hex << c.commands;
    }
}

// Airborne walkers must keep their velocity and momentum, so both kinds of jump are tried in each
// state. The arc jump also drops the old momentum, 99 to 0, before it leaves the ground.
TEST(walker_motion, leap_and_jump_only_from_the_ground) {
    for (bool airborne : {false, true}) {
      {
        walker f;
        f.prm.set_jump_speed(0x10000);
        f.mr.set_momentum(0, 99);
        f.mr.set_target(0, 1000);
        f.o.set_flags_c(airborne ? flags_c_bits::airborne : 0);
        f.move(motion_cmd::arc_jump);
        EXPECT_EQ(f.mr.ballistic_y(), airborne ? 0 : -0x10000);
        EXPECT_EQ(f.mr.momentum(0), airborne ? 99 : 0);
        if (!airborne) {
            // The target is 1000 units off and this launch takes 4 frames, so 1000 * 4096 / 4 =
            // 1024000 a frame. The half percent of slack allows for fixed-point direction
            // rounding.
            EXPECT_NEAR(f.mr.ballistic(0), 1024000, 1024000 / 200);
        }
      }
        // A second walker, so the arc jump's velocity cannot be mistaken for the plain jump's.
        walker g;
        g.prm.set_jump_speed(0x50000);
        g.o.set_flags_c(airborne ? flags_c_bits::airborne : 0);
        g.move(motion_cmd::jump);
        EXPECT_EQ(g.mr.ballistic_y(), airborne ? 0 : -0x50000);
    }
}

// The seek's start, velocity out and target on the guest stack.
struct seek_locals : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(long_vector, start, 24);
    GUEST_SUBRECORD(long_vector, out, 36);
    GUEST_SUBRECORD(short_vector, target, 48);
    using guest_record::guest_record;
};

// Frames are counted until the arc comes down past the target's height. In units the heights run
// 16, 19, 9, -14, so a level target is passed on frame 4. A target 20 up lies over the 19 apex and
// gets only the 2 rising frames, which doubles the speed along x.
TEST(walker_motion, seek_point_follows_the_arc_frames) {
    struct case_ { s16 tx, ty; s32 launch; s32 want_x; };
    // Rise 0x10000, 0x3000 (n 2), descent -0xa000, -0x17000 (n 4): 1000 units in 4 frames.
    // A target 20 units up is above the apex: the arc never descends (n 2).
    const case_ cases[] = {{1000, 0, 0x10000, 1024000}, {1000, -20, 0x10000, 2048000}};
    for (case_ c : cases) {
        walker f;
        guest_frame_of<seek_locals> fr(f.m.ctx);
        const long_vector a = fr->start(), out = fr->out();
        const short_vector t = fr->target();
        for (u32 i = 0; i < 3; ++i) a.set_v(i, 0);
        t.set_z(0);
        t.set_x(c.tx);
        t.set_y(c.ty);
        call<motion_seek_point>(f.m.ctx, a.at, t.at, c.launch, default_gravity, out.at);
        EXPECT_NEAR(out.x(), c.want_x, c.want_x / 100) << c.ty;
        EXPECT_EQ(out.y(), -c.launch);
        EXPECT_EQ(out.z(), 0);
    }
}

TEST(walker_motion, seek_point_with_no_frames_gives_the_processor_quotient) {
    walker f;
    guest_frame_of<seek_locals> fr(f.m.ctx);
    const long_vector a = fr->start(), out = fr->out();
    const short_vector t = fr->target();
    for (u32 i = 0; i < 3; ++i) a.set_v(i, 0);
    t.set_x(100);
    t.set_y(-10);
    t.set_z(0);  // above the start, launched downward: no frames
    // The launch of -5 points down while the target is 10 units up, so the frame count is 0. An
    // arithmetic shift keeps -1 >> 2 at -1, so x comes to (1024 * -1) >> 6 = -16.
    call<motion_seek_point>(f.m.ctx, a.at, t.at, (u32)-5, default_gravity, out.at);
    // q = -1: the quotient of a non-negative dividend by zero.
    EXPECT_EQ(out.x(), ((4096 >> 2) * (-1 >> 2)) >> 6);  // direction mostly along x
    // The vertical part is the negated launch even when the horizontal division had no frames.
    EXPECT_EQ(out.y(), 5);
}

// Gravity is added only while the fall speed is below 0x9c000. At 0x9bfff a full step still goes
// on and carries the speed past that mark, and at 0x9c000 nothing is added.
TEST(walker_motion, ground_friction_and_gravity) {
    struct case_ { u32 flags_c; s32 v; s32 want_momentum; s32 want_v; };
    // Momentum 20 units along z: friction takes 8 units on the ground, 4 in the air.
    const case_ cases[] = {{0, 0, 12 * 4096, default_gravity},
                           {flags_c_bits::airborne, 0x9bfff, 16 * 4096, 0x9bfff + default_gravity},
                           {flags_c_bits::airborne, 0x9c000, 16 * 4096, 0x9c000},
                           {flags_c_bits::no_gravity, 5, 12 * 4096, 5}};
    for (case_ c : cases) {
        walker f;
        f.o.set_ground(0);
        f.o.set_flags_c(c.flags_c);
        f.mr.set_momentum(2, 20 * 4096);
        f.mr.set_ballistic_y(c.v);
        guest_frame_of<move_locals> fr(f.m.ctx);
        call<walker_motion_ground>(f.m.ctx, f.o.at, fr->direction().at, 0);
        // The position moves by the whole 20 units; friction shortens the momentum only for the
        // next frame.
        EXPECT_EQ(f.mr.fixed_position(2), 20 * 4096);
        EXPECT_EQ(f.mr.momentum(2), c.want_momentum) << c.flags_c;
        EXPECT_EQ(f.mr.ballistic_y(), c.want_v) << c.flags_c;
    }
}

// A push scale of 4096 is a factor of one, so all 20 units pass into momentum and the push
// velocity is used up. An immune walker keeps the push velocity pending and does not move.
TEST(walker_motion, push_goes_into_momentum_by_the_push_scale) {
    for (u32 immune : {0u, flags_d_bits::push_immune}) {
        walker f;
        f.o.set_flags_c(flags_c_bits::no_gravity);
        f.o.set_flags_d(immune);
        f.o.set_ground(0);
        f.prm.set_walker_push_scale(4096);
        f.mr.set_commands(motion_cmd::push);
        f.mr.set_push_velocity(0, 20 * 4096);
        f.mr.set_push_lock(2);
        guest_frame_of<move_locals> fr(f.m.ctx);
        call<walker_motion_ground>(f.m.ctx, f.o.at, fr->direction().at, 0);
        EXPECT_EQ(f.mr.push_velocity(0), immune ? 20 * 4096 : 0);
        EXPECT_EQ(f.mr.push_lock(), immune ? 1 : 2);  // the lock runs only without a push
        EXPECT_EQ(f.mr.fixed_position(0), immune ? 0 : 20 * 4096);
        EXPECT_EQ(f.mr.momentum(0), immune ? 0 : 12 * 4096);  // less 8 units of ground friction
    }
}

using namespace flags_c_bits;

// A rebound does not keep a fixed share: 0x80000 retains about 96 percent and 0x100000 retains
// 13/16. Without the bounce flag the speed is zeroed, and only a speed above 0x9c000 marks a hard
// landing. Without contact the walker becomes airborne, and from 0x9c000 up the fall kills unless
// contact bit 0x10 is set.
TEST(walker_motion, landing_bouncing_and_falling) {
    struct case_ { u32 contact; u32 flags_c; s32 v; s32 want_v; u32 want_flags; bool killed; };
    const case_ cases[] = {
        {2, airborne | bounces, 0x80000, -0x7b600, bounces, false},
        {2, airborne | bounces, 0x100000, -0xd0000, bounces, false},
        {2, airborne | bounces, -0x1000, -0x1000, bounces, false},  // still rising
        {2, airborne, 0x9c001, 0, hard_landing, false},
        {2, airborne, 0x9c000, 0, 0, false},
        {0, 0, 0x9c000, 0x9c000, airborne, true},
        {0, 0, 0x9bfff, 0x9bfff, airborne, false},
        {0x10, 0, 0x9c000, 0x9c000, airborne, false},
    };
    for (const case_& c : cases) {
        walker f;
        f.place(0, 0, 0);
        f.floor_at(0, -4096, 0);
        f.o.set_flags_c(c.flags_c);
        f.mr.set_ballistic_y(c.v);
        f.mr.set_gravity(5);
        f.log.watch(object_ground_follow::address, c.contact);
        f.log.watch(object_kill::address);
        f.log.watch(character_kill::address);
        call<walker_motion_settle>(f.m.ctx, f.o.at);
        EXPECT_EQ(f.mr.ballistic_y(), c.want_v) << std::hex << c.v;
        EXPECT_EQ(f.o.flags_c() & (airborne | bounces | hard_landing), c.want_flags) << std::hex << c.v;
        EXPECT_EQ(f.log.to(object_kill::address).size(), c.killed ? 1u : 0u) << std::hex << c.v;
        if (c.killed) {
            // The second argument tells the causes apart: 2 for a fall, 1 for a lethal contact.
            EXPECT_EQ(f.log.to(object_kill::address)[0].a1, 2u);
        }
        EXPECT_TRUE(f.log.to(character_kill::address).empty());
    }
}

TEST(walker_motion, a_near_floor_spares_the_fall_and_characters_die_as_characters) {
    for (int k = 0; k < 2; ++k) {
        walker f;
        f.place(0, 0, 0);
        // At the same deadly speed a floor at 2000 spares the walker and one at 2500 does not, so
        // the cutoff lies between them.
        f.floor_at(k == 0 ? 2000 : 2500, -4096, 1);
        f.o.set_object_flags(object_flags::character);
        f.mr.set_ballistic_y(0x9c000);
        f.log.watch(object_ground_follow::address, 0);
        f.log.watch(object_kill::address);
        f.log.watch(character_kill::address);
        call<walker_motion_settle>(f.m.ctx, f.o.at);
        EXPECT_EQ(f.log.to(character_kill::address).size(), k == 0 ? 0u : 1u);
        EXPECT_TRUE(f.log.to(object_kill::address).empty());
    }
}

// Bit 0x80 is the lethal part of the contact. The flag set by the first settle holds back a second
// kill while the contact lasts.
TEST(walker_motion, a_lethal_contact_kills_once) {
    walker f;
    f.floor_at(0);
    f.log.watch(object_ground_follow::address, 0x40 | 0x80 | 2);
    f.log.watch(object_kill::address);
    call<walker_motion_settle>(f.m.ctx, f.o.at);
    call<walker_motion_settle>(f.m.ctx, f.o.at);
    ASSERT_EQ(f.log.to(object_kill::address).size(), 1u);
    EXPECT_EQ(f.log.to(object_kill::address)[0].a1, 1u);
    EXPECT_TRUE(f.o.has_flags_d(flags_d_bits::lethal_contact));
    f.log.watch(object_ground_follow::address, 0x40 | 2);  // a hazard only
    // Once 0x80 is gone the lethal flag is cleared, while 0x40 keeps the hazard flag set.
    call<walker_motion_settle>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.o.flags_d() & (flags_d_bits::lethal_contact | flags_d_bits::hazard_contact),
              flags_d_bits::hazard_contact);
}

}  // namespace
