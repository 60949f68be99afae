/*
 * Checks the per-frame motion routines for spinning objects and projectiles, working on the
 * object, motion and parameter records of motion_fixture. A test puts a command in the motion
 * record, calls one routine for the object and reads back velocity, angles, position and flight
 * state. Launch turns a target into a velocity, flight adds that velocity to the position, and
 * landing sets a state bit that the next flight step acts on. Velocities and fixed positions have
 * 12 fraction bits, and a full turn is 4096, so angles wrap there.
 */
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// A projectile (type 4) with its spin blocks where creation puts them.
struct projectile : motion_fixture {
    // Kept as a member so that tests can count the heading requests; the stub writes plain
    // differences, which makes an expected angle equal to target minus position.
    guest_stub& toward;
    explicit projectile(u8 type = 4)
        : motion_fixture(type), toward(stub_at<angles_toward_point>([](guest_context& c) {
              // The heading toward the point is all the tests look at: record where it looks.
              const long_vector from(c, c.a0()), to(c, c.a1());
              const short_vector out(c, c.a2());
              out.set_x((s16)(to.x() - from.x()));
              out.set_y((s16)(to.y() - from.y()));
              out.set_z((s16)(to.z() - from.z()));
          })) {
        current_object.set(m.ctx, o.at);
        // The three blocks lie back to back in the motion record: two short vectors of 8 bytes
        // each, then the draw matrix.
        mr.set_spin_angles(motion_at + 172);
        mr.set_spin_rates(motion_at + 180);
        mr.set_draw_matrix(motion_at + 188);
        // With this drag a velocity of 30 a frame moves the object the full 30 units, as the
        // straight flight test expects.
        mr.set_drag(4096);
    }
};

TEST(spin_motion, turns_only_with_an_angular_velocity_and_always_copies_the_position) {
    struct case_ { s16 vx, vy, vz; s16 want_x, want_y, want_z; bool rebuilt; };
    // Angles wrap at 4096: 4000 + 100 gives 4, and 10 - 20 gives 4086. The matrix is rebuilt only
    // when some component of the spin velocity is not zero.
    const case_ cases[] = {{0, 0, 0, 4000, 10, 20, false}, {100, 0, 0, 4, 10, 20, true},
                           {0, -20, 0, 4000, 4086, 20, true}, {0, 0, 5, 4000, 10, 25, true}};
    for (case_ c : cases) {
        projectile f(1);
        auto& rebuild = stub_at<rotation_from_angles>();
        f.mr.set_angle(0, 4000);
        f.mr.set_angle(1, 10);
        f.mr.set_angle(2, 20);
        // X sits in the low half and y in the high half; the u16 casts keep the sign bits of a
        // negative x out of y's half.
        f.mr.set_spin_velocity_xy((u16)c.vx | (u32)(u16)c.vy << 16);
        f.mr.set_spin_velocity_z(c.vz);
        f.mr.set_fixed_position(0, 0x12345);
        call<spin_motion_turn>(f.m.ctx, f.o.at);
        EXPECT_EQ(f.mr.angle(0), c.want_x);
        EXPECT_EQ(f.mr.angle(1), c.want_y);
        EXPECT_EQ(f.mr.angle(2), c.want_z);
        EXPECT_EQ(rebuild.calls.size(), c.rebuilt ? 1u : 0u);
        // The whole part of 0x12345 is 0x12, and it is copied even in the case without spin.
        EXPECT_EQ(f.o.position_x(), 0x12);
    }
}

TEST(spin_motion, placement_on_command_unless_commands_are_ignored) {
    for (u32 flags_c : {0u, 0x200u}) {
        projectile f(1);
        f.mr.set_spin_target(0, -30);
        f.mr.set_spin_target(2, 70);
        f.mr.set_commands(motion_cmd::place);
        f.o.set_flags_c(flags_c);
        call<spin_motion_place>(f.m.ctx, f.o.at);
        // The target is in whole units: it goes to the position as it is and to the fixed position
        // shifted up by 12. With flag 0x200 both stay 0.
        EXPECT_EQ(f.o.position_x(), flags_c ? 0 : -30);
        EXPECT_EQ(f.mr.fixed_position(2), flags_c ? 0 : 70 << 12);
    }
}

TEST(projectile_motion, a_straight_launch_flies_at_its_speed_and_a_zero_launch_stops) {
  {
    projectile f;
    f.prm.set_straight_speed(30);
    f.place(100, 0, 0);
    f.mr.set_launch_target(0, 100);
    f.mr.set_launch_target(2, 500);
    f.mr.set_commands(projectile_cmd::launch);
    call<projectile_motion_launch>(f.m.ctx, f.o.at);
    // The target lies straight ahead in z, 500 units away, so the whole speed of 30 goes into that
    // component.
    EXPECT_EQ(f.mr.projectile_velocity(2), 4096 * 30);
    EXPECT_EQ(f.mr.projectile_gravity(), 0);
    EXPECT_EQ(f.mr.angle(2), 500);  // faces the target itself
    f.mr.set_commands(projectile_cmd::in_flight);
    call<projectile_motion_fly>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.o.position_z(), 30);
    // The one call was made by the launch, so the flight step asked for no new heading.
    EXPECT_EQ(f.toward.calls.size(), 1u);  // no turning in straight flight
  }

    // With no distance to the target there is no direction to scale, and the result must be a zero
    // velocity.
    projectile g;  // launched at its own position
    g.prm.set_straight_speed(30);
    g.mr.set_commands(projectile_cmd::launch);
    call<projectile_motion_launch>(g.m.ctx, g.o.at);
    EXPECT_EQ(g.mr.projectile_velocity(0) | g.mr.projectile_velocity(1) | g.mr.projectile_velocity(2), 0);
    g.mr.set_flight_state(flight_bits::landing);
    g.mr.set_commands(projectile_cmd::in_flight);
    call<projectile_motion_fly>(g.m.ctx, g.o.at);
    // A straight projectile has no floor to slide on, so the landing bit turns directly into the
    // stopped state.
    EXPECT_EQ(g.mr.flight_state(), flight_bits::stopped);
}

TEST(projectile_motion, a_ballistic_launch_aims_two_frames_ahead) {
    projectile f;
    f.prm.set_ballistic(1);
    f.mr.set_launch_speed(0x10000);
    f.mr.set_launch_target(0, 1000);
    f.mr.set_flight_state(3);
    f.mr.set_commands(projectile_cmd::launch);
    call<projectile_motion_launch>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.mr.projectile_gravity(), default_gravity);
    // 1024000 is 250 units a frame, which covers the 1000 units in four frames; the tolerance is
    // half a percent.
    EXPECT_NEAR(f.mr.projectile_velocity(0), 1024000, 1024000 / 200);
    EXPECT_EQ(f.mr.projectile_velocity(1), -0x10000);
    // Two frames of travel in whole units is velocity x 2 >> 12, hence the shift by 11. In y that
    // is -32, twice the launch speed of -16, with no gravity added.
    EXPECT_EQ(f.mr.angle(0), f.mr.projectile_velocity(0) >> 11);
    EXPECT_EQ(f.mr.angle(1), -0x10000 >> 11);
    EXPECT_EQ(f.mr.flight_state(), 0);
}

TEST(projectile_motion, a_landed_ballistic_projectile_stops_on_flat_floors_and_slides_on_steep_ones) {
    struct case_ { s16 ny; u16 want_state; };
    // Y grows downward, so a normal with y of -4096 belongs to a level floor and one of -900 to a
    // steep one.
    const case_ cases[] = {{-4096, flight_bits::stopped}, {-900, 0}};
    for (case_ c : cases) {
        projectile f;
        f.prm.set_ballistic(1);
        f.mr.set_projectile_gravity(0);  // keeps the flight step's turn out of the way
        f.mr.set_landed_normal(0, 2000);
        f.mr.set_landed_normal(1, c.ny);
        const s32 v[3] = {3 << 12, 20 << 12, 5 << 12};
        for (u32 i = 0; i < 3; ++i) f.mr.set_projectile_velocity(i, v[i]);
        f.mr.set_flight_state(flight_bits::landing);
        f.mr.set_commands(projectile_cmd::in_flight);
        call<projectile_motion_fly>(f.m.ctx, f.o.at);
        // Sliding clears the landing bit, so the projectile is in free flight again; in x it moves
        // 12288 + 16000 = 28288 in this step.
        EXPECT_EQ(f.mr.flight_state(), c.want_state) << c.ny;
        // Stopped: no flight; sliding: the velocity gains 8 x normal and flies on.
        EXPECT_EQ(f.mr.fixed_position(0), c.want_state ? 0 : (3 << 12) + 8 * 2000) << c.ny;
    }
}

TEST(projectile_motion, the_spinning_draw_matrix_follows_the_flight) {
    projectile f;
    f.prm.set_flags(projectile_flags::spinning);
    // An identity rotation for the object, so the draw matrix shows the spin matrix unchanged.
    for (u32 i = 0; i < 3; ++i) f.o.set_rotation(4 * i, 4096);
    const short_vector rates(f.m.ctx, f.mr.spin_rates());
    rates.set_x(10);
    rates.set_z(-20);
    auto& spin = stub_at<rotation_from_angles>([](guest_context& c) {
        const gte_matrix s(c, c.a1());
        for (u32 i = 0; i < 9; ++i) s.set_m(i, 0);
        s.set_rc(0, 1, 4096);  // a quarter turn, whatever the angles
        s.set_rc(1, 0, -4096);
        s.set_rc(2, 2, 4096);
    });
    f.mr.set_projectile_velocity(0, 7 << 12);
    f.mr.set_commands(projectile_cmd::in_flight);
    call<projectile_motion_fly>(f.m.ctx, f.o.at);
    const short_vector angles(f.m.ctx, f.mr.spin_angles());
    EXPECT_EQ(angles.x(), 10);
    // From 0 the rate of -20 wraps to 4096 - 20.
    EXPECT_EQ(angles.z(), 4076);
    ASSERT_EQ(spin.calls.size(), 1u);
    const gte_matrix draw(f.m.ctx, f.mr.draw_matrix());
    EXPECT_EQ(draw.at_rc(0, 1), 4096);
    EXPECT_EQ(draw.at_rc(1, 0), -4096);
    // The translation is the position after this step's move of 7, so the matrix is composed after
    // the object has moved.
    EXPECT_EQ(draw.t(0), 7);
}

TEST(projectile_motion, lands_only_on_a_floor_passed_through_this_frame) {
    struct case_ { s16 start_y; s32 y; s16 floor_y; bool lands; };
    // It lands when start_y <= floor_y < y. Starting on the floor counts, starting one unit below
    // it does not, and merely reaching the floor without passing it is left for a later frame.
    const case_ cases[] = {{90, 110, 100, true}, {100, 110, 100, true}, {101, 110, 100, false}, {90, 100, 100, false}};
    for (case_ c : cases) {
        projectile f;
        f.prm.set_ballistic(1);
        f.prm.set_flags(projectile_flags::lands);
        f.place(5, c.y, 6);
        f.mr.set_whole_position(1, c.start_y);
        f.g.set_point(0, 8);
        f.g.set_point(1, c.floor_y);
        f.g.set_point(2, 9);
        stub_at<floor_under_point_find>(f.g.at);
        std::vector<s32> moved;
        stub_at<model_translate_bones>([&](guest_context& g) {
            // The vector is read during the call, while the guest memory behind it still holds the
            // argument.
            const long_vector d(g, g.a1());
            moved = {d.x(), d.y(), d.z()};
        });
        call<projectile_motion_land>(f.m.ctx, f.o.at);
        EXPECT_EQ(f.mr.flight_state(), c.lands ? flight_bits::landing : 0u) << c.start_y;
        if (!c.lands) continue;
        EXPECT_EQ(f.mr.landed_point(1), c.floor_y);
        EXPECT_EQ(f.o.position_y(), c.floor_y);
        // The bones move by floor point minus old position: 8 - 5, 100 - 110 and 9 - 6.
        EXPECT_EQ(moved, (std::vector<s32>{3, c.floor_y - c.y, 3}));
    }
    projectile f;  // a straight projectile never lands
    f.prm.set_flags(projectile_flags::lands);
    // The floor search must not even be asked for when the projectile is not ballistic.
    auto& floor = stub_at<floor_under_point_find>(f.g.at);
    call<projectile_motion_land>(f.m.ctx, f.o.at);
    EXPECT_TRUE(floor.calls.empty());
}

}  // namespace
