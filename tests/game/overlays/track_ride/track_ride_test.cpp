// The track ride's set-up, release, messages, tables and update, run through
// the rows of a synthetic tovak3c image with recording stand-ins.
#include "tests/game/overlays/track_ride/track_ride_fixture.h"

namespace {

using namespace track_ride_test;
namespace tr = track_ride;

// Shared starting state for the random generator. Loops add a multiple of a fixed number to it, so
// each round has different draws but every run repeats them.
constexpr u32 seed = 0x2468ace1;

TEST(track_ride, messages_pause_and_read_back_the_value) {
    ride_machine m;
    m.set_up();
    EXPECT_EQ(m.message(201, 0), 0xffffffffu);  // before any 200
    // The argument packs two halves: the low 16 bits (0x0010) are the pause of 16 and the high 16
    // bits (0x0005) the value that message 201 reads back.
    EXPECT_EQ(m.message(200, 0x00050010), 1u);
    EXPECT_EQ(m.block().pause(), 16);
    EXPECT_EQ(m.block().pause_value(), 5);
    EXPECT_EQ(m.message(201, 0), 5u);
    EXPECT_EQ(m.message(202, 0), 0u);
    EXPECT_EQ(m.message(-1, 0), 0u);
    // Without a live object: 200 still answers 1 and changes nothing, 201 answers -1.
    EXPECT_EQ(m.message(200, 0x00070003, 0), 1u);
    EXPECT_EQ(m.message(201, 0, 0), 0xffffffffu);
    EXPECT_EQ(m.block().pause(), 16);
    EXPECT_EQ(m.block().pause_value(), 5);
}

// The pause runs down through 0 to -1. With n = 3 the four idle updates begin at 3, 2, 1 and 0;
// message 201 already answers -1 at 0, one update before the ride moves again. The first update
// after that looks up its target, which shows that work has resumed.
TEST(track_ride, a_pause_of_n_keeps_n_plus_one_updates_idle) {
    for (u32 n : {3u, 16u}) {
        ride_machine m;
        m.set_up();
        m.message(200, (5u << 16) | n);
        for (u32 i = 0; i <= n; ++i) {
            EXPECT_EQ(m.message(201, 0), i < n ? 5u : 0xffffffffu) << n << " " << i;
            m.update();
            EXPECT_TRUE(m.rec.calls.empty()) << n << " " << i;
        }
        EXPECT_EQ(m.block().pause(), -1);
        EXPECT_EQ(m.message(201, 0), 0xffffffffu);
        m.update();
        EXPECT_EQ(m.rec.to(object_ref_resolve::address).size(), 1u) << n;
    }
}

TEST(track_ride, setup_seeds_the_angles_and_makes_both_meshes_and_the_item) {
    ride_machine m;
    // Starts with 0x10000 set to show that set-up clears it, raises 0x200000 and leaves the
    // unrelated low bits alone.
    m.object().set_flags_e(0x10000 | 0x3);
    game_random_seed.set(m.ctx, seed);
    // Called directly instead of through set_up(), which would forget the very calls examined
    // below.
    call<track_ride_setup_tovak3c>(m.ctx);
    const game_object o = m.object();
    EXPECT_EQ(o.flags_e(), 0x200000u | 0x3);
    const track_ride_block b = m.block();
    EXPECT_EQ(b.state(), 1u);
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(b.burst_frame(), -1);
    EXPECT_EQ(b.cooldown(), -1);
    EXPECT_EQ(b.pause(), -1);
    EXPECT_EQ(b.loop_sound(), -1);
    EXPECT_EQ(b.target_ref(), 0x7fffffffu);
    u32 s = seed;
    // The three starting angles are consecutive draws cut to 12 bits, 0 to 4095, stored as
    // halfwords from motion + 156.
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(guest_read16(m.ctx, motion_at + 156 + 2 * k), draw(s) & 0xfff) << k;
    // Body, then cone: from A and A + 0x3c on the object's matrix, z 85, bias -5, attached.
    const auto made = m.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].a0, m.asset_address(0));
    EXPECT_EQ(made[1].a0, m.asset_address(0x3c));
    EXPECT_EQ(made[0].a1, object_at + 20);
    EXPECT_EQ(b.body_mesh(), meshes_at);
    EXPECT_EQ(b.cone_mesh(), meshes_at + mesh_stride);
    for (u32 i = 0; i < 2; ++i) {
        const mesh_instance mi(m.ctx, meshes_at + mesh_stride * i);
        EXPECT_EQ(gte_matrix(m.ctx, mi.local_matrix()).t(2), 85);
        EXPECT_EQ(mi.depth_bias(), -5);
        EXPECT_EQ(m.rec.to(mesh_instance_attach::address)[i].a0, mi.at);
        EXPECT_EQ(m.rec.to(mesh_instance_attach::address)[i].a1, view);
    }
    // Bit 0 hides a mesh: the body is visible from the start, while the cone stays hidden until a
    // burst.
    EXPECT_EQ(mesh_instance(m.ctx, meshes_at).flags() & 1, 0u);
    EXPECT_EQ(m.cone().flags() & 1, 1u);
    const auto item = m.rec.to(registered_item_create::address);
    ASSERT_EQ(item.size(), 1u);
    EXPECT_EQ(item[0].a0, m.asset_address(0x88));
    EXPECT_EQ(item[0].a1, block_at + 40);
    EXPECT_EQ(item[0].a2, object_at + 20);
    // The offset: the cone's local translation (0, 0, 85) as three s16.
    EXPECT_EQ(guest_read16(m.ctx, item[0].a3 + 4), 85u);
}

TEST(track_ride, tables_hold_the_integer_curves_and_the_fan_is_built_over_the_ring) {
    ride_machine m;
    // A sine table of recognisable entries: angle a has sine a, cosine 4096 - a.
    for (u32 a : {0u, 34u, 989u}) sine_cosine_table.set(m.ctx, a, ((4096 - a) << 16) | a);
    u32 fan_count = 0, fan_sixth = 0;
    // Arguments five and six are on the stack, so they have to be read while the call is running.
    m.rec.watch(ring_fan_build::address, 0, [&](guest_context& c) {
        fan_count = guest_read32(c, c.sp() + 16);
        fan_sixth = guest_read32(c, c.sp() + 20);
    });
    call<track_ride_tables_init_tovak3c>(m.ctx);
    EXPECT_EQ(fan_count, 7u);
    EXPECT_EQ(fan_sixth, 1u);
    struct row {
        u32 i;
        s16 ramp, ease, cosine, sine;
    };
    // a = i * 1024 / 30: 0 and 989; ease = 4096 - ((4096 - 4a)^2 >> 12).
    const row rows[] = {{0, 0, 0, 4096, 0}, {1, 136, 4096 - (3960 * 3960 >> 12), 4096 - 34, 34},
                        {29, 3956, 4096 - (140 * 140 >> 12), 4096 - 989, 989}};
    for (const auto& r : rows) {
        EXPECT_EQ((s16)guest_read16(m.ctx, m.point_address(0x64 + 2 * r.i)), r.ramp) << r.i;
        EXPECT_EQ((s16)guest_read16(m.ctx, m.point_address(0x28 + 2 * r.i)), r.ease) << r.i;
        EXPECT_EQ((s16)guest_read16(m.ctx, m.point_address(0x1a0 + 2 * r.i)), r.cosine) << r.i;
        EXPECT_EQ((s16)guest_read16(m.ctx, m.point_address(0x1dc + 2 * r.i)), r.sine) << r.i;
    }
    const u32 g = m.point_address(0x218);
    EXPECT_EQ(guest_read16(m.ctx, g + 6), 11u);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(guest_read16(m.ctx, g + 2 * k), 0u);
    const auto ring = m.rec.to(ring_points_make::address);
    ASSERT_EQ(ring.size(), 1u);
    // Seven points of 8 bytes from g + 8 end at g + 64, which is the address the fan builder
    // receives. A different number of ring points would have to move the fan too.
    EXPECT_EQ(ring[0].a0, g + 8);
    EXPECT_EQ(ring[0].a1, 7u);
    EXPECT_EQ(ring[0].a2, 600u);
    EXPECT_EQ(m.rec.order().back(), ring_fan_build::address);
    const auto fan = m.rec.to(ring_fan_build::address);
    ASSERT_EQ(fan.size(), 1u);
    EXPECT_EQ((std::array<u32, 4>{fan[0].a0, fan[0].a1, fan[0].a2, fan[0].a3}), (std::array<u32, 4>{g + 64, 1, 0, 1}));
}

TEST(track_ride, release_gives_back_what_is_left) {
    ride_machine m;
    m.set_up();
    // Set-up leaves the loop handle at -1, so a handle is planted to make release stop it.
    m.block().set_loop_sound((s32)loop_handle);
    call<track_ride_release_tovak3c>(m.ctx);
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{mesh_instance_release_chain::address, mesh_instance_release_chain::address,
                                               registered_item_release::address, sound_stop::address}));
    EXPECT_EQ(m.rec.to(registered_item_release::address)[0].a0, block_at + 40);
    EXPECT_EQ(m.rec.to(sound_stop::address)[0].a0, loop_handle);
    EXPECT_EQ(m.block().body_mesh(), 0u);
    EXPECT_EQ(m.block().cone_mesh(), 0u);
    EXPECT_EQ(m.block().loop_sound(), -1);
    // Again (as after a crash took the cone and the sound): only the item.
    m.rec.calls.clear();
    // The mesh fields are now 0 and the loop handle -1, which is what keeps a second release from
    // giving them back twice. The item has no such mark and is released each time.
    call<track_ride_release_tovak3c>(m.ctx);
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{registered_item_release::address}));
}

TEST(track_ride, wandering_legs_lie_around_home_and_wait_12_to_56) {
    u32 low = 99, high = 0;
    for (u32 k = 0; k < 60; ++k) {
        ride_machine m;
        m.set_up();
        m.block().item().set_part_index(-1);
        // Seeded after set_up(), which draws three angles itself. The first update draws nothing,
        // so the replay below can start from this same seed.
        game_random_seed.set(m.ctx, seed + 7919 * k);
        m.update();  // the wait passes below 0
        EXPECT_EQ(m.object().flags_e() & 0x210000, 0x210000u);
        EXPECT_TRUE(m.legs.empty());
        m.track_end = 1;
        m.update();  // lays the leg around the set-up position and, ended at once, waits
        ASSERT_EQ(m.legs.size(), 1u);
        u32 s = seed + 7919 * k;
        const s32 home[3] = {1000, -300, 2000}, spans[3] = {800, 200, 800};
        for (u32 i = 0; i < 3; ++i) {
            // Each axis takes one draw, in the order x, y, z. For x the remainder gives e from
            // -400 to 399, and the push of 100 outward leaves -500 to -101 or 100 to 499, so a leg
            // does not end close to home on any axis.
            const s32 e = (s32)draw(s) % spans[i] - spans[i] / 2;
            EXPECT_EQ(m.legs[0][i], home[i] + e + (e < 0 ? -100 : 100)) << k << " " << i;
        }
        // The wait comes from the fourth draw, after the three axes, and lies between 12 and 56.
        EXPECT_EQ(m.block().wait(), draw(s) % 45 + 12) << k;
        low = std::min<u32>(low, m.block().wait()), high = std::max<u32>(high, m.block().wait());
        EXPECT_EQ(m.sounds_of(tr::sound_leg), 1u);
        EXPECT_EQ(m.object().flags_e() & 0x210000, 0x200000u);
        // The wait counts down one a frame; the frame after it passes 0 wants a leg.
        const u32 w = m.block().wait();
        m.track_end = 0;
        // A wait of w needs w + 1 updates to pass below 0. The leg itself is laid one update
        // later, so legs still holds one entry here.
        for (u32 f = 0; f <= w; ++f) m.update();
        EXPECT_EQ(m.object().flags_e() & 0x210000, 0x210000u) << k;
        EXPECT_EQ(m.legs.size(), 1u);
    }
    EXPECT_GE(low, 12u);
    EXPECT_LE(high, 56u);
}

// Covers the seam where the sign of the offset picks the direction. On x a remainder of 400 gives
// 400 - 400 = 0, which counts as positive and becomes 100; 399 gives -1 and becomes -101. The y
// axis has the same seam at 100, as its span is 200.
TEST(track_ride, a_wandering_offset_of_0_goes_100_out_and_one_of_minus_1_goes_101_back) {
    struct offset_case {
        u32 axis, draw_rem;  // the remainder of that axis's draw
        s32 want;            // the leg's offset from home on that axis
    };
    const offset_case cases[] = {
        {0, 400, 100}, {0, 399, -101}, {1, 100, 100}, {1, 99, -101}, {2, 400, 100}, {2, 399, -101},
    };
    const s32 home[3] = {1000, -300, 2000};
    for (const offset_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " remainder " << c.draw_rem);
        // The first seed whose draw for this axis leaves the wanted remainder.
        u32 found = 0;
        // Seed 0 is left out because found == 0 means that nothing has matched yet.
        for (u32 s0 = 1; s0 < 1000000 && found == 0; ++s0) {
            u32 s = s0, r = 0;
            // Earlier axes use up draws first, so the y axis depends on the second draw and z on
            // the third.
            for (u32 k = 0; k <= c.axis; ++k) r = draw(s);
            if (r % (c.axis == 1 ? 200 : 800) == c.draw_rem) found = s0;
        }
        ASSERT_NE(found, 0u);
        ride_machine m;
        m.set_up();
        m.block().item().set_part_index(-1);
        game_random_seed.set(m.ctx, found);
        m.update();  // the wait passes below 0
        m.track_end = 1;
        m.update();  // lays the leg
        ASSERT_EQ(m.legs.size(), 1u);
        EXPECT_EQ(m.legs[0][c.axis] - home[c.axis], c.want);
    }
}

// Checks the engaged state over 40 seeds: a leg laid in the very first update, its distance from
// the target, the wait that follows, and then a second leg cut short.
TEST(track_ride, engaged_legs_lie_near_the_target_and_wait_3_to_14_and_abandoned_ones_0_to_7) {
    for (u32 k = 0; k < 40; ++k) {
        ride_machine m;
        m.set_up();
        m.block().item().set_part_index(-1);  // no aim test: the past position
        m.target = target_at;
        m.track_end = 1;
        game_random_seed.set(m.ctx, seed + 104729 * k);
        m.update();  // touching the target lays a leg at once
        ASSERT_EQ(m.legs.size(), 1u) << k;
        u32 s = seed + 104729 * k;
        const s32 r1 = (s32)draw(s), r2 = (s32)draw(s), r3 = (s32)draw(s);
        // Away from the target: (4096, 0, 0) scaled by 125 / 256 = 2000.
        EXPECT_EQ(m.legs[0][0], 5000 - 200 + r1 % 400 + 2000) << k;
        EXPECT_EQ(m.legs[0][1], -50 - 120 - r2 % 400) << k;
        EXPECT_EQ(m.legs[0][2], -2000 - 200 + r3 % 400) << k;
        EXPECT_EQ(m.sounds[0].fifth, 7424);
        EXPECT_EQ(m.rec.to(player_track_move::address)[0].a0, 0x8000u);
        const u32 wait = m.block().wait();
        EXPECT_EQ(wait, draw(s) % 12 + 3) << k;
        EXPECT_TRUE(wait >= 3 && wait <= 14);
        const motion_record motion(m.ctx, motion_at);
        EXPECT_EQ(motion.commands() & 0x200, 0x200u);
        EXPECT_EQ(motion.aim(0), 5000);
        EXPECT_EQ(motion.aim(1), -50);
        EXPECT_EQ(m.object().flags_e() & 0xffff, 0x400u);  // engaged this frame
        EXPECT_EQ(m.block().state() & 2, 2u);
        // Wait out, lay the next leg, and have it abandoned.
        m.track_end = 0;
        // Bounded at wait + 2 updates: wait + 1 to run out and one to lay the leg. The loop stops
        // as soon as the second leg appears.
        for (u32 f = 0; f <= wait + 1 && m.legs.size() == 1; ++f) m.update();
        ASSERT_EQ(m.legs.size(), 2u) << k;
        // Bit 0x4 makes the ride give up its current leg. The update consumes the bit and returns
        // to waiting, with 0x200000 set and 0x10000 clear.
        m.object().set_flags_e(m.object().flags_e() | 0x4);
        // The second leg has used up further draws, so the replay restarts from the game's current
        // state, not from the original seed.
        s = game_random_seed(m.ctx);
        m.update();
        EXPECT_EQ(m.block().wait(), draw(s) & 7) << k;
        EXPECT_EQ(m.object().flags_e() & 0x210004, 0x200000u);
    }
    // Losing the target marks the spot as the next home.
    ride_machine m;
    m.set_up();
    // State 2 with no target resolved is the moment of losing it; one update must bring back state
    // 1, the state set-up starts in.
    m.block().set_state(2);
    m.update();
    EXPECT_EQ(m.block().state(), 1u);
}

// Frames 1 to 30 are the burst, 31 to 71 the cooldown, and 72 starts the next burst. The frame
// lists collected in the loop hold these borders, so a shift by one frame shows up directly.
TEST(track_ride, a_burst_lasts_30_frames_then_41_of_cooldown_with_the_item_bits_once) {
    ride_machine m;
    m.set_up();
    m.target = target_at;
    m.seen = 1;
    const registered_item_block item = m.block().item();
    item.set_part_index(0);
    // With part index 0 the aim test needs a part mesh to work on, and the burst also scales this
    // same mesh.
    guest_write32(m.ctx, item.part_mesh_address(0), part_at);
    // The tables are filled by hand with a different slope for each curve, so a value read back
    // tells both its table and its index.
    for (u32 i = 0; i < 30; ++i) {
        guest_write16(m.ctx, m.point_address(0x1dc + 2 * i), 100 + i);   // sine
        guest_write16(m.ctx, m.point_address(0x1a0 + 2 * i), 4000 - i);  // cosine
        guest_write16(m.ctx, m.point_address(0x64 + 2 * i), 4 * i);      // ramp
        guest_write16(m.ctx, m.point_address(0x28 + 2 * i), 7 * i);      // ease
    }
    std::vector<u32> started, ended, shown, aim_tests;
    for (u32 f = 1; f <= 72; ++f) {
        // Cleared before each update so that a bit found afterwards was set in this frame.
        item.set_flags(0);
        const size_t tests = m.rec.to(target_aim_point::address).size();
        m.update();
        if (m.rec.to(target_aim_point::address).size() != tests) aim_tests.push_back(f);
        if (item.flags() & 0x20) started.push_back(f);
        if (item.flags() & 0x2) ended.push_back(f);
        if ((m.cone().flags() & 1) == 0) shown.push_back(f);
        if (f == 1) {
            const gte_matrix c(m.ctx, m.cone().local_matrix());
            // The burst reads its tables from the end: frame 1 uses index 29, so the cone's width
            // is 100 + 29 = 129, its length 4000 - 29 = 3971 and its fade 4 x 29 = 116. Frame 30
            // reaches index 0, hence the length of 4000 below.
            EXPECT_EQ(c.m(0), 129);
            EXPECT_EQ(c.m(4), 129);
            EXPECT_EQ(c.m(8), 3971);
            EXPECT_EQ(m.cone().fade(), 116);
            const mesh_instance q(m.ctx, part_at);
            EXPECT_EQ(q.fade(), 203);
            // The part follows the cone's length at 25 / 512: 3971 x 25 >> 9 = 193. Its z
            // translation adds the mesh offset of 85, giving 278.
            EXPECT_EQ(gte_matrix(m.ctx, part_matrix).m(8), (3971 * 25) >> 9);
            EXPECT_EQ(gte_matrix(m.ctx, part_matrix).t(2), ((3971 * 25) >> 9) + 85);
        }
        if (f == 30) {
            EXPECT_EQ(gte_matrix(m.ctx, m.cone().local_matrix()).m(8), 4000);
        }
        if (f == 31) {
            // Cooldown starts at 40 in frame 31, reaches 0 in frame 71 and passes below it in
            // frame 72, which makes 41 frames without a burst.
            EXPECT_EQ(m.block().cooldown(), 40);
        }
    }
    EXPECT_EQ(aim_tests, (std::vector<u32>{1, 72}));
    EXPECT_EQ(started, (std::vector<u32>{1, 72}));
    EXPECT_EQ(ended, (std::vector<u32>{31}));
    EXPECT_EQ(shown.size(), 31u);  // frames 1..30 and the new burst's first
    EXPECT_EQ(shown[29], 30u);
    EXPECT_EQ(m.sounds_of(tr::sound_burst_end), 1u);
    // The other 70 of the 72 frames aim at the target's past position; the aim test runs in the
    // two frames that start a burst.
    EXPECT_EQ(m.rec.to(object_past_position::address).size(), 70u);
    // The looping sound was asked for once and kept its handle.
    EXPECT_EQ(m.sounds_of(tr::sound_loop), 1u);
    EXPECT_EQ(m.block().loop_sound(), (s32)loop_handle);
    EXPECT_EQ(m.rec.to(registered_item_update::address).size(), 72u);
}

// The crash points: x and z scatter by r % step - step / 2 around the start,
// y steps down; a step of 0 keeps the draws whole (and reports the break).
TEST(track_ride, crash_lays_four_points_toward_the_floor) {
    struct case_ {
        s32 y, floor;
        s32 step;
    };
    // The listed steps fit (y - floor - 85) / 4, truncated: 400 / 4 = 100, 2 / 4 = 0 and -40 / 4 =
    // -10. They cover a normal fall, a step that would divide by zero, and a floor too close
    // below.
    const case_ cases[] = {{1000, 515, 100}, {1000, 913, 0}, {1000, 955, -10}};
    for (const auto& c : cases) {
        ride_machine m;
        m.set_up();
        m.block().set_loop_sound((s32)loop_handle);
        m.floor = floor_at;
        ground_record(m.ctx, floor_at).set_point(1, (s16)c.floor);
        m.object().set_position_y(c.y);
        // Bit 0x40000 of flags_e is what sends the update into the crash.
        m.object().set_flags_e(m.object().flags_e() | 0x40000);
        game_random_seed.set(m.ctx, seed);
        m.update();
        u32 s = seed;
        const s32 half = c.step >> 1;
        // A zero step must skip the remainder, which C++ leaves undefined. For -10 the remainder
        // of a non-negative draw is 0 to 9 and half is -5, so the offsets run from 5 to 14, all on
        // one side.
        auto off = [&](u32& st) { const s32 r = (s32)draw(st); return (c.step == 0 ? r : r % c.step) - half; };
        // Five points are stored: the start and the four of the track. The last goes back up to
        // one step below the start, so with a step of 100 the heights are 1000, 900, 800, 700 and
        // 900.
        const s32 drop[5] = {0, 1, 2, 3, 1};
        for (u32 p = 0; p < 5; ++p) {
            // The start point takes no draws. Each later point draws x before z, and the two
            // declarators are evaluated in that order.
            const s32 dx = p == 0 ? 0 : off(s), dz = p == 0 ? 0 : off(s);
            const short_vector v(m.ctx, m.point_address(8 * p));
            // The cast matters for a step of 0, where a whole draw of up to 32767 is added to 1000
            // and can wrap in 16 bits.
            EXPECT_EQ(v.x(), (s16)(1000 + dx)) << c.step << " " << p;
            EXPECT_EQ(v.y(), (s16)(c.y - drop[p] * c.step)) << c.step << " " << p;
            EXPECT_EQ(v.z(), (s16)(3000 + dz)) << c.step << " " << p;
            if (c.step < 0 && p > 0) {
                EXPECT_GT(v.x(), 1000);  // half is negative: one side only
            }
        }
        // One mesh chain is released, the cone's; the body stays for the fall. The track start
        // comes last but one, after the points have been written.
        EXPECT_EQ(m.rec.order(), (std::vector<u32>{mesh_instance_release_chain::address, sound_stop::address,
                                                   floor_under_point_find::address, explosion_spawn::address,
                                                   player_track_start::address, player_track_move::address}));
        EXPECT_EQ(m.rec.to(explosion_spawn::address)[0].a0, m.asset_address(0xa0));
        const auto start = m.rec.to(player_track_start::address)[0];
        EXPECT_EQ((std::array<u32, 3>{start.a0, start.a1, start.a2}), (std::array<u32, 3>{0x800, m.point_address(0), 4}));
        ASSERT_EQ(m.sounds.size(), 2u);
        EXPECT_EQ(m.sounds[0].sound, tr::sound_killed);
        EXPECT_EQ(m.sounds[1].sound, tr::sound_blast);
        EXPECT_EQ(m.block().cone_mesh(), 0u);
        EXPECT_EQ(m.block().loop_sound(), -1);
        // The track ends: the next frame posts the delete with the final blast.
        m.rec.calls.clear();
        // The update that sees the track end just moves the ride. Posting the delete waits for the
        // following update, which no longer moves it.
        m.track_end = 1;
        m.update();
        EXPECT_EQ(m.rec.order(), (std::vector<u32>{player_track_move::address}));
        m.rec.calls.clear();
        m.update();
        EXPECT_EQ(m.rec.order(), (std::vector<u32>{object_post_delete::address, explosion_spawn::address}));
        EXPECT_EQ(m.rec.to(explosion_spawn::address)[0].a0, m.asset_address(0xb0));
        EXPECT_EQ(m.sounds.back().sound, tr::sound_blast);
    }
}

TEST(track_ride, crash_without_a_floor_rides_the_list_as_it_stands) {
    ride_machine m;
    m.set_up();
    // Ten words cover the five stored points of 8 bytes. Each gets its own pattern, so any write
    // to the list would show.
    for (u32 i = 0; i < 10; ++i) guest_write32(m.ctx, m.point_address(4 * i), 0x10001 * i);
    m.object().set_flags_e(m.object().flags_e() | 0x40000);
    m.update();
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(guest_read32(m.ctx, m.point_address(4 * i)), 0x10001 * i);
    EXPECT_EQ(m.rec.to(player_track_start::address).size(), 1u);
    EXPECT_EQ(m.rec.to(object_post_delete::address).size(), 0u);
    EXPECT_EQ(m.rec.to(player_track_move::address).size(), 1u);
    // Without a floor the blast and its sound are skipped as well, though the track is still
    // started and moved.
    EXPECT_EQ(m.sounds.size(), 1u);  // only the killed sound
}

TEST(track_ride, a_new_object_only_detaches_its_linked_object) {
    // Both values carry 0x400, which makes the update return early; 0x4000 on top adds the detach.
    // The total call count shows that no target lookup or movement happens in either case.
    for (u32 a : {0x400u, 0x4400u}) {
        ride_machine m;
        m.set_up();
        m.object().set_flags_a(a);
        m.update();
        EXPECT_EQ(m.rec.to(player_detach_linked_object::address).size(), a == 0x4400u ? 1u : 0u);
        EXPECT_EQ(m.rec.calls.size(), a == 0x4400u ? 1u : 0u);
    }
}

}  // namespace
