// The armed turret's aiming (yaw and pitch steps within limits, toward the
// carrier's target point or the player's past position) and its pose.
#include "tests/game/overlays/hud_armed_unit/hud_armed_unit_fixture.h"

using namespace armed_unit_test;

namespace {

constexpr u32 target_at = 0x80160600;

struct aim_machine : armed_machine {
    aim_machine() {
        turret(1);  // the burst gun: no cycle runs at pitch 0 with chance 0
        // The aim point 10 along x of bone 1, which stands at x = 90.
        set_point(turret_at, 64, 10, 0, 0);
        bone(ctx, turret_at, 1).world().set_t(0, 90);
        actor(ctx, carrier_at).set_target_point(target_at);
    }
    void target(s16 x, s16 y, s16 z) {
        const short_vector t(ctx, target_at);
        t.set_x((s16)(x + 100)), t.set_y(y), t.set_z(z);
    }
    std::vector<s16> yaws(u32 frames) {
        std::vector<s16> out;
        for (u32 f = 0; f < frames; ++f) update(), out.push_back(turret_block(ctx).yaw());
        return out;
    }
};

// a x b of two rotations as the coprocessor rounds (>> 12).
std::array<s32, 9> product(const gte_matrix& a, const gte_matrix& b) {
    std::array<s32, 9> out{};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) {
            s32 sum = 0;
            for (u32 k = 0; k < 3; ++k) sum += a.at_rc(r, k) * b.at_rc(k, c);
            out[3 * r + c] = sum >> 12;
        }
    return out;
}

void expect_near(const gte_matrix& m, const std::array<s32, 9>& want, const char* what) {
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(m.m(i), want[i], 2) << what << " element " << i;
}

}  // namespace

TEST(hud_armed_unit_aim, yaw_steps_of_14_within_the_limits) {
    struct yaw_case {
        const char* name;
        s16 x, z;  // target in the carrier's frame, from the aim point
        s16 start, low, high;
        std::vector<s16> yaws;
    };
    const yaw_case cases[] = {
        {"straight ahead", 0, 1000, 0, -1024, 1024, {0, 0}},
        {"a change of 100", 1528, 9883, 0, -1024, 1024, {14, 28, 42, 56, 70, 84, 98, 100, 100}},
        {"upper limit met exactly", 1528, 9883, 0, -1024, 50, {14, 28, 42, 50, 50}},
        {"lower limit", -1528, 9883, 0, -30, 1024, {-14, -28, -30, -30}},
        {"a step of 0 tests no limit", 1528, 9883, 100, -1024, 50, {100, 100}},
    };
    for (const yaw_case& c : cases) {
        aim_machine h;
        h.target(c.x, 0, c.z);
        turret_block(h.ctx).set_yaw(c.start);
        turret_block(h.ctx).set_yaw_low(c.low), turret_block(h.ctx).set_yaw_high(c.high);
        EXPECT_EQ(h.yaws((u32)c.yaws.size()), c.yaws) << c.name;
        EXPECT_EQ(turret_block(h.ctx).pitch(), 0) << c.name;
    }
}

TEST(hud_armed_unit_aim, target_in_the_carriers_frame) {
    aim_machine h;
    // The carrier turned a quarter about y: the target ahead of it lies along its z axis.
    const gte_matrix turn = game_object(h.ctx, carrier_at).placement();
    call<rotation_about_y>(h.ctx, 1024u, turn);
    const s16 local[3] = {1528, 0, 9883};
    s32 world[3];
    for (u32 r = 0; r < 3; ++r) world[r] = (turn.at_rc(r, 0) * local[0] + turn.at_rc(r, 2) * local[2]) >> 12;
    h.target((s16)world[0], (s16)world[1], (s16)world[2]);
    EXPECT_EQ(h.yaws(3), (std::vector<s16>{14, 28, 42}));
}

TEST(hud_armed_unit_aim, pitch_steps_of_8_kept_in_minus_900_to_300) {
    struct pitch_case {
        s16 start, y, z;
        s16 after;
    };
    // Wanted pitches: 512 at (5000, 5000), about -960 at (-5000, 500).
    for (const pitch_case c : {pitch_case{0, 5000, 5000, 8}, {296, 5000, 5000, 300}, {300, 5000, 5000, 300},
                               {-600, -5000, 500, -608}, {-896, -5000, 500, -900}, {-900, -5000, 500, -900},
                               {0, 0, 5000, 0}}) {
        aim_machine h;
        h.target(0, c.y, c.z);
        turret_block(h.ctx).set_pitch(c.start);
        h.update();
        EXPECT_EQ(turret_block(h.ctx).pitch(), c.after) << c.start << " toward " << c.y;
    }
}

TEST(hud_armed_unit_aim, without_a_carrier_target_the_player_64_frames_back) {
    aim_machine h;
    actor(h.ctx, carrier_at).set_target_point(0);
    const short_vector past(h.ctx, past_at);
    past.set_x(1528 + 100), past.set_y(0), past.set_z(9883);
    h.update();
    const auto asked = h.rec.to(object_past_position::address);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].a0, player_at);
    EXPECT_EQ(asked[0].a1, 64u);
    EXPECT_EQ(turret_block(h.ctx).yaw(), 14);
    // No player at all: the turret keeps its aim.
    player_object.set(h.ctx, 0);
    h.update();
    EXPECT_EQ(turret_block(h.ctx).yaw(), 14);
}

TEST(hud_armed_unit_pose, mounts_on_the_carrier_and_poses_with_the_previous_pitch) {
    armed_machine h;
    // The gun bone's rest pose: a quarter turn about z.
    call<rotation_about_z>(h.ctx, 1024u, bone(h.ctx, turret_at, 1).local());
    h.turret(0);
    const hud_armed_unit_turret_block p = turret_block(h.ctx);
    p.set_mount(0, 10), p.set_mount(1, 20), p.set_mount(2, 30);
    const gte_matrix mount = bone(h.ctx, carrier_at, 0).world();
    call<rotation_about_y>(h.ctx, 1024u, mount);
    mount.set_t(0, 1000), mount.set_t(1, 2000), mount.set_t(2, 3000);
    call<rotation_about_y>(h.ctx, 512u, game_object(h.ctx, carrier_at).placement());
    p.set_yaw(512);
    p.set_pitch(256);
    h.pose();
    const game_object o(h.ctx, turret_at);
    EXPECT_EQ(o.position(0), 1000 + 30);  // the frame's z axis runs along x
    EXPECT_EQ(o.position(1), 2000 + 20);
    EXPECT_EQ(o.position(2), 3000 - 10);
    // carrier x yaw: together half a turn... of 1024.
    gte_matrix want(h.ctx, 0x80160700);
    call<rotation_about_y>(h.ctx, 1024u, want);
    expect_near(o.placement(), product(want, identity_matrix_a(h.ctx)), "turret rotation");
    ASSERT_EQ(h.skeleton_flags_in_hierarchy.size(), 1u);
    EXPECT_EQ(h.skeleton_flags_in_hierarchy[0] & 0x20, 0u);
    EXPECT_EQ(skeleton_record(h.ctx, turret_at + skeleton_off).flags() & 0x20, 0x20u);
    // The parts were updated with the rest pose; bone 1 now holds rest x Rx(256).
    gte_matrix rest(h.ctx, 0x80160740), pitch(h.ctx, 0x80160780);
    call<rotation_about_z>(h.ctx, 1024u, rest);
    call<rotation_about_x>(h.ctx, 256u, pitch);
    expect_near(bone(h.ctx, turret_at, 1).world(), product(rest, identity_matrix_a(h.ctx)), "world after pose 1");
    expect_near(bone(h.ctx, turret_at, 1).local(), product(rest, pitch), "local after pose 1");
    // The next pose's matrices carry that pitch.
    p.set_pitch(512);
    h.pose();
    expect_near(bone(h.ctx, turret_at, 1).world(), product(rest, pitch), "world after pose 2");
    call<rotation_about_x>(h.ctx, 512u, pitch);
    expect_near(bone(h.ctx, turret_at, 1).local(), product(rest, pitch), "local after pose 2");
}
