// The armoured vehicle on the vehicle body's fixture (a synthetic tovak3a
// image): its create, update, release, messages and destruction, and the
// shell launcher's decisions, muzzle and spawn point.
#include <gtest/gtest.h>

#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/overlays/armoured_vehicle/armoured_vehicle.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/records/class_descriptor.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_block.h"
#include "tests/game/overlays/vehicle_body/vehicle_body_fixture.h"

using namespace vehicle_body_test;

namespace {

constexpr u32 class_at = 0x80191000, player_at = 0x80192000, past_at = 0x80192400, entity_at = 0x80192800,
              held_at = 0x80192900, marked_at = 0x80192a00;
constexpr u32 spawn_set = spawn_template_set::address, spawn_from = object_spawn_from_template::address;

// The seed that the generator steps to `next`.
u32 seed_before(u32 next) {
    u32 inverse = 1;
    // a is squared on each pass, so the product gathers a^1, a^2, a^4 up to a^(2^31), whose
    // exponents add up to 2^32 - 1. An inverse exists only because the multiplier is odd.
    for (u32 a = 0x41c64e6du, k = 0; k < 32; ++k, a *= a) inverse *= a;  // a^(2^32 - 1) = a^-1 (mod 2^32)
    return (next - 12345u) * inverse;
}

struct spawn_args {
    u32 type, variant;
    s16 x, y, z;
    u32 yaw;
    bool operator==(const spawn_args&) const = default;
};

// The fixture's vehicle with a class, an entity and a player attached. Its callbacks capture this,
// so a machine must stay where it was built; every test case builds a fresh one.
struct armoured_machine : vehicle_machine {
    u32 floor = 0;
    std::vector<spawn_args> spawned;
    armoured_machine() : vehicle_machine(tovak3a_vehicle) {
        const game_object o = object();
        o.set_class_desc(class_at);
        o.set_entity(entity_at);
        class_descriptor(ctx, class_at).set_health(900);
        player_object.set(ctx, player_at);
        // The code under test gets the player's position from this stub, so past() alone decides
        // where the shot is aimed.
        stub_at<object_past_position>([](guest_context& c) { c.v0() = past_at; });
        // The callback reads floor when the call happens, so a test may set it after construction.
        // Zero means no floor was found.
        rec.watch(floor_under_point_find::address, 0, [this](guest_context& c) { c.v0() = floor; });
        rec.watch(spawn_set, 0, [this](guest_context& c) {
            // The first four arguments come in registers; the fifth and sixth lie on the guest
            // stack at sp + 16 and sp + 20, above the home space for those four. The coordinates
            // are narrowed to 16 bits here.
            spawned.push_back({c.a0(), c.a1(), (s16)c.a2(), (s16)c.a3(), (s16)guest_read32(c, c.sp() + 16),
                               guest_read32(c, c.sp() + 20)});
        });
        rec.watch_all({spawn_from, hud_element_open::address, hud_element_close::address, entity_spawn::address,
                       objects_activate_class9::address, stream_request::address});
        game_flow(ctx).set_music_request(-1);
        game_progress(ctx).set_level(18);
        // 4 has bits 0 and 1 clear, so ground fire is off until a test sets another count. Level
        // 18 likewise keeps the level 19 branches off.
        game_progress(ctx).set_session_frames(4);
    }
    void past(s16 x, s16 z) {
        const short_vector p(ctx, past_at);
        p.set_x(x), p.set_y(0), p.set_z(z);
    }
    // The next draw of the generator answers r in its bits 16 and up.
    void next_draw(u32 r) { game_random_seed.set(ctx, seed_before(r << 16)); }
};

}  // namespace

// Control bit 0x20000 allows ground fire, which needs a floor and a session frame count with bit 0
// or 1 set, and ignores the draw: r 9999 still fires. Bit 0x10000 allows range fire, which is
// tried when ground fire does not happen. The range rows fit r < 1023 - d / 8 with d below 6000:
// at 5999, d / 8 is 749, so the limit is 274. The lead row moves 10 a frame, 80 in eight frames,
// which leaves 5999 of 6079. In the last row the difference is 65536, whose square is 2^32 and
// wraps to 0.
TEST(armoured_vehicle, fire_decisions) {
    struct row {
        const char* name;
        u32 control, frames, floor;
        s32 vehicle_x;
        s16 displacement_x;
        s16 px, pz;
        u32 r;
        bool fires;
    } rows[] = {
        {"no fire bits", 0, 1, 1, 0, 0, 0, 0, 0, false},
        {"ground fire over a floor", 0x20000, 1, 1, 0, 0, 0, 0, 9999, true},
        {"ground fire, progress bits 2", 0x20000, 2, 1, 0, 0, 0, 0, 9999, true},
        {"ground fire without the progress bits", 0x20000, 4, 1, 0, 0, 0, 0, 0, false},
        {"ground fire without a floor", 0x20000, 1, 0, 0, 0, 0, 0, 0, false},
        {"ground fire off: range fire decides", 0x30000, 4, 1, 0, 0, 0, 0, 1022, true},
        {"d 0, r 1022 fires", 0x10000, 0, 0, 0, 0, 0, 0, 1022, true},
        {"d 0, r 1023 does not", 0x10000, 0, 0, 0, 0, 0, 0, 1023, false},
        {"d 5999, r 273 fires", 0x10000, 0, 0, 0, 0, 5999, 0, 273, true},
        {"d 5999, r 274 does not", 0x10000, 0, 0, 0, 0, 0, 5999, 274, false},
        {"d 6000 never", 0x10000, 0, 0, 0, 0, 6000, 0, 0, false},
        {"aimed eight frames ahead", 0x10000, 0, 0, 0, 10, 80 + 5999, 0, 273, true},
        {"not ahead: 6079 away", 0x10000, 0, 0, 0, 0, 80 + 5999, 0, 0, false},
        {"a square that wraps to 0, as on the guest", 0x10000, 0, 0, -32769, 0, 32767, 0, 1022, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        armoured_machine m;
        m.set_command(r.control);
        game_progress(m.ctx).set_session_frames(r.frames);
        m.floor = r.floor;
        m.object().set_position(0, r.vehicle_x);
        m.block().set_velocity(0, r.displacement_x);
        m.past(r.px, r.pz);
        m.next_draw(r.r);
        call<vehicle_shot_spawn>(m.ctx);
        // Both calls are counted, so a refused shot must neither fill in the template nor spawn
        // from it.
        EXPECT_EQ(m.spawned.size(), r.fires ? 1u : 0u);
        EXPECT_EQ(m.rec.to(spawn_from).size(), r.fires ? 1u : 0u);
    }
}

TEST(armoured_vehicle, muzzle_by_seed_bit_16_turned_by_bone_0_and_truncated) {
    for (u32 bit : {0u, 1u}) {
        armoured_machine m;
        m.set_command(0x20000);
        game_progress(m.ctx).set_session_frames(1);
        m.floor = 1;
        const game_object o = m.object();
        o.set_position(0, 1000), o.set_position(1, 2000), o.set_position(2, 70000);
        const gte_matrix bone = skeleton_bone(skeleton_record(m.ctx, skeleton_at), 0).world();
        // 4096 is 1.0 in this fixed point, so the matrix takes (x, y, z) to (z, y, -x).
        const s16 turn[9] = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
        for (u32 k = 0; k < 9; ++k) bone.set_m(k, turn[k]);
        bone.set_t(0, 5555), bone.set_t(1, 5555), bone.set_t(2, 5555);  // no translation is taken
        m.set_point(0x23ec, 10, 20, 30);
        m.set_point(0x23f4, -1, -2, -3);
        // The draw's lowest bit, bit 16 of the stepped seed, picks the muzzle: 0 takes the point
        // at 0x23ec, 1 the one at 0x23f4.
        m.next_draw(bit);
        call<vehicle_shot_spawn>(m.ctx);
        // (10, 20, 30) turns to (30, 20, -10), added to the vehicle's position. z becomes 69990,
        // which wraps to 4454 in 16 bits. The other point turns to (-3, -2, 1).
        const spawn_args want = bit == 0 ? spawn_args{107, 0, 1030, 2020, (s16)(70000 - 10), 0}
                                         : spawn_args{107, 0, 997, 1998, (s16)(70000 + 1), 0};
        EXPECT_EQ(m.spawned, std::vector<spawn_args>{want});
        ASSERT_EQ(m.rec.to(spawn_from).size(), 1u);
        EXPECT_EQ(m.rec.to(spawn_from)[0].a0, object_at) << "the shell is the vehicle's child";
    }
}

TEST(armoured_vehicle, create_opens_the_gauge_builds_the_body_and_sets_level_19_music) {
    for (s32 level : {18, 19}) {
        armoured_machine m;
        game_progress(m.ctx).set_level(level);
        // A value other than -1, so that the check below can only pass if the body's set-up resets
        // it.
        m.block().set_engine_voice(5);
        call<hud_vehicle_create>(m.ctx);
        EXPECT_EQ(vehicle_gauge_value(m.ctx), object_at + 114);
        EXPECT_EQ(vehicle_gauge_full(m.ctx), 900);
        ASSERT_EQ(m.rec.to(hud_element_open::address).size(), 1u);
        EXPECT_EQ(m.rec.to(hud_element_open::address)[0].a0, 6u);
        EXPECT_EQ(m.block().engine_voice(), -1) << "the body's set-up ran";
        EXPECT_EQ(game_flow(m.ctx).music_request(), level == 19 ? (s16)0x802a : -1);
    }
}

TEST(armoured_vehicle, update_drives_the_body_then_may_fire) {
    armoured_machine m;
    m.set_up();
    m.block().set_previous_position(0, 100);
    m.object().set_position(0, 130);
    // Ground fire is chosen because it depends on neither the player's distance nor the draw.
    m.set_command(0x20000);
    game_progress(m.ctx).set_session_frames(1);
    m.floor = 1;
    call<hud_vehicle_update>(m.ctx);
    EXPECT_EQ(m.block().velocity(0), 30) << "the drive took the displacement";
    EXPECT_EQ(m.spawned.size(), 1u);
}

TEST(armoured_vehicle, release_closes_the_gauge_and_in_level_19_plays_the_cue) {
    for (s32 level : {18, 19}) {
        armoured_machine m;
        game_progress(m.ctx).set_level(level);
        m.set_up();
        m.block().set_engine_voice(-1);
        call<hud_vehicle_release>(m.ctx);
        ASSERT_EQ(m.rec.to(hud_element_close::address).size(), 1u);
        EXPECT_EQ(m.rec.to(hud_element_close::address)[0].a0, 6u);
        EXPECT_FALSE(m.rec.to(mesh_instance_release_chain::address).empty()) << "the body's release ran";
        EXPECT_EQ(m.rec.to(stream_request::address),
                  (level == 19 ? std::vector<recorded_call>{{stream_request::address, 1, 1, 1, 0}}
                               : std::vector<recorded_call>{}));
        // The request stays at the constructor's -1 in both levels; the cue goes through
        // stream_request alone.
        EXPECT_EQ(game_flow(m.ctx).music_request(), -1);
    }
}

// Message 0 spawns only when no live object is passed, and clears entity flag bit 0 even if the
// spawn answers 0; its own answer tells whether the spawn succeeded. Message 1 sets 0x4000000 on
// the live object and answers 1, or answers 0 without one. Message 2 changes nothing.
TEST(armoured_vehicle, messages) {
    constexpr u32 live_at = 0x80193000;
    struct row {
        u32 message;
        bool live;
        u32 spawn_answer;
        u32 answer;
        u32 entity_flags, flags_e;
        size_t spawns;
    } rows[] = {
        {0, false, 0x80194000, 1, 0x10, 0, 1}, {0, false, 0, 0, 0x10, 0, 1}, {0, true, 0x80194000, 0, 0x11, 0, 0},
        {1, true, 0, 1, 0x11, 0x4000000, 0},   {1, false, 0, 0, 0x11, 0, 0},  {2, true, 0, 0, 0x11, 0, 0},
    };
    for (const row& r : rows) {
        armoured_machine m;
        // Replaces the constructor's watch so that the spawn gives this row's answer.
        m.rec.watch(entity_spawn::address, r.spawn_answer);
        const entity_record e(m.ctx, entity_at);
        e.set_flags(0x11);
        game_object(m.ctx, live_at).set_flags_e(0);
        EXPECT_EQ(call<hud_vehicle_message>(m.ctx, e, r.live ? live_at : 0u, r.message, 0u), r.answer);
        EXPECT_EQ(e.flags(), r.entity_flags);
        EXPECT_EQ(game_object(m.ctx, live_at).flags_e(), r.flags_e);
        EXPECT_EQ(m.rec.to(entity_spawn::address).size(), r.spawns);
    }
}

TEST(armoured_vehicle, destruction_marks_releases_and_sounds) {
    for (bool holds : {false, true}) {
        armoured_machine m;
        const game_object o = m.object();
        // Each flag word starts with another bit set, to show that destruction adds or removes its
        // own bit and keeps the rest.
        o.set_flags_b(0x10);
        entity_record(m.ctx, entity_at).set_flags_b(0x20);
        entity_record(m.ctx, held_at).set_flags(0x4001);
        game_object(m.ctx, marked_at).set_flags_e(0x1);
        // Owner word 0 leads to an entity that loses 0x4000, word 1 to an object that gains
        // 0x4000000. With both words zero, the two records must stay untouched.
        m.block().set_owner_word(0, holds ? held_at : 0);
        m.block().set_owner_word(1, holds ? marked_at : 0);
        call<hud_vehicle_destroyed>(m.ctx);
        EXPECT_EQ(o.flags_b(), 0x11u);
        EXPECT_EQ(entity_record(m.ctx, entity_at).flags_b(), 0x21u);
        EXPECT_EQ(entity_record(m.ctx, held_at).flags(), holds ? 0x1u : 0x4001u);
        EXPECT_EQ(game_object(m.ctx, marked_at).flags_e(), holds ? 0x4000001u : 0x1u);
        EXPECT_EQ(m.block().owner_word(0), 0u);
        EXPECT_EQ(m.block().owner_word(1), 0u);
        EXPECT_EQ(m.rec.to(objects_activate_class9::address).size(), 1u);
        ASSERT_EQ(m.played.size(), 2u);
        // The order matters: sound 217 comes before 218, both given the address 40 bytes into the
        // object.
        EXPECT_EQ(m.played[0], (std::array<u32, 5>{217, 0, object_at + 40, 0, 0}));
        EXPECT_EQ(m.played[1], (std::array<u32, 5>{218, 0, object_at + 40, 0, 0}));
    }
}
