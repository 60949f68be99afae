// The projectile gun: a held weapon (weapon 5, entity type 43). The primary
// request fires one visible projectile every seventh frame; holding the
// secondary one loads projectiles at the muzzle under a rising hum and lets
// them all go as a fan when it ends.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/projectile_gun_block.h"
#include "game/records/quaternion.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

// The class handlers; the refire predicate is reached through game data.
GUEST_DECLARE(0x8006e184, projectile_gun_init, () -> void);
GUEST_DECLARE(0x8006e454, projectile_gun_update, () -> void);
GUEST_DECLARE(0x8006e2c8, projectile_gun_impact_glow, () -> void);  // light and glow where a projectile strikes
GUEST_DECLARE(0x8006e3dc, projectile_gun_release, () -> void);
GUEST_DECLARE(0x8006e844, projectile_gun_refire_is, (u32 value) -> u32);

// The seven projectiles' flight, and one shot from the muzzle.
GUEST_DECLARE(0x8006e690, projectile_gun_projectiles_update, (projectile_gun_block gun) -> void);
GUEST_DECLARE(0x8006e6b8, projectile_gun_fire, (projectile_gun_block gun) -> void);

constexpr u16 projectile_gun_type = 43;
constexpr u16 projectile_gun_refire_frames = 6;  // the next primary shot comes seven frames later
constexpr s32 projectile_gun_hum_top = 0x300;    // the hum's pitch offset stops here

// Executable data of the projectile gun (contents from the game data).
GUEST_GP_GLOBAL(short_vector, projectile_gun_hand_translation, 1700, 0x800f02b4);
GUEST_GP_GLOBAL(quaternion, projectile_gun_hand_quaternion, 1708, 0x800f02bc);
constexpr u32 projectile_gun_colour_keys = 0x800d901c;   // colour list of the seven projectiles
constexpr u32 projectile_gun_glow_template = 0x800d90a0; // value animator
constexpr u32 projectile_gun_shot_sound = 0x800d3258, projectile_gun_hum_sound = 0x800d32ac;
constexpr u32 projectile_gun_release_sound = 0x800d3274;
