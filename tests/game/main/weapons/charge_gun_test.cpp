/*
 * Runs the charge gun frame by frame, with the world, the objects and the sounds replaced by
 * recorded calls that the tests can answer. The primary request fires bolts from five reusable
 * slots at a fixed interval; the secondary one charges a single shot that grows while held and is
 * released when the request ends. Both kinds trace for a wall when they leave, derive the length
 * of their flight from its distance, and trace for objects as they fly. The gun's state block
 * joins bolts, shot, light, glow and sounds, and a frame is update followed by late update. Init
 * fills the slots of that block and release empties them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/charge_gun.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/charge_gun_model.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/point_light.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "game/records/weapon_damage_row.h"
#include "game/records/weapon_definition.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/general_turn.h"

namespace {

// Meshes lie at least 0x200 apart, because mesh_with_matrices puts their matrices as far as 0x140
// past the start of the record.
constexpr u32 player_at = 0x80140000, gun_at = 0x80141000, block_at = 0x80141400, entity_at = 0x80141800,
              instance_at = 0x80141900, skeleton_at = 0x80141a00, bones_at = 0x80141b00, header_at = 0x80142000,
              light_at = 0x80143000, glow_at = 0x80143100, ring_mesh_at = 0x80143200, shot_mesh_at = 0x80143400,
              trail_at = 0x80143600, flash_at = 0x80143800, bolt_meshes_at = 0x80144000, colours_at = 0x80146000,
              rows_at = 0x80146100, targets_at = 0x80150000;

void mesh_with_matrices(guest_context& ctx, u32 at) {
    mesh_instance m(ctx, at);
    m.set_local_matrix(at + 0x100);
    m.set_placement(at + 0x140);
}

// The gun as the player's first child and the current object, at the origin
// facing +z; bone 0 of its model at the origin, the muzzle at (0, 0, 0); its
// effect parts in their slots; ammunition 20; colour entry k = (k, 2k, 3k).
struct gun_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    game_object player{ctx, player_at}, gun{ctx, gun_at};
    charge_gun_state s{ctx, block_at};
    call_recorder log;
    // Where each world query and shot trace should find something.
    std::function<bool(collision_result)> wall = [](collision_result) { return false; };
    std::function<u32(shot_record)> object = [](shot_record) { return 0u; };
    std::vector<s32> fifths;  // sound_play's fifth argument, call by call

    gun_fixture() {
        player_object.set(ctx, player_at);
        current_object.set(ctx, gun_at);
        player.set_child_link(gun_at);
        gun.set_parent(player_at);
        gun.set_entity(entity_at);
        entity_record(ctx, entity_at).set_type(charge_gun_type);
        gun.set_private_block(block_at);
        gun.set_model_instance(instance_at);
        gun.placement().set_identity();
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        skeleton_record(ctx, skeleton_at).set_model_header(header_at);
        bone_record(ctx, bones_at).world().set_identity();
        s.set_light(light_at);
        s.set_glow(glow_at);
        s.set_ring_mesh(ring_mesh_at);
        mesh_with_matrices(ctx, ring_mesh_at);
        mesh_instance(ctx, ring_mesh_at).set_flags(mesh_instance_bits::hidden);
        s.set_flash(flash_at);
        mesh_with_matrices(ctx, flash_at);
        s.shot().set_mesh(shot_mesh_at);
        mesh_with_matrices(ctx, shot_mesh_at);
        s.shot().set_trail(trail_at);
        particle_group(ctx, trail_at).set_placement(trail_at + 0x100);
        for (u32 k = 0; k < 5; ++k) {
            // The slots get their meshes here because most tests run frames without calling
            // charge_gun_init first.
            s.bolt(k).set_mesh(bolt_meshes_at + 0x200 * k);
            mesh_with_matrices(ctx, bolt_meshes_at + 0x200 * k);
            s.bolt(k).set_owner(gun_at);
        }
        // -1 means that no hum is playing, so a release has no sound to stop unless a test puts
        // handles here.
        s.set_hum_a(-1), s.set_hum_b(-1);
        weapon_inventory(ctx).set_ammo_30(20);
        // Entries are 4 bytes apart with one byte per channel. Entry 1 is (1, 2, 3) and entry 10
        // is (10, 20, 30), so a colour seen in a test tells which entry it came from.
        guest_write32(ctx, charge_colour_table_word, colours_at);
        for (u32 k = 0; k < 16; ++k)
            for (u32 i = 0; i < 3; ++i) guest_write8(ctx, colours_at + 4 * k + i, (u8)(k * (i + 1)));
        weapon_table(ctx, 3).set_damage_rows(rows_at);
        table_entry<weapon_damage_row>(ctx, rows_at, 1).set_amount(0x3050);
        // A fixed seed makes the random choices the same on every run.
        game_random_seed.set(ctx, 777);

        // By the MIPS calling convention the first four arguments travel in registers and the
        // fifth lies on the stack at sp + 16. The hooks capture this fixture by address, so it
        // must stay where it was built.
        log.watch(sound_play::address, 0, [this](guest_context& c) { fifths.push_back((s32)guest_read32(c, c.sp() + 16)); });
        log.watch_all({sound_stop::address, player_action_timer_set::address,
                       held_weapon_pose_update::address, particle_group_create::address,
                       charge_shot_hit_object::address, charge_shot_hit_world::address, charge_rings_update::address,
                       charge_rings_reset::address, sound_pitch_set::address});
        log.watch(matrix_apply_short::address, 0, [](guest_context& c) {
            short_vector(c, c.a2()).set_z(120);  // the trace starts 120 behind the muzzle
        });
        // Answers with the host's square root cut to an integer, so distances, and from them
        // flight times, come out as real values.
        log.watch(fixed_sqrt::address, 0, [](guest_context& c) { c.v0() = (u32)std::sqrt((double)(s32)c.a0()); });
        log.watch(vector_normalize_short_scaled::address);
        log.watch(world_query::address, 0, [this](guest_context& c) {
            // The seventh argument, at sp + 24, is the record that takes the point and the normal
            // of the hit.
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            c.v0() = wall(r) ? 1 : 0;
        });
        log.watch(shot_trace::address, 0, [this](guest_context& c) {
            const shot_record shot(c, c.a1());
            shot.set_struck(object(shot));
        });
    }
    // A wall straight ahead at z.
    void wall_at(s16 z) {
        wall = [z](collision_result r) {
            r.set_point(0, 0), r.set_point(1, 0), r.set_point(2, z);
            r.set_normal(2, -4096);
            return true;
        };
    }
    // The request word is replaced on each call, so frame(0) means that the buttons were let go.
    // The late update has to follow in the same call, since a frame's flight and effects are
    // complete only after both.
    void frame(u32 request) {
        status_flag_word.set(ctx, request);
        call<charge_gun_update>(ctx);
        call<charge_gun_late_update>(ctx);
    }
    bool flash_shown() const { return !(mesh_instance(ctx, flash_at).flags() & mesh_instance_bits::hidden); }
    // Counts over the whole test so far; a single frame's sounds are found by comparing with the
    // count from before it.
    u32 sounds(u32 sound) const {
        u32 n = 0;
        for (const auto& c : log.to(sound_play::address)) n += c.a0 == sound;
        return n;
    }
};

TEST(charge_gun_update, bolts_leave_every_fifth_frame_with_the_flash_only_then) {
    gun_fixture f;
    std::vector<int> fired, flashes;
    for (int frame = 0; frame < 12; ++frame) {
        // The count only rises when a bolt leaves, so a change across the frame marks a shot.
        const u32 before = f.sounds(charge_bolt_sound);
        f.frame(status_bits::primary);
        if (f.sounds(charge_bolt_sound) != before) fired.push_back(frame);
        if (f.flash_shown()) flashes.push_back(frame);
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 5, 10}));
    EXPECT_EQ(flashes, (std::vector<int>{0, 5, 10}));
    // Three bolts at one unit each: 20 - 3 = 17.
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_30(), 17);
    // Letting go resets the countdown: the next press fires at once.
    f.frame(0);
    EXPECT_EQ(f.s.refire(), 0u);
    f.frame(status_bits::primary);
    EXPECT_EQ(f.sounds(charge_bolt_sound), 4u);
}

// One seed step picks the bolt's vertex set by r mod 3; r mod 4 would be 3
// (past the three sets) or 0 for these seeds.
TEST(charge_gun_bolt_fire, one_seed_step_picks_one_of_three_vertex_sets) {
    struct row {
        u32 seed, stepped, set_at;
    };
    // The draw r is bits 16 to 30 of the stepped seed: 0x154bdd55 gives 0x154b = 5451. 5451 mod 3
    // is 0, 18655 and 19564 give 1, and 17747 gives 2; the sets lie 0x30 bytes apart, in that
    // order.
    const row rows[] = {
        {12, 0x154bdd55, 0x800d9b64},  // r = 5451
        {5, 0x48dfb85a, 0x800d9b94},   // r = 18655
        {7, 0xcc6c5534, 0x800d9b94},   // r = 19564
        {3, 0xc5531b80, 0x800d9bc4},   // r = 17747
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.seed);
        gun_fixture f;
        game_random_seed.set(f.ctx, r.seed);
        call<charge_gun_bolt_fire>(f.ctx);
        // Comparing the whole seed shows that exactly one step was taken; a second draw would
        // leave another value.
        EXPECT_EQ(game_random_seed(f.ctx), r.stepped);
        EXPECT_EQ(mesh_instance(f.ctx, f.s.bolt(0).mesh()).vertices(), r.set_at);
    }
}

TEST(charge_gun_update, five_bolts_in_flight_hold_the_countdown_at_0_until_a_slot_frees) {
    gun_fixture f;
    // All slots are taken, so firing has to wait for one to end, and only bolt 2 is about to.
    for (u32 k = 0; k < 5; ++k) f.s.bolt(k).set_flags(gun_bolt_bits::flying), f.s.bolt(k).set_frames_left(10);
    f.s.bolt(2).set_frames_left(0);  // ends in this frame's flight
    f.frame(status_bits::primary);
    // Slot 2 becomes free in this frame but too late for its shot. The waiting shot costs no
    // ammunition, and with the countdown held at 0 it leaves in the very next frame.
    EXPECT_EQ(f.sounds(charge_bolt_sound), 0u);
    EXPECT_EQ(f.s.refire(), 0u);
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_30(), 20);
    f.frame(status_bits::primary);
    EXPECT_EQ(f.sounds(charge_bolt_sound), 1u);
    EXPECT_EQ(f.s.bolt(2).flags() & gun_bolt_bits::flying, gun_bolt_bits::flying);
}

TEST(charge_gun_update, no_ammunition_freezes_the_countdown_and_starts_no_charge) {
    gun_fixture f;
    f.s.set_refire(3);
    weapon_inventory(f.ctx).set_ammo_30(0);
    // Both requests at once: the countdown stays at 3 instead of dropping to 2, and the missing
    // ring reset shows that no charge began.
    f.frame(status_bits::primary | status_bits::secondary);
    EXPECT_EQ(f.s.refire(), 3u);
    EXPECT_TRUE(f.log.to(charge_rings_reset::address).empty());
}

TEST(charge_gun_update, no_new_charge_while_one_is_active) {
    gun_fixture f;
    status_flag_word.set(f.ctx, status_bits::secondary);
    call<charge_gun_update>(f.ctx);
    EXPECT_EQ(f.log.to(charge_rings_reset::address).size(), 1u);
    EXPECT_EQ(f.s.shot().flags(), charge_shot_bits::active);
    // A level of 7 serves as a marker. If the held request started the charge again, the level
    // would not survive and the rings would be reset a second time.
    f.s.shot().set_level(7);
    call<charge_gun_update>(f.ctx);
    EXPECT_EQ(f.log.to(charge_rings_reset::address).size(), 1u);
    EXPECT_EQ(f.s.shot().level(), 7);
}

TEST(charge_gun_refire_is, answers_for_the_held_charge_gun_only) {
    struct row {
        const char* name;
        u32 child;
        u16 type;
        u32 asked;
        u32 expected;
    };
    // Four conditions are varied one at a time: the value, the presence of a child, its type, and
    // the width of the comparison. 0x10004 has 4 in its low half, so the last row would answer 1
    // if only 16 bits were compared.
    const row rows[] = {{"held, equal", gun_at, 45, 4, 1}, {"held, other value", gun_at, 45, 3, 0},
                        {"no weapon", 0, 45, 4, 0},        {"another weapon", gun_at, 44, 4, 0},
                        {"high bits", gun_at, 45, 0x10004, 0}};
    for (const row& r : rows) {
        gun_fixture f;
        f.s.set_refire(4);
        f.player.set_child_link(r.child);
        entity_record(f.ctx, entity_at).set_type(r.type);
        EXPECT_EQ(call<charge_gun_refire_is>(f.ctx, r.asked), r.expected) << r.name;
    }
}

TEST(charge_gun_bolts_update, flight_ends_by_the_wall_ahead) {
    struct row {
        const char* name;
        s16 wall;  // 0: none within range
        s32 counter, steps;
        s32 end_z;
    };
    // The counter is the distance divided by 250 a frame, rounded down: 1000 gives 4, 249 gives 0,
    // and without a wall the far point at 6000 gives 24. The bolt ends when the counter falls
    // below 0, one step later, so it stops past the wall at 5 * 250 = 1250.
    const row rows[] = {{"wall at 1000", 1000, 4, 5, 1250}, {"wall at 249", 249, 0, 1, 250},
                        {"no wall", 0, 24, 25, 6250}};
    for (const row& r : rows) {
        gun_fixture f;
        if (r.wall != 0) f.wall_at(r.wall);
        f.frame(status_bits::primary);
        const gun_bolt b = f.s.bolt(0);
        EXPECT_EQ(b.velocity().z(), 250) << r.name;
        EXPECT_EQ(b.frames_left() + 1, r.counter) << r.name;  // one step made in the shot's frame
        // The firing frame already includes the first step. The bound of 40 is above the longest
        // flight, 25 steps, and keeps the loop from running on if a bolt never ends.
        int steps = 1;
        while ((b.flags() & gun_bolt_bits::flying) && steps < 40) {
            f.frame(0);
            ++steps;
        }
        EXPECT_EQ(steps, r.steps) << r.name;
        EXPECT_EQ(b.position().z(), r.end_z) << r.name;
        EXPECT_TRUE(mesh_instance(f.ctx, b.mesh()).flags() & mesh_instance_bits::hidden) << r.name;
        // A bolt that runs out of range disappears without sound or particles.
        if (r.wall == 0) {
            EXPECT_EQ(f.sounds(charge_small_impact_sound), 0u) << r.name;
            EXPECT_TRUE(f.log.to(particle_group_create::address).empty()) << r.name;
            continue;
        }
        const auto parts = f.log.to(particle_group_create::address);
        ASSERT_EQ(parts.size(), 1u) << r.name;
        EXPECT_EQ(parts[0].a0, charge_wall_particles);
        // The particles are given the address of the bolt's own impact point, which holds the
        // wall's place and not the bolt's last position, 1250 against 1000.
        EXPECT_EQ(parts[0].a2, b.impact().at);
        EXPECT_EQ(b.impact().z(), r.wall);
        // The glow was idle: the impact sound twice, at the glow and at the scratch point,
        // each at its own pitch (a fifth argument of 0).
        EXPECT_EQ(f.sounds(charge_small_impact_sound), 2u) << r.name;
        const auto played = f.log.to(sound_play::address);
        // The list of fifth arguments grows by one with each sound_play call, so index i means the
        // same call in both lists.
        for (size_t i = 0; i < played.size(); ++i)
            if (played[i].a0 == charge_small_impact_sound) { EXPECT_EQ(f.fifths.at(i), 0) << r.name; }
        EXPECT_EQ(f.s.glow_point(2), r.wall);
        EXPECT_EQ((s32)guest_read32(f.ctx, 0x1f800050), r.wall);
    }
}

TEST(charge_gun_bolts_update, an_object_struck_at_the_shot_and_in_the_first_step) {
    struct row {
        const char* name;
        bool in_step;
    };
    for (const row r : {row{"both traces", true}, row{"shot-time trace only", false}}) {
        gun_fixture f;
        // Alone, this wall would allow 12 steps, so an end in the first frame can only come from
        // the object.
        f.wall_at(3000);
        int trace = 0;
        f.object = [&](shot_record shot) {
            ++trace;
            // Trace 1 is made when the bolt is fired and trace 2 in its first step. The hit is put
            // at z 10 or 20, which tells below whose result was kept.
            if (trace == 1 || (trace == 2 && r.in_step)) {
                shot.hit().set_z((s16)(trace * 10));
                return targets_at;
            }
            return 0u;
        };
        f.frame(status_bits::primary);
        const gun_bolt b = f.s.bolt(0);
        EXPECT_EQ(b.frames_left(), -1) << r.name;  // forced to 0, then the first step ends it
        EXPECT_FALSE(b.flags() & gun_bolt_bits::flying) << r.name;
        const auto parts = f.log.to(particle_group_create::address);
        // Even when both traces strike, there is one burst of particles, at the later hit.
        ASSERT_EQ(parts.size(), 1u) << r.name;
        EXPECT_EQ(parts[0].a0, charge_struck_particles);
        EXPECT_EQ(b.impact().z(), r.in_step ? 20 : 10) << r.name;
        const auto plays = f.log.to(sound_play::address);
        ASSERT_EQ(plays.back().a0, charge_small_impact_sound);
        // With a hit during flight the sound is placed at an address 40 bytes into the struck
        // object; with only the shot-time hit it is placed at the bolt's impact point.
        EXPECT_EQ(plays.back().a2, r.in_step ? targets_at + 40 : b.impact().at) << r.name;
    }
}

TEST(charge_shot_update, a_one_frame_charge_releases_at_level_1_and_ends_at_the_wall) {
    gun_fixture f;
    f.wall_at(1000);
    // Two handles other than -1 stand for hums in play, so that the release has something to stop.
    f.s.set_hum_a(5), f.s.set_hum_b(6);
    // A single frame of charge: level 1 costs one unit, and light and glow take colour entry 1,
    // (1, 2, 3). The light scales it by 16, so its second channel is 2 << 4 = 32.
    f.frame(status_bits::secondary);
    EXPECT_EQ(f.s.shot().level(), 1);
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_30(), 19);
    EXPECT_EQ(f.sounds(charge_fire_sound), 0u);
    EXPECT_EQ(point_light(f.ctx, light_at).colour(1), 2 << 4);
    EXPECT_EQ(value_animator(f.ctx, glow_at).colour(2), 3u);
    EXPECT_EQ(f.s.glow_point(2), (4096 * 25) >> 9);  // 200 ahead of the muzzle

    f.frame(0);
    EXPECT_EQ(f.sounds(charge_fire_sound), 1u);
    // Index 0 is the fire sound, because no other sound was played in the charging frame.
    EXPECT_EQ(f.fifths.at(0), 8653);
    EXPECT_EQ(guest_read8(f.ctx, charge_fire_sound_patch), 0xffu);
    EXPECT_EQ(guest_read8(f.ctx, charge_shot_effect_patch), 7u);
    const auto stops = f.log.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].a0, 5u);
    EXPECT_EQ(stops[1].a0, 6u);
    // The handles go back to -1 after the stop, so the same sounds are not stopped twice.
    EXPECT_EQ(f.s.hum_a(), -1);
    EXPECT_EQ(f.s.hum_delay(), 5);
    const charge_shot c = f.s.shot();
    EXPECT_EQ(c.phase(), charge_phase::flying);
    EXPECT_EQ(c.velocity().z(), 250);
    // The wall at 1000 divided by 250 a frame gives 4. Unlike a bolt, the shot makes no flight
    // step in the frame that releases it.
    EXPECT_EQ(c.flight_left(), 4);
    EXPECT_EQ(c.previous().z(), -120);
    const mesh_instance m(f.ctx, shot_mesh_at);
    EXPECT_FALSE(m.flags() & mesh_instance_bits::hidden);
    EXPECT_EQ(gte_matrix(f.ctx, m.local_matrix()).m(4), 6);
    // The shot's mesh is shown with length 0 and is stretched along its z axis by the steps that
    // follow.
    EXPECT_EQ(gte_matrix(f.ctx, m.local_matrix()).m(8), 0);
    EXPECT_EQ(m.countdown(), 5);
    // The bit 0x200000 is clear while the shot flies and set again when it ends, together with the
    // mesh being hidden.
    EXPECT_FALSE(particle_group(f.ctx, trail_at).flags() & 0x200000);
    EXPECT_EQ(gte_matrix(f.ctx, trail_at + 0x100).t(2), 250);

    // Five flight steps: five frames of stretch, then the wall.
    std::vector<s16> lengths;
    for (int i = 0; i < 5; ++i) {
        f.frame(0);
        lengths.push_back(gte_matrix(f.ctx, m.local_matrix()).m(8));
    }
    // The length grows by the 250 flown per frame until it spans the 1000 to the wall, and the
    // fifth step adds nothing to it although the position still goes on to 1250.
    EXPECT_EQ(lengths, (std::vector<s16>{250, 500, 750, 1000, 1000}));
    EXPECT_EQ(c.position().z(), 1250);  // the fifth step ends the shot
    const auto walls = f.log.to(charge_shot_hit_world::address);
    ASSERT_EQ(walls.size(), 1u);
    // The hit is reported once, with the charge level and the addresses of the shot's end point
    // and wall normal. The end point is the wall at 1000, not the position at 1250.
    EXPECT_EQ(walls[0].a0, 1u);
    EXPECT_EQ(walls[0].a1, c.end().at);
    EXPECT_EQ(walls[0].a2, c.normal().at);
    EXPECT_EQ(c.end().z(), 1000);
    EXPECT_TRUE(m.flags() & mesh_instance_bits::hidden);
    EXPECT_TRUE(particle_group(f.ctx, trail_at).flags() & 0x200000);
    EXPECT_FALSE(c.flags() & charge_shot_bits::active);
}

// The gun turned about three axes: a bolt and a charged shot both leave along
// its forward axis, the third column of its rotation: a bolt at 250 units a
// frame towards a far point 6000 ahead; a charge lights its glow 200 ahead,
// and the shot released from it flies at 250 a frame from 120 behind the
// muzzle towards a far point 6000 ahead (the muzzle is at the origin).
TEST(charge_gun_update, a_turned_gun_fires_along_its_forward_column) {
    const general_turn turn = turned(0x155, 0xe3, 0x80);
    {
        gun_fixture f;
        turn.store(f.gun.placement(), &gte_matrix::set_m);
        f.frame(status_bits::primary);
        const gun_bolt b = f.s.bolt(0);
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // The factors are the distances at a scale of 4096: 4096 * 125 >> 11 is 250, and 4096
            // * 375 >> 8 is 6000. With no wall in reach, the impact point keeps the far end of the
            // trace.
            EXPECT_EQ(b.velocity().v(i), (turn.rc(i, 2) * 125) >> 11);
            EXPECT_EQ(b.impact().v(i), (turn.rc(i, 2) * 375) >> 8);
        }
    }
    gun_fixture f;
    turn.store(f.gun.placement(), &gte_matrix::set_m);
    f.frame(status_bits::secondary);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(f.s.glow_point(i), (turn.rc(i, 2) * 25) >> 9) << i;
    f.frame(0);
    const charge_shot c = f.s.shot();
    ASSERT_EQ(c.phase(), charge_phase::flying);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.velocity().v(i), (turn.rc(i, 2) * 125) >> 11);
        // The offset is shifted first and then subtracted, which matters as the shift rounds down.
        // For an entry of 100, 1500 >> 9 is 2 and the result is -2, while shifting -1500 would
        // give -3.
        EXPECT_EQ(c.previous().v(i), -((turn.rc(i, 2) * 15) >> 9));
        EXPECT_EQ(c.end().v(i), (turn.rc(i, 2) * 375) >> 8);
    }
}

TEST(charge_shot_update, the_charge_grows_every_third_frame_as_ammunition_allows) {
    struct row {
        const char* name;
        s16 ammunition;
        bool free_shots;
        s16 level;
        s16 ammunition_after;
        int full_frame;
    };
    // Level 1 comes in frame 0 and one more every third frame, so level n is reached in frame 3 *
    // (n - 1): 15 in frame 42, and 4 in frame 9. Each level takes one unit unless shots are free,
    // and the charge counts as full at level 15 or when the ammunition is gone.
    const row rows[] = {{"20 units", 20, false, 15, 5, 42},
                        {"4 units", 4, false, 4, 0, 9},
                        {"free shots", 20, true, 15, 20, 42}};
    for (const row& r : rows) {
        gun_fixture f;
        weapon_inventory(f.ctx).set_ammo_30(r.ammunition);
        if (r.free_shots) play_modifier_flags.set(f.ctx, no_ammunition_use);
        int full_frame = -1;
        for (int frame = 0; frame < 60; ++frame) {
            f.frame(status_bits::secondary);
            // Keeps the first frame with the bit set; later frames still have it and must not move
            // the result.
            if (full_frame < 0 && (f.s.shot().flags() & charge_shot_bits::full)) full_frame = frame;
        }
        EXPECT_EQ(f.s.shot().level(), r.level) << r.name;
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_30(), r.ammunition_after) << r.name;
        EXPECT_EQ(full_frame, r.full_frame) << r.name;
        // A full charge does not fire by itself but waits for the request to end.
        EXPECT_EQ(f.s.shot().phase(), charge_phase::charging) << r.name;
        // Full: the colour flickers among the first eleven entries.
        std::set<s16> reds;
        for (int frame = 0; frame < 30; ++frame) {
            f.frame(status_bits::secondary);
            reds.insert(point_light(f.ctx, light_at).colour(0));
        }
        EXPECT_GT(reds.size(), 3u) << r.name;
        // The largest red allowed is entry 10, 10 << 4 = 160; entry 15 would give 240. The flicker
        // has the same range at level 4 as at level 15.
        for (s16 red : reds) EXPECT_LE(red, 10 << 4) << r.name;
    }
}

TEST(charge_shot_update, a_row_of_objects_is_struck_once_each) {
    gun_fixture f;
    std::vector<u32> shooters;
    f.object = [&](shot_record shot) {
        const s16 z = shot.end().z();
        // The objects stand where the flight steps end, 250 apart, and each has its own address
        // made from its distance, so the one struck can be read off the log.
        return z == 500 || z == 750 || z == 1000 ? targets_at + (u32)z : 0u;
    };
    // Takes over from the fixture's hook to note also the first argument, the object that a trace
    // passes by.
    f.log.watch(shot_trace::address, 0, [&](guest_context& c) {
        shooters.push_back(c.a0());
        shot_record(c, c.a1()).set_struck(f.object(shot_record(c, c.a1())));
    });
    f.frame(status_bits::secondary);
    // The first of these frames releases the shot and the other five are its steps, ending at 250,
    // 500, 750, 1000 and 1250. That makes six traces, three of which strike.
    for (int i = 0; i < 6; ++i) f.frame(0);
    const auto hits = f.log.to(charge_shot_hit_object::address);
    ASSERT_EQ(hits.size(), 3u);
    for (const auto& h : hits) {
        // The shot's record lies 84 bytes into the gun's state block, and the second argument is
        // its level, 1.
        EXPECT_EQ(h.a0, block_at + 84);
        EXPECT_EQ(h.a1, 1u);
    }
    // The release traces from the gun; each later trace passes by the last object struck.
    EXPECT_EQ(shooters,
              (std::vector<u32>{gun_at, gun_at, gun_at, targets_at + 500, targets_at + 750, targets_at + 1000}));
}

TEST(charge_gun_init, makes_every_part_once_and_a_failed_part_stays_0) {
    for (const bool fail : {false, true}) {
        gun_fixture f;
        // x and y share one word, x in the low half and y in the high half: 0x00200010 gives 0x10
        // and 0x20.
        charge_gun_model(f.ctx, header_at).set_muzzle_xy(0x00200010);
        charge_gun_model(f.ctx, header_at).set_muzzle_z(0x30);
        charge_hand_translation(f.ctx).set_y(-7);
        guest_write32(f.ctx, block_at + 68, 0);
        u32 next = 0x80160000;
        auto made = [&](guest_context& c) {
            if (fail) {
                c.v0() = 0;
                return;
            }
            c.v0() = next;
            mesh_with_matrices(c, next);
            next += 0x200;
        };
        f.log.watch(mesh_instance_from_asset::address, 0, made);
        f.log.watch(mesh_instance_create::address, 0, made);
        f.log.watch(light_point_create::address, 0, made);
        f.log.watch(value_animator_create::address, 0, made);
        f.log.watch(particle_group_create::address, 0, made);
        f.log.watch_all({mesh_instance_attach::address, mesh_instance_use_polar_shape::address,
                         quaternion_to_matrix::address, colour_apply_global_tint::address, charge_rings_build::address,
                         mesh_instance_release_chain::address, draw_node_free::address,
                         value_animator_destroy::address, particle_group_destroy::address});
        call<charge_gun_init>(f.ctx);
        // The six requests are expected in both runs, so a part that could not be made does not
        // keep init from trying the rest.
        EXPECT_EQ(f.log.to(mesh_instance_from_asset::address).size(), 6u);
        EXPECT_EQ(f.log.to(charge_rings_build::address).size(), 1u);
        EXPECT_EQ(f.s.muzzle(0), 0x10);
        EXPECT_EQ(f.s.muzzle(1), 0x20);
        EXPECT_EQ(f.s.muzzle(2), 0x30);
        EXPECT_EQ(f.s.hand().t(1), -7);
        EXPECT_EQ(f.s.hum_delay(), 5);
        EXPECT_EQ(f.s.hum_a(), -1);
        EXPECT_EQ(f.s.light_matrix().m(0), 4096);
        EXPECT_EQ(f.s.light_matrix().m(8), 4096);
        for (u32 k = 0; k < 5; ++k) {
            // 62500 is 250 squared, the length of one flight step.
            EXPECT_EQ(f.s.bolt(k).range_squared(), 62500);
            EXPECT_EQ(f.s.bolt(k).owner(), gun_at);
        }
        EXPECT_EQ(f.s.shot().range_squared(), 62500);
        if (fail) {
            // The fixture had already put addresses into these slots, so a 0 shows that init
            // stored the failed result over them.
            for (u32 k = 0; k < 5; ++k) EXPECT_EQ(f.s.bolt(k).mesh(), 0u);
            EXPECT_EQ(f.s.flash(), 0u);
            EXPECT_EQ(f.s.light(), 0u);
            EXPECT_EQ(f.s.glow(), 0u);
            EXPECT_EQ(f.s.shot().trail(), 0u);
            EXPECT_TRUE(f.log.to(mesh_instance_attach::address).empty());
            // Frames and the release pass every empty slot by.
            f.frame(status_bits::primary | status_bits::secondary);
            f.frame(0);
            f.frame(0);
            call<charge_gun_release>(f.ctx);
            EXPECT_TRUE(f.log.to(mesh_instance_release_chain::address).empty());
            EXPECT_TRUE(f.log.to(value_animator_destroy::address).empty());
            EXPECT_TRUE(f.log.to(draw_node_free::address).empty());
            EXPECT_TRUE(f.log.to(particle_group_destroy::address).empty());
            continue;
        }
        const mesh_instance bolt(f.ctx, f.s.bolt(0).mesh());
        EXPECT_TRUE(bolt.flags() & mesh_instance_bits::hidden);
        EXPECT_EQ(bolt.draw_mode(), 2u);
        EXPECT_EQ(mesh_instance(f.ctx, f.s.flash()).depth_bias(), -5);
        // The parts exist from the start but none shows yet: meshes hidden, light disabled, and
        // the trail with the same bit that marks it as ended after a flight.
        EXPECT_TRUE(point_light(f.ctx, f.s.light()).disabled());
        EXPECT_TRUE(particle_group(f.ctx, f.s.shot().trail()).flags() & 0x200000);
        EXPECT_EQ(particle_group(f.ctx, f.s.shot().trail()).owner(), block_at + 84);
        EXPECT_EQ(f.log.to(mesh_instance_attach::address).size(), 7u);
        call<charge_gun_release>(f.ctx);
        EXPECT_EQ(f.log.to(mesh_instance_release_chain::address).size(), 7u);  // bolts, flash, shot mesh
        EXPECT_EQ(f.log.to(draw_node_free::address).size(), 1u);
        EXPECT_EQ(f.log.to(value_animator_destroy::address).size(), 1u);
        EXPECT_EQ(f.log.to(particle_group_destroy::address).size(), 1u);
        // Release also clears the slots, which puts the block in the state that the failing run
        // above shows can be passed over.
        EXPECT_EQ(f.s.bolt(0).mesh(), 0u);
        EXPECT_EQ(f.s.shot().trail(), 0u);
    }
}

}  // namespace
