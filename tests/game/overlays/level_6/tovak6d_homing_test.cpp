// Level 6d's homing projectiles against stand-in services: registration,
// launch from the two points in turn, steering, height control, speed
// limits, object and wall impacts, the trail and the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_descriptor.h"
#include "tests/game/overlays/level_6/tovak6d_machine_fixture.h"

using namespace machine_6d_test;

namespace {

constexpr u32 view = 0x800f9000, result_at = 0x800f91b4, message_at = 0x800f1284;
constexpr u32 other_object = 0x801c0000;

// What a stubbed collision query should report; left at its defaults it is a miss with no object.
struct hit_answer {
    bool hit = false;
    u32 object = 0;
    s16 point[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
};

// Holds one created projectile in slot 0, still parked. Tests either request a launch or call
// fly() to put it straight into flight, then run update() for one frame and inspect the records
// and the logged calls.
struct flight : machine_6d {
    hit_answer ray, wall;
    std::vector<std::array<s16, 3>> launched_at;  // the position when the trail is reset
    std::vector<std::array<s16, 6>> queried;      // world query start and end

    flight() {
        main_view.set(ctx, view);
        game_random_seed.set(ctx, 0x4321);
        machine().set_object(machine_at);
        machine().set_flags_a(0);
        machine().set_registered_projectiles(0);
        // Creation and update both work on the current object, so it has to be set before either
        // call, and the count must be 0 for the projectile to land in slot 0.
        current_object.set(ctx, projectile_at(0));
        call<homing_projectile_create>(ctx);
        // Creation alone is not relied on for health: at 0 the update would treat the projectile
        // as shot down and end the flight.
        object().set_health(10);
        // The result record is filled in even for a miss; the return value alone tells the caller
        // whether there was a hit.
        const auto answer = [this](guest_context& c, const hit_answer& a) {
            const collision_result r(ctx, result_at);
            for (u32 i = 0; i < 3; ++i) r.set_point(i, a.point[i]), r.set_normal(i, a.normal[i]);
            r.set_object(a.object);
            c.v0() = a.hit;
        };
        stub_at<ray_cast_objects>([=, this](guest_context& c) {
            record(ray_cast_objects::address, c);
            answer(c, ray);
        });
        stub_at<world_query>([=, this](guest_context& c) {
            record(world_query::address, c);
            const short_vector s(ctx, c.a0()), e(ctx, c.a1());
            queried.push_back({s.x(), s.y(), s.z(), e.x(), e.y(), e.z()});
            answer(c, wall);
        });
        // A launch resets the trail through this service, so the point it receives is the launch
        // position before the first frame's movement is added.
        stub_at<mesh_instance_copy_vertices>([this](guest_context& c) {
            record(mesh_instance_copy_vertices::address, c);
            const short_vector p(ctx, c.a1());
            launched_at.push_back({p.x(), p.y(), p.z()});
            const mesh_instance trail(ctx, c.a0());  // the service shows the trail
            trail.set_flags(trail.flags() & ~mesh_instance_bits::hidden);
        });
    }
    game_object object() { return game_object(ctx, projectile_at(0)); }
    homing_projectile_block block() { return homing_projectile_block(ctx, block_at(0)); }
    motion_record motion() { return motion_record(ctx, projectile_motion(0)); }
    // Despite their name, the motion record's spin_target fields hold the projectile's position in
    // whole units.
    void place(s16 x, s16 y, s16 z) { motion().set_spin_target(0, x), motion().set_spin_target(1, y), motion().set_spin_target(2, z); }
    // Sets the sampled point that the steering takes as the player's position.
    void player_at(s16 x, s16 y, s16 z) {
        const short_vector t(ctx, sampled_at);
        t.set_x(x), t.set_y(y), t.set_z(z);
    }
    // Enters flight without a launch, so no launch point, sound or random draws are involved.
    // Velocities carry 12 fraction bits: 5 << 12 is 5 units a frame.
    void fly(s32 vx, s32 vy, s32 vz) {
        block().set_state(homing_bits::flying);
        block().set_velocity(0, vx), block().set_velocity(1, vy), block().set_velocity(2, vz);
        mesh_instance(ctx, block().trail()).set_flags(0);
    }
    void update() { call<homing_projectile_update>(ctx); }
    std::array<s16, 3> position() { return {motion().spin_target(0), motion().spin_target(1), motion().spin_target(2)}; }
    // The service's own normalisation of a vector, as the steering uses it.
    std::array<s32, 3> unit(s32 x, s32 y, s32 z) {
        const long_vector v(ctx, 0x801d0000);
        v.set_x(x), v.set_y(y), v.set_z(z);
        // Input and output are the same vector, and a length of one comes back as about 4096,
        // which is why later sums shift by 12 after multiplying.
        call<vector_normalize_scaled>(ctx, v, v);
        return {v.x(), v.y(), v.z()};
    }
};

}  // namespace

TEST(tovak6d_homing, creation_registers_parks_and_builds_its_body) {
    struct row {
        s8 count_before;
        bool entered;
    };
    // Counts 0 to 3 give a free slot. At 4 the table is full and -1 is no valid slot, so the count
    // and the table stay untouched, yet the meshes, the body and the parked state are still set up
    // as checked below.
    for (const row& t : {row{0, true}, row{3, true}, row{4, false}, row{-1, false}}) {
        machine_6d m;
        main_view.set(m.ctx, view);
        const hover_machine_record r = m.machine();
        r.set_registered_projectiles(t.count_before);
        for (u32 i = 0; i < 4; ++i) r.set_projectile(i, 0), r.set_projectile_block(i, 0);
        current_object.set(m.ctx, projectile_at(1));
        const game_object o(m.ctx, projectile_at(1));
        // The values exceed 16 bits on purpose: the position keeps the low half, so 0x10005
        // becomes 5 and 70000 becomes 4464.
        o.set_position_x(0x10005), o.set_position_y(-3), o.set_position_z(70000);
        call<homing_projectile_create>(m.ctx);
        const s32 n = t.count_before;
        EXPECT_EQ(r.registered_projectiles(), t.entered ? n + 1 : n) << n;
        if (t.entered) {
            EXPECT_EQ(r.projectile((u32)n), projectile_at(1)) << n;
            EXPECT_EQ(r.projectile_block((u32)n), block_at(1)) << n;
        }
        for (u32 i = 0; i < 4; ++i)
            if (!t.entered || i != (u32)n) {
                EXPECT_EQ(r.projectile(i), 0u) << n << " " << i;
            }
        EXPECT_EQ(mesh_descriptor(m.ctx, 0x800d9050).colour_keys(), at(0x12714));
        EXPECT_EQ(mesh_asset(m.ctx, 0x800d9070).colour_keys(), at(0x12714));

        const homing_projectile_block b(m.ctx, block_at(1));
        EXPECT_EQ(b.state(), 0u);
        EXPECT_EQ(b.trail(), m.mesh(0));
        EXPECT_EQ(b.head(), m.mesh(1));
        EXPECT_EQ(mesh_instance(m.ctx, m.mesh(0)).flags() & 1, 1u);
        EXPECT_EQ(mesh_instance(m.ctx, m.mesh(1)).flags() & 1, 1u);
        EXPECT_EQ(mesh_instance(m.ctx, m.mesh(1)).fade(), 2048);
        // The order is part of the check: the trail is created and set up first, then the head is
        // created and attached to the view. No attach call is expected for the trail.
        EXPECT_EQ(m.to({mesh_instance_create::address, projectile_mesh_setup::address, mesh_instance_from_asset::address,
                        mesh_instance_attach::address}),
                  (std::vector<timed_call>{{mesh_instance_create::address, 0x800d9050, 0, 0, 0},
                                           {projectile_mesh_setup::address, m.mesh(0), 0, 0, 0},
                                           {mesh_instance_from_asset::address, 0x800d9070, 0, 0, 0},
                                           {mesh_instance_attach::address, m.mesh(1), view, 0, 0}}));
        // Body: object +148 -> private +44; one primitive at +120 over the shape at +244.
        const u32 p = block_at(1);
        EXPECT_EQ(o.collision_body(), p + 44);
        EXPECT_EQ(guest_read32(m.ctx, p + 112), p + 120);
        EXPECT_EQ(guest_read8(m.ctx, p + 116), 1u);
        EXPECT_EQ(guest_read16(m.ctx, p + 118), 64u);
        EXPECT_EQ(guest_read32(m.ctx, p + 120), p + 244);
        EXPECT_EQ(guest_read32(m.ctx, p + 124), projectile_at(1) + 20);
        EXPECT_EQ(guest_read16(m.ctx, p + 120 + 58), 64u);
        EXPECT_EQ(guest_read32(m.ctx, p + 244), 1u);
        EXPECT_EQ(guest_read16(m.ctx, p + 248), 2u);
        EXPECT_EQ(guest_read32(m.ctx, p + 256), 10000u);
        // Life state -2 marks a parked projectile; a launch changes it to 0 and the end of a
        // flight puts it back.
        EXPECT_EQ(o.life_state(), -2);
        const motion_record mo(m.ctx, projectile_motion(1));
        EXPECT_EQ(mo.spin_target(0), 5);
        EXPECT_EQ(mo.spin_target(1), -3);
        EXPECT_EQ(mo.spin_target(2), (s16)70000);
    }
}

TEST(tovak6d_homing, launches_take_the_two_points_in_turn) {
    for (bool b_first : {false, true}) {
        flight m;
        const hover_machine_record r = m.machine();
        for (u32 i = 0; i < 3; ++i) {
            r.set_launch_point_a(i, (s16)(100 + i)), r.set_launch_point_b(i, (s16)(-200 - (s16)i));
            r.set_launch_velocity_a(i, 0), r.set_launch_velocity_b(i, 0);
        }
        // Flag 0x8000 chooses point B for the next launch and flips with each launch, so two
        // launches use both points and leave the flag as it began.
        r.set_flags_a(b_first ? 0x8000 : 0);
        m.player_at(0, 0, 30000);
        for (int k = 0; k < 2; ++k) {
            // The old ended bit is set along with the request to show that a launch clears both
            // and leaves just the flying bit. The second round also relaunches a projectile that
            // was still in flight.
            m.block().set_state(homing_bits::launch_request | homing_bits::ended);
            m.update();
            EXPECT_EQ(m.block().state() & 7, homing_bits::flying) << b_first << k;
            EXPECT_EQ(m.object().life_state(), 0);
        }
        const std::array<s16, 3> a = {100, 101, 102}, b = {-200, -201, -202};
        EXPECT_EQ(m.launched_at, (std::vector<std::array<s16, 3>>{b_first ? b : a, b_first ? a : b})) << b_first;
        EXPECT_EQ(r.flags_a() & 0x8000, b_first ? 0x8000u : 0u);
        EXPECT_EQ(mesh_instance(m.ctx, m.block().head()).flags() & 1, 0u);
        const auto plays = m.to({sound_play::address});
        ASSERT_EQ(plays.size(), 2u);
        EXPECT_EQ(plays[0].a0, at(0xe674));
        // The sound is given an address inside the machine's object, not the projectile's.
        EXPECT_EQ(plays[0].a2, machine_at + 40);
    }
}

TEST(tovak6d_homing, launch_draws_rates_then_angles) {
    flight m;
    m.block().set_state(homing_bits::launch_request);
    m.machine().set_flags_a(0);
    m.player_at(0, 0, 30000);
    // The reference generator copies the seed before the update runs and must then draw in exactly
    // the same order as the code: three rates, three angles, then three trail steps.
    reference_lcg lcg{game_random_seed(m.ctx)};
    s32 rates[3], angles[3];
    // Starting rates run from -455 to 454 and starting angles from -2048 to 2047.
    for (s32& r : rates) r = (s32)(lcg.next() % 910) - 455;
    for (s32& a : angles) a = (s32)(lcg.next() & 0xfff) - 2048;
    // The trail step of the same frame adds one more draw per rate.
    for (s32& r : rates) r = std::clamp(r + (s32)(lcg.next() % 91) - 45, -455, 455);
    m.update();
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(m.block().tumble_rate(i), rates[i]) << i;
        // The angle already advances by the adjusted rate in the launch frame. A rate of 440 with
        // a step of 45 would be 485, is held at 455, and 455 is what the angle gains.
        EXPECT_EQ(m.block().tumble_angle(i), (s16)(angles[i] + rates[i])) << i;
    }
}

TEST(tovak6d_homing, dying_machine_holds_requests_and_ends_flights) {
    flight m;
    m.machine().set_flags_a(hover_a::dying);
    m.block().set_state(homing_bits::launch_request);
    m.update();
    // The request is kept pending, not discarded, and the update stops before any movement or
    // collision query.
    EXPECT_EQ(m.block().state(), homing_bits::launch_request);
    EXPECT_TRUE(m.launched_at.empty());
    EXPECT_TRUE(m.to({ray_cast_objects::address}).empty());

    m.fly(4096 * 5, 0, 0);
    m.place(10, 20, 30);
    m.player_at(2000, 20, 30);
    m.update();
    EXPECT_EQ(m.block().state() & homing_bits::flying, 0u);
    // A flight ended by the machine's death is parked at the same far spot as one that hit
    // something, with its velocity cleared.
    EXPECT_EQ(m.position(), (std::array<s16, 3>{0, -15000, 0}));
    EXPECT_EQ(m.object().life_state(), -2);
    EXPECT_EQ(m.block().velocity(0), 0);
}

TEST(tovak6d_homing, objects_not_yet_drawn_and_parked_ones_do_nothing) {
    flight m;
    m.fly(4096 * 5, 0, 0);
    // Flag 0x400 stops the update although the state says flying; in the second half the flag is
    // clear and state 0 alone must have the same effect.
    m.object().set_flags_a(0x400);
    m.update();
    m.object().set_flags_a(0);
    m.block().set_state(0);
    m.update();
    EXPECT_TRUE(m.to({ray_cast_objects::address, object_past_position::address}).empty());
}

TEST(tovak6d_homing, steering_follows_the_aim_branches) {
    // O = (100, 0, 200); the player on the same height, so only x and z steer.
    enum branch { straight, lead, half_way };
    struct row {
        const char* name;
        s32 vx;
        s16 tx, tz;  // T - O
        branch b;
        s32 vz = 0;
    };
    // The library's root gives 16 for 17 x 17 and 17 for 17 x 17 + 3 x 3.
    const row rows[] = {
        {"speed 17 goes straight", 17 << 12, 0, 1000, straight, 3 << 12},
        {"speed 18 far miss: half way", 18 << 12, 0, 1000, half_way},
        {"4 x speed reaches the player", 18 << 12, 0, 72, straight},
        {"4 x speed short of it", 18 << 12, 0, 76, half_way},
        {"near miss of 20 goes straight", 18 << 12, 1000, 18, straight},
        {"near miss of 21 leads", 18 << 12, 1000, 19, lead},
    };
    // The rows walk the choices in turn. A speed of 17 or less, a distance within four frames of
    // travel or a predicted miss of up to 20 steers straight at the player. A miss at least as
    // long as the distance aims half way, and what remains leads the target.
    for (const row& t : rows) {
        flight m;
        m.place(100, 0, 200);
        m.player_at((s16)(100 + t.tx), 0, (s16)(200 + t.tz));
        m.fly(t.vx, 0, t.vz);
        const s32 o[3] = {100, 0, 200}, T[3] = {100 + t.tx, 0, 200 + t.tz}, v[3] = {t.vx >> 12, 0, t.vz >> 12};
        if (t.vz != 0) {
            // The first row depends on the library's root giving 17 for this velocity, so that is
            // checked before the result is trusted.
            ASSERT_EQ(m.root((u32)(v[0] * v[0] + v[2] * v[2])), 17u) << t.name;
        }
        const s32 d[3] = {t.tx, 0, t.tz};
        const s32 dist = (s32)m.root((u32)(t.tx * t.tx + t.tz * t.tz));
        // The x speed can stand for the whole speed here because the two are equal in whole units
        // in these rows. At distance 1000 and speed 18 this gives 55 frames.
        const s32 frames = dist / v[0];
        s32 a[3];
        if (t.b == straight) {
            for (u32 i = 0; i < 3; ++i) a[i] = d[i];
        } else if (t.b == half_way) {
            // Half way aims from where the projectile would be after those frames to the midpoint
            // between it and the player. For the second row x is 100 - (100 + 990) = -990 and z is
            // 700 - 200 = 500.
            for (u32 i = 0; i < 3; ++i) a[i] = T[i] + ((o[i] - T[i]) >> 1) - (o[i] + v[i] * frames);
        } else {
            // The predicted miss is the gap left between the projectile and the player after
            // flying on unturned. In the last row it has covered 990 of 1000 in x and is 19 off in
            // z, which gives 21.
            const s32 miss = (s32)m.root((u32)((v[0] * frames - t.tx) * (v[0] * frames - t.tx) + t.tz * t.tz));
            const auto u = m.unit(o[0] - T[0], o[1] - T[1], o[2] - T[2]);
            const s32 ahead = (6 * frames) >> 3;
            // The aim point is moved from the player toward the projectile by the length of the
            // miss, and the projectile is assumed to have flown six eighths of the frames: 6 x 55
            // >> 3 is 41.
            for (u32 i = 0; i < 3; ++i) a[i] = T[i] + ((u[i] * miss) >> 12) - (o[i] + v[i] * ahead);
        }
        const auto n = m.unit(a[0], a[1], a[2]);
        m.update();
        // Steering adds the aim's direction to the velocity. Dropping six bits first makes a full
        // unit of 4096 into 64 x 284 = 18176, roughly 4.4 units a frame.
        EXPECT_EQ(m.block().velocity(0), t.vx + (n[0] >> 6) * 284) << t.name;
        EXPECT_EQ(m.block().velocity(1), 0) << t.name;
        EXPECT_EQ(m.block().velocity(2), t.vz + (n[2] >> 6) * 284) << t.name;
        // The position moves in the same frame by the velocity after steering, not the one before
        // it.
        EXPECT_EQ(m.position()[0], (s16)(100 + (m.block().velocity(0) >> 12))) << t.name;
    }
}

TEST(tovak6d_homing, a_miss_as_long_as_the_distance_aims_half_way) {
    // Moving along x at 18 a frame toward a player off to the side: find a
    // player position whose predicted miss equals the present distance.
    s16 found = 0;
    s32 frames = 0;
    {
        flight probe;
        // Flying straight, the projectile ends about as far along x as the player is distant, so
        // miss and distance agree when the distance is near twice tx, around 520. The last
        // condition excludes the branch for a player within four frames.
        for (s16 tx = 400; tx < 700 && found == 0; ++tx) {
            const s32 dist = (s32)probe.root((u32)(tx * tx + 900 * 900));
            frames = dist / 18;
            const s32 mx = 18 * frames - tx;
            if ((s32)probe.root((u32)(mx * mx + 900 * 900)) == dist && 4 * 18 < dist) found = tx;
        }
    }
    // Without a matching position the rest would test some other branch, so the search must have
    // succeeded.
    ASSERT_NE(found, 0);
    flight m;
    m.place(0, 0, 0);
    m.player_at(found, 0, 900);
    m.fly(18 << 12, 0, 0);
    // The shift rounds toward minus infinity, as the code under test does, so an odd offset such
    // as -401 halves to -201.
    const auto n = m.unit(found + (-found >> 1) - 18 * frames, 0, 900 + (-900 >> 1));
    m.update();
    EXPECT_EQ(m.block().velocity(0), (18 << 12) + (n[0] >> 6) * 284);
    EXPECT_EQ(m.block().velocity(2), (n[2] >> 6) * 284);
}

TEST(tovak6d_homing, height_control_climbs_brakes_and_stops) {
    // The player straight above or below: the aim adds 64 x 184 toward it first.
    struct row {
        const char* name;
        s16 dy;
        s32 vy, vy_after;
    };
    // The service's unit vectors toward the player, as the aim steers with them.
    s32 pull_up, pull_down;
    {
        flight probe;
        // The pull is measured in both directions because right-shifting a negative component
        // rounds differently from a positive one, which could make the two magnitudes unequal.
        pull_up = (probe.unit(0, 1000, 0)[1] >> 6) * 184;
        pull_down = (probe.unit(0, -1000, 0)[1] >> 6) * 184;
    }
    const s32 pull = pull_up;
    const row rows[] = {
        {"climb from rest", 1000, 0, pull + 11832},
        {"sink from rest", -1000, 0, pull_down - 11832},
        {"moving away turns back", 1000, -20000, -20000 + pull + 11832},
        {"close enough stops", 4, 0, 0},
        {"two frames out still climbs", 6, 0, pull + 11832},
        {"fast toward it brakes then decays", 1000, 1024000, 1024000 + pull - 11832 - 9102},
        {"brake ends at the limit", 1000, 550056, 546133},
        {"level keeps its speed", 0, 0, 0},
        {"brakes once 11832 a frame would not stop it in time", 1000, 225000 - pull, 225000 - 11832},
        // 224808 / (18 + 1) is exactly 11832 (t = 1000 x 4096 / 224808 = 18).
        {"brakes at exactly 11832 a frame", 1000, 224808 - pull, 224808 - 11832},
        {"sinking brakes at exactly 11832 a frame", -1000, -224808 - pull_down, -224808 + 11832},
        // The limit on the sinking side, mirrored from the rising rows above.
        {"fast sinking toward it brakes then decays", -1000, -1024000, -1024000 + pull_down + 11832 + 9102},
        {"sinking brake ends at the limit", -1000, -550056, -546133},
    };
    // Braking starts when the speed divided by the frames left plus one reaches 11832: from 225000
    // there are 18 frames left, and 225000 / 19 is 11842. In the limit row, 550056 plus a pull of
    // 11776 less 11832 is 550000; another 9102 off would pass below 546133, so it stops there.
    for (const row& t : rows) {
        flight m;
        m.place(0, 0, 0);
        m.player_at(0, t.dy, 0);
        m.fly(0, t.vy, 0);
        m.update();
        EXPECT_EQ(m.block().velocity(1), t.vy_after) << t.name;
    }
}

TEST(tovak6d_homing, horizontal_speed_above_the_limit_decays) {
    struct row {
        s32 vx;
        bool limited;
    };
    for (const row& t : {row{600000, true}, row{520000, false}}) {
        flight m;
        m.place(0, 0, 0);
        m.player_at(30000, 0, 0);
        m.fly(t.vx, 0, 0);
        // The player lies along x, so the whole steering gain goes into this component; 520000
        // becomes 538176 and remains under the limit of 546133.
        const s32 steered = t.vx + 64 * 284;
        m.update();
        // Six bits are dropped before squaring so that the square fits in 32 bits: 618176 becomes
        // 9659, whose square is about 93 million.
        const s32 h = (s32)m.root((u32)((steered >> 6) * (steered >> 6))) * 64;
        if (!t.limited || h <= 546133) {
            EXPECT_EQ(m.block().velocity(0), steered) << t.vx;
            continue;
        }
        // Excess speed falls by at most 9102 a frame and not below the limit. The factor k is in
        // 64ths: for 618176 the target is 609074, k is 63, and the velocity becomes about 608517.
        const s32 l = std::max(h - 9102, 546133), k = l / (h / 64);
        EXPECT_EQ(m.block().velocity(0), (steered * k) >> 6) << t.vx;
        EXPECT_LT(m.block().velocity(0), steered) << t.vx;
        EXPECT_GE(m.block().velocity(0), 546133 - 64 * 64) << t.vx;
    }
}

TEST(tovak6d_homing, a_ray_hit_on_the_machine_is_ignored) {
    flight m;
    m.place(10, 20, 30);
    m.player_at(2000, 20, 30);
    m.fly(5 << 12, 0, 0);
    // The ray reports the machine that launched the projectile, which must neither cost damage nor
    // end the flight.
    m.ray = {true, machine_at, {15, 20, 30}, {}};
    m.update();
    EXPECT_TRUE(m.to({object_post_hit::address}).empty());
    EXPECT_EQ(m.block().state(), homing_bits::flying);
    ASSERT_EQ(m.queried.size(), 1u);
    // An ignored hit must not move the start of the wall query to the hit point.
    EXPECT_EQ(m.queried[0][0], 10);  // the wall test from the old position
    const auto rays = m.to({ray_cast_objects::address});
    ASSERT_EQ(rays.size(), 1u);
    EXPECT_EQ(rays[0].a1, projectile_motion(0) + 56);
    EXPECT_EQ(rays[0].a2, 328u);
}

TEST(tovak6d_homing, an_object_hit_posts_damage_and_leaves_a_flash_near_the_point) {
    flight m;
    m.place(10, 20, 30);
    m.player_at(2000, 20, 30);
    m.fly(5 << 12, 0, 0);
    // The hit point is far off the flight path, so its coordinates can be recognised wherever the
    // code passes them on.
    m.ray = {true, other_object, {300, -40, 500}, {}};
    const mesh_descriptor flash(m.ctx, 0x800d9b00);
    m.update();
    const auto hits = m.to({object_post_hit::address});
    ASSERT_EQ(hits.size(), 1u);
    // The damage is posted in the machine's name, not the projectile's.
    EXPECT_EQ(hits[0].a0, machine_at);
    EXPECT_EQ(hits[0].a1, other_object);
    EXPECT_EQ(hits[0].a2, message_at);
    const damage_message d(m.ctx, message_at);
    EXPECT_EQ(d.flags(), 0u);
    // Two coordinates share one word, x in the low half and y in the high half; the cast to 16
    // bits keeps the sign of -40 from spilling, giving 0xffd8012c.
    EXPECT_EQ(d.impact_xy(), 300u | (u32)(u16)-40 << 16);
    EXPECT_EQ(d.impact_z(), 500u);
    EXPECT_EQ(d.info(), 6u);
    EXPECT_EQ(d.damage(), 0x6078u);
    EXPECT_EQ(d.damage_class(), 0u);
    // The wall query still runs after an object hit, but it starts from the hit point instead of
    // the old position.
    ASSERT_EQ(m.queried.size(), 1u);
    EXPECT_EQ((std::array<s16, 3>{m.queried[0][0], m.queried[0][1], m.queried[0][2]}),
              (std::array<s16, 3>{300, -40, 500}));
    // Parked and hidden, the impact sound, the flash mesh.
    EXPECT_EQ(m.position(), (std::array<s16, 3>{0, -15000, 0}));
    EXPECT_EQ(m.object().life_state(), -2);
    EXPECT_EQ(m.block().state() & 7, homing_bits::ended);
    EXPECT_EQ(mesh_instance(m.ctx, m.block().trail()).flags() & 1, 1u);
    EXPECT_EQ(mesh_instance(m.ctx, m.block().head()).flags() & 1, 1u);
    EXPECT_EQ(m.to({sound_play::address}).back(), (timed_call{sound_play::address, at(0xe690), 0, 0, 0}));
    EXPECT_EQ(flash.duration(), 10);
    EXPECT_EQ(mesh_anim_descriptor(m.ctx, 0x800d9adc).fog_first(), 2048);
    EXPECT_EQ(mesh_anim_descriptor(m.ctx, 0x800d9adc).scale_second(), 96);
    // Meshes 0 and 1 are the trail and head from creation, so the impact's mesh is the third one
    // made.
    const u32 e = m.mesh(2);
    EXPECT_EQ(m.to({mesh_instance_create::address}).back().a0, 0x800d9b00u);
    const mesh_instance mi(m.ctx, e);
    EXPECT_EQ(mi.flags() & 0x40, 0x40u);
    EXPECT_EQ(mi.colour_table(), mesh_instance(m.ctx, m.block().trail()).colour_table());
    EXPECT_EQ(mi.depth_bias(), -256);
    EXPECT_EQ(m.to({mesh_instance_attach::address}).back(), (timed_call{mesh_instance_attach::address, e, view, 1, 0}));
    const gte_matrix local(m.ctx, mi.local_matrix());
    const s32 hit[3] = {300, -40, 500};
    // The flash is scattered around the hit point, by no more than 32 units on each axis.
    for (u32 i = 0; i < 3; ++i) EXPECT_LE(std::abs(local.t(i) - hit[i]), 32) << i;
    // An impact on an object needs no orientation; turning a mesh along a normal belongs to wall
    // hits.
    EXPECT_TRUE(m.to({matrix_from_direction::address}).empty());
}

TEST(tovak6d_homing, a_wall_hit_turns_the_ring_along_the_normal) {
    flight m;
    m.place(10, 20, 30);
    m.player_at(2000, 20, 30);
    m.fly(5 << 12, 0, 0);
    std::array<s16, 3> normal{};
    // The direction vector is read during the call, since the log keeps just its address and the
    // memory may be reused afterwards.
    stub_at<matrix_from_direction>([&](guest_context& c) {
        const short_vector n(m.ctx, c.a1());
        normal = {n.x(), n.y(), n.z()};
        m.record(matrix_from_direction::address, c, 2);
    });
    m.wall = {true, 0, {14, 21, 31}, {0, -4096, 0}};
    m.update();
    // A wall takes no damage message, though the flight ends as it does for an object.
    EXPECT_TRUE(m.to({object_post_hit::address}).empty());
    EXPECT_EQ(mesh_descriptor(m.ctx, 0x800d9b44).duration(), 7);
    EXPECT_EQ(mesh_anim_descriptor(m.ctx, 0x800d9b20).scale_second(), 512);
    const mesh_instance mi(m.ctx, m.mesh(2));
    // The logged address of the direction is compared with itself, so this line checks the target
    // matrix and the single call; the vector's contents are checked next.
    EXPECT_EQ(m.to({matrix_from_direction::address}),
              (std::vector<timed_call>{{matrix_from_direction::address, mi.placement(), m.to({matrix_from_direction::address}).at(0).a1, 0, 0}}));
    EXPECT_EQ(normal, (std::array<s16, 3>{0, -4096, 0}));
    const gte_matrix world(m.ctx, mi.placement());
    // Unlike the scattered flash, the ring sits exactly on the reported wall point.
    EXPECT_EQ(world.t(0), 14);
    EXPECT_EQ(world.t(1), 21);
    EXPECT_EQ(world.t(2), 31);
    EXPECT_EQ(m.object().life_state(), -2);
}

TEST(tovak6d_homing, shot_down_projectile_ends_and_gets_its_hit_points_back) {
    flight m;
    m.place(10, 20, 30);
    m.player_at(2000, 20, 30);
    m.fly(5 << 12, 0, 0);
    // This value in the image is what the projectile's health is refilled from when it ends.
    guest_write16(m.ctx, at(0x1269c), 40);
    m.object().set_health(0);
    m.update();
    // The refill is what makes another launch possible: with health still 0, the next flight would
    // end at once.
    EXPECT_EQ(m.object().health(), 40);
    EXPECT_EQ(m.object().life_state(), -2);
    EXPECT_EQ(m.block().state() & 7, homing_bits::ended);
    // Launched again, it flies.
    m.block().set_state(m.block().state() | homing_bits::launch_request);
    m.update();
    EXPECT_EQ(m.block().state() & 7, homing_bits::flying);
}

TEST(tovak6d_homing, trail_shifts_its_points_and_tumbles_within_455) {
    flight m;
    m.place(10, 20, 30);
    m.player_at(2000, 20, 30);
    m.fly(5 << 12, 0, 0);
    const u32 vertices = mesh_instance(m.ctx, m.block().trail()).vertices();
    const auto vertex = [&](u32 i) { return short_vector(m.ctx, vertices + 8 * i); };
    // Each vertex gets its own x and y, so after the update a value tells which vertex it came
    // from.
    for (u32 i = 0; i < 16; ++i) vertex(i).set_x((s16)(1000 + i)), vertex(i).set_y((s16)(2000 + i)), vertex(i).set_z(7);
    // Rates start at the limits so that a step outward has to be clamped, while a step inward
    // shows through: 455 + 20 stays 455 and 455 - 20 gives 435.
    for (u32 i = 0; i < 3; ++i) m.block().set_tumble_rate(i, i == 0 ? 455 : -455), m.block().set_tumble_angle(i, 0);
    reference_lcg lcg{game_random_seed(m.ctx)};
    s32 rates[3];
    // No launch happens in this test, so the trail's three steps are the first draws from the
    // seed.
    for (u32 i = 0; i < 3; ++i) rates[i] = std::clamp((i == 0 ? 455 : -455) + (s32)(lcg.next() % 91) - 45, -455, 455);
    m.update();
    for (u32 k = 0; k < 5; ++k) {
        // Vertices go in threes, and each update passes values down the group: for k = 1, vertex 5
        // takes the old vertex 4 (1004) and vertex 4 takes the old vertex 3 (1003). The shift must
        // run from the far end, or one value would fill the group.
        EXPECT_EQ(vertex(3 * k + 2).x(), (s16)(1000 + 3 * k + 1)) << k;
        if (k > 0) {
            EXPECT_NE(vertex(3 * k).x(), (s16)(1000 + 3 * k)) << k;  // turned fin point
        }
        EXPECT_EQ(vertex(3 * k + 1).x(), (s16)(1000 + 3 * k)) << k;
    }
    EXPECT_EQ(vertex(15).x(), 1015);  // only a launch sets it
    const auto p = m.position();
    // The first vertex is the trail's tip and takes the position after this frame's movement, as
    // does the head mesh checked below.
    EXPECT_EQ(vertex(0).x(), p[0]);
    EXPECT_EQ(vertex(0).y(), p[1]);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(m.block().tumble_rate(i), rates[i]) << i;
        EXPECT_EQ(m.block().tumble_angle(i), rates[i]) << i;
    }
    const gte_matrix head(m.ctx, mesh_instance(m.ctx, m.block().head()).placement());
    EXPECT_EQ(head.t(0), p[0]);
    EXPECT_EQ(head.t(2), p[2]);
}

TEST(tovak6d_homing, release_frees_its_meshes_and_clears_its_entries) {
    machine_6d m;
    // Creation appends at the current count, so starting from 0 puts projectiles 0, 1 and 2 in the
    // slots of the same number.
    m.machine().set_registered_projectiles(0);
    for (u32 i = 0; i < 3; ++i) {
        current_object.set(m.ctx, projectile_at(i));
        call<homing_projectile_create>(m.ctx);
    }
    const hover_machine_record r = m.machine();
    current_object.set(m.ctx, projectile_at(1));
    const homing_projectile_block b(m.ctx, block_at(1));
    // The handles are saved first because the release clears them in the block, and the expected
    // calls still need them.
    const u32 trail = b.trail(), head = b.head();
    call<homing_projectile_release>(m.ctx);
    EXPECT_EQ(m.to({mesh_instance_release_chain::address}),
              (std::vector<timed_call>{{mesh_instance_release_chain::address, trail, 0, 0, 0},
                                       {mesh_instance_release_chain::address, head, 0, 0, 0}}));
    EXPECT_EQ(b.trail(), 0u);
    EXPECT_EQ(b.head(), 0u);
    EXPECT_EQ(game_object(m.ctx, projectile_at(1)).collision_body(), 0u);
    // Keeping the count leaves a hole in slot 1 and the other entries where they are, so their
    // slot numbers remain valid.
    EXPECT_EQ(r.registered_projectiles(), 3);  // kept
    EXPECT_EQ(r.projectile(1), 0u);
    EXPECT_EQ(r.projectile_block(1), 0u);
    EXPECT_EQ(r.projectile(0), projectile_at(0));
    EXPECT_EQ(r.projectile_block(2), block_at(2));
    // A second release has nothing left to free.
    call<homing_projectile_release>(m.ctx);
    EXPECT_EQ(m.to({mesh_instance_release_chain::address}).size(), 2u);
}

// Runs the whole life of the projectiles through the machine's own creation, which must register
// all four by itself: parked, launched, steered toward the player and ended by a hit.
TEST(tovak6d_homing, four_projectiles_of_a_new_machine_park_launch_steer_and_end) {
    machine_6d m;
    main_view.set(m.ctx, view);
    const hover_machine_record r = m.machine();
    r.set_flags_a(0);
    call<hover_machine_create>(m.ctx);
    ASSERT_EQ(r.registered_projectiles(), 4);
    for (u32 i = 0; i < 3; ++i) {
        r.set_launch_point_a(i, (s16)(10 * i)), r.set_launch_point_b(i, (s16)(-10 * (s32)i));
        r.set_launch_velocity_a(i, 0), r.set_launch_velocity_b(i, 0);
    }
    const short_vector t(m.ctx, sampled_at);
    t.set_x(3000), t.set_y(0), t.set_z(0);
    bool hit = false;
    // The flag is captured by reference, so the same stub answers a miss while launching and a hit
    // once the flag is turned on below.
    stub_at<ray_cast_objects>([&](guest_context& c) {
        common_collision_result(m.ctx).set_object(other_object);
        c.v0() = hit;
    });
    // Makes each registered projectile the current object before the step, because the update
    // finds its projectile that way.
    const auto each = [&](const auto& step) {
        for (u32 n = 0; n < 4; ++n) {
            current_object.set(m.ctx, r.projectile(n));
            step(n, homing_projectile_block(m.ctx, r.projectile_block(n)), game_object(m.ctx, r.projectile(n)));
        }
    };
    each([&](u32, const homing_projectile_block& b, const game_object& o) {
        EXPECT_EQ(o.life_state(), -2);
        EXPECT_EQ(b.state(), 0u);
        // Health is given before the first update, as a projectile with none would be ended
        // instead of flown.
        o.set_health(5);
        b.set_state(homing_bits::launch_request);
        call<homing_projectile_update>(m.ctx);
    });
    each([&](u32 n, const homing_projectile_block& b, const game_object& o) {
        EXPECT_EQ(b.state(), homing_bits::flying) << n;
        EXPECT_EQ(o.life_state(), 0) << n;
        // The launch velocities are zero and the player stands at x 3000, so a positive x velocity
        // can only come from steering in the launch frame.
        EXPECT_GT(b.velocity(0), 0) << n;  // toward the player
    });
    hit = true;
    each([&](u32 n, const homing_projectile_block& b, const game_object& o) {
        call<homing_projectile_update>(m.ctx);
        EXPECT_EQ(b.state() & 7, homing_bits::ended) << n;
        EXPECT_EQ(o.life_state(), -2) << n;
    });
    EXPECT_EQ(m.to({object_post_hit::address}).size(), 4u);
    const auto launches = m.to({mesh_instance_copy_vertices::address});
    // The trail is reset once per launch; the second round of updates, which ends the flights,
    // adds no further reset.
    ASSERT_EQ(launches.size(), 4u);
}
