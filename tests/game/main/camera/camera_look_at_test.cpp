/*
 * Checks how the camera's look-at point and fixed eye follow a target from frame to frame. Moves
 * run on a progress from 0 to 4096 through an easing curve, advance once per camera frame and are
 * shared by the look-at and the eye. The follow fixture feeds target positions through
 * move_target, which keeps last frame's values and raises the frame number before
 * camera_look_at_update derives velocity, look-ahead, facing angle and turn-round blend. Further
 * tests cover the dolly that turns a fixed eye and the eye carried along a level curve.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_header.h"
#include "tests/game/main/camera/camera_fixture.h"
#include "tests/support/general_turn.h"

namespace {
// Turns linear progress into the eased fraction the moves use, 4096 being the whole way. The curve
// starts fast and settles slowly: a quarter of the progress, 1024, already gives about 2500, some
// 61 percent of the distance.
s32 eased(guest_context& ctx, s32 progress) {
    guest_frame f(ctx, 24);
    return (s32)call<bezier_cubic>(ctx, 0u, 4480u, 3900u, 4096u, (u32)progress);
}

// A following camera looking along +z with the target at the origin, facing +z.
struct follow : camera_fixture {
    camera_state c = listed();
    gte_matrix tm = target(0, 0, 0);
    follow() {
        c.set_target(tm.at);
        c.matrix().set_m(8, 4096);
        c.matrix().set_m(0, 4096);
        c.matrix().set_m(4, 4096);
        view_camera_record v = view_camera_state(ctx);
        v.set_rotation(0, 4096), v.set_rotation(4, 4096), v.set_rotation(8, 4096);
        c.set_distance(1000);
        c.set_mode_distance(1000);
        c.mode().set_look_ahead(400);
    }
    // The order matters. The previous target point and look source must be saved before the new
    // ones are written, or the velocity would come out as zero, and the frame number must rise
    // because a move refuses a second step in the same frame.
    void move_target(s32 x, s32 y, s32 z) {
        for (u32 i = 0; i < 3; ++i) c.set_prev_target_point(i, c.target_point(i));
        put3(c, &camera_state::set_target_point, x, y, z);
        for (u32 i = 0; i < 3; ++i) c.set_prev_look_source(i, c.look_source(i));
        c.set_frame(c.frame() + 1);
        call<camera_look_at_update>(ctx, c.at);
    }
};
}  // namespace

TEST(camera_move_step, eases_toward_a_moving_target_once_a_frame) {
    camera_fixture f;
    camera_state c = f.camera();
    point_move mv = c.look_move();
    // The same point serves as the end of the move and as the place for the result of its first
    // step, so afterwards it holds the eased position and not 1000.
    const u32 from = f.point(0, 0, 0), to = f.point(1000, -400, 0), out = f.alloc(8);
    c.set_frame(5);
    {
        guest_frame g(f.ctx, 24);
        call<camera_move_start>(f.ctx, c.at, mv.at, from, to, 4u);
    }
    EXPECT_EQ(mv.step(), 1024);
    EXPECT_EQ(mv.progress(), 1024) << "an idle move takes its first step at once";
    EXPECT_EQ(short_vector(f.ctx, to).x(), (eased(f.ctx, 1024) * 1000) >> 12);
    call<camera_move_step>(f.ctx, c.at, mv.at, to, out);
    EXPECT_EQ(mv.progress(), 1024) << "a second step in one camera frame does nothing";
    // The stamp is compared for difference, not order: going from frame 5 down to 1 still counts
    // as a new frame.
    c.set_frame(1);
    // The eased value is applied to the end point as it is now, so a target that moves during the
    // glide is still met exactly when progress reaches 4096.
    put3(short_vector(f.ctx, to), &short_vector::set_v, 2000, 0, 0);  // the target moved
    call<camera_move_step>(f.ctx, c.at, mv.at, to, out);
    EXPECT_EQ(mv.progress(), 2048);
    EXPECT_EQ(short_vector(f.ctx, out).x(), (eased(f.ctx, 2048) * 2000) >> 12);
    // Frames 2 and 3 take progress from 2048 through 3072 to 4096, where the step drops to 0 and
    // marks the move as idle.
    for (u32 k = 2; k < 4; ++k) {
        c.set_frame(k);
        call<camera_move_step>(f.ctx, c.at, mv.at, to, out);
    }
    EXPECT_EQ(mv.progress(), 4096);
    EXPECT_EQ(mv.step(), 0);
    EXPECT_EQ(short_vector(f.ctx, out).x(), 2000);
    // Restarting a running move: no first step.
    mv.set_step(100);
    {
        guest_frame g(f.ctx, 24);
        call<camera_move_start>(f.ctx, c.at, mv.at, from, to, 10u);
    }
    EXPECT_EQ(mv.progress(), 0);
    EXPECT_EQ(mv.step(), 409);
}

TEST(camera_move_step, a_short_move_ends_within_ten_steps_of_the_end) {
    camera_fixture f;
    camera_state c = f.camera();
    point_move mv = c.look_move();
    mv.set_step(100);
    // Progress 3097 leaves 999, just under ten steps of 100. With only 40 units to cover the move
    // jumps to its end; with 60 it takes a normal step to 3197.
    mv.set_progress(4096 - 1000 + 1);
    // The stamp has to differ from the camera's frame, which is 0, or the step would be skipped.
    mv.set_stamp(99);
    const u32 to = f.point(40, 0, 0), far = f.point(60, 0, 0);
    call<camera_move_step>(f.ctx, c.at, mv.at, to, to);
    EXPECT_EQ(mv.progress(), 4096);
    EXPECT_EQ(short_vector(f.ctx, to).x(), 40);
    mv.set_step(100), mv.set_progress(4096 - 1000 + 1), c.set_frame(1);
    call<camera_move_step>(f.ctx, c.at, mv.at, far, far);
    EXPECT_EQ(mv.progress(), 3197) << "50 units or more: no early end";
}

// The limit is passed as a square, 40000, and must be exceeded: 200 units do not start a move and
// 201 (40401) do. Eight frames give a step of 4096 / 8 = 512. With no move frames a move starts
// only under mode_change, and its step of 102 is 4096 / 40.
TEST(camera_move_start_if_far, only_past_200_units_and_with_move_frames) {
    struct case_ {
        s16 x;
        u8 frames;
        u32 flags;
        u32 started;
        s16 step;
    };
    const case_ cases[] = {{200, 8, 0, 0, 0}, {201, 8, 0, 1, 512}, {201, 0, 0, 0, 0}, {201, 0, camera_flags::mode_change, 1, 102}};
    for (auto k : cases) {
        camera_fixture f;
        camera_state c = f.camera();
        c.set_move_frames(k.frames);
        c.set_flags(k.flags);
        const u32 to = f.point(k.x, 0, 0), from = f.point(0, 0, 0);
        guest_frame g(f.ctx, 24);
        EXPECT_EQ(call<camera_move_start_if_far>(f.ctx, c.at, to, from, 40000u, c.eye_move().at), k.started) << k.x;
        EXPECT_EQ(c.eye_move().step(), k.step) << k.x;
    }
}

TEST(camera_stop_moves, clears_both_moves_and_the_requests) {
    camera_fixture f;
    camera_state c = f.camera();
    c.look_move().set_step(5), c.eye_move().set_step(6);
    // All bits are set first, so the result shows that exactly the bits of 0x580000 are cleared
    // and the others survive.
    c.set_flags(0xffffffff);
    call<camera_stop_moves>(f.ctx, c.at);
    EXPECT_EQ(c.look_move().step(), 0);
    EXPECT_EQ(c.eye_move().step(), 0);
    EXPECT_EQ(c.flags(), 0xffffffffu & ~0x580000u);
}

// The second call is the one that matters: its velocity is -100 - (-50) = -50 in y alone. Such
// motion does not count as the target moving, so the look-at stays on the source.
TEST(camera_look_at_update, vertical_motion_gets_no_look_ahead) {
    follow f;
    f.move_target(0, -50, 0);
    f.move_target(0, -100, 0);
    EXPECT_FALSE(f.c.has_flags(camera_flags::target_moving));
    EXPECT_EQ(f.c.look_ahead_distance(), 0);
    EXPECT_EQ(get3(f.c, &camera_state::look_source), (p3{0, -100, 0}));
    EXPECT_EQ(get3(f.c, &camera_state::look_at_point), (p3{0, -100, 0}));
    EXPECT_EQ(get3(f.c, &camera_state::target_velocity), (p3{0, -50, 0}));
}

TEST(camera_look_at_update, across_the_view_gets_the_look_ahead_away_does_not) {
    struct case_ {
        s16 facing_x, facing_z;
        bool ahead;
    };
    // The camera looks along +z. Running across the view or toward the camera shifts the look-at
    // ahead; running straight away does not.
    for (auto k : {case_{4096, 0, true}, case_{0, 4096, false}, case_{0, -4096, true}}) {
        follow f;
        f.tm.set_m(2, k.facing_x), f.tm.set_m(8, k.facing_z);
        // The facing kept from last frame is matched to the new one, since a difference of more
        // than 90 degrees would start the turn-round blend and distort the offsets.
        f.c.set_prev_facing_x(k.facing_x), f.c.set_prev_facing_z(k.facing_z);
        // Forty frames of 10 units give the look-ahead distance time to grow; it passes 300 on its
        // way to the mode's 400.
        for (s32 step = 1; step <= 40; ++step) f.move_target(10 * step * k.facing_x / 4096, 0, 10 * step * k.facing_z / 4096);
        EXPECT_TRUE(f.c.has_flags(camera_flags::target_moving));
        const s32 off = k.facing_x != 0 ? f.c.look_ahead_offset(0) : f.c.look_ahead_offset(2);
        if (k.ahead) {
            EXPECT_GT(std::abs(off), 200) << k.facing_x << "," << k.facing_z;
        } else {
            EXPECT_EQ(off, 0) << "running straight away from the camera";
        }
        EXPECT_GT(f.c.look_ahead_distance(), 300) << "the distance itself grows toward the mode's look-ahead";
    }
}

// Up is negative y. A rise of 31 units in one frame starts a move from the previous point over 10
// frames, while a rise of 30 does not.
TEST(camera_look_at_update, a_rising_source_starts_a_ten_frame_move) {
    {
        follow f;
        f.move_target(0, 0, 0);
        f.move_target(10, -31, 0);
        EXPECT_EQ(f.c.look_move().step(), 4096 / 10);
        EXPECT_EQ(get3(f.c.look_move(), &point_move::start), (p3{0, 0, 0}));
    }
    follow g;
    g.move_target(0, 0, 0);
    g.move_target(10, -30, 0);
    EXPECT_EQ(g.c.look_move().step(), 0);
}

TEST(camera_look_at_update, fixed_look_at_and_the_turn_round_blend) {
    follow f;
    f.c.set_mode_flags(mode_bits::active | mode_bits::fixed_look_at);
    put3(f.c, &camera_state::set_fixed_look_at, 500, 0, 500);
    f.move_target(0, 0, 0);
    EXPECT_EQ(get3(f.c, &camera_state::look_at_point), (p3{500, 0, 500}));
    // The target's facing flips: x and z blend over 32 frames, the first not moving at all.
    f.c.set_prev_facing_z(4096);
    f.tm.set_m(8, -4096);
    put3(f.c, &camera_state::set_fixed_look_at, 0, 100, 0);
    f.move_target(0, 0, 0);
    EXPECT_EQ(f.c.turn_blend(), 31u);
    // The height is not blended: y goes to 100 in the first frame while x and z still hold 500.
    EXPECT_EQ(get3(f.c, &camera_state::look_at_point), (p3{500, 100, 500}));
    f.move_target(0, 0, 0);
    // One frame later x and z cover 1/32 of the remaining -500. The shift rounds down, so -500 >>
    // 5 is -16 and both become 484.
    EXPECT_EQ(get3(f.c, &camera_state::look_at_point), (p3{500 + (-500 >> 5), 100, 500 + (-500 >> 5)}));
}

// The camera, the target and the owner's view each turned about two axes, so
// that no column of theirs equals its row. The facing angle is the arccosine
// of the x/z dot product of the camera's view direction and the target's
// facing (column 2 of each), negative when the target runs to the side that
// column 0 of the owner's rotation points away from; the turn-round blend
// starts when the target's facing (its column 2) turned by more than 90
// degrees since the facing kept last frame, which it then replaces.
TEST(camera_look_at_update, facing_angle_side_and_turn_round_from_the_matrix_columns) {
    struct case_ {
        const char* name;
        s32 camera_yaw, target_yaw, owner_yaw;
        s32 vx, vz;
        s16 prev_x, prev_z;  // the facing kept last frame
    };
    // A full turn is 4096 units, so 0x155 is about 30 degrees and 0x2aa about 60. The camera yaw
    // 0x955 is half a turn from 0x155. The kept facings are negatives of each other, which gives
    // the cases both with and without a turn-round.
    const case_ cases[] = {
        {"running right, facing kept", 0x155, 0x2aa, 0x155, 40, 10, 3300, 1900},
        {"running left, turned round", 0x155, 0x2aa, 0x155, 10, 40, -3300, -1900},
        {"facing the camera, turned round", 0x955, 0x2aa, 0xa00, -30, 20, -3300, -1900},
    };
    for (const case_& k : cases) {
        SCOPED_TRACE(k.name);
        follow f;
        const general_turn view = turned(k.camera_yaw, 0xe3), target = turned(k.target_yaw, 0xe3),
                           owner = turned(k.owner_yaw, -0xb6);
        view.store(f.c.matrix(), &gte_matrix::set_m);
        target.store(f.tm, &gte_matrix::set_m);
        owner.store(view_camera_state(f.ctx), &view_camera_record::set_rotation);
        f.c.set_prev_facing_x(k.prev_x), f.c.set_prev_facing_z(k.prev_z);
        f.move_target(k.vx, 0, k.vz);

        s32 dot = (view.rc(0, 2) * target.rc(0, 2) + view.rc(2, 2) * target.rc(2, 2)) >> 12;
        // Rounding can carry the product of two unit vectors slightly past 4096, outside the range
        // of the arccosine.
        dot = std::clamp(dot, -4096, 4096);
        // The factor 2048 / pi converts radians to angle units, half a turn being 2048.
        const s32 a = (s32)std::lround(std::acos(dot / 4096.0) * 2048 / 3.14159265358979323846);
        const bool left = k.vx * owner.rc(0, 0) + k.vz * owner.rc(2, 0) < 0;
        EXPECT_EQ(f.c.facing_angle(), left ? -a : a);
        EXPECT_EQ(f.c.has_flags(camera_flags::target_left), left);
        const bool turned_round = target.rc(0, 2) * k.prev_x + target.rc(2, 2) * k.prev_z < 0;
        EXPECT_EQ(f.c.turn_blend(), turned_round ? 31u : 0u);
        EXPECT_EQ(f.c.prev_facing_x(), target.rc(0, 2));
        EXPECT_EQ(f.c.prev_facing_z(), target.rc(2, 2));
    }
}

TEST(camera_fixed_eye_update, the_dolly_turns_an_eighth_a_frame) {
    camera_fixture f;
    camera_state c = f.camera(mode_bits::active | mode_bits::fixed_eye);
    c.set_mode_distance(5000);
    put3(c, &camera_state::set_fixed_eye, 0, 0, 0);
    put3(c, &camera_state::set_look_at_point, 0, 0, 300);  // within 400 units
    put3(c, &camera_state::set_look_source, 100, 0, 300);
    long_vector up(f.ctx, 0x800cbe18);  // the executable's up vector
    up.set_x(0), up.set_y(-4096), up.set_z(0);
    call<camera_fixed_eye_update>(f.ctx, c.at);
    EXPECT_EQ(c.dolly_yaw() & 0xfff, 0) << "unset: taken at once";
    EXPECT_EQ(c.look_at_point(2), 400) << "on the line 400 units in front of the eye";
    EXPECT_EQ(std::abs(c.look_at_point(0)), 100) << "the source projected across the view";
    EXPECT_EQ(c.look_at_point(1), 0);
    EXPECT_TRUE(c.has_flags(camera_flags::take_orientation));
    // The distance is measured to the new look-at, 400 ahead and 100 to the side, so about 412,
    // and not taken from the mode's 5000.
    EXPECT_EQ(c.distance(), (s16)call<fixed_sqrt>(f.ctx, 400u * 400u + 100u * 100u));
    put3(c, &camera_state::set_look_at_point, 300, 0, 0);  // now at yaw 1024
    call<camera_fixed_eye_update>(f.ctx, c.at);
    const s32 turned = c.dolly_yaw() & 0xfff;
    // From yaw 0 to 1024 is a quarter turn, and an eighth of that is 128. Either direction of turn
    // is accepted.
    EXPECT_TRUE(turned == 128 || turned == 4096 - 128) << "an eighth of the way: " << turned;
}

TEST(camera_path_follow, the_fixed_eye_on_the_curve_of_the_segment) {
    camera_fixture f;
    // One area whose curve 2 runs through four vertices along x.
    map_data level = level_data_record(f.ctx), area = map_data_record(f.ctx);
    level_data_pointer.set(f.ctx, level.at);
    map_data_pointer.set(f.ctx, area.at);
    area.set_header(f.alloc(map_header::record_size));
    const u32 chunk = f.alloc(16), groups = f.alloc(20);
    level.set_link_groups(chunk);
    level_group_table(f.ctx, chunk).set_groups(groups);
    link_group g(f.ctx, groups);
    g.set_entries(f.alloc(32));
    g.set_vertices(f.alloc(64));
    const u32 indices = f.alloc(8);
    // The vertices are stored in reverse and the index list undoes that, so following the indices
    // gives x = 0, 1000, 2000, 3000. Reading the vertices in stored order would run the curve
    // backwards and fail the check on the eye.
    for (u32 k = 0; k < 4; ++k) {
        guest_write16(f.ctx, indices + 2 * k, (u16)(3 - k));
        short_vector(f.ctx, g.vertices() + 8 * (3 - k)).set_x((s16)(1000 * k));
        short_vector(f.ctx, g.vertices() + 8 * (3 - k)).set_y(-500);
    }
    // Byte offset 16 is entry 2 of the eight-byte link entries, matching curve number 2.
    area_link(f.ctx, g.entries() + 16).set_vertices(indices);
    camera_state c = f.camera(mode_bits::active | mode_bits::fixed_eye | mode_bits::path_eye);
    // The high bit asks for the curve to be reversed. The first update removes it, leaving 2, and
    // mirrors the parameter to 4096 - 1024 = 3072, so the reversal happens once.
    c.set_path_curve((s16)(0x8000 | 2));
    c.set_path_parameter(1024);
    c.set_flags(camera_flags::target_moving);
    call<camera_path_follow>(f.ctx, c.at);
    EXPECT_EQ(c.path_curve(), 2);
    EXPECT_EQ(c.path_parameter(), 3072u) << "reversed";
    guest_frame fr(f.ctx, 24);
    // With evenly spaced control points the expected x is about three quarters of 3000, or 2250.
    // The constant height of -500 must come through unchanged.
    EXPECT_EQ(c.fixed_eye(0), (s16)call<bezier_cubic>(f.ctx, 0u, 1000u, 2000u, 3000u, 3072u));
    EXPECT_EQ(c.fixed_eye(1), -500);
    EXPECT_EQ(c.flags(), camera_flags::target_moving | camera_flags::eye_move_request | camera_flags::no_eye_test);
    // A lost path: nothing.
    c.set_flags(camera_flags::path_lost);
    c.set_path_curve(-1);
    call<camera_path_follow>(f.ctx, c.at);
    EXPECT_EQ(c.flags(), camera_flags::path_lost);
}
