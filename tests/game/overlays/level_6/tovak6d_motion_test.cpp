// Level 6d's hovering machine: the motion state machine against stand-in
// services, the real square root, angle and rotation routines and the GTE.
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/geometry.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "runtime/core/function_table.h"
#include "tests/support/general_turn.h"
#include "tests/game/overlays/level_6/tovak6d_machine_fixture.h"

using namespace machine_6d_test;

namespace {

constexpr u32 ground_at = 0x801b0000, foreign_case = 0x801b1000;
// Image offsets of the code for motion states 0 to 8, in table order.
constexpr u32 handlers[9] = {0x69a0, 0x6a2c, 0x6a50, 0x6ad4, 0x6d18, 0x6d68, 0x7088, 0x71f4, 0x72d8};
// Preset into the limits; a limit that still reads 12345 after a frame was not written by the
// state.
constexpr s32 sentinel = 12345;

// Starts from a machine at rest at the origin with its target, facing point and player there too,
// so each test sets just the values it is about.
struct moving : machine_6d {
    bool floor = false;
    s16 floor_y = 0;
    u32 floor_flags = 0;
    s16 out_pitch = 0, out_yaw = 0;  // what angles_toward_point answers (pitch only when asked)
    moving() {
        // The motion routine picks its state's code from this table of nine addresses, so the
        // table must be filled before the first frame.
        for (u32 s = 0; s < 9; ++s) guest_write32(ctx, at(0x104 + 4 * s), at(handlers[s]));
        game_object(ctx, machine_at).set_ground(ground_at);
        for (u32 i = 0; i < 8; ++i) set_arena(i, 0, 0, 0);
        const hover_machine_record r = machine();
        r.set_flags_a(0);
        r.set_motion_flags(0);
        r.set_motion_timer(0);
        // Large enough to keep the arena clamp from acting unless a test sets a smaller radius.
        r.set_arena_radius(100000);
        r.set_lift_sound(-1);
        for (u32 k = 0; k < 3; ++k) r.set_velocity(k, 0), r.set_acceleration(k, 0);
        r.set_up_limit(sentinel), r.set_down_limit(sentinel), r.set_speed_limit(sentinel);
        r.set_vertical_decay(0), r.set_horizontal_decay(0);
        for (u32 k = 0; k < 3; ++k) r.set_target(k, 0), r.set_facing(k, 0), game_object(ctx, player_at).set_position(k, 0);
        r.set_preferred_range(0), r.set_strafe_heading(0), r.set_point_nearest_player(0);
        place(0, 0, 0);
        for (u32 k = 0; k < 3; ++k) motion().set_angle(k, 0);
        // The answer comes back in two ways: height and flags in the machine's ground record, and
        // v0 for whether a floor was found. The record is filled even when v0 is 0.
        stub_at<floor_under_point_find>([this](guest_context& c) {
            record(floor_under_point_find::address, c, 2);
            const ground_record g(ctx, ground_at);
            g.set_point_y(floor_y);
            g.set_floor_flags(floor_flags);
            c.v0() = floor ? 1 : 0;
        });
        stub_at<angles_toward_point>([this](guest_context& c) {
            record(angles_toward_point::address, c, 3);
            const short_vector out(ctx, c.a2());
            // a3 tells whether the caller wants a pitch, so a routine that forgets to ask gets 0
            // instead of out_pitch.
            out.set_v(0, c.a3() != 0 ? out_pitch : 0);
            out.set_v(1, out_yaw);
            out.set_v(2, 0);
        });
    }
    motion_record motion() { return motion_record(ctx, machine_motion); }
    game_object object() { return game_object(ctx, machine_at); }
    void place(s32 x, s32 y, s32 z) {
        const s32 p[3] = {x, y, z};
        // The position exists twice, as 16-bit hover position and as 32-bit object position. Both
        // are set so that the first frame starts from one place.
        for (u32 k = 0; k < 3; ++k) motion().set_hover_position(k, (s16)p[k]), object().set_position(k, p[k]);
    }
    void enter(u16 state, u16 flags = hover_motion::entered) {
        machine().set_motion_state(state);
        machine().set_motion_flags(flags);
    }
    void run() { call<hover_machine_motion>(ctx); }
};

}  // namespace

TEST(tovak6d_motion, rows_bind_in_the_listed_image) {
    machine_6d m;
    // Each motion row must resolve to a host function at its image address.
    for (u32 offset : {QEL_TOVAK6D_MOTION_ROWS}) EXPECT_NE(host_function_for(image + offset), nullptr) << offset;
}

TEST(tovak6d_motion, entered_states_set_their_accelerations_and_limits) {
    struct row {
        u16 state, flags;
        s32 accel_y, up, down, horizontal;
    };
    const u16 e = hover_motion::entered;
    // Negative y is up, so state 0 pushes with -81920. Rows without the entered flag must leave
    // the limits alone. State 5 still recomputes its acceleration there, getting 0 with the target
    // at the machine, while state 8 keeps the 777 set beforehand.
    for (const row& c : {row{0, e, -81920, 0xc8000, sentinel, sentinel}, row{1, e, 9102, 0, 0x42aaa, 0},
                         row{2, e, 72816, 0, 0x10aaa800, 0}, row{5, e, 0, 109226, 109226, 0x42aaa},
                         row{6, e | hover_motion::drive, 9102, 0, 0x42aaa, 54613}, row{7, e, 0, 109226, 109226, 0x42aaa},
                         row{8, e, 0, 0, 0, 0}, row{5, 0, 0, sentinel, sentinel, sentinel},
                         row{8, 0, 777, sentinel, sentinel, sentinel}}) {
        moving m;
        m.machine().set_acceleration(1, 777);
        m.enter(c.state, c.flags);
        m.machine().set_frames_since_reset(50);
        m.run();
        const hover_machine_record r = m.machine();
        EXPECT_EQ(r.acceleration(1), c.accel_y) << c.state;
        EXPECT_EQ(r.up_limit(), c.up) << c.state;
        EXPECT_EQ(r.down_limit(), c.down) << c.state;
        EXPECT_EQ(r.speed_limit(), c.horizontal) << c.state;
        // The entered flag lasts one frame, so a state's entry settings are applied once.
        EXPECT_EQ(r.motion_flags() & hover_motion::entered, 0) << c.state;
        if (c.state == 0) {
            EXPECT_EQ(r.motion_timer(), 3);
            EXPECT_EQ(r.frames_since_reset(), 0);
            ASSERT_EQ(m.to({sound_play::address}).size(), 1u);
            EXPECT_EQ(m.to({sound_play::address})[0].a0, at(0xe78c));
        }
    }
}

TEST(tovak6d_motion, lift_off_stops_pushing_when_its_timer_runs_out) {
    moving m;
    m.enter(0, 0);
    // The count goes down before the state runs, so a timer of 1 already reads 0 in this frame,
    // and both the upward limit and the push are dropped.
    m.machine().set_motion_timer(1);
    m.machine().set_up_limit(0xc8000);
    m.machine().set_acceleration(1, -81920);
    m.run();  // the preamble counts 1 down to 0
    EXPECT_EQ(m.machine().up_limit(), 0);
    EXPECT_EQ(m.machine().acceleration(1), 0);
}

TEST(tovak6d_motion, landing_point_heads_for_point_7_and_sinks_once_there) {
    moving m;
    m.set_arena(7, 300, 40, -200);
    m.enter(7);
    // Entering must drop near_target, which is left from an earlier target, and keep the unrelated
    // bit 0x100.
    m.machine().set_flags_a(hover_a::near_target | 0x100);
    m.machine().set_strafe_heading(99);
    m.run();
    const hover_machine_record r = m.machine();
    EXPECT_EQ(r.flags_a(), 0x100u);
    EXPECT_EQ(r.target(0), 300); EXPECT_EQ(r.target(1), 40); EXPECT_EQ(r.target(2), -200);
    EXPECT_EQ(r.strafe_heading(), 0);
    EXPECT_EQ(r.acceleration(0), 0);  // approach waits for flag 0x400

    // Replacing the flags also leaves out entered, so this frame approaches point 7 without going
    // through the entry again.
    r.set_motion_flags(hover_motion::approach_point);
    m.run();
    EXPECT_EQ(r.acceleration(0), 3640);
    // Being near the target starts the descent: a downward push of 2275, its own speed limit and
    // the arrived flag.
    r.set_flags_a(hover_a::near_target);
    m.run();
    EXPECT_EQ(r.acceleration(1), 2275);
    EXPECT_EQ(r.down_limit(), 0x21555);
    EXPECT_NE(r.motion_flags() & hover_motion::arrived, 0);
}

TEST(tovak6d_motion, a_landing_switches_to_driving_without_entering_it) {
    for (u16 state : {1, 2}) {
        moving m;
        // The floor flag is left from the previous frame's tail; states 1 and 2 react to it at the
        // start of the next one.
        m.enter(state, hover_motion::on_floor);
        m.machine().set_lift_sound(77);
        m.machine().set_down_limit(0x42aaa);
        m.run();
        const hover_machine_record r = m.machine();
        EXPECT_EQ(r.motion_state(), 6);
        EXPECT_EQ(r.motion_flags() & hover_motion::entered, 0);
        EXPECT_EQ(r.flags_a(), 0x2020u);
        // The lift sound is stopped and its slot emptied, so a later release does not stop handle
        // 77 again.
        EXPECT_EQ(r.lift_sound(), -1);
        ASSERT_EQ(m.to({sound_stop::address}).size(), 1u);
        EXPECT_EQ(m.to({sound_stop::address})[0].a0, 77u);
        EXPECT_EQ(r.down_limit(), 0x42aaa);  // the drive's entry settings are not applied
        m.run();
        EXPECT_EQ(r.speed_limit(), 0);  // driving without flag 0x80
    }
}

TEST(tovak6d_motion, the_ground_drive_pushes_along_a_turned_facing) {
    // Turned about all three axes: the facing is the rotation's third
    // column, of which the drive takes x and z.
    const auto turn = turned_degrees(30, 20, 25);
    for (const bool fast : {false, true}) {
        moving m;
        for (u32 k = 0; k < 9; ++k) m.object().set_rotation(k, turn[k]);
        m.enter(6, hover_motion::drive | (fast ? hover_motion::drive_fast : 0));
        m.run();
        // Facing elements have 4096 as 1, so a full one gives (4096 >> 6) * 853 = 54592 or 64 *
        // 2133 = 136512. Both stay just below their speed limits, 54613 and 0x21555 = 136533.
        const s32 scale = fast ? 2133 : 853;
        EXPECT_EQ(m.machine().velocity(0), (turn[2] >> 6) * scale) << fast;
        EXPECT_EQ(m.machine().velocity(2), (turn[8] >> 6) * scale) << fast;
        EXPECT_EQ(m.machine().speed_limit(), fast ? 0x21555 : 54613);
    }
}

TEST(tovak6d_motion, circling_draws_a_heading_and_a_timer_then_aims_beside_the_player) {
    struct row {
        u32 seed;
        s32 radius;
        bool redraw;  // the target lay outside the arena
    };
    // The player stands 5000 from the centre and the target circle is 1500 wide, so radii of 700
    // and 500 put every possible target outside the arena.
    for (const row& c : {row{1, 100000, false}, row{77, 100000, false}, row{4242, 100000, false},
                         row{1, 700, true}, row{9, 500, false}}) {
        moving m;
        game_random_seed.set(m.ctx, c.seed);
        game_object(m.ctx, player_at).set_position(0, 5000);
        game_object(m.ctx, player_at).set_position(1, -30);
        game_object(m.ctx, player_at).set_position(2, 0);
        m.out_yaw = 1000;
        m.machine().set_preferred_range(1500);
        m.machine().set_arena_radius(c.radius);
        m.enter(3);
        // The timer has not run out, so the new heading comes from entering the state.
        m.machine().set_motion_timer(7);
        m.run();
        reference_lcg g{c.seed};
        const s32 mod = (s32)(g.next() % 1820);
        // The draw gives -1365 to -456 or 455 to 1364, so the machine never aims straight along
        // the line to the player.
        const s32 heading = mod < 910 ? mod - 1365 : mod - 455;
        // The order of draws matters: heading first, then timer. heading >> 4 lies in -86 to -29
        // or 28 to 85, so the divisor is never zero.
        const s32 timer = 60 + (s32)g.next() % (heading >> 4);
        const hover_machine_record r = m.machine();
        EXPECT_EQ(r.strafe_heading(), heading + 1000) << c.seed;
        // A target outside the arena sets the timer to 0, which makes the next frame draw another
        // heading.
        EXPECT_EQ(r.motion_timer(), c.redraw ? 0 : timer) << c.seed;
        EXPECT_GE(r.motion_timer(), 0);
        EXPECT_EQ(r.target(1), -30 - 200);
        const s32 dx = r.target(0) - 5000, dz = r.target(2);
        // Table sines and whole-number steps shift the point slightly, hence a tolerance of 3 on
        // the range of 1500.
        EXPECT_NEAR(std::sqrt((double)dx * dx + (double)dz * dz), 1500.0, 3.0) << c.seed;
    }
}

TEST(tovak6d_motion, far_waypoint_lies_across_from_the_player_and_600_up) {
    for (s16 nearest : {0, 1, 2, 3}) {
        moving m;
        for (u32 i = 0; i < 4; ++i) m.set_arena(i, 1000 * (s32)i + 1, 50, -(s32)i);
        m.machine().set_point_nearest_player(nearest);
        m.enter(4);
        m.run();
        // The opposite one of four waypoints is two further round: 0 pairs with 2 and 1 with 3.
        // The mask keeps nearest - 2 in range when it goes negative.
        const u32 far = (u32)(nearest - 2) & 3;
        EXPECT_EQ(m.machine().target(0), 1000 * (s32)far + 1) << nearest;
        EXPECT_EQ(m.machine().target(1), 50 - 600);
        EXPECT_EQ(m.machine().target(2), -(s32)far);
    }
}

TEST(tovak6d_motion, approach_pushes_toward_the_target_and_brakes_before_it) {
    struct row {
        s32 d, v, a;
    };
    // Velocities carry 12 fraction bits, so 6 units at 10920 take 24576 / 10920, cut to t = 2. One
    // unit at 3000 gives t = 1, and the whole velocity is cancelled with -3000; at 2457600 the
    // same rule is capped at -3640. Moving away from the target gets the full push back toward it.
    for (const row& c : {row{1000, 0, 3640}, row{-1000, 0, -3640}, row{0, 0, 0}, row{0, 500, 0},
                         row{1000, 2457600, -3640}, row{1000, 100, 3640}, row{1, 3000, -3000},
                         row{1000, -5000, 3640}, row{-1, -3000, 3000}, row{-1000, -2457600, 3640},
                         row{-1000, 5000, -3640},
                         // t = 2 and a closing speed of exactly 3640 a frame, on each side: it brakes.
                         row{6, 10920, -3640}, row{-6, -10920, 3640},
                         // t = 2 and slower: still pushed (only a t below 2 stops it), on each side.
                         row{2, 4000, 3640}, row{-2, -4000, -3640}}) {
        moving m;
        m.place(0, 0, 0);
        m.enter(5, 0);
        m.machine().set_target(0, c.d);
        m.machine().set_target(1, 0), m.machine().set_target(2, 0);
        m.machine().set_velocity(0, c.v);
        m.run();
        EXPECT_EQ(m.machine().acceleration(0), c.a) << c.d << " " << c.v;
        EXPECT_EQ(m.machine().acceleration(2), 0);
    }
}

TEST(tovak6d_motion, the_tail_limits_and_decays_the_speeds) {
    struct row {
        s32 vy, up, down, decay_v;
        s32 vx, limit, decay_h;
        s32 want_vy, want_vx, want_speed;
    };
    // Decay lowers an excess speed but never past its limit: 5000 less 1000 is 4000, less 10000
    // stops at 1000. Horizontal velocity is scaled with its low six bits dropped: 16384 is 256
    // steps, 256 * 15384 / 16384 is cut to 240, and 240 * 64 = 15360. By the same cut a velocity
    // of 63 measures as speed 0 and is left alone.
    for (const row& c : {row{5000, 0, 1000, 1000, 0, 0, 0, 4000, 0, 0},
                         row{5000, 0, 1000, 10000, 0, 0, 0, 1000, 0, 0},
                         row{-5000, 1000, 0, 1000, 0, 0, 0, -4000, 0, 0},
                         row{-5000, 1000, 0, 10000, 0, 0, 0, -1000, 0, 0},
                         row{500, 1000, 1000, 1000, 16384, 10000, 1000, 500, 15360, 15384},
                         row{0, 0, 0, 0, 16384, 10000, 100000, 0, 9984, 10000},
                         row{0, 0, 0, 0, 16384, 20000, 1000, 0, 16384, 16384},
                         row{0, 0, 0, 0, 63, 0, 0, 0, 63, 0}}) {
        moving m;
        // State 9 has no table entry, so the frame runs the tail without any state's settings.
        m.enter(9, 0);
        const hover_machine_record r = m.machine();
        r.set_velocity(1, c.vy), r.set_up_limit(c.up), r.set_down_limit(c.down), r.set_vertical_decay(c.decay_v);
        r.set_velocity(0, c.vx), r.set_speed_limit(c.limit), r.set_horizontal_decay(c.decay_h);
        m.run();
        EXPECT_EQ(r.velocity(1), c.want_vy) << c.vy;
        EXPECT_EQ(r.velocity(0), c.want_vx) << c.vx;
        EXPECT_EQ(r.horizontal_speed(), c.want_speed) << c.vx;
    }
}

TEST(tovak6d_motion, the_position_settles_on_the_floor) {
    struct row {
        bool found;
        u32 floor_flags;
        s16 y;
        s16 want_y;
        u16 want_flags;
    };
    const u16 found = hover_motion::floor_found, on = hover_motion::on_floor;
    // The machine falls 3 a frame toward a floor at 50. From 10 it reaches 13 and stays in the
    // air; from 47 it lands exactly. With floor flag 0x2000000 it counts as on the floor but is
    // neither lifted to it nor stopped.
    for (const row& c : {row{true, 0, 100, 50, (u16)(found | on)}, row{true, 0, 10, 10, found},
                         row{true, 0, 47, 50, (u16)(found | on)},  // arriving exactly at the floor height
                         row{true, 0x2000000, 100, 100, (u16)(found | on)}, row{false, 0, 100, 100, 0}}) {
        moving m;
        m.floor = c.found, m.floor_flags = c.floor_flags, m.floor_y = 50;
        m.place(0, c.y, 0);
        // Starting with the floor flag set shows that the tail clears it when the machine is not
        // on a floor.
        m.enter(9, on);
        m.machine().set_velocity(1, 4096 * 3);
        m.machine().set_down_limit(1 << 30);
        m.run();
        const s16 moved = (s16)(c.y + 3);
        // A want_y equal to the starting y means free movement, so the expected height is then 3
        // further down.
        const s16 y = c.want_y == c.y ? moved : c.want_y;
        EXPECT_EQ(m.motion().hover_position(1), y) << c.found << " " << c.y;
        EXPECT_EQ(m.object().position_y(), y);
        EXPECT_EQ(m.machine().motion_flags(), c.want_flags);
        EXPECT_EQ(m.machine().velocity(1), y == 50 ? 0 : 4096 * 3);
    }
}

TEST(tovak6d_motion, the_arena_circle_and_the_height_limit_hold_the_machine) {
    struct row {
        s32 radius;
        s16 x, y;
        s16 want_x, want_y;
    };
    // The circle is held 600 inside the radius: 2648 leaves 2048, so 4096 is pulled in, while 4000
    // leaves 3400 and 3000 stays. Radii below 600 leave nothing to clamp to and are skipped. With
    // the arena points at height 0, the machine may rise to -600.
    for (const row& c : {row{2648, 4096, 0, 2048, 0}, row{4000, 3000, 0, 3000, 0}, row{500, 3000, 0, 3000, 0},
                         row{599, 3000, 0, 3000, 0}, row{100000, 0, -700, 0, -600}, row{100000, 0, -500, 0, -500}}) {
        moving m;
        m.machine().set_arena_radius(c.radius);
        m.place(c.x, c.y, 0);
        m.enter(9, 0);
        m.run();
        EXPECT_EQ(m.motion().hover_position(0), c.want_x) << c.radius;
        EXPECT_EQ(m.motion().hover_position(1), c.want_y) << c.y;
        EXPECT_EQ(m.object().position_x(), c.x);  // the clamp shows from the next frame
    }
}

TEST(tovak6d_motion, turning_eases_toward_the_facing_point_or_spins) {
    struct row {
        u32 flags_a;
        u16 flags;
        s16 pitch, yaw;          // before
        s16 out_pitch, out_yaw;  // angles_toward_point's answer
        s16 want_pitch, want_yaw;
    };
    const u16 face = hover_motion::face_point, pitch = hover_motion::aim_pitch, spin = hover_motion::spin;
    // Yaw turns at most 113 a frame and takes the short way round: from 100 to 4000 is 3900, or
    // -196 in a turn of 4096, so it steps to -13. Without aim_pitch, pitch returns to 0 by 34 a
    // frame, -100 to -66. It is held at 341 unless bit 1 of flags A is set, which lets 500
    // through. Spinning adds 22 to yaw, or 4 to pitch once arrived.
    for (const row& c : {row{1, (u16)(face | pitch), 0, 0, 500, 1000, 500, 113},
                         row{0, (u16)(face | pitch), 400, 0, 500, 50, 341, 50},
                         row{0, face, 20, 0, 0, -1000, 0, -113}, row{0, face, -100, 100, 0, 4000, -66, -13},
                         row{0, face, 400, 10, 0, 10, 341, 10}, row{0, hover_motion::follow_player, 0, 0, 0, 60, 0, 60},
                         row{0, spin, 5, 7, 0, 0, 5, 29}, row{0, (u16)(spin | hover_motion::arrived), 5, 7, 0, 0, 9, 7},
                         row{0, 0, 5, 7, 0, 900, 5, 7}}) {
        moving m;
        m.motion().set_angle(0, c.pitch), m.motion().set_angle(1, c.yaw), m.motion().set_angle(2, 9);
        m.out_pitch = c.out_pitch, m.out_yaw = c.out_yaw;
        m.machine().set_flags_a(c.flags_a);
        m.enter(9, c.flags);
        m.run();
        EXPECT_EQ(m.motion().angle(0), c.want_pitch) << c.flags << " " << c.out_yaw;
        EXPECT_EQ(m.motion().yaw(), c.want_yaw) << c.flags << " " << c.out_yaw;
        // Turning toward a point also levels the third angle, preset to 9 here.
        if ((c.flags & (face | hover_motion::follow_player)) != 0 && (c.flags & spin) == 0) { EXPECT_EQ(m.motion().angle(2), 0); }
    }
}

TEST(tovak6d_motion, the_preamble_marks_the_motion_follows_the_player_and_counts_down) {
    moving m;
    // The samples are -50, 50 and 150 as halfwords; the negative one shows that they are read with
    // their sign.
    for (u32 k = 0; k < 3; ++k) guest_write16(m.ctx, sampled_at + 2 * k, (u16)(s16)(100 * (s32)k - 50));
    m.motion().set_commands(0x10);
    m.enter(9, hover_motion::follow_player);
    m.machine().set_motion_timer(5);
    m.run();
    // The preamble adds bits 1 and 4 to the commands and keeps the 0x10 already there.
    EXPECT_EQ(m.motion().commands(), 0x15u);
    EXPECT_EQ(m.machine().facing(0), -50); EXPECT_EQ(m.machine().facing(1), 50); EXPECT_EQ(m.machine().facing(2), 150);
    // The player's past position is asked for once per axis.
    EXPECT_EQ(m.to({object_past_position::address}).size(), 3u);
    EXPECT_EQ(m.machine().motion_timer(), 4);
}

TEST(tovak6d_motion, states_past_8_and_unknown_table_words_only_run_the_tail) {
    for (bool foreign : {false, true}) {
        moving m;
        m.watch_foreign(foreign_case);
        m.place(0, 0, 0);
        // Swaps state 5's table word for an address the routine does not know; it must then be
        // called as it stands. State 9 lies past the table and must call nothing.
        if (foreign) guest_write32(m.ctx, at(0x104 + 4 * 5), foreign_case);
        m.enter(foreign ? 5 : 9);
        m.machine().set_acceleration(0, 4096 * 2);
        m.machine().set_speed_limit(1 << 30), m.machine().set_up_limit(0), m.machine().set_down_limit(0);
        m.run();
        EXPECT_EQ(m.to({foreign_case}).size(), foreign ? 1u : 0u);
        // State 5's own code would have replaced this with 0, since the target is at the machine.
        EXPECT_EQ(m.machine().acceleration(0), 4096 * 2);  // no approach ran
        EXPECT_EQ(m.machine().up_limit(), 0);
        // The tail still integrates: an acceleration of 8192 becomes the velocity, and 8192 / 4096
        // moves the machine by 2.
        EXPECT_EQ(m.motion().hover_position(0), 2);
        EXPECT_EQ(m.machine().motion_flags() & hover_motion::entered, 0);
    }
}

// The heading draw's two ranges meet at 910: a draw of 910 (mod 1820) heads
// 455, one of 909 heads -456.
TEST(tovak6d_motion, circling_heading_ranges_meet_at_910) {
    for (const u32 want : {910u, 909u}) {
        // Searches upward from 1 for a seed whose first draw leaves the wanted remainder, so the
        // case does not rely on a fixed seed.
        u32 seed = 1;
        while (reference_lcg{seed}.next() % 1820 != want) ++seed;
        moving m;
        game_random_seed.set(m.ctx, seed);
        game_object(m.ctx, player_at).set_position(0, 5000);
        m.out_yaw = 1000;
        m.machine().set_preferred_range(1500);
        m.machine().set_arena_radius(100000);
        m.enter(3);
        m.machine().set_motion_timer(7);
        m.run();
        // The yaw of 1000 from the angle service is added to the drawn heading, giving 1455 or
        // 544.
        EXPECT_EQ(m.machine().strafe_heading(), (want == 910 ? 455 : -456) + 1000) << want;
    }
}

// Circling keeps its heading while the counted-down timer is still 1 or more
// and draws a new one once it is below 1.
TEST(tovak6d_motion, circling_draws_again_only_once_the_timer_is_below_1) {
    for (const s32 timer : {2, 1}) {
        moving m;
        game_random_seed.set(m.ctx, 77);
        game_object(m.ctx, player_at).set_position(0, 5000);
        m.out_yaw = 1000;
        m.machine().set_preferred_range(1500);
        m.machine().set_arena_radius(100000);
        // Without the entered flag, the timer alone decides whether a heading is drawn.
        m.enter(3, 0);
        m.machine().set_motion_timer(timer);
        m.machine().set_strafe_heading(777);
        m.run();
        const bool drawn = timer == 1;  // counted down to 0 before the test
        EXPECT_EQ(m.machine().strafe_heading() == 777, !drawn) << timer;
        // An unchanged seed proves that no number was drawn at all, which the heading by itself
        // could not show.
        EXPECT_EQ(game_random_seed(m.ctx) == 77u, !drawn) << timer;
    }
}
