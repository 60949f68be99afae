// Projectiles: visible shots flying a straight line from a small array of
// `projectile` records in their owner's private block, with a tumbling
// ribbon body, a glow, and impact discs where they strike.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/mesh_instance.h"
#include "game/records/point_light.h"
#include "game/records/projectile.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

// Arrays: meshes made and freed for `count` records (nothing when count <= 0).
GUEST_DECLARE(0x8006ea84, projectiles_create, (projectile first, s16 count, u32 colour_keys) -> void);
GUEST_DECLARE(0x8006eb68, projectiles_release, (projectile first, s16 count) -> void);
// Launch along the third column of `orientation`; mode 0 is the player's
// (damage through shot_trace), 3 skips the launch test, others only detect.
GUEST_DECLARE(0x8006ef30, projectile_fire, (projectile p, short_vector source, gte_matrix orientation, u32 mode) -> void);
GUEST_DECLARE(0x8006ec04, projectiles_update, (projectile first, s16 count, u32 mode) -> void);  // once a frame

// The body ribbon and the impact meshes.
GUEST_DECLARE(0x8006e898, projectile_mesh_setup, (mesh_instance body) -> void);
GUEST_DECLARE(0x8006ea34, mesh_instance_copy_vertices, (mesh_instance m, short_vector point) -> void);
GUEST_DECLARE(0x8006f498, projectile_trail_step, (projectile p, short_vector head) -> void);
GUEST_DECLARE(0x8006fff8, projectile_hit_flash, (projectile p) -> void);
GUEST_DECLARE(0x800701ac, projectile_wall_ring, (projectile p) -> void);

constexpr u32 projectile_speed = 266;             // units per frame along a unit direction
constexpr u32 projectile_flight_frames = 26;      // without a wall ahead
constexpr u16 projectile_spared_type = 70;        // actor projectiles deliver nothing to this entity type

// Game data the projectiles read and patch.
constexpr u32 projectile_body_descriptor = 0x800d9050;  // mesh_descriptor; its colour keys are patched
constexpr u32 projectile_glow_asset = 0x800d9070;       // mesh_asset; its colour keys are patched
constexpr u32 projectile_end_sound = 0x800d3290;
constexpr u32 projectile_fin_table = 0x800d8f54;        // four short_vectors: fin heads before rotation
constexpr u32 hit_flash_descriptor = 0x800d9b00, hit_flash_animation = 0x800d9adc;
constexpr u32 wall_ring_descriptor = 0x800d9b44, wall_ring_animation = 0x800d9b20;
constexpr u32 projectile_world_exclude = 0x4000400;

// An impact disc: a mesh of `descriptor` with the shared hex shape, living
// `life` frames, its animation record's fog and scale start values set,
// attached to the level view with the colour table given; 0 (logged) when
// no instance could be had.
struct impact_mesh_params {
    u32 descriptor;
    s32 life;
    u32 animation;
    s16 scale, depth_bias;
};
u32 projectile_impact_mesh(guest_context& ctx, const impact_mesh_params& params, u32 colour_table);
GUEST_GP_GLOBAL(short_vector, projectile_muzzle_offset, 1716, 0x800f02c4);

// The projectile gun's charged burst: a projectile loaded at the muzzle every
// ninth charging frame hovers there until the charge ends, then all leave
// together in a fan about the world y axis. `block`: projectile_gun_block.
GUEST_DECLARE(0x8006f828, projectile_load_held, (u32 block) -> void);
GUEST_DECLARE(0x8006fb50, projectiles_hold_and_release, (u32 block) -> void);
GUEST_GP_GLOBAL(light_colour, projectile_gun_light_colour, 1724, 0x800f02cc);  // its green is the held glow's scale
