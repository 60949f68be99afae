// The vehicle's shell, a child of the vehicle body's fixture object: launch
// velocity and spin, the trails, the 60-update fuse, a hit along the last
// step and the release.
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/overlays/armoured_vehicle/armoured_vehicle.h"
#include "game/records/collision_result.h"
#include "game/records/particle_group.h"
#include "game/records/vehicle_shell_block.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_block.h"
#include "tests/game/overlays/vehicle_body/vehicle_body_fixture.h"

using namespace vehicle_body_test;

namespace {

// These guest addresses are laid out by hand so that the records don't overlap. The private block
// sits 0xc4 (196) bytes into the object, and the tests check fields by raw offset, such as
// shell_motion + 32 for the position before the step.
constexpr u32 shell_at = 0x801a0000, shell_private = 0x801a00c4, shell_motion = 0x801a0200, spin_at = 0x801a0400,
              angles_at = 0x801a0410, shell_model = 0x801a0500, shell_skeleton = 0x801a0600, shell_bones = 0x801a0800;
constexpr u32 groups_at = 0x801b0000, group_matrix = 0x801b0100;  // group n at +0x200 n, its matrix at +0x100
constexpr u32 explode = explosion_spawn::address, deleted = object_delete::address, stop = particle_group_stop::address;

// Adds a shell to the vehicle fixture: the shell is the current object and the vehicle at
// object_at is its parent, so launch code can read speed and axis from the parent. Tests set
// query_answer, query_object and query_point before a move and read queries and placed after it.
struct shell_machine : vehicle_machine {
    game_object s{ctx, shell_at};
    vehicle_shell_block p{ctx, shell_private};
    motion_record m{ctx, shell_motion};
    u32 groups_made = 0;
    u32 query_answer = 0, query_object = 0;
    s16 query_point[3] = {};
    std::vector<std::array<u32, 7>> queries;
    std::vector<std::array<s32, 4>> placed;  // object_set_position: x, y, z, flag
    shell_machine() : vehicle_machine(tovak3a_vehicle) {
        current_object.set(ctx, shell_at);
        s.set_parent(object_at);
        s.set_private_block(shell_private);
        s.set_motion(shell_motion);
        s.set_model_instance(shell_model);
        model_instance(ctx, shell_model).set_skeleton(shell_skeleton);
        skeleton_record(ctx, shell_skeleton).set_bones(shell_bones);
        m.set_spin_rates(spin_at);
        m.set_spin_angles(angles_at);
        // Three different values, one of them odd and negative, so that swapped axes or a wrong
        // rounding of the halved trail position show up.
        s.set_position(0, 301), s.set_position(1, 401), s.set_position(2, -501);
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) {
            const u32 g = groups_at + 0x200 * groups_made;
            particle_group(c, g).set_placement(group_matrix + 0x200 * groups_made++);
            c.v0() = g;
        });
        rec.watch_all({explode, deleted, stop});
        stub_at<world_query>([this](guest_context& c) {
            queries.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20),
                               guest_read32(c, c.sp() + 24)});
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            for (u32 i = 0; i < 3; ++i) r.set_point(i, query_point[i]);
            r.set_object(query_object);
            c.v0() = query_answer;
        });
        // The call is recorded but not carried out, so the shell's own position stays as the test
        // set it.
        stub_at<object_set_position>([this](guest_context& c) {
            const long_vector v(c, c.a1());
            placed.push_back({v.x(), v.y(), v.z(), (s32)c.a2()});
        });
    }
    gte_matrix origin(u32 n) { return gte_matrix(ctx, group_matrix + 0x200 * n); }
};

}  // namespace

// Speed is the length of the parent's displacement, here sqrt(30² + 40²) = 50, doubled and
// multiplied by rotation entries 2, 5 and 8, the matrix's third column. For the first row that
// gives 10000, 20000 and -30000.
TEST(vehicle_shell, launch_at_twice_the_parent_speed_along_its_forward_axis) {
    struct row {
        s16 displacement[3];
        s32 velocity[3];
    } rows[] = {
        {{30, 0, 40}, {2 * 50 * 100, 2 * 50 * 200, 2 * 50 * -300}},
        {{0, 0, 0}, {0, 0, 0}},  // a vehicle standing still: the shell only falls
    };
    for (const row& r : rows) {
        shell_machine h;
        for (u32 i = 0; i < 3; ++i) h.block().set_velocity(i, r.displacement[i]);
        const game_object v = h.object();
        v.set_rotation(2, 100), v.set_rotation(5, 200), v.set_rotation(8, -300);
        // Both low bits are set beforehand: creation must clear bit 0 and leave bit 1, so 0x3
        // becomes 0x2. The gravity of 7 is likewise a leftover that has to be replaced.
        h.m.set_flight_state(0x3);
        h.m.set_projectile_gravity(7);
        // The angles start with a nonzero pattern, so reading zero afterwards proves that creation
        // wrote them.
        for (u32 i = 0; i < 3; ++i) guest_write16(h.ctx, angles_at + 2 * i, 0x5555);
        call<vehicle_shell_create>(h.ctx);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(h.m.projectile_velocity(i), r.velocity[i]);
        EXPECT_EQ(h.m.projectile_gravity(), 0xd000);
        EXPECT_EQ(h.m.flight_state(), 0x2);
        EXPECT_EQ(h.p.countdown(), 60);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(guest_read16(h.ctx, angles_at + 2 * i), 0);
        EXPECT_EQ(h.p.trail(0), groups_at);
        EXPECT_EQ(h.p.trail(1), groups_at + 0x200);
        EXPECT_EQ(h.rec.to(particle_group_create::address),
                  (std::vector<recorded_call>{{particle_group_create::address, image_3a + 0x108f8, 0, 0, 0},
                                              {particle_group_create::address, image_3a + 0x108f8, 0, 0, 0}}));
        for (u32 n = 0; n < 2; ++n)
            EXPECT_EQ((std::array<s32, 3>{h.origin(n).t(0), h.origin(n).t(1), h.origin(n).t(2)}),
                      (std::array<s32, 3>{301, 401, -501}));
        ASSERT_EQ(h.played.size(), 1u);
        EXPECT_EQ(h.played[0], (std::array<u32, 5>{213, 0, shell_at + 40, 0, 0}));
    }
}

// Each draw modulo 7, less 3, lies in -3 to 3, so a remainder of 0 gives -192 and 6 gives 192. The
// test advances its own copy of the seed in step with the game, which also fixes the order of the
// axes.
TEST(vehicle_shell, spin_from_three_draws_in_steps_of_64) {
    shell_machine h;
    u32 s = seed;
    call<vehicle_shell_create>(h.ctx);
    for (u32 i = 0; i < 3; ++i) {
        const s32 want = ((s32)(draw(s) % 7) - 3) * 64;
        const s16 got = (s16)guest_read16(h.ctx, spin_at + 2 * i);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(got % 64 == 0 && got >= -192 && got <= 192);
    }
    EXPECT_EQ(game_random_seed(h.ctx), s) << "three draws, no more";
}

TEST(vehicle_shell, explodes_on_its_60th_update_with_trails_following) {
    shell_machine h;
    call<vehicle_shell_create>(h.ctx);
    h.rec.calls.clear();
    // This is the previous position the second trail is measured from. Nothing moves the shell
    // during the updates, so both points hold still and the trail positions can be checked after
    // the loop.
    const short_vector last(h.ctx, shell_motion + 32);
    last.set_x(100), last.set_y(200), last.set_z(300);
    // The countdown starts at 60 and 59 updates bring it to 1. The explosion belongs to the update
    // that uses up the last count, so an off-by-one in either direction fails here or just after
    // the loop.
    for (int k = 1; k < 60; ++k) {
        call<vehicle_shell_update>(h.ctx);
        ASSERT_TRUE(h.rec.to(explode).empty()) << "update " << k;
    }
    EXPECT_EQ(h.p.countdown(), 1);
    EXPECT_EQ(h.m.commands() & 0x8000, 0x8000u);
    EXPECT_EQ((std::array<s32, 3>{h.origin(0).t(0), h.origin(0).t(1), h.origin(0).t(2)}),
              (std::array<s32, 3>{301, 401, -501}));
    // The second trail sits at the sum of both positions shifted right by one: (301 + 100) >> 1 =
    // 200, (401 + 200) >> 1 = 300 and (-501 + 300) >> 1 = -101. A division would truncate the last
    // one to -100.
    EXPECT_EQ((std::array<s32, 3>{h.origin(1).t(0), h.origin(1).t(1), h.origin(1).t(2)}),
              (std::array<s32, 3>{200, 300, -101}));  // half way back, shifted right
    call<vehicle_shell_update>(h.ctx);
    ASSERT_EQ(h.rec.to(explode).size(), 1u);
    EXPECT_EQ(h.rec.to(explode)[0].a0, image_3a + 0x10908);
    EXPECT_EQ(h.rec.to(explode)[0].a1, shell_at + 40);
    ASSERT_EQ(h.rec.to(deleted).size(), 1u);
    EXPECT_EQ(h.rec.to(deleted)[0].a0, shell_at);
    EXPECT_EQ(h.played.back(), (std::array<u32, 5>{214, 0, shell_at + 40, 0, 0}));
}

// A nonzero answer or a nonzero object in the result record counts as a hit, each enough without
// the other; only when both are zero does the shell fly on.
TEST(vehicle_shell, a_hit_along_the_step_places_it_and_it_explodes_next_update) {
    struct row {
        u32 answer, object;
        bool hit;
    } rows[] = {{1, 0, true}, {0, 0x801c0000, true}, {0, 0, false}};
    for (const row& r : rows) {
        shell_machine h;
        h.p.set_countdown(30);
        // The end point is stored as halfwords, so 70000 becomes 70000 - 65536 = 4464.
        h.s.set_position(2, 70000);  // the segment's end takes the low half
        h.query_answer = r.answer, h.query_object = r.object;
        h.query_point[0] = -7, h.query_point[1] = 8, h.query_point[2] = -9;
        call<vehicle_shell_move>(h.ctx);
        ASSERT_EQ(h.queries.size(), 1u);
        const auto& q = h.queries[0];
        EXPECT_EQ(q[0], shell_motion + 32);
        // The query recorded the end point's address, not its contents, so the three halfwords are
        // read from guest memory after the move.
        EXPECT_EQ((std::array<s16, 3>{(s16)guest_read16(h.ctx, q[1]), (s16)guest_read16(h.ctx, q[1] + 2),
                                      (s16)guest_read16(h.ctx, q[1] + 4)}),
                  (std::array<s16, 3>{301, 401, (s16)70000}));
        EXPECT_EQ((std::array<u32, 5>{q[2], q[3], q[4], q[5], q[6]}),
                  (std::array<u32, 5>{0, 0x4000400, 1, shell_at, shell_motion + 108}));
        using placed_t = std::vector<std::array<s32, 4>>;
        EXPECT_EQ(h.placed, (r.hit ? placed_t{{-7, 8, -9, 0}} : placed_t{}));
        // On a hit the point must also reach this bone matrix, or the model would be drawn away
        // from where the shell was placed. On a miss its translation stays untouched.
        const gte_matrix bone(h.ctx, shell_bones + 48);
        EXPECT_EQ(bone.t(2), r.hit ? -9 : 0);
        // A hit doesn't explode the shell itself but sets the countdown to 0, which the next
        // update treats as a fuse that has run out. This keeps the explosion and the deletion in
        // one place.
        EXPECT_EQ(h.p.countdown(), r.hit ? 0 : 30);
        EXPECT_TRUE(h.rec.to(explode).empty()) << "not in the move step";
        if (r.hit) {
            call<vehicle_shell_update>(h.ctx);
            EXPECT_EQ(h.rec.to(explode).size(), 1u);
        }
    }
}

TEST(vehicle_shell, release_stops_both_trails) {
    shell_machine h;
    // The two handles are set directly, so the release is tested without running creation. Exactly
    // two stops, in trail order, show that the loop ends before the countdown word.
    h.p.set_trail(0, 0x801b0000), h.p.set_trail(1, 0x801b0200);
    h.p.set_countdown(60);  // the word after the two trails is no group
    call<vehicle_shell_release>(h.ctx);
    ASSERT_EQ(h.rec.to(stop).size(), 2u);
    EXPECT_EQ(h.rec.to(stop)[0].a0, 0x801b0000u);
    EXPECT_EQ(h.rec.to(stop)[1].a0, 0x801b0200u);
}
