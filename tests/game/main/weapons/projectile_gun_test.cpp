#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/projectile_gun.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/point_light.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "runtime/core/gte.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 player_at = 0x80140000, gun_at = 0x80141000, block_at = 0x80141400, entity_at = 0x80141800,
              instance_at = 0x80141900, skeleton_at = 0x80141a00, header_at = 0x80142000, light_at = 0x80143000,
              glow_at = 0x80143100, view_item_at = 0x80143200;
constexpr s32 hum_handle = 77;

struct short_vector_value {
    s16 x, y, z;
    bool operator==(const short_vector_value&) const = default;
};

// The gun as the player's first child and the current object, at the origin
// facing +z with its muzzle 50 ahead; its light (off) and glow animator in
// their slots, no hum, ammunition 20, and the light colour (1, 2, 3). The
// projectile routines of the block are recording stand-ins unless
// `real_flight`, when they run with no meshes and the world query finds a
// wall `wall_at` units ahead of the origin.
struct gun_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    game_object player{ctx, player_at}, gun{ctx, gun_at};
    projectile_gun_block b{ctx, block_at};
    call_recorder log;
    std::vector<s32> fifths;               // sound_play's fifth argument, call by call
    std::vector<short_vector_value> muzzles;  // the source point of each projectile_fire, as handed over
    s16 wall_at = 0;

    explicit gun_fixture(bool real_flight = false) {
        player_object.set(ctx, player_at);
        current_object.set(ctx, gun_at);
        player.set_child_link(gun_at);
        gun.set_parent(player_at);
        gun.set_entity(entity_at);
        entity_record(ctx, entity_at).set_type(projectile_gun_type);
        gun.set_private_block(block_at);
        gun.set_model_instance(instance_at);
        gun.placement().set_identity();
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        model_instance(ctx, instance_at).set_view_item(view_item_at);
        skeleton_record(ctx, skeleton_at).set_model_header(header_at);
        b.muzzle().set_z(50);
        b.set_light(light_at);
        point_light(ctx, light_at).node().set_flags(point_light_disabled);
        b.set_glow(glow_at);
        b.set_hum(-1);
        weapon_inventory(ctx).set_ammo_34(20);
        projectile_gun_light_colour(ctx).set_red_green(0x00020001);
        projectile_gun_light_colour(ctx).set_blue(3);
        game_random_seed.set(ctx, 4321);

        log.watch(sound_play::address, 0, [this](guest_context& c) {
            fifths.push_back((s32)guest_read32(c, c.sp() + 16));
            c.v0() = c.a0() == projectile_gun_hum_sound ? (u32)hum_handle : (u32)-1;
        });
        log.watch_all({sound_stop::address, sound_pitch_set::address, player_action_timer_set::address,
                       held_weapon_pose_update::address});
        if (!real_flight) {
            log.watch(projectile_fire::address, 0, [this](guest_context& c) {
                const short_vector s(c, c.a1());
                muzzles.push_back({s.x(), s.y(), s.z()});
            });
            log.watch_all({projectile_load_held::address, projectiles_hold_and_release::address,
                           projectiles_update::address});
            return;
        }
        seed_maths_tables(ctx);
        log.watch(mesh_instance_create::address, 0);
        log.watch(mesh_instance_from_asset::address, 0);
        log.watch(shot_trace::address, 0);
        log.watch(rotation_from_angles::address, 0, [](guest_context& c) { gte_matrix(c, c.a1()).set_identity(); });
        log.watch(world_query::address, 0, [this](guest_context& c) {
            if (wall_at == 0) return;
            const collision_result r = common_collision_result(c);
            r.set_point(0, 0), r.set_point(1, 0), r.set_point(2, wall_at);
            r.set_normal(2, -4096);
            c.v0() = 1;
        });
        call<projectiles_create>(ctx, b.shot(0), (s16)7, projectile_gun_colour_keys);
    }
    void frame(u32 request) {
        status_flag_word.set(ctx, request);
        call<projectile_gun_update>(ctx);
    }
    size_t calls(u32 address) const { return log.to(address).size(); }
    u32 sounds(u32 sound) const {
        u32 n = 0;
        for (const auto& c : log.to(sound_play::address)) n += c.a0 == sound;
        return n;
    }
    bool light_on() const { return !point_light(ctx, light_at).disabled(); }
};

using arg_list = std::vector<std::vector<u32>>;

// The first n arguments of each call made to `address`.
arg_list args_of(const call_recorder& log, u32 address, u32 n) {
    arg_list out;
    for (const auto& c : log.to(address)) {
        const u32 all[4] = {c.a0, c.a1, c.a2, c.a3};
        out.emplace_back(all, all + n);
    }
    return out;
}

}  // namespace

// A held primary request fires in frames 0, 7, 14, ...; letting go resets the
// countdown so the next press fires at once; without ammunition the countdown
// stands still and nothing is fired.
TEST(projectile_gun_update, primary_fires_every_seventh_frame) {
    gun_fixture f;
    std::vector<int> fired;
    for (int frame = 0; frame < 16; ++frame) {
        const size_t before = f.calls(projectile_fire::address);
        f.frame(status_bits::primary);
        if (f.calls(projectile_fire::address) != before) fired.push_back(frame);
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 7, 14}));
    EXPECT_EQ(f.sounds(projectile_gun_shot_sound), 3u);
    EXPECT_EQ(f.calls(player_action_timer_set::address), 3u);
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_34(), 17);
    EXPECT_EQ(f.b.refire(), 5);
    f.frame(0);
    EXPECT_EQ(f.b.refire(), 0);
    f.frame(status_bits::primary);
    EXPECT_EQ(f.calls(projectile_fire::address), 4u);
    weapon_inventory(f.ctx).set_ammo_34(0);
    f.frame(status_bits::primary);
    EXPECT_EQ(f.b.refire(), 6);
    EXPECT_EQ(f.calls(projectile_fire::address), 4u);
    // Reached directly, a shot with an empty counter leaves it at 0.
    call<projectile_gun_fire>(f.ctx, f.b);
    EXPECT_EQ(f.calls(projectile_fire::address), 5u);
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_34(), 0);
}

// A shot takes the first record not in flight and leaves from the muzzle of
// the gun's own matrix, which the light then shows; with the no-ammunition
// option it is free. With all seven in flight nothing happens at all.
TEST(projectile_gun_fire, first_free_record_from_the_muzzle) {
    struct row {
        const char* name;
        u32 busy;  // bit n: record n in flight
        bool free_shots;
        s32 record;  // -1: no shot
        s16 ammunition_after;
    };
    const row rows[] = {{"all free", 0x00, false, 0, 19},
                        {"0, 1 and 3 busy", 0x0b, false, 2, 19},
                        {"free shots", 0x00, true, 0, 20},
                        {"seven in flight", 0x7f, false, -1, 20}};
    for (const row& r : rows) {
        gun_fixture f;
        const gte_matrix o = f.gun.placement();
        o.set_m(0, 0), o.set_m(2, 4096), o.set_m(6, -4096), o.set_m(8, 0);  // facing +x
        o.set_t(0, 1000), o.set_t(1, -200), o.set_t(2, 3000);
        f.b.muzzle().set_x(10);
        f.b.muzzle().set_y(20);
        for (u32 n = 0; n < 7; ++n)
            if (r.busy & (1u << n)) f.b.shot(n).set_flags(projectile_bits::active);
        if (r.free_shots) play_modifier_flags.set(f.ctx, no_ammunition_use);
        gte_write_control(f.ctx, 0, 0x7fff7fff);  // a stale matrix word from earlier work
        f.frame(status_bits::primary);
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_34(), r.ammunition_after) << r.name;
        const auto fired = f.log.to(projectile_fire::address);
        if (r.record < 0) {
            EXPECT_TRUE(fired.empty()) << r.name;
            EXPECT_TRUE(f.log.to(sound_play::address).empty()) << r.name;
            EXPECT_EQ(f.calls(player_action_timer_set::address), 0u) << r.name;
            EXPECT_EQ(f.b.refire(), 0) << r.name;
            EXPECT_FALSE(f.light_on()) << r.name;
            continue;
        }
        ASSERT_EQ(fired.size(), 1u) << r.name;
        EXPECT_EQ(fired[0].a0, f.b.shot((u32)r.record).at) << r.name;
        EXPECT_EQ(fired[0].a2, gun_at + 20) << r.name;
        EXPECT_EQ(fired[0].a3, 0u) << r.name;
        EXPECT_EQ(f.muzzles.at(0), (short_vector_value{1050, -180, 2990})) << r.name;
        EXPECT_EQ(f.b.refire(), 6) << r.name;
        EXPECT_EQ(f.log.to(player_action_timer_set::address).at(0).a0, 90u) << r.name;
        EXPECT_TRUE(f.light_on()) << r.name;
        EXPECT_EQ(f.b.light_matrix().t(0), 1050) << r.name;
        EXPECT_EQ(f.b.light_matrix().t(1), -180) << r.name;
        EXPECT_EQ(f.b.light_matrix().t(2), 2990) << r.name;
        const point_light l(f.ctx, light_at);
        EXPECT_EQ(l.colour(0), 1) << r.name;
        EXPECT_EQ(l.colour(1), 2) << r.name;
        EXPECT_EQ(l.colour(2), 3) << r.name;
    }
}

// Every frame: the light off, the gun in the hand, then the requests, then
// the held projectiles and the flight of all seven.
TEST(projectile_gun_update, frame_order) {
    gun_fixture f;
    point_light(f.ctx, light_at).node().set_flags(0);
    f.frame(0);
    EXPECT_FALSE(f.light_on());
    EXPECT_EQ(f.log.order(), (std::vector<u32>{held_weapon_pose_update::address, projectiles_hold_and_release::address,
                                                projectiles_update::address}));
    EXPECT_EQ(f.log.calls[0].a0, block_at + 652);
    EXPECT_EQ(f.log.calls[1].a0, block_at);
    EXPECT_EQ(args_of(f.log, projectiles_update::address, 3), (arg_list{{block_at + 8, 7, 0}}));
}

// The hum's pitch offset rises by 10 a frame at first; the step falls by one
// every ninth frame down to 1 and the offset stops at 0x300. Letting go plays
// the release sound at 0x2000 less the offset reached and stops the hum.
TEST(projectile_gun_update, hum_ramp) {
    gun_fixture f;
    std::vector<s32> offsets;
    for (int frame = 0; frame < 400; ++frame) f.frame(status_bits::secondary);
    const auto hums = f.log.to(sound_play::address);
    ASSERT_EQ(hums.size(), 1u);
    EXPECT_EQ(hums[0].a0, projectile_gun_hum_sound);
    EXPECT_EQ(hums[0].a3, block_at + 748);
    EXPECT_EQ(f.fifths.at(0), 0);
    const auto pitches = f.log.to(sound_pitch_set::address);
    ASSERT_EQ(pitches.size(), 399u);  // from the second frame on
    struct point {
        int frame;
        s32 offset;
    };
    for (const point p : {point{1, 10}, point{7, 70}, point{8, 79}, point{16, 151}, point{17, 159}, point{79, 466},
                          point{80, 467}, point{380, 767}, point{381, 768}, point{399, 768}}) {
        EXPECT_EQ(pitches[(size_t)p.frame - 1].a0, (u32)hum_handle) << p.frame;
        EXPECT_EQ(pitches[(size_t)p.frame - 1].a1, 1u) << p.frame;
        EXPECT_EQ((s32)pitches[(size_t)p.frame - 1].a2, 0x2000 + p.offset) << p.frame;
    }
    EXPECT_EQ(f.b.hum_step(), 1);
    f.frame(0);
    const auto plays = f.log.to(sound_play::address);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[1].a0, projectile_gun_release_sound);
    EXPECT_EQ(f.fifths.at(1), 0x2000 - 0x300);
    EXPECT_EQ(args_of(f.log, sound_stop::address, 2), (arg_list{{(u32)hum_handle, 1}}));
    EXPECT_EQ(f.b.hum(), -1);
    EXPECT_EQ(f.b.burst_flags() & projectile_gun_bits::charging, 0);
    EXPECT_EQ(f.b.burst_step(), 0);
}

// A burst starts only with ammunition; it loads a projectile in its first
// frame and every ninth frame after while ammunition remains, and keeps the
// player busy every frame. A new press starts a new burst and a new hum.
TEST(projectile_gun_update, burst_loads_while_ammunition_remains) {
    gun_fixture f;
    weapon_inventory(f.ctx).set_ammo_34(0);
    f.frame(status_bits::secondary);
    EXPECT_EQ(f.b.burst_flags(), 0);
    EXPECT_TRUE(f.log.to(sound_play::address).empty());
    EXPECT_EQ(f.calls(player_action_timer_set::address), 0u);

    weapon_inventory(f.ctx).set_ammo_34(1);
    f.b.set_burst_count(3);
    std::vector<int> loads;
    for (int frame = 0; frame < 30; ++frame) {
        const size_t before = f.calls(projectile_load_held::address);
        f.frame(status_bits::secondary);
        if (frame == 0) {
            EXPECT_EQ(f.b.burst_count(), 0);
        }
        if (frame == 12) weapon_inventory(f.ctx).set_ammo_34(0);
        if (f.calls(projectile_load_held::address) != before) loads.push_back(frame);
    }
    EXPECT_EQ(loads, (std::vector<int>{0, 9}));
    EXPECT_EQ(f.log.to(projectile_load_held::address).at(0).a0, block_at);
    EXPECT_EQ(f.calls(player_action_timer_set::address), 30u);
    EXPECT_EQ(f.calls(sound_pitch_set::address), 29u);  // the hum goes on without ammunition
    f.frame(0);
    EXPECT_EQ(f.sounds(projectile_gun_release_sound), 1u);
    weapon_inventory(f.ctx).set_ammo_34(1);
    f.frame(status_bits::secondary);
    EXPECT_EQ(f.sounds(projectile_gun_hum_sound), 2u);
    EXPECT_EQ(f.b.hum_step(), 10);
    EXPECT_EQ(f.calls(projectile_load_held::address), 3u);
}

// The glow takes the first record of the frame that has struck something and
// whose countdown reads 0, the light the last; no such record leaves the glow
// stopped and the light as it was.
TEST(projectile_gun_impact_glow, first_strike_glows_last_is_lit) {
    struct record {
        u32 flags;
        s32 frames_left;
        s16 z;
    };
    struct row {
        const char* name;
        std::vector<record> records;
        s32 glow_z;  // 0: the glow stays stopped
        s16 light_z;  // 0: the light stays off
    };
    const u32 active = projectile_bits::active, struck = projectile_bits::struck, wall = projectile_bits::wall;
    const row rows[] = {
        {"wall", {{active | wall, 0, 300}}, 300, 300},
        {"object", {{active | struck, 0, 400}}, 400, 400},
        {"countdown 1", {{active | wall, 1, 300}}, 0, 0},
        {"not active", {{wall, 0, 300}}, 0, 0},
        {"no strike", {{active, 0, 300}}, 0, 0},
        {"two strikes", {{active, 0, 100}, {active | wall, 0, 200}, {active | struck, 0, 300}}, 200, 300},
    };
    for (const row& r : rows) {
        gun_fixture f;
        value_animator(f.ctx, glow_at).set_flags(value_animator_bits::active | value_animator_bits::follow);
        for (u32 n = 0; n < r.records.size(); ++n) {
            const projectile p = f.b.shot(n);
            p.set_flags(r.records[n].flags);
            p.set_frames_left(r.records[n].frames_left);
            p.impact().set_x(-5);
            p.impact().set_z(r.records[n].z);
        }
        call<projectile_gun_impact_glow>(f.ctx);
        const u16 glow = value_animator(f.ctx, glow_at).flags();
        EXPECT_TRUE(glow & value_animator_bits::follow) << r.name;
        EXPECT_EQ((glow & value_animator_bits::active) != 0, r.glow_z != 0) << r.name;
        if (r.glow_z != 0) {
            EXPECT_EQ(f.b.glow_point(0), -5) << r.name;
            EXPECT_EQ(f.b.glow_point(2), r.glow_z) << r.name;
        }
        EXPECT_EQ(f.light_on(), r.light_z != 0) << r.name;
        if (r.light_z == 0) continue;
        EXPECT_EQ(f.b.light_matrix().t(0), -5) << r.name;
        EXPECT_EQ(f.b.light_matrix().t(2), r.light_z) << r.name;
        EXPECT_EQ(point_light(f.ctx, light_at).colour(1), 2) << r.name;
    }
}

// With the real flight: a shot at a wall 500 ahead lights the muzzle in its
// own frame and the wall point in the one frame its countdown reads 0.
TEST(projectile_gun_impact_glow, a_real_flight_lights_the_wall_once) {
    gun_fixture f(true);
    f.wall_at = 500;
    std::vector<int> lit;
    for (int frame = 0; frame < 6; ++frame) {
        f.frame(frame == 0 ? status_bits::primary : 0u);
        if (frame == 0) {
            EXPECT_TRUE(f.light_on());
            EXPECT_EQ(f.b.light_matrix().t(2), 50);
        }
        call<projectile_gun_impact_glow>(f.ctx);
        if (f.light_on() && frame > 0) {
            lit.push_back(frame);
            EXPECT_EQ(f.b.light_matrix().t(2), 500);
            EXPECT_EQ(f.b.glow_point(2), 500);
        }
    }
    EXPECT_EQ(lit, (std::vector<int>{2}));
    EXPECT_FALSE(f.b.shot(0).flags() & projectile_bits::active);
}

// The create handler makes the light and the glow once and runs the first
// frame; a part whose creation failed is logged and stays 0, and neither the
// frames, the impact glow nor the release write through it.
TEST(projectile_gun_init, makes_its_parts_and_a_failed_part_stays_0) {
    for (const bool fail : {false, true}) {
        gun_fixture f;
        const char* name = fail ? "failed" : "made";
        f.b.set_light(0xdead), f.b.set_glow(0xbeef), f.b.set_hum(5), f.b.set_hum_pitch(6), f.b.set_hum_step(7);
        point_light(f.ctx, light_at).node().set_flags(0);
        value_animator(f.ctx, glow_at).set_flags(value_animator_bits::active | value_animator_bits::follow);
        for (u32 i = 0; i < 9; ++i) f.b.light_matrix().set_m(i, 0x111);
        projectile_gun_model(f.ctx, header_at).set_muzzle_xy(0x00200010);
        projectile_gun_model(f.ctx, header_at).set_muzzle_z(0x30);
        projectile_gun_hand_translation(f.ctx).set_y(-7);
        f.log.watch(light_point_create::address, fail ? 0 : light_at);
        f.log.watch(value_animator_create::address, fail ? 0 : glow_at);
        f.log.watch_all({quaternion_to_matrix::address, colour_apply_global_tint::address, projectiles_create::address,
                         projectiles_release::address, draw_node_free::address, value_animator_destroy::address});
        call<projectile_gun_init>(f.ctx);
        EXPECT_EQ(f.log.to(quaternion_to_matrix::address).at(0).a1, block_at + 652) << name;
        EXPECT_EQ(f.log.to(quaternion_to_matrix::address).at(0).a0, projectile_gun_hand_quaternion.address) << name;
        EXPECT_EQ(f.b.hand().t(1), -7) << name;
        EXPECT_EQ(args_of(f.log, colour_apply_global_tint::address, 3),
                  (arg_list{{view_item_at, view_item_at + 60, view_item_at + 68}}))
            << name;
        EXPECT_EQ(args_of(f.log, projectiles_create::address, 3), (arg_list{{block_at + 8, 7, 0x800d901c}})) << name;
        EXPECT_EQ(args_of(f.log, light_point_create::address, 4), (arg_list{{block_at + 688, 0x800f02cc, 0x300, 1}}))
            << name;
        EXPECT_EQ(f.log.to(value_animator_create::address).at(0).a0, 0x800d90a0u) << name;
        EXPECT_EQ(f.log.to(value_animator_create::address).at(0).a1, block_at + 724) << name;
        for (u32 i : {0u, 4u, 8u}) EXPECT_EQ(f.b.light_matrix().m(i), 4096) << name;
        for (u32 i : {1u, 2u, 3u, 5u, 6u, 7u}) EXPECT_EQ(f.b.light_matrix().m(i), 0) << name;
        EXPECT_EQ(f.b.muzzle().x(), 0x10) << name;
        EXPECT_EQ(f.b.muzzle().y(), 0x20) << name;
        EXPECT_EQ(f.b.muzzle().z(), 0x30) << name;
        EXPECT_EQ(f.b.hum(), -1) << name;
        EXPECT_EQ(f.b.hum_pitch(), 0) << name;
        EXPECT_EQ(f.b.hum_step(), 0) << name;
        EXPECT_EQ(f.calls(held_weapon_pose_update::address), 1u) << name;  // the first frame ran
        if (!fail) {
            EXPECT_EQ(f.b.light(), light_at);
            EXPECT_EQ(f.b.glow(), glow_at);
            EXPECT_FALSE(f.light_on());
            EXPECT_EQ(value_animator(f.ctx, glow_at).flags(), value_animator_bits::follow);
            call<projectile_gun_release>(f.ctx);
            EXPECT_EQ(args_of(f.log, draw_node_free::address, 2), (arg_list{{block_at + 684, 0}}));
            EXPECT_EQ(f.log.to(value_animator_destroy::address).at(0).a0, glow_at);
            EXPECT_EQ(f.b.glow(), 0u);
            continue;
        }
        EXPECT_EQ(f.b.light(), 0u);
        EXPECT_EQ(f.b.glow(), 0u);
        f.b.shot(0).set_flags(projectile_bits::active | projectile_bits::wall);
        f.frame(status_bits::primary | status_bits::secondary);
        call<projectile_gun_impact_glow>(f.ctx);
        f.frame(0);
        call<projectile_gun_release>(f.ctx);
        EXPECT_TRUE(f.log.to(draw_node_free::address).empty());
        EXPECT_TRUE(f.log.to(value_animator_destroy::address).empty());
        for (u32 at = 0; at < 64; at += 4) EXPECT_EQ(guest_read32(f.ctx, at), 0u) << "low word " << at;
    }
}

// The release frees the projectiles' meshes, the light and the glow and
// stops a hum that is playing.
TEST(projectile_gun_release, frees_its_parts_and_stops_the_hum) {
    for (const s32 hum : {hum_handle, -1}) {
        gun_fixture f;
        f.b.set_hum(hum);
        f.log.watch_all({projectiles_release::address, draw_node_free::address, value_animator_destroy::address});
        call<projectile_gun_release>(f.ctx);
        EXPECT_EQ(args_of(f.log, projectiles_release::address, 2), (arg_list{{block_at + 8, 7}}));
        EXPECT_EQ(f.calls(draw_node_free::address), 1u);
        EXPECT_EQ(f.calls(value_animator_destroy::address), 1u);
        EXPECT_EQ(f.calls(sound_stop::address), hum == -1 ? 0u : 1u);
        EXPECT_EQ(f.b.hum(), -1);
    }
}

TEST(projectile_gun_refire_is, answers_for_the_held_projectile_gun_only) {
    struct row {
        const char* name;
        u32 player, child;
        u16 type;
        u32 asked;
        u32 expected;
    };
    const row rows[] = {{"held, equal", player_at, gun_at, 43, 4, 1}, {"held, other value", player_at, gun_at, 43, 3, 0},
                        {"no weapon", player_at, 0, 43, 4, 0},        {"another weapon", player_at, gun_at, 45, 4, 0},
                        {"no player", 0, gun_at, 43, 4, 0},           {"high bits", player_at, gun_at, 43, 0x10004, 0}};
    for (const row& r : rows) {
        gun_fixture f;
        f.b.set_refire(4);
        player_object.set(f.ctx, r.player);
        f.player.set_child_link(r.child);
        entity_record(f.ctx, entity_at).set_type(r.type);
        EXPECT_EQ(call<projectile_gun_refire_is>(f.ctx, r.asked), r.expected) << r.name;
    }
}
