// The charge gun: a held weapon (weapon 3, entity type 45) with bolts on the
// primary request and a charged piercing shot on the secondary one.
#pragma once
#include "game/records/charge_gun_state.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/long_vector.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

// The class handlers; the refire predicate is reached through game data.
GUEST_DECLARE(0x80078980, charge_gun_init, () -> void);
GUEST_DECLARE(0x80078838, charge_gun_release, () -> void);
GUEST_DECLARE(0x80078c00, charge_gun_update, () -> void);
GUEST_DECLARE(0x80078cfc, charge_gun_late_update, () -> void);
GUEST_DECLARE(0x800794f4, charge_gun_refire_is, (u32 value) -> u32);

// Bolts.
GUEST_DECLARE(0x80078f44, charge_gun_bolt_fire, () -> void);
GUEST_DECLARE(0x8007a0f0, charge_gun_bolts_update, (charge_gun_state gun) -> void);

// The rings at the muzzle while charging, and the hum.
GUEST_DECLARE(0x80079a60, charge_rings_build, (charge_gun_state gun) -> void);
GUEST_DECLARE(0x80079cd0, charge_rings_reset, (charge_gun_state gun) -> void);
GUEST_DECLARE(0x80079d14, charge_rings_update, (charge_gun_state gun) -> void);

// The charged shot, its trail and its hits.
GUEST_DECLARE(0x800794a8, charge_gun_charge_start, () -> void);
GUEST_DECLARE(0x8007a3f8, charge_shot_update, (charge_gun_state gun) -> void);
GUEST_DECLARE(0x80079548, charge_trail_particles_update, (particle_group group) -> void);
GUEST_DECLARE(0x8007b2f0, charge_shot_hit_object, (charge_shot shot, s32 level, u32 direction) -> void);
GUEST_DECLARE(0x8007b3cc, charge_shot_hit_world, (s32 level, short_vector point, short_vector normal) -> void);
GUEST_DECLARE(0x8007af60, charge_spark_spawn, (s32 level, short_vector point) -> void);
GUEST_DECLARE(0x8007b114, charge_burst_spawn, (s32 level, gte_matrix placement) -> void);
GUEST_DECLARE(0x8007b230, charge_impact_feedback, (s32 level, long_vector position) -> void);

constexpr u16 charge_gun_type = 45;
constexpr u32 charge_gun_weapon = 3;
constexpr s16 charge_level_full = 15;

// Executable data of the charge gun (contents from the game data).
constexpr u32 charge_bolt_asset = 0x800d9c40, charge_flash_asset = 0x800d9cf8;
constexpr u32 charge_shot_mesh = 0x800d9a2c, charge_trail_template = 0x800d9a84;
constexpr u32 charge_glow_template = 0x800d9d28, charge_ring_mesh = 0x800d9abc;
constexpr u32 charge_ring_vertices = 0x800d9a94;  // five vertices of one ring at scale 1
constexpr u32 charge_bolt_sound = 0x800d30d0, charge_small_impact_sound = 0x800d3108;
constexpr u32 charge_large_impact_sound = 0x800d3124, charge_fire_sound = 0x800d30ec;
constexpr u32 charge_hum_a_sound = 0x800d3140, charge_hum_b_sound = 0x800d315c;
constexpr u32 charge_fire_sound_patch = 0x800d30f0;  // byte +4 of the fire sound, set per release
constexpr u32 charge_shot_effect_patch = 0x800d9a77; // set to level x 7 per release
constexpr u32 charge_struck_particles = 0x800d9cd8, charge_wall_particles = 0x800d9c9c;
constexpr u32 charge_bolt_vertex_sets = 0x800d9b64;  // three sets, 48 bytes apart
constexpr u32 charge_colour_table_word = 0x800d9990; // address of 16 four-byte colours
constexpr u32 charge_ring_scale_matrix = 0x801030b0;
// The impact meshes and their animation templates, patched before each spawn.
constexpr u32 charge_spark_mesh = 0x800d9b00, charge_spark_anim = 0x800d9adc;
constexpr u32 charge_burst_mesh = 0x800d9b44, charge_burst_anim = 0x800d9b20;
constexpr u32 charge_scratch_matrix = 0x1f800034;    // translation at 0x1f800048
GUEST_GP_GLOBAL(short_vector, charge_bolt_trace_offset, 1856, 0x800f0350);
GUEST_GP_GLOBAL(short_vector, charge_hand_translation, 1872, 0x800f0360);
constexpr u32 charge_light_colour = 0x800f0358, charge_hand_quaternion = 0x800f0368;
