/*
 * Follows the player object through its life: creation, the update of each frame, the late update
 * and release, with two routines for turning and weapon change at the end. The fixture places the
 * private block, colour record and mesh in guest memory and has a log answer the calls into
 * camera, models, weapons, sound and display. A test can thus check both the fields the player
 * code writes and the calls it makes. Creation sets up handles and class data that the updates use
 * and release puts back.
 */
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/colour_record.h"
#include "game/records/player_private_fields.h"
#include "tests/game/low_ram_sentinel.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// Other subsystems are answered by the log, so the tests need none of their data. Mesh creation
// gives the same mesh for each request, which is why the laser dot and the effect mesh are
// expected at one address. The object must be the current one and the player, since the routines
// take no object argument.
struct player_fixture : motion_fixture {
    static constexpr u32 private_at = 0x80184000, colour_at = 0x80185000, mesh_at = 0x80185400,
                         mesh_params_at = 0x80185800, mesh_link_at = 0x80185900;
    player_private p{m.ctx, private_at};
    class_descriptor pc = player_class(m.ctx);
    player_fixture() {
        o.set_private_block(private_at);
        o.set_colour(colour_at);
        current_object.set(m.ctx, obj_at);
        player_object.set(m.ctx, obj_at);
        mesh_instance(m.ctx, mesh_at).set_local_matrix(mesh_params_at);
        mesh_instance(m.ctx, mesh_at).set_extra_area(mesh_link_at);
        // A value other than 0 is put here so that the test can see creation clear the word.
        guest_write32(m.ctx, mesh_link_at, 0x55);
        log.watch_all({camera_create::address, archive_entry_address::address, model_parts_bind::address,
                       model_animate_parts::address, aim_pose_reset::address, weapon_init::address,
                       status_flags_clear_all::address, hud_element_open::address, laser_beams_create::address,
                       laser_flares_create::address, mesh_instance_attach::address,
                       object_extensions_enable::address, player_weapon_sync::address, ease_curve_step::address,
                       weapon_update::address, weapon_reticle_draw::address, weapon_stub::address,
                       sound_stop::address, mesh_instance_release_chain::address, player_apply_weapon_choice::address,
                       character_state_bit_clear::address});
        log.watch(mesh_instance_from_asset::address, mesh_at);
    }
};

TEST(player, creation_by_asset_bank) {
    struct case_ { u16 bank; u32 one_emitter; u8 column; };
    // Bank 0 asks for a single laser emitter and damage column 1. Banks 1 and 2 share the other
    // setting, so the choice is zero against the rest and not a lookup by number.
    for (case_ c : {case_{0, 1, 1}, case_{2, 0, 2}, case_{1, 0, 2}}) {
        player_fixture f;
        weapon_inventory(f.m.ctx).set_asset_bank(c.bank);
        weapon_inventory(f.m.ctx).set_current_weapon(3);
        class_descriptor(f.m.ctx, motion_fixture::class_at).set_height(-50);
        call<player_create>(f.m.ctx);
        EXPECT_EQ(f.log.to(laser_beams_create::address).at(0).a0, c.one_emitter) << c.bank;
        EXPECT_EQ(f.log.to(laser_flares_create::address).at(0).a0, c.one_emitter);
        EXPECT_EQ(f.pc.damage_column(), c.column);
        EXPECT_EQ(hero_object(f.m.ctx), motion_fixture::obj_at);
        EXPECT_EQ(f.p.rest_look_point(1), 42);  // -6 x (-50 / 7), truncated toward zero
        EXPECT_EQ(f.ch.look_target(1), 42);
        // The weapon counts as not yet built although the synced weapon is already the current
        // one, 3.
        EXPECT_EQ(f.p.built_weapon(), weapon_not_built);
        EXPECT_EQ(f.p.synced_weapon(), 3u);
        EXPECT_EQ(f.pc.animations(), player_default_animations);
        // Sound handles start at -1 because 0 is a valid handle.
        EXPECT_EQ(f.p.effect_sound(), -1);
        EXPECT_EQ(f.p.pain_sound(), -1);
        EXPECT_EQ(f.p.shot_effect_state(), -1);
        EXPECT_EQ(f.p.heading_mark_yaw(), -1);
        EXPECT_EQ(f.p.laser_dot(), player_fixture::mesh_at);
        EXPECT_EQ(f.p.effect_mesh(), player_fixture::mesh_at);
        EXPECT_EQ(gte_matrix(f.m.ctx, player_fixture::mesh_params_at).m(8), 50);
        EXPECT_EQ(mesh_instance(f.m.ctx, player_fixture::mesh_at).flags() & mesh_instance_bits::hidden, 1u);
        EXPECT_EQ(guest_read32(f.m.ctx, player_fixture::mesh_link_at), 0u);
        EXPECT_EQ(f.log.to(hud_element_open::address).at(0).a0, 10u);
        EXPECT_EQ(f.log.to(mesh_instance_attach::address).size(), 2u);
    }
}

// Creation marks primitive 0 of the body as climbable (flags +58 |= 0x400) and
// the body as the player's (+74 |= 0x8000), keeping their other bits. A body
// without primitives is marked all the same, and nothing is written through its
// primitives word of 0 (low RAM holds a pattern whose flags there lack 0x400).
TEST(player, creation_marks_the_body_and_its_first_primitive) {
    for (const bool has_prims : {true, false}) {
        SCOPED_TRACE(has_prims ? "with primitives" : "without primitives");
        player_fixture f;
        // The primitives follow the body directly, 76 bytes in, and the second one is there to
        // catch a write that goes past the first.
        constexpr u32 body_at = 0x80186400, prims_at = body_at + 76;
        const collision_body body(f.m.ctx, body_at);
        const collision_prim prim0(f.m.ctx, prims_at), prim1(f.m.ctx, prims_at + collision_prim_size);
        f.o.set_collision_body(body_at);
        body.set_prims(has_prims ? prims_at : 0);
        body.set_summary(0x0041);
        prim0.set_flags(0x1022);
        prim1.set_flags(0x0023);
        // Taken after the set-up and just before the call, so that a change in low memory can only
        // come from creation.
        const low_ram_sentinel low(f.m.ctx);
        call<player_create>(f.m.ctx);
        EXPECT_EQ(body.summary(), 0x8041);
        // 0x1022 with 0x400 added is 0x1422; the bits already there must stay.
        EXPECT_EQ(prim0.flags(), has_prims ? 0x1422 : 0x1022);
        EXPECT_EQ(prim1.flags(), 0x0023);
        EXPECT_TRUE(low.intact());
    }
}

TEST(player, contact_pairs_on_the_listed_levels_only) {
    struct case_ { s32 level, area; bool pairs; };
    // Both level and area must match: level 16 takes areas 0 and 1 but not 2, and level 19 takes
    // area 4 but not 0.
    for (case_ c : {case_{16, 0, true}, case_{16, 1, true}, case_{16, 2, false}, case_{19, 4, true},
                    case_{19, 0, false}}) {
        player_fixture f;
        game_progress(f.m.ctx).set_level(c.level);
        game_progress(f.m.ctx).set_area(c.area);
        f.o.set_flags_a(0x30000);
        call<player_create>(f.m.ctx);
        // The two bits of 0x30000 set beforehand are gone in both outcomes, so creation clears
        // them whether or not it sets 0x200000.
        EXPECT_EQ(f.o.flags_a(), c.pairs ? 0x200000u : 0u) << c.level << " " << c.area;
    }
}

TEST(player, update_flags_of_darkness_and_motion) {
    struct case_ { u32 flags_c; s16 colour; u32 prev_cmds; u32 want; };
    // The three colour parts are added up, so 1000 each gives 3000, which is dark, and 2000 each
    // gives 6000, which is not. Bit 0x8000 stands for dark and bit 0x4000 for motion, taken from
    // the previous commands. In the first row the old 0x4000 has to go as well, because the flags
    // are worked out anew.
    const case_ cases[] = {
        {0xc000, 1000, 0, 0x8000},      // dark and still
        {0, 2000, 0, 0},                // bright enough: 6000
        {0x10000, 1000, 8, 0x4000},     // the skip is consumed; moved
    };
    for (case_ c : cases) {
        player_fixture f;
        f.o.set_flags_c(c.flags_c);
        for (u32 k = 0; k < 3; ++k) colour_record(f.m.ctx, player_fixture::colour_at).set_colour_a(k, c.colour);
        f.mr.set_previous_commands(c.prev_cmds);
        f.g.set_floor_ref(1);
        call<player_update>(f.m.ctx);
        EXPECT_EQ(f.o.flags_c(), c.want) << c.flags_c;
    }
}

TEST(player, standing_on_a_marked_primitive_is_dark_even_when_skipped) {
    player_fixture f;
    constexpr u32 under_at = 0x80186000, body_at = 0x80186400;
    game_object under(f.m.ctx, under_at);
    under.set_collision_body(body_at);
    collision_body(f.m.ctx, body_at).set_prims(body_at + 76);
    // Primitive 2 is marked, the same index as the floor primitive below; a wrong stride or index
    // would read an unmarked one.
    collision_prim(f.m.ctx, body_at + 76 + 2 * collision_prim_size).set_flags(0x800);
    // The floor reference of -1 goes with a floor given as an object and primitive number.
    f.g.set_floor_ref((u32)-1);
    f.g.set_floor_object(under_at);
    f.g.set_floor_prim(2);
    f.o.set_flags_c(0x10000);
    // Bright enough at 9000 in all, and the skip bit is set too, so the dark flag can only come
    // from the primitive.
    for (u32 k = 0; k < 3; ++k) colour_record(f.m.ctx, player_fixture::colour_at).set_colour_a(k, 3000);
    call<player_update>(f.m.ctx);
    EXPECT_EQ(f.o.flags_c(), 0x8000u);
    // This 0x800 belongs to the player's own flags and is not related to the 0x800 on the
    // primitive. It has to survive the update while the skip bit is used up.
    f.o.set_flags_c(0x10000 | 0x800);  // airborne: no standing test
    call<player_update>(f.m.ctx);
    EXPECT_EQ(f.o.flags_c(), 0x800u);
}

TEST(player, counters_of_the_update) {
    player_fixture f;
    f.o.set_damage_recent(3);
    f.p.set_climb_cooldown(2);
    f.p.set_pain_sound(-1);
    f.p.set_pain_cooldown(1);
    f.ch.set_copy_source_word(0x1234);
    // Recent damage falls on odd game frames only, so it halves the rate of the other counters: 3
    // stays 3 on frame 2 and becomes 2 on frame 3.
    game_progress(f.m.ctx).set_game_frames(2);
    call<player_update>(f.m.ctx);
    EXPECT_EQ(f.o.damage_recent(), 3u);  // even frame: unchanged
    game_progress(f.m.ctx).set_game_frames(3);
    f.p.set_pain_sound(7);               // a pain sound plays: the cool-down holds
    call<player_update>(f.m.ctx);
    EXPECT_EQ(f.o.damage_recent(), 2u);
    EXPECT_EQ(f.p.climb_cooldown(), 0u);
    // The cool-down had already gone from 1 to 0 in the first update, when no sound played.
    EXPECT_EQ(f.p.pain_cooldown(), 0);
    EXPECT_EQ(f.ch.copied_word(), 0x1234u);
    EXPECT_EQ(f.log.to(player_weapon_sync::address).size(), 2u);
}

// The hurt sound cool-down runs down one a frame only while no hurt sound
// plays (handle -1; 0 is a playing sound) and stops at 0.
TEST(player, hurt_sound_cool_down_waits_for_the_sound) {
    struct case_ { s32 sound, cool_down, want; };
    const case_ cases[] = {{-1, 15, 14}, {-1, 1, 0}, {-1, 0, 0}, {7, 15, 15}, {0, 5, 5}, {7, 0, 0}};
    for (const auto& c : cases) {
        player_fixture f;
        f.p.set_pain_sound(c.sound);
        f.p.set_pain_cooldown(c.cool_down);
        call<player_update>(f.m.ctx);
        EXPECT_EQ(f.p.pain_cooldown(), c.want) << c.sound << " " << c.cool_down;
        EXPECT_EQ(f.p.pain_sound(), c.sound);
    }
    player_fixture f;  // held for as long as the sound plays, then counted on
    f.p.set_pain_sound(3);
    f.p.set_pain_cooldown(15);
    for (int i = 0; i < 4; ++i) call<player_update>(f.m.ctx);
    EXPECT_EQ(f.p.pain_cooldown(), 15);
    f.p.set_pain_sound(-1);
    // Fifteen updates are enough to reach 0; the five further ones show that it does not go below.
    for (int i = 0; i < 20; ++i) call<player_update>(f.m.ctx);
    EXPECT_EQ(f.p.pain_cooldown(), 0);
}

TEST(player, look_target_interpolation_ends_after_its_frames) {
    player_fixture f;
    // The ease curve's steps over 3 frames add up to the scale (4096) << 16.
    const u32 steps[] = {2048u << 16, 1536u << 16, 512u << 16};
    // The fourth argument picks the step, so the three calls must pass 0, 1 and 2. An extra call
    // would read past the table, and the count at the end rules that out.
    f.log.watch(ease_curve_step::address, 0, [&](guest_context& c) { c.v0() = steps[c.a3()]; });
    f.p.set_look_scale(4096);
    f.p.set_look_frames(3);
    f.p.set_look_distance(1, -100);
    // The current look position has 12 fraction bits, so this is 10 units. The whole distance of
    // -100 is added over the three frames, which gives -90.
    f.p.set_look_current(1, 10 << 12);
    for (int i = 0; i < 3; ++i) call<player_update>(f.m.ctx);
    EXPECT_EQ(f.ch.look_target(1), 10 - 100);
    EXPECT_EQ(f.p.look_scale(), 0);
    // A fourth update must not ask the curve again, as the frames are used up and the scale is 0.
    call<player_update>(f.m.ctx);
    EXPECT_EQ(f.log.to(ease_curve_step::address).size(), 3u);
}

TEST(player, late_update_waits_for_a_pending_cutscene) {
    // Flag 0x100 holds back both the weapon update and the reticle; with it clear each runs once.
    for (u32 flags : {0u, 0x100u}) {
        player_fixture f;
        game_progress(f.m.ctx).set_flags(flags);
        call<player_late_update>(f.m.ctx);
        EXPECT_EQ(f.log.to(weapon_update::address).size(), flags ? 0u : 1u);
        EXPECT_EQ(f.log.to(weapon_reticle_draw::address).size(), flags ? 0u : 1u);
        if (!flags) {
            EXPECT_EQ(f.log.to(weapon_update::address)[0].a0, player_fixture::private_at + 264);
        }
    }
}

TEST(player, release_stops_sounds_and_forgets_the_hero) {
    player_fixture f;
    hero_object.set(f.m.ctx, motion_fixture::obj_at);
    f.pc.set_animations(0x12345678);
    f.p.set_effect_sound(5);
    // A handle of -1 means no sound, so this one must cause no stop call; that leaves two stops, 5
    // and then 9.
    f.p.set_effect_sound_b(-1);
    f.p.set_pain_sound(9);
    f.p.set_effect_mesh(0x80187000);
    call<player_release>(f.m.ctx);
    const auto stops = f.log.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].a0, 5u);
    EXPECT_EQ(stops[1].a0, 9u);
    EXPECT_EQ(stops[1].a1, 1u);
    // Handles go back to -1 and the mesh to 0, the values for nothing held, so nothing still
    // points at what was released.
    EXPECT_EQ(f.p.effect_sound(), -1);
    EXPECT_EQ(f.p.pain_sound(), -1);
    EXPECT_EQ(hero_object(f.m.ctx), 0u);
    EXPECT_EQ(f.pc.animations(), player_default_animations);
    EXPECT_EQ(f.log.to(mesh_instance_release_chain::address).at(0).a0, 0x80187000u);
    EXPECT_EQ(f.p.effect_mesh(), 0u);
}

TEST(player, turn_target_and_weapon_change_routines) {
    player_fixture f;
    f.ch.set_turn_target(0, -5);
    f.ch.set_turn_target(1, 1000);
    f.ch.set_turn_target(2, 7);
    // One unit short of the target yaw. The three aim angles are copied even so, and the answer
    // turns to 1 only when the yaw is exactly 1000.
    f.mr.set_yaw(999);
    EXPECT_EQ(call<player_turn_target_apply>(f.m.ctx), 0u);
    EXPECT_EQ(f.mr.aim(0), -5);
    EXPECT_EQ(f.mr.aim(1), 1000);
    EXPECT_EQ(f.mr.aim(2), 7);
    f.mr.set_yaw(1000);
    EXPECT_EQ(call<player_turn_target_apply>(f.m.ctx), 1u);
    call<player_weapon_change_finish>(f.m.ctx);
    EXPECT_EQ(f.log.to(player_apply_weapon_choice::address).at(0).a0, 0u);
    // Bit 29 is the state bit that a character freeze sets, so finishing the weapon change ends
    // that state.
    EXPECT_EQ(f.log.to(character_state_bit_clear::address).at(0).a0, 29u);
}

}  // namespace
