// Level 3d's gun vehicle, its wreck and the actor routines beside it.
#include <cmath>
#include <functional>

#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/overlays/level_3b_3g/gun_vehicle_block.h"
#include "game/overlays/level_3b_3g/tovak3d_vehicle.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_decl.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/effect_record.h"
#include "game/records/entity_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/motion_record.h"
#include "game/records/track_record.h"
#include "tests/support/general_turn.h"
#include "tests/game/overlays/level_3b_3g/level_3b_3d_fixture.h"

using namespace level_3b_3d_test;

namespace {
// Each record has its own place in guest memory. The gun matrices lie 0x100 past their meshes, so
// the two guns need at least the 0x200 between them, and the recoil counters are single words 4
// bytes apart.
constexpr u32 object_at = 0x80150000, block_at = 0x80150200, actor_at = 0x80151000, motion_at = 0x80151200,
              target_at = 0x80152000, target_entity_at = 0x80152400, entity_at = 0x80152800, gun_at[2] = {0x80153000, 0x80153200},
              recoil_at[2] = {0x80153400, 0x80153404}, record_at = 0x80154000, track_at = 0x80154800,
              blocker_at = 0x80155000, blocker_body_at = 0x80155400;
// Both records are data inside the level image. The routines fill in fields such as the start
// point or the owner id and then start the effect from the same address.
constexpr u32 shot_record = image + 0x1ab10, burst_record = image + 0x1ab48;

// Sets up one complete vehicle: the current object with its private block, actor, motion and
// entity, plus two guns with matrix and recoil counter. Target, track, collision body and cutscene
// are left out, so a test that needs one must add it.
struct vehicle_machine : level_machine {
    vehicle_machine() : level_machine("tovak3d", 0x1d014) {
        current_object.set(ctx, object_at);
        const game_object v = vehicle();
        v.set_private_block(block_at);
        v.set_actor(actor_at);
        v.set_motion(motion_at);
        v.set_entity(entity_at);
        // The id comes back as the owner id of the burst effect, which shows that the routine
        // reads it from this entity.
        entity_record(ctx, entity_at).set_id(4321);
        // The argument is taken as signed, and zero or less gives 0. A sum of squares past 2^31
        // therefore looks like distance 0, which a caller has to tell apart from a target that is
        // really close.
        stub_at(fixed_sqrt::address, [](guest_context& c) {
            c.v0() = (s32)c.a0() <= 0 ? 0u : (u32)std::sqrt((double)(s32)c.a0());
        });
        for (u32 g = 0; g < 2; ++g) {
            block().set_gun(g, gun_at[g]);
            mesh_instance(ctx, gun_at[g]).set_local_matrix(gun_at[g] + 0x100);
            mesh_instance(ctx, gun_at[g]).set_extra_area(recoil_at[g]);
        }
    }
    game_object vehicle() { return game_object(ctx, object_at); }
    actor_record actor() { return actor_record(ctx, actor_at); }
    motion_record motion() { return motion_record(ctx, motion_at); }
    gun_vehicle_block block() { return gun_vehicle_block(ctx, block_at); }
    gun_recoil recoil(u32 g) { return gun_recoil(ctx, recoil_at[g]); }
    gte_matrix gun_matrix(u32 g) { return gte_matrix(ctx, gun_at[g] + 0x100); }
    // Writes an identity rotation, with 4096 as 1.0 in entries 0, 4 and 8, so the vehicle's axes
    // match the world axes.
    void face_x() {
        for (u32 k = 0; k < 9; ++k) vehicle().set_rotation(k, k % 4 == 0 ? 4096 : 0);
    }
    // Gives the actor a target with entity id 777, which the fire test looks for in the shot.
    // Height is left for the test to set.
    void target(s32 x, s32 z) {
        actor().set_target(target_at);
        game_object t(ctx, target_at);
        t.set_position_x(x), t.set_position_z(z);
        t.set_entity(target_entity_at);
        entity_record(ctx, target_entity_at).set_id(777);
    }
};
}  // namespace

TEST(gun_vehicle_moves, side_step_and_keep_distance_write_the_move_point) {
    struct move_case {
        u32 bits;
        s32 d;  // target distance along x, 0 for the side steps
        s16 x, z;
    };
    // The vehicle stands at (1000, 50, 2000) facing world x; the move point
    // starts at (100, 7, 200).
    const move_case cases[] = {
        {0x800000, 0, 1064, 2000},            // positive x
        {0x400000, 0, 936, 2000},             // negative x
        {0xc00000, 0, 936, 2000},             // both: negative wins
        {0x1000000, 3990, 100 + (3990 * 10 >> 12), 200},
        {0x1000000, 3000, 100 + (3000 * 50 >> 12), 200},
        {0x1000000, 4500, 100, 200},
        {0x1000000, 5000, 100, 200},                                // the far bound itself is kept
        {0x1000000, 5001, (s16)(100 - (5001 * 50 >> 12)), 200},
        {0x1000000, 6000, (s16)(100 - (6000 * 50 >> 12)), 200},
        {0x1000000, 33000, (s16)(100 - (33000 * 50 >> 12)), 200},  // the squares pass 2^31: still far
    };
    for (const move_case& c : cases) {
        vehicle_machine m;
        m.face_x();
        m.vehicle().set_position_x(1000), m.vehicle().set_position_y(50), m.vehicle().set_position_z(2000);
        // The target stands d units down the x axis, so moving away from it raises x. The 33000
        // case is offset along z as well, because one square alone stays below 2^31.
        if (c.d != 0) m.target(1000 - c.d, 2000 - (c.d > 30000 ? c.d : 0));
        m.actor().set_control_word(c.bits);
        m.motion().set_walk_point(0, 100), m.motion().set_walk_point(1, 7), m.motion().set_walk_point(2, 200);
        // Both routines run in every case, and the control bits decide which of them acts.
        call<actor_side_step_target>(m.ctx);
        call<actor_keep_distance>(m.ctx);
        s16 z = c.z;
        if (c.d > 30000) z = (s16)(200 - (33000 * 50 >> 12));
        EXPECT_EQ(m.motion().walk_point(0), c.x) << c.bits << " " << c.d;
        // The side step copies the vehicle's height of 50, while keeping distance leaves the old 7
        // in place.
        EXPECT_EQ(m.motion().walk_point(1), c.d != 0 ? 7 : 50) << c.d;
        EXPECT_EQ(m.motion().walk_point(2), z) << c.d;
        // Command 2 is set even where the distance is right and the point does not move.
        EXPECT_EQ(m.motion().commands(), 2u) << c.d;
    }
    // Without the bits nothing is written; with no target the point stays.
    for (u32 bits : {0u, 0x1000000u}) {
        // The first pass has no control bits, the second asks for distance but has no target.
        // Hovering needs a target too, so all three routines must leave the motion record as it
        // was.
        vehicle_machine m;
        m.actor().set_control_word(bits);
        m.motion().set_walk_point(0, 100);
        call<actor_side_step_target>(m.ctx);
        call<actor_keep_distance>(m.ctx);
        call<actor_hover_over_target>(m.ctx);
        EXPECT_EQ(m.motion().walk_point(0), 100);
        EXPECT_EQ(m.motion().commands(), 0u);
    }
}

TEST(gun_vehicle_moves, a_turned_vehicle_side_steps_along_its_x_axis) {
    // Turned about all three axes: the first column's x and z are 3511 and
    // -1343 (the first row's z is 1924); a step of (54, -21), each >> 6.
    const auto turn = turned_degrees(30, 20, 25);
    // The step is shifted first and then added or subtracted: 3511 >> 6 is 54 and -1343 >> 6 is
    // -21. Negating before the shift would give -55 and 20 on the left side. Reading the row in
    // place of the column would give a z step of 30.
    for (const bool left : {false, true}) {
        vehicle_machine m;
        for (u32 k = 0; k < 9; ++k) m.vehicle().set_rotation(k, turn[k]);
        m.vehicle().set_position_x(1000), m.vehicle().set_position_y(50), m.vehicle().set_position_z(2000);
        m.actor().set_control_word(left ? 0x400000 : 0x800000);
        call<actor_side_step_target>(m.ctx);
        EXPECT_EQ(m.motion().walk_point(0), left ? 1000 - 54 : 1000 + 54) << left;
        EXPECT_EQ(m.motion().walk_point(2), left ? 2000 + 21 : 2000 - 21) << left;
    }
}

TEST(gun_vehicle_fire, fires_the_ready_gun_with_a_clear_sight_and_toggles_the_selection) {
    struct fire_case {
        u32 bits;
        s32 recoil0, recoil1;
        bool target, clear;
        bool fired;
        u32 gun;  // the gun that fires
    };
    // Bit 0x4000000 asks for a shot, and 0x8000000 selects gun 0 when set and gun 1 when clear. A
    // recoil counter of 15 means ready.
    const fire_case cases[] = {
        {0x4000000 | 0x8000000, 15, 15, true, true, true, 0},
        {0x4000000, 15, 15, true, true, true, 1},
        {0x4000000 | 0x8000000, 7, 15, true, true, false, 0},   // recoil not ready
        {0x4000000 | 0x8000000, 15, 15, true, false, false, 0}, // sight blocked
        {0x4000000 | 0x8000000, 15, 15, false, false, true, 0}, // no target: no sight test, straight ahead
        {0x8000000, 15, 15, true, true, false, 0},              // no request: nothing at all
    };
    for (const fire_case& c : cases) {
        vehicle_machine m;
        m.face_x();
        m.vehicle().set_position_x(500), m.vehicle().set_position_y(-20), m.vehicle().set_position_z(300);
        if (c.target) m.target(9000, 9000);
        m.actor().set_control_word(c.bits);
        m.recoil(0).set_counter(c.recoil0), m.recoil(1).set_counter(c.recoil1);
        // The muzzle offset is added to the vehicle position, so the shot must start at (500 + 10,
        // -20 + 20, 300 + 30).
        m.gun_matrix(c.gun).set_t(0, 10), m.gun_matrix(c.gun).set_t(1, 20), m.gun_matrix(c.gun).set_t(2, 30);
        const bool clear = c.clear;
        // The sight test returns its result through a pointer passed as the fifth argument, which
        // the MIPS calling convention puts on the stack at sp + 16.
        auto& sight = stub_at<object_sight_test>([clear](guest_context& g) {
            guest_write32(g, guest_read32(g, g.sp() + 16), clear ? 1 : 0);
        });
        auto& start = stub_at<effect_record_start>(0);
        // The marker -5 shows whether the target id is written. Without a target the routine
        // leaves the field alone.
        effect_record(m.ctx, shot_record).set_target_id(-5);
        call<gun_vehicle_fire>(m.ctx);
        const u32 w = m.actor().control_word();
        // Without a request the control word must stay whole, selection bit included.
        if ((c.bits & 0x4000000) == 0) {
            EXPECT_EQ(w, c.bits);
            continue;
        }
        // The sight test runs whenever there is a target, even if the gun's recoil then stops the
        // shot.
        EXPECT_EQ(sight.calls.size(), c.target ? 1u : 0u);
        // The selection changes on each request, whether or not a shot results. A refused request
        // stays set, so the next call tries the other gun; a fired one is cleared.
        EXPECT_EQ(w & 0x8000000, (c.bits & 0x8000000) ^ 0x8000000) << "selection toggles";
        EXPECT_EQ((w & 0x4000000) == 0, c.fired);
        ASSERT_EQ(start.calls.size(), c.fired ? 1u : 0u);
        if (!c.fired) continue;
        EXPECT_EQ(start.calls[0].a[0], shot_record);
        // Zero restarts the recoil, and gun_recoil_animate turns it into a kick on its next call.
        EXPECT_EQ(m.recoil(c.gun).counter(), 0);
        const effect_record shot(m.ctx, shot_record);
        EXPECT_EQ(shot.start().x(), 510);
        EXPECT_EQ(shot.start().y(), 0);
        EXPECT_EQ(shot.start().z(), 330);
        if (c.target) {
            EXPECT_EQ(shot.target_id(), 777);
        } else {
            EXPECT_EQ(shot.target_id(), -5);
            // Without a target the end point is the vehicle position plus the whole forward axis,
            // 4096 units on, and does not include the gun's offset.
            EXPECT_EQ(shot.end().x(), 500);   // forward axis (0, 0, 4096)
            EXPECT_EQ(shot.end().y(), -20);
            EXPECT_EQ(shot.end().z(), 300 + 4096);
        }
    }
}

TEST(gun_recoil_animate, slides_back_over_15_frames_after_a_kick_and_inward_from_creation) {
    struct recoil_case {
        s32 counter, x;
        std::vector<s32> xs;  // x after each of the first frames
    };
    // Each frame moves the gun 4 units toward the middle, and a counter of 0 first adds a kick of
    // 60 away from it. From 100 that gives 100 + 60 - 4 = 156, then 152.
    const recoil_case cases[] = {
        {-1, 100, {96, 92}},     // creation: no kick
        {0, 100, {156, 152}},    // kick outward on the positive side
        {0, -100, {-156, -152}}, // and on the negative side
        {0, 0, {-56, -52}},      // 0 kicks toward the negative side
    };
    for (const recoil_case& c : cases) {
        vehicle_machine m;
        m.recoil(0).set_counter(c.counter);
        m.gun_matrix(0).set_t(0, c.x);
        for (s32 x : c.xs) {
            call<gun_recoil_animate>(m.ctx, mesh_instance(m.ctx, gun_at[0]));
            EXPECT_EQ(m.gun_matrix(0).t(0), x) << c.counter << " " << c.x;
        }
        // Twenty calls in all run past the 15 moving frames, so this also shows that the counter
        // stops at 15 and the gun with it.
        for (int i = 2; i < 20; ++i) call<gun_recoil_animate>(m.ctx, mesh_instance(m.ctx, gun_at[0]));
        EXPECT_EQ(m.recoil(0).counter(), 15);
        // Fifteen steps of 4 cancel the kick of 60, so a fired gun ends where it began. A new gun
        // has no kick to cancel and ends 60 further in, 100 becoming 40.
        EXPECT_EQ(m.gun_matrix(0).t(0), c.counter < 0 ? c.x - 60 : c.x > 0 ? c.x : c.x == 0 ? 0 : c.x);
    }
    vehicle_machine m;  // a mesh without its counter is left alone
    mesh_instance(m.ctx, gun_at[0]).set_extra_area(0);
    m.gun_matrix(0).set_t(0, 33);
    call<gun_recoil_animate>(m.ctx, mesh_instance(m.ctx, gun_at[0]));
    EXPECT_EQ(m.gun_matrix(0).t(0), 33);
}

TEST(gun_vehicle_create, places_both_guns_scaled_by_a_diagonal_matrix_of_their_own) {
    vehicle_machine m;
    auto& setup = stub_at(vehicle_body_setup_tovak3d::address(), 0);
    // The scratch matrix is shared, so the routine has to write the zeros off the diagonal as
    // well. A leftover 77 would show up as shear in the recorded scale.
    for (u32 k = 0; k < 9; ++k) identity_matrix_a(m.ctx).set_m(k, 77);  // stale scratch values
    for (u32 g = 0; g < 2; ++g) {
        // The table holds three 16-bit offsets for a gun at a stride of 8 bytes: (1, 11, 21) for
        // gun 0 and (-99, -89, -79) for gun 1. The yaws follow at 0x520, 2 bytes apart.
        for (u32 k = 0; k < 3; ++k) guest_write16(m.ctx, image + 0x510 + 8 * g + 2 * k, (u16)(-100 * (s32)g + 10 * (s32)k + 1));
        guest_write16(m.ctx, image + 0x520 + 2 * g, (u16)(g == 0 ? 1024 : -512));
    }
    guest_write16(m.ctx, 0x80160000 + 32, 900);  // class descriptor health
    m.vehicle().set_class_desc(0x80160000);
    int made = 0;
    stub_at<mesh_instance_from_asset>([&](guest_context& c) {
        EXPECT_EQ(c.a0(), image + 0x1ab80);
        EXPECT_EQ(c.a1(), object_at + 20);
        c.v0() = gun_at[made++];
    });
    std::vector<u32> yaws;
    stub_at<rotation_about_y>([&](guest_context& c) { yaws.push_back(c.a0()); });
    std::vector<std::vector<s16>> scales;
    // The scale matrix is copied at the moment of the call, since the routine may use the same
    // scratch space for the next gun. The second argument shows that each gun's own matrix is
    // scaled.
    stub_at<matrix_premultiply>([&](guest_context& c) {
        std::vector<s16> s;
        for (u32 k = 0; k < 9; ++k) s.push_back(gte_matrix(c, c.a0()).m(k));
        scales.push_back(s);
        EXPECT_EQ(c.a1(), gun_at[scales.size() - 1] + 0x100);
    });
    auto& open = stub_at<hud_element_open>(0);
    call<gun_vehicle_create>(m.ctx);
    EXPECT_EQ(setup.calls.size(), 1u);
    ASSERT_EQ(open.calls.size(), 1u);
    EXPECT_EQ(open.calls[0].a[0], 6u);
    // The display gets the address of the object's field at +114, not its value, so it can follow
    // later changes. The 900 from the class descriptor is stored as a number.
    EXPECT_EQ(guest_read32(m.ctx, 0x800cca24 + 0x160), object_at + 114);
    EXPECT_EQ(guest_read32(m.ctx, 0x800cca24 + 0x168), 900u);
    EXPECT_EQ(yaws, (std::vector<u32>{1024, (u32)-512}));
    const std::vector<s16> diagonal = {300, 0, 0, 0, 300, 0, 0, 0, 300};
    EXPECT_EQ(scales, (std::vector<std::vector<s16>>{diagonal, diagonal}));
    for (u32 g = 0; g < 2; ++g) {
        EXPECT_EQ(m.block().gun(g), gun_at[g]);
        // A counter of -1 makes gun_recoil_animate slide the new gun inward without a kick.
        EXPECT_EQ(m.recoil(g).counter(), -1);
        EXPECT_EQ(mesh_instance(m.ctx, gun_at[g]).slot(), 5);
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(m.gun_matrix(g).t(k), -100 * (s32)g + 10 * (s32)k + 1);
    }
}

TEST(gun_vehicle_hide_message, hides_the_eight_body_chains_only_for_message_0_with_a_live_object) {
    for (s32 message : {0, 1}) {
        for (bool live : {true, false}) {
            vehicle_machine m;
            // Five front and three back chains share one run of addresses 0x100 apart, so a single
            // loop can check all eight.
            const u32 chains = 0x80158000;
            for (u32 i = 0; i < 5; ++i) m.block().set_front_chain(i, chains + 0x100 * i);
            for (u32 i = 0; i < 3; ++i) m.block().set_back_chain(i, chains + 0x100 * (5 + i));
            // The answer is 0 in all four combinations; a caller cannot tell from it whether
            // anything was hidden.
            EXPECT_EQ(call<gun_vehicle_hide_message>(m.ctx, entity_record(m.ctx, entity_at), live ? object_at : 0, message), 0u);
            for (u32 i = 0; i < 8; ++i)
                EXPECT_EQ(mesh_instance(m.ctx, chains + 0x100 * i).flags(), message == 0 && live ? 1u : 0u);
        }
    }
}

TEST(gun_vehicle_wreck, start_throws_the_hull_up_with_seeded_tumble_rates) {
    vehicle_machine m;
    m.vehicle().set_track(track_at);
    // The words start with all bits set, so the checks at the end show exactly which bit is
    // cleared in flags_e and flags_c, and that the control word and commands are wiped.
    m.vehicle().set_flags_e(0xffffffff), m.vehicle().set_flags_c(0xffffffff);
    m.actor().set_control_word(0xffffffff);
    m.motion().set_commands(0xff);
    game_random_seed.set(m.ctx, 12345);
    // Repeats the game's random generator to predict four draws, taken in the order x, y, z and
    // signs. Another draw in between, or a changed order, would break the expected rates.
    u32 seed = 12345, r[4];
    for (u32& x : r) {
        seed = seed * 0x41c64e6du + 12345u;
        x = (seed >> 16) & 0x7fff;
    }
    // The sizes run from 22, 11 and 45 up to 90. Seed 12345 draws 21468, 9988, 22117 and 3498,
    // which gives 31, 79 and 82; of the sign bits in 3498 just bit 1 is set, so y becomes -79.
    s16 rate[3] = {(s16)(r[0] % 69 + 22), (s16)(r[1] % 80 + 11), (s16)(r[2] % 46 + 45)};
    for (u32 k = 0; k < 3; ++k)
        if ((r[3] >> k) & 1) rate[k] = (s16)-rate[k];
    call<gun_vehicle_wreck_start>(m.ctx);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(m.block().tumble_rate(k), rate[k]) << k;
    EXPECT_EQ(m.block().burst_countdown(), 30);
    EXPECT_EQ(m.actor().control_word(), 0u);
    EXPECT_EQ(m.motion().gravity(), 0xd000);
    // This is -25 in 16.16 fixed point. The update treats a positive speed as falling, so the
    // wreck starts by rising and its countdown of 30 does not run yet.
    EXPECT_EQ(m.motion().ballistic_y(), (s32)0xffe70000);
    EXPECT_EQ(m.motion().commands(), 0u);
    EXPECT_EQ(track_record(m.ctx, track_at).flags(), 0x100u);
    EXPECT_EQ(m.vehicle().flags_e(), ~0x10000u);
    EXPECT_EQ(m.vehicle().flags_b(), 2u);
    EXPECT_EQ(m.vehicle().flags_c(), ~8u);
}

TEST(gun_vehicle_wreck, update_sparks_fires_counts_down_while_falling_and_bursts) {
    // Seeds that give the first draw (bits 16-18 of the seed) and the second.
    auto seed_for = [](bool blast, u32 fire_bits) {
        // Tries seeds from 1 upward until both draws fit. A handful of bits is tested, so a match
        // turns up quickly.
        for (u32 s = 1;; ++s) {
            const u32 a = s * 0x41c64e6du + 12345u, b = a * 0x41c64e6du + 12345u;
            if ((((a >> 16) & 7) == 7) == blast && ((b >> 16) & 0xb) == fire_bits) return s;
        }
    };
    struct update_case {
        bool blast, fade;
        u32 fire_bits;  // r & 0xb
        s32 fall;
        u16 countdown;
        bool scene;
        int blasts;
        u32 control;
        u16 countdown_after;
        bool burst;
    };
    // Both low bits of the fire draw must be set to ask for a shot, and bit 3 becomes the gun
    // selection. So 3 gives 0x4000000 (gun 1) and 0xb gives 0xc000000 (gun 0), the same bits
    // gun_vehicle_fire reads.
    const update_case cases[] = {
        {true, false, 0, -5, 30, false, 1, 0, 30, false},
        {true, true, 0, -5, 30, false, 0, 0, 30, false},        // no blast during a fade
        {false, false, 3, -5, 30, false, 0, 0x4000000, 30, false},
        {false, false, 0xb, -5, 30, false, 0, 0xc000000, 30, false},
        {false, false, 0, 0, 30, false, 0, 0, 30, false},       // not yet falling
        {false, false, 0, 7, 30, false, 0, 0, 29, false},
        {false, false, 0, 7, 0, false, 4, 0, 0, true},
        {false, false, 0, 7, 0, true, 4, 0, 0, true},
    };
    for (const update_case& c : cases) {
        vehicle_machine m;
        m.vehicle().set_position_x(0x1234), m.vehicle().set_position_y(-2), m.vehicle().set_position_z(5);
        game_random_seed.set(m.ctx, seed_for(c.blast, c.fire_bits));
        screen_fade_record.set(m.ctx, c.fade ? 0x80170000 : 0);
        m.motion().set_ballistic_y(c.fall);
        // Angles wrap at 4096: 4090 + 22 = 4112 becomes 16, and 5 - 11 = -6 becomes 4090.
        m.motion().set_angle(0, 4090), m.motion().set_angle(1, 5), m.motion().set_angle(2, 0);
        m.block().set_tumble_rate(0, 22), m.block().set_tumble_rate(1, -11), m.block().set_tumble_rate(2, 45);
        m.block().set_burst_countdown(c.countdown);
        cutscene_current.set(m.ctx, c.scene ? record_at : 0);
        // The markers 0x999 and 0x888 show whether the routine touches the record. They must
        // survive both without a burst and when no cutscene is current.
        cutscene_record(m.ctx, record_at).set_focus(0x999);
        cutscene_record(m.ctx, record_at).set_actors(0, 0x888);
        auto& blast = stub_at<explosion_spawn>(0);  // one per hull blast
        auto& start = stub_at<effect_record_start>(0);
        call<gun_vehicle_wreck_update>(m.ctx);
        EXPECT_EQ((int)blast.calls.size(), c.blasts) << c.fall;
        EXPECT_EQ(m.actor().control_word(), c.control);
        EXPECT_EQ(m.motion().angle(0), 16);
        EXPECT_EQ(m.motion().angle(1), (s16)((5 - 11) & 0xfff));
        EXPECT_EQ(m.motion().angle(2), 45);
        EXPECT_EQ(m.motion().commands(), 4u);
        EXPECT_EQ(m.block().burst_countdown(), c.countdown_after);
        ASSERT_EQ(start.calls.size(), c.burst ? 1u : 0u);
        const cutscene_record r(m.ctx, record_at);
        if (c.burst) {
            EXPECT_EQ(start.calls[0].a[0], burst_record);
            EXPECT_EQ(effect_record(m.ctx, burst_record).owner_id(), 4321);
        }
        // A burst during a cutscene lets go of the vehicle: focus and actor slot 0 are cleared and
        // the look point is fixed at the wreck's position. The signal becomes -1, the value from
        // which tovak3d_scene_frame binds 1630 and starts its count.
        EXPECT_EQ(r.focus(), c.scene ? 0u : 0x999u);
        EXPECT_EQ(r.actors(0), c.scene ? 0u : 0x888u);
        EXPECT_EQ(r.signal(), c.scene ? -1 : 0);
        EXPECT_EQ(r.flags(), c.scene ? 0x100000u : 0u);
        // The position is stored as 16.16 fixed point with its sign kept, so -2 becomes
        // 0xfffe0000.
        EXPECT_EQ(guest_read32(m.ctx, record_at + 148), c.scene ? 0x12340000u : 0u);
        EXPECT_EQ(guest_read32(m.ctx, record_at + 152), c.scene ? 0xfffe0000u : 0u);
    }
}

TEST(hull_blast_spawn, spreads_blasts_over_the_hull_through_the_vehicle_placement) {
    // Seeds whose first draw r1 has each pair of sign bits (1: x, 4: z); the
    // vehicle is turned a quarter about y, so world = position + (z, y, -x).
    // The local point is (r2 mod 400, r3 mod 200, r4 mod 700) with those signs.
    struct row {
        u32 seed;
        s32 world[3];
    };
    // In the first row the local point (333, 36, 120) turns into (120, 36, -333), and adding
    // (100000, -50, 7) gives (100120, -14, -326). The y part has no sign bit and stays between 0
    // and 199.
    const row rows[] = {
        {99, {100120, -14, -326}},  // r1 28592, both clear: local (333, 36, 120)
        {1, {99985, 63, -151}},     // r1 16838, z negated: (158, 113, -15)
        {3, {100612, 115, 314}},    // r1 17747, x negated: (-307, 165, 612)
        {5, {99623, -34, 64}},      // r1 18655, both negated: (-57, 16, -377)
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.seed);
        vehicle_machine m;
        for (u32 k = 0; k < 9; ++k) m.vehicle().set_rotation(k, 0);
        m.vehicle().set_rotation(2, 4096), m.vehicle().set_rotation(4, 4096), m.vehicle().set_rotation(6, -4096);
        // An x of 100000 does not fit in 16 bits, so the sum has to be made in full 32-bit world
        // coordinates.
        m.vehicle().set_position_x(100000), m.vehicle().set_position_y(-50), m.vehicle().set_position_z(7);
        game_random_seed.set(m.ctx, r.seed);
        std::vector<s32> point;
        // The point is read during the call, because the routine may build it on its stack.
        stub_at<explosion_spawn>([&](guest_context& c) {
            EXPECT_EQ(c.a0(), image + 0x1abb0);
            for (u32 k = 0; k < 3; ++k) point.push_back((s32)guest_read32(c, c.a1() + 4 * k));
        });
        call<hull_blast_spawn>(m.ctx);
        EXPECT_EQ(point, (std::vector<s32>{r.world[0], r.world[1], r.world[2]}));
    }
}

TEST(actor_pass_beyond_target, moves_beyond_the_target_unless_crowded_blocked_or_without_a_target) {
    struct pass_case {
        int live;  // how many of 19, 18, 17 are live
        bool target, blocker, blocked;
        u32 answer;
    };
    // Two live objects among 19, 18 and 17 are enough to refuse, while one is not. With no blocker
    // object there is nothing to test the path against, and the move is allowed.
    const pass_case cases[] = {
        {0, true, true, false, 1}, {1, true, true, false, 1}, {2, true, true, false, 0},
        {0, true, true, true, 0},  {0, true, false, false, 1}, {0, false, true, false, 0},
    };
    for (const pass_case& c : cases) {
        vehicle_machine m;
        // The extra 0x10000 drops out because move points are 16-bit, so the vehicle counts as
        // standing at x = 100.
        m.vehicle().set_position_x(0x10000 + 100), m.vehicle().set_position_y(40), m.vehicle().set_position_z(-300);
        m.vehicle().set_flags_e(0xffffffff);
        if (c.target) m.target(1100, 200);
        m.motion().set_walk_point(0, 9);
        game_object(m.ctx, blocker_at).set_collision_body(blocker_body_at);
        const int live = c.live;
        const bool blocker = c.blocker;
        // Object 1630 is looked up with 2 as second argument, the three others with 6 and a result
        // word behind a2. That word and the returned address agree here about who is live.
        stub_at<object_lookup>([live, blocker](guest_context& g) {
            const u32 id = g.a0();
            if (id == 1630) {
                EXPECT_EQ(g.a1(), 2u);
                g.v0() = blocker ? blocker_at : 0;
                return;
            }
            EXPECT_EQ(g.a1(), 6u);
            const bool on = (int)(19 - id) < live;
            guest_write32(g, g.a2(), on ? 1 : 0);
            g.v0() = on ? 0x80159000 : 0;
        });
        std::vector<s16> segment;
        const bool blocked = c.blocked;
        stub_at<collision_body_segment_test>([&segment, blocked](guest_context& g) {
            for (u32 k = 0; k < 3; ++k) segment.push_back((s16)guest_read16(g, g.a0() + 2 * k));
            for (u32 k = 0; k < 3; ++k) segment.push_back((s16)guest_read16(g, g.a1() + 2 * k));
            EXPECT_EQ(g.a2(), blocker_body_at);
            EXPECT_EQ(g.a3(), 0xffffffffu);
            g.v0() = blocked ? 1 : 0;
        });
        EXPECT_EQ(call<actor_pass_beyond_target>(m.ctx), c.answer) << c.live << c.target << c.blocker << c.blocked;
        if (c.live < 2 && c.target && c.blocker) {
            // The segment runs from the vehicle to its mirror image beyond the target: 2 * 1100 -
            // 100 = 2100 and 2 * 200 + 300 = 700. The height stays at the vehicle's 40.
            EXPECT_EQ(segment, (std::vector<s16>{100, 40, -300, 2100, 40, 700}));
        }
        // Success writes the point to both the walk point and the walk target, sets commands 0x208
        // and clears bit 0x10000 of flags_e. A refusal has to leave the old point and the commands
        // alone.
        if (c.answer == 1) {
            EXPECT_EQ(m.motion().walk_point(0), 2100);
            EXPECT_EQ(m.motion().walk_point(1), 40);
            EXPECT_EQ(m.motion().walk_point(2), 700);
            EXPECT_EQ(m.motion().walk_target(0), 2100);
            EXPECT_EQ(m.motion().walk_target(2), 700);
            EXPECT_EQ(m.motion().commands(), 0x208u);
            EXPECT_EQ(m.vehicle().flags_e(), ~0x10000u);
        } else {
            EXPECT_EQ(m.motion().walk_point(0), 9);
            EXPECT_EQ(m.motion().commands(), 0u);
        }
    }
}

TEST(tovak3d_actor_routines, hover_collision_flags_and_activation_mark) {
    {
        vehicle_machine m;
        m.vehicle().set_position_x(0x20005), m.vehicle().set_position_z(-8);
        m.target(0, 0);
        game_object(m.ctx, target_at).set_position_y(300);
        call<actor_hover_over_target>(m.ctx);
        // Only the height comes from the target: 300 - 1250 = -950. The point keeps the vehicle's
        // own x and z, cut to 16 bits, so 0x20005 becomes 5.
        EXPECT_EQ(m.motion().walk_point(0), 5);
        EXPECT_EQ(m.motion().walk_point(1), 300 - 1250);
        EXPECT_EQ(m.motion().walk_point(2), -8);
        EXPECT_EQ(m.motion().commands(), 8u);
    }
    {
        vehicle_machine m;
        const u32 body = 0x80156000;
        m.vehicle().set_collision_body(body);
        const collision_body b(m.ctx, body);
        // The count is 3 but four primitives are filled in, so a loop that runs one too far would
        // change the fourth.
        b.set_prims(body + 76), b.set_prim_count(3), b.set_summary(0x12);
        for (u32 i = 0; i < 4; ++i) table_entry<collision_prim>(m.ctx, body + 76, i).set_flags(0x1);
        call<collision_prims_flags_set>(m.ctx);
        // The primitive flags are replaced, since the old bit 0 is gone, while 0x8000 is added to
        // the summary and its 0x12 stays.
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(table_entry<collision_prim>(m.ctx, body + 76, i).flags(), i < 3 ? 0x108 : 0x1);
        EXPECT_EQ(b.summary(), 0x8012);
    }
    for (s32 message : {0, 3}) {
        for (bool live : {true, false}) {
            vehicle_machine m;
            const game_object o = m.vehicle();
            const entity_record e(m.ctx, entity_at);
            EXPECT_EQ(call<activation_mark_message>(m.ctx, e, live ? object_at : 0, message), 0u);
            // Message 0 marks a live object in flags_a and flags_e. With no object the mark goes
            // into the entity record instead; other messages change neither.
            const bool on = message == 0;
            EXPECT_EQ(o.flags_a(), on && live ? 0x10u : 0u);
            EXPECT_EQ(o.flags_e(), on && live ? 0x4000000u : 0u);
            EXPECT_EQ(e.flags(), on && !live ? 0x10u : 0u);
        }
    }
}

// A record a routine could not get (a gun mesh not made, a mesh without its
// counter, no collision body or no primitives, no track, no cutscene) is
// skipped: nothing is written through it near address 0, and the rest of the
// routine still runs.
TEST(tovak3d_guards, missing_records_are_skipped_not_written_through) {
    // prepare builds the missing-record situation and runs the routine. check looks at the work
    // that still had to be done, after low memory has been compared.
    struct guard_case {
        const char* what;
        std::function<void(vehicle_machine&)> prepare;
        std::function<void(vehicle_machine&)> check;
    };
    constexpr u32 body = 0x80156000;
    // The gun set-up with gun 0's mesh at `first` (0: not made).
    auto create = [](vehicle_machine& m, u32 first) {
        stub_at(vehicle_body_setup_tovak3d::address(), 0);
        stub_at<hud_element_open>(0);
        stub_at<rotation_about_y>(0);
        stub_at<matrix_premultiply>(0);
        // The junk value shows that a failed mesh is stored as 0 in the block and does not leave
        // an old pointer behind.
        m.block().set_gun(0, 0x12345678);
        int made = 0;
        // The first request gets `first` and the next gets gun 1. The counter is captured by
        // reference, which holds because the stub is used only while create is still running.
        stub_at<mesh_instance_from_asset>([first, &made](guest_context& c) { c.v0() = made++ == 0 ? first : gun_at[1]; });
        // Writes 7 to 12 as the six offsets and skips the unused fourth halfword of gun 0's entry,
        // so gun 1 reads (10, 11, 12).
        for (u32 k = 0; k < 6; ++k) guest_write16(m.ctx, image + 0x510 + 2 * k + (k >= 3 ? 2 : 0), (u16)(7 + k));
        call<gun_vehicle_create>(m.ctx);
    };
    auto gun_1_made = [](vehicle_machine& m) {
        EXPECT_EQ(m.block().gun(1), gun_at[1]);
        EXPECT_EQ(m.recoil(1).counter(), -1);
        EXPECT_EQ(mesh_instance(m.ctx, gun_at[1]).slot(), 5);
        EXPECT_EQ(m.gun_matrix(1).t(2), 12);
    };
    const guard_case cases[] = {
        {"gun mesh not made", [create](vehicle_machine& m) { create(m, 0); },
         [gun_1_made](vehicle_machine& m) {
             EXPECT_EQ(m.block().gun(0), 0u);
             // One attach call means that the missing mesh was not attached and that gun 1 still
             // was.
             EXPECT_EQ(m.to({mesh_instance_attach::address}).size(), 1u);
             gun_1_made(m);
         }},
        {"gun mesh without its recoil counter",
         [create](vehicle_machine& m) {
             // The mesh exists but has nowhere to keep its counter. It must still be stored and
             // get slot 5; just the write of -1 is left out.
             mesh_instance(m.ctx, gun_at[0]).set_extra_area(0);
             create(m, gun_at[0]);
         },
         [gun_1_made](vehicle_machine& m) {
             EXPECT_EQ(m.block().gun(0), gun_at[0]);
             EXPECT_EQ(mesh_instance(m.ctx, gun_at[0]).slot(), 5);
             gun_1_made(m);
         }},
        {"no collision body", [](vehicle_machine& m) { call<collision_prims_flags_set>(m.ctx); },
         [](vehicle_machine&) {}},
        {"collision body without primitives",
         [](vehicle_machine& m) {
             m.vehicle().set_collision_body(body);
             const collision_body b(m.ctx, body);
             b.set_prims(0), b.set_prim_count(3), b.set_summary(0x12);
             call<collision_prims_flags_set>(m.ctx);
         },
         [](vehicle_machine& m) { EXPECT_EQ(collision_body(m.ctx, body).summary(), 0x8012); }},
        {"no track record", [](vehicle_machine& m) { call<gun_vehicle_wreck_start>(m.ctx); },
         [](vehicle_machine& m) {
             EXPECT_EQ(m.block().burst_countdown(), 30);
             EXPECT_EQ(m.vehicle().flags_b(), 2u);
         }},
        {"no cutscene record",
         [](vehicle_machine& m) {
             // A falling speed and a countdown of 0 lead straight to the burst, the branch that
             // would write to the cutscene record.
             m.motion().set_ballistic_y(7);
             m.block().set_burst_countdown(0);
             cutscene_current.set(m.ctx, 0);
             stub_at<explosion_spawn>(0);
             stub_at<effect_record_start>(0);
             call<gun_vehicle_wreck_update>(m.ctx);
         },
         [](vehicle_machine& m) { EXPECT_EQ(effect_record(m.ctx, image + 0x1ab48).owner_id(), 4321); }},
    };
    constexpr u32 low = 0x1000;  // every field a record at 0 would have lies below this
    for (const guard_case& k : cases) {
        vehicle_machine m;
        // Takes a copy before the routine runs, so the check does not depend on low memory being
        // zero at the start.
        std::vector<u32> before(low / 4);
        for (u32 i = 0; i < low / 4; ++i) before[i] = guest_read32(m.ctx, 4 * i);
        k.prepare(m);
        for (u32 i = 0; i < low / 4; ++i) EXPECT_EQ(guest_read32(m.ctx, 4 * i), before[i]) << k.what << " +" << 4 * i;
        k.check(m);
    }
}
