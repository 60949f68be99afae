#include <gtest/gtest.h>

#include <cmath>

#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/main/motion_fixture.h"

namespace {

struct flyer : motion_fixture {
    flyer() : motion_fixture(3) {
        o.set_object_flags(0);
        current_object.set(m.ctx, o.at);
    }
    // Step A with these commands; the speed it hands step B.
    s32 move(u32 commands, long_vector* dir_out = nullptr) {
        if (commands) mr.set_commands(commands);
        guest_frame_of<move_locals> fr(m.ctx);
        call<flyer_motion_move>(m.ctx, o.at, fr->direction().at, fr->speed_address());
        if (dir_out) *dir_out = fr->direction();
        return fr->speed();
    }
    // One movement pass through the dispatcher.
    void frame() { call<motion_step>(m.ctx, o.at); }
    void sine_table() {
        for (u32 i = 0; i < 4096; ++i) {
            const double a = i * 2 * M_PI / 4096;
            const u32 s = (u16)(s16)std::lround(std::sin(a) * 4096), c = (u16)(s16)std::lround(std::cos(a) * 4096);
            sine_cosine_table.set(m.ctx, i, s | c << 16);
        }
    }
};

TEST(flyer_motion, a_point_flight_continues_until_the_target_is_within_one_step) {
    struct case_ { s32 distance; s32 want_speed; bool arrives; };
    const case_ cases[] = {{100, 20, false}, {20, 20, false}, {15, 15, true}, {0, 0, true}};
    for (case_ c : cases) {
        flyer f;
        f.prm.set_flyer_flags(flyer_flags::point_mode);
        f.prm.set_flyer_forward_speed(20);
        f.place(100, 0, 50);
        f.mr.set_target(0, (s16)(100 + c.distance));
        f.mr.set_target(2, 50);
        long_vector dir(f.m.ctx, 0);
        EXPECT_EQ(f.move(motion_cmd::forward | flyer_cmd::up | motion_cmd::rebuild, &dir), c.want_speed) << c.distance;
        EXPECT_EQ(f.mr.commands(), c.arrives ? 0u : (u32)(motion_cmd::forward | flyer_cmd::up)) << c.distance;
        EXPECT_EQ((f.o.flags_e() & 0x200000) != 0, c.arrives) << c.distance;
        EXPECT_EQ(dir.x(), c.distance ? 4096 : 0) << c.distance;  // world space, not turned by the matrix
        EXPECT_EQ(f.mr.previous_commands(), (u32)(motion_cmd::forward | flyer_cmd::up | motion_cmd::rebuild));
    }
}

TEST(flyer_motion, command_mode_combines_the_moves_and_clears_the_word) {
    struct case_ { u32 commands; s32 want_speed; s32 want_y; s32 want_z; };
    const case_ cases[] = {{0x8 | 0x10000, 50, -3277, 2458}, {0x8, 30, 0, 4096}, {0x20000, 40, 4096, 0},
                           {0x8 | 0x10000 | 0x80, 25, -3277, 2458}};
    for (case_ c : cases) {
        flyer f;
        f.prm.set_flyer_forward_speed(30);
        f.prm.set_flyer_vertical_speed(40);
        f.prm.set_flyer_scale_factor(2048);
        long_vector dir(f.m.ctx, 0);
        EXPECT_EQ(f.move(c.commands, &dir), c.want_speed) << std::hex << c.commands;
        EXPECT_EQ(dir.y(), c.want_y);
        EXPECT_EQ(dir.z(), c.want_z);
        EXPECT_EQ(f.mr.commands(), 0u);
    }
}

// Point mode or command mode is the mode alone: a point-mode flyer whose word
// has no movement bits goes through no command move and keeps its word (turn,
// rebuild and placement bits stand until its code changes them); command mode
// always clears the word.
TEST(flyer_motion, the_mode_alone_decides_whether_the_word_stands) {
    struct case_ { bool point_mode; u32 commands; u32 want_word; s32 want_speed; };
    constexpr u32 place_fast = motion_cmd::place | flyer_cmd::speed_from_params;
    const case_ cases[] = {
        {true, motion_cmd::rebuild, motion_cmd::rebuild, 0},
        {true, motion_cmd::turn_to_heading | motion_cmd::scale_speed,
         motion_cmd::turn_to_heading | motion_cmd::scale_speed, 0},
        {true, place_fast | motion_cmd::forward, place_fast | motion_cmd::forward, 20},  // placement drops the flight
        {true, motion_cmd::forward | motion_cmd::rebuild, motion_cmd::forward, 20},
        {false, motion_cmd::rebuild, 0, 0},
        {false, motion_cmd::turn_to_heading, 0, 0},
        {false, place_fast, 0, 20},
        {false, motion_cmd::forward, 0, 20},
    };
    for (case_ c : cases) {
        flyer f;
        f.prm.set_flyer_flags(c.point_mode ? flyer_flags::point_mode : 0);
        f.prm.set_flyer_forward_speed(20);
        f.prm.set_flyer_scale_factor(4096);
        f.place(100, 0, 50);
        f.mr.set_target(0, 300);
        f.mr.set_target(2, 50);
        long_vector dir(f.m.ctx, 0);
        EXPECT_EQ(f.move(c.commands, &dir), c.want_speed) << c.point_mode << std::hex << c.commands;
        EXPECT_EQ(f.mr.commands(), c.want_word) << c.point_mode << std::hex << c.commands;
        EXPECT_EQ(f.mr.previous_commands(), c.commands) << c.point_mode << std::hex << c.commands;
    }
    flyer f;  // the standing word is acted on again in the next passes
    f.prm.set_flyer_flags(flyer_flags::point_mode);
    f.mr.set_commands(motion_cmd::turn_to_aim);
    f.frame();
    f.frame();
    EXPECT_EQ(f.mr.commands(), (u32)motion_cmd::turn_to_aim);
    EXPECT_EQ(f.mr.previous_commands(), (u32)motion_cmd::turn_to_aim);
}

// Turning to a heading more than 512 units away holds the forward move back
// unless the current object keeps moving while it turns.
TEST(flyer_motion, a_sharp_turn_holds_the_forward_move) {
    struct case_ { s16 heading; u32 flags_c; s32 want_speed; s16 want_yaw; };
    const case_ cases[] = {{1000, 0, 0, 100}, {-1000, 0, 0, 4096 - 100}, {513, 0, 0, 100},
                           {512, 0, 30, 100}, {300, 0, 30, 100},   {1000, 0x40, 30, 100}};
    for (case_ c : cases) {
        flyer f;
        f.prm.set_flyer_forward_speed(30);
        f.mr.set_turn_rate(100);
        f.o.set_flags_c(c.flags_c);
        f.mr.set_aim(1, c.heading);
        EXPECT_EQ(f.move(motion_cmd::forward | motion_cmd::turn_to_heading), c.want_speed) << c.heading;
        EXPECT_EQ(f.mr.yaw(), c.want_yaw) << c.heading;
    }
}

// A flyer keeps its command word through the dispatcher; while pushed the
// word is neither used nor changed, and step B takes the push bit out.
TEST(flyer_motion, commands_survive_the_pass_and_a_push_holds_them) {
    flyer f;
    f.prm.set_flyer_flags(flyer_flags::point_mode);
    f.prm.set_flyer_forward_speed(10);
    f.prm.set_flyer_acceleration(100);
    f.prm.set_flyer_push_scale(2);
    f.mr.set_target(0, 1000);
    f.mr.set_commands(motion_cmd::forward);
    f.frame();
    EXPECT_EQ(f.mr.commands(), (u32)motion_cmd::forward);
    EXPECT_EQ(f.o.position_x(), 10);
    f.mr.set_commands(motion_cmd::forward | motion_cmd::push);
    f.mr.set_push_velocity(0, 5 << 12);
    f.mr.set_push_lock(2);
    f.frame();
    EXPECT_EQ(f.mr.commands(), (u32)motion_cmd::forward);
    EXPECT_EQ(f.mr.previous_commands(), (u32)motion_cmd::forward);  // untouched while pushed
    EXPECT_EQ(f.mr.push_velocity(0), 0);
    EXPECT_EQ(f.mr.push_lock(), 2);
    f.frame();
    EXPECT_EQ(f.mr.push_lock(), 1);  // counts down; still no own movement
}

TEST(flyer_motion, the_bob_swings_around_the_path_without_accumulating) {
    flyer f;
    f.sine_table();
    f.prm.set_flyer_flags(flyer_flags::bob);
    f.prm.set_bob_step(1, 64);
    f.prm.set_bob_amplitude(1, 8);
    f.o.set_flags_c(flags_c_bits::no_gravity);
    f.place(0, 500, 0);
    s32 low = 500, high = 500;
    for (int i = 0; i < 64; ++i) {
        f.frame();
        low = std::min(low, f.o.position_y());
        high = std::max(high, f.o.position_y());
    }
    EXPECT_EQ(low, 492);
    EXPECT_EQ(high, 508);
    EXPECT_EQ(f.mr.bob_phase(1), 0);
    EXPECT_EQ(f.mr.fixed_position(1), 500 << 12);
    f.move(0);  // the next step A takes the last offset out
    EXPECT_EQ(f.mr.fixed_position(1), 500 << 12);
}

TEST(flyer_motion, gravity_friction_and_terminal_speed) {
    struct case_ { u32 flags_c; s32 vy; s32 want_vy; };
    const case_ cases[] = {{0, 0x81fff, 0x81fff + 0xd000}, {0, 0x82000, 0x82000}, {0x8, 0x1000, 0x1000}};
    for (case_ c : cases) {
        flyer f;
        f.o.set_flags_c(c.flags_c);
        f.mr.set_ballistic_y(c.vy);
        call<flyer_motion_drift>(f.m.ctx, f.o.at, 0x80190000, 0);
        EXPECT_EQ(f.mr.ballistic_y(), c.want_vy) << c.vy;
    }
    flyer f;  // momentum loses 4 units a frame in all cases
    f.mr.set_momentum(0, 10 << 12);
    call<flyer_motion_drift>(f.m.ctx, f.o.at, 0x80190000, 0);
    EXPECT_EQ(f.mr.momentum(0), 6 << 12);
    EXPECT_EQ(f.o.position_x(), 10);
}

TEST(flyer_motion, settle_keeps_it_on_or_above_the_floor) {
    struct case_ { s32 y; u32 flags_c; s32 want_y; bool airborne; s32 want_vy; };
    const case_ cases[] = {{50, 0, 50, true, 0x3000}, {120, 0x800, 100, false, 0}, {100, 0, 100, false, 0},
                           {120, 0x4 | 0x800, 120, false, 0x3000}};
    for (case_ c : cases) {
        flyer f;
        f.place(0, c.y, 0);
        f.o.set_flags_c(c.flags_c);
        f.mr.set_ballistic_y(0x3000);
        f.mr.set_speed(25);  // put back without a reset: the flyer keeps moving
        f.mr.set_momentum(0, 7 << 12);
        f.g.set_point_y(100);
        stub_at<floor_under_point_find>(f.g.at);
        call<flyer_motion_settle>(f.m.ctx, f.o.at);
        EXPECT_EQ(f.mr.speed(), 25) << c.y;
        EXPECT_EQ(f.mr.momentum(0), 7 << 12) << c.y;
        EXPECT_EQ(f.o.position_y(), c.want_y) << c.y;
        EXPECT_EQ(f.mr.fixed_position(1) >> 12, c.want_y) << c.y;
        EXPECT_EQ((f.o.flags_c() & 0x800) != 0, c.airborne) << c.y;
        EXPECT_EQ(f.mr.ballistic_y(), c.want_vy) << c.y;
    }
    flyer f;  // no floor: nothing changes
    f.place(0, 70, 0);
    stub_at<floor_under_point_find>(0);
    call<flyer_motion_settle>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.o.flags_c(), 0u);
}

}  // namespace
