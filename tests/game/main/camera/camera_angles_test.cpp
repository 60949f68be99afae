/*
 * Checks the camera's smaller steps one by one: picking target angles, easing angles and distance
 * toward them, placing the eye, aiming, dragging behind a moving target and running mode handlers.
 * Each test writes the camera record directly, calls one routine and reads the record back, so no
 * controller frame is involved. Angles are 4096 to a turn, axis 0 is pitch and axis 1 yaw, and -1
 * in a target means there is none.
 */
#include <gtest/gtest.h>

#include "tests/game/main/camera/camera_fixture.h"

TEST(camera_mode_angle_target, relative_absolute_and_held) {
    struct case_ {
        u32 mode, flags;
        s16 pitch, yaw;
        s16 want_pitch, want_yaw;
    };
    // The relative yaw wraps: 4000 + 300 = 4300, less 4096, is 204. A yaw of 20 becomes 320 even
    // when the pitch beside it is -1, because the axes are worked out separately.
    const case_ cases[] = {
        {0, 0, 100, 4000, 150, 4000 + 300 - 4096},               // relative to the source (50, 300)
        {mode_bits::absolute_angles, 0, 100, 4000, 100, 4000},   // taken as they are
        {0, 0, -1, 20, -1, 320},                                 // -1 stays none
        {mode_bits::hold_targets_while_moving, camera_flags::target_moving, 100, 200, 7, 7},  // untouched
        {mode_bits::hold_targets_while_moving, 0, 100, 200, 150, 500},
    };
    for (auto k : cases) {
        camera_fixture f;
        camera_state c = f.camera(mode_bits::active | k.mode);
        c.set_flags(k.flags);
        c.set_angle_source(f.point(50, 300, 0));
        c.set_mode_angle(0, k.pitch), c.set_mode_angle(1, k.yaw);
        // 7 is a marker that no computed case yields, so finding it afterwards shows that the
        // target was held.
        c.set_mode_target(0, 7), c.set_mode_target(1, 7);
        for (u32 axis : {0u, 1u}) call<camera_mode_angle_target>(f.ctx, c.at, axis);
        EXPECT_EQ(c.mode_target(0), k.want_pitch) << k.mode;
        EXPECT_EQ(c.mode_target(1), k.want_yaw) << k.mode;
    }
}

// A forced target wins over the mode target and ignores the step limit. A mode target moves its
// axis by at most one step, and one within the dead zone is reset to -1 so the axis comes to rest.
TEST(camera_angles_approach, forced_at_once_mode_by_steps_with_dead_zones) {
    struct case_ {
        const char* what;
        s16 start_pitch, start_yaw;
        s16 forced_pitch, forced_yaw, mode_pitch, mode_yaw;
        u32 flags;
        s16 want_pitch, want_yaw, want_mode_pitch, want_mode_yaw;
    };
    // Steps 16 (pitch) and 30 (yaw); dead zones 20 and 50.
    const case_ cases[] = {
        {"forced wins and is taken at once", 100, 200, 900, 3000, 500, 500, 0, 900, 3000, 500, 500},
        {"mode by one step", 100, 200, -1, -1, 500, 100, 0, 116, 170, 500, 100},
        {"mode inside the dead zone is dropped", 100, 200, -1, -1, 115, 240, 0, 100, 200, -1, -1},
        {"through zero the short way", 10, 4090, -1, -1, 4000, 3000, 0, 4090, 4060, 4000, 3000},
        {"path yaw doubles the yaw step", 100, 200, -1, -1, -1, 1000, camera_flags::path_yaw, 100, 260, -1, 1000},
        {"forced pitch, mode yaw", 100, 200, 50, -1, 900, 1000, 0, 50, 230, 900, 1000},
    };
    for (auto k : cases) {
        camera_fixture f;
        camera_state c = f.camera();
        c.set_flags(k.flags);
        c.set_start_angle(0, k.start_pitch), c.set_start_angle(1, k.start_yaw);
        // Start and current angle agree here, so these cases do not depend on which of them a step
        // is added to; the next test separates the two.
        c.set_angle(0, k.start_pitch), c.set_angle(1, k.start_yaw);
        c.set_forced_target(0, k.forced_pitch), c.set_forced_target(1, k.forced_yaw);
        c.set_mode_target(0, k.mode_pitch), c.set_mode_target(1, k.mode_yaw);
        c.set_step_limit(0, 16), c.set_step_limit(1, 30);
        c.set_dead_zone(0, 20), c.set_dead_zone(1, 50);
        call<camera_angles_approach>(f.ctx, c.at);
        EXPECT_EQ(c.angle(0), k.want_pitch) << k.what;
        EXPECT_EQ(c.angle(1), k.want_yaw) << k.what;
        EXPECT_EQ(c.mode_target(0), k.want_mode_pitch) << k.what;
        EXPECT_EQ(c.mode_target(1), k.want_mode_yaw) << k.what;
    }
}

// Adding to the current angle gives 260 + 30 = 290, where adding to the frame's start would give
// 230 and lose the movement already made this frame.
TEST(camera_angles_approach, the_step_adds_to_the_current_angle) {
    camera_fixture f;
    camera_state c = f.camera();
    c.set_start_angle(1, 200);
    c.set_angle(1, 260);  // moved earlier this frame
    c.set_mode_target(1, 1000);
    c.set_step_limit(1, 30);
    c.set_dead_zone(1, 50);
    call<camera_angles_approach>(f.ctx, c.at);
    EXPECT_EQ(c.angle(1), 290);
}

// One call closes an eighth of the gap: 200 + 800 / 8 = 300. A gap of 5 has an eighth of 0 in
// whole numbers, so easing alone would stall short of the goal.
TEST(camera_distance_approach, eases_an_eighth_and_lands) {
    camera_fixture f;
    camera_state c = f.camera();
    c.set_mode_distance(1000);
    c.set_distance(200);
    call<camera_distance_approach>(f.ctx, c.at);
    EXPECT_EQ(c.distance(), 300);
    c.set_distance(995);
    call<camera_distance_approach>(f.ctx, c.at);
    EXPECT_EQ(c.distance(), 1000) << "a gap under 8 closes at once";
    c.set_distance(1800);
    // The flag stays set for both checks below. It blocks only growth of the distance: 1800 still
    // comes in by 100, but 500 does not start back toward 1000.
    c.set_flags(camera_flags::probe_hit);
    call<camera_distance_approach>(f.ctx, c.at);
    EXPECT_EQ(c.distance(), 1700) << "closing in is allowed after a probe hit";
    c.set_distance(500);
    call<camera_distance_approach>(f.ctx, c.at);
    EXPECT_EQ(c.distance(), 500) << "but not backing away";
}

// The third column of the camera matrix (elements 2, 5, 8) is the view direction, with 4096 as
// one. The eye must be the look-at less that direction times the distance, within one unit of
// rounding.
TEST(camera_eye_from_angles, behind_the_look_at_along_the_view) {
    for (s16 yaw : {0, 1024, 3000}) {
        camera_fixture f;
        camera_state c = f.camera();
        put3(c, &camera_state::set_look_at_point, 100, -200, 300);
        c.set_distance(1000);
        const u32 angles = f.point(3800, yaw, 0), out = f.alloc(8);
        call<camera_eye_from_angles>(f.ctx, c.at, angles, out);
        gte_matrix m = c.matrix();
        short_vector e(f.ctx, out);
        EXPECT_NEAR(e.x(), 100 - m.m(2) * 1000 / 4096, 1) << yaw;
        EXPECT_NEAR(e.y(), -200 - m.m(5) * 1000 / 4096, 1) << yaw;
        EXPECT_NEAR(e.z(), 300 - m.m(8) * 1000 / 4096, 1) << yaw;
        // Guards the test itself: with a level view the y check would pass without proving
        // anything about pitch.
        EXPECT_NE(m.m(5), 0) << "pitched: the view has a vertical part";
    }
}

TEST(camera_aim_update, toward_the_look_at_or_steered_close) {
    camera_fixture f;
    camera_state c = f.camera();
    put3(c, &camera_state::set_eye_point, 0, 0, 0);
    put3(c, &camera_state::set_look_at_point, 0, 0, 1000);
    c.set_distance(1000);
    // The angles start as 1, 2, 3, so the zeros expected below must have been written, the roll
    // included.
    const u32 angles = f.point(1, 2, 3);
    call<camera_aim_update>(f.ctx, c.at, angles);
    short_vector a(f.ctx, angles);
    EXPECT_EQ(a.x(), 0);
    EXPECT_EQ(a.y() & 0xfff, 0) << "straight ahead";
    EXPECT_EQ(a.z(), 0);
    EXPECT_EQ(c.matrix().m(8), 4096);
    // Steered and close: the frame-start pitch, the yaw kept, the distance at least 100.
    c.set_flags(camera_flags::angles_forced);
    c.set_distance(60);
    // 3072 is a quarter turn below zero, where the view is vertical. Pitches from there through
    // 3103 are moved to 3104, so 3080 changes, while 3071, just outside the band, is kept.
    c.set_start_angle(0, 3080);
    short_vector(f.ctx, angles).set_y(777);
    call<camera_aim_update>(f.ctx, c.at, angles);
    EXPECT_EQ(short_vector(f.ctx, angles).x(), 3104) << "never 3072..3103";
    EXPECT_EQ(short_vector(f.ctx, angles).y(), 777);
    EXPECT_EQ(c.distance(), 100);
    c.set_start_angle(0, 3071);
    call<camera_aim_update>(f.ctx, c.at, angles);
    EXPECT_EQ(short_vector(f.ctx, angles).x(), 3071);
}

// The eye was 1000 behind the look-at. A height difference of 100 is a slope of about 6 degrees
// and is followed; 2000 is about 63 degrees and leaves both angles alone.
TEST(camera_drag_follow, swings_behind_a_moving_target_unless_too_steep) {
    struct case_ {
        s16 look_y;
        bool taken;
    };
    for (auto k : {case_{-100, true}, case_{-2000, false}}) {
        camera_fixture f;
        camera_state c = f.camera();
        put3(c, &camera_state::set_prev_eye_point, 0, 0, -1000);
        put3(c, &camera_state::set_look_at_point, 0, k.look_y, 0);
        put3(c, &camera_state::set_target_velocity, 100, 0, 0);
        c.set_facing_angle(1024);
        c.set_flags(camera_flags::target_moving);
        c.set_angle(0, 5), c.set_angle(1, 6);
        call<camera_drag_follow>(f.ctx, c.at, 0u, 4096u);
        if (k.taken) {
            EXPECT_NE(c.angle(1), 6);
            // 596 is about 52 degrees and 3500 is 596 below a full turn, so the accepted pitch
            // lies within that band either side of level.
            EXPECT_TRUE(c.angle(0) < 596 || c.angle(0) > 3500);
        } else {
            EXPECT_EQ(c.angle(0), 5);
            EXPECT_EQ(c.angle(1), 6);
        }
    }
    // Without a horizontal go-ahead (player yaw input) nothing moves.
    camera_fixture f;
    // The target moves just as before, but the yaw input flag is set, so the player's steering has
    // priority and the marker 6 must survive.
    camera_state c = f.camera();
    put3(c, &camera_state::set_target_velocity, 100, 0, 0);
    c.set_facing_angle(1024);
    c.set_flags(camera_flags::target_moving | camera_flags::yaw_input);
    c.set_angle(1, 6);
    call<camera_drag_follow>(f.ctx, c.at, 0u, 4096u);
    EXPECT_EQ(c.angle(1), 6);
}

// Handlers are looked up by mode number, and a pending request replaces that lookup for a single
// run. Mode number 0 runs no handler.
TEST(camera_mode_handler_run, the_mode_handler_or_the_one_shot) {
    camera_fixture f;
    auto& one = stub_at(0x80170100), &five = stub_at(0x80170200);
    camera_mode_handlers.set(f.ctx, 1, 0x80170100);
    camera_mode_handlers.set(f.ctx, 5, 0x80170200);
    camera_state c = f.camera();
    c.set_mode_number(5);
    call<camera_mode_handler_run>(f.ctx, c.at);
    ASSERT_EQ(five.calls.size(), 1u);
    EXPECT_EQ(five.calls[0].a[0], c.at);
    // The owner's camera with this target gets handler 1 once.
    const u32 target = f.alloc(32);
    c.set_target(target);
    c.node().set_kind(process_kind::camera);
    // The camera has to be in the process list, as the notify call is given only the view and a
    // target and must find the camera itself.
    call<process_insert>(f.ctx, process_list, c.at, 2u);
    call<camera_target_notify>(f.ctx, view_camera_state.address, target + 4);
    EXPECT_EQ(c.handler_request(), 0) << "another target";
    call<camera_target_notify>(f.ctx, view_camera_state.address, target);
    EXPECT_EQ(c.handler_request(), 1);
    // The first run takes handler 1 and uses up the request; the second falls back to the mode's
    // handler 5. Hence one call to the first and a second one to the other.
    call<camera_mode_handler_run>(f.ctx, c.at);
    call<camera_mode_handler_run>(f.ctx, c.at);
    EXPECT_EQ(one.calls.size(), 1u);
    EXPECT_EQ(five.calls.size(), 2u);
    c.set_mode_number(0);
    call<camera_mode_handler_run>(f.ctx, c.at);
    EXPECT_EQ(five.calls.size(), 2u);
}
