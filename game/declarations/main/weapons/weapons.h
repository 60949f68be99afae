// Weapons, projectiles and trigger zones.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/point_light.h"
#include "game/records/quaternion.h"
#include "game/records/short_vector.h"
#include "game/records/zone.h"
#include "runtime/core/guest_function.h"

// What each held weapon's creation does first: its hand matrix from the
// weapon's quaternion (a guest address) and translation, and the global tint
// on its model's colours.
struct game_object;
struct gte_matrix;
void held_weapon_hand_set(guest_context& ctx, const gte_matrix& hand, u32 quaternion, const short_vector& translation);
void held_weapon_tint_apply(guest_context& ctx, const game_object& weapon);

// The player's charged effect, called by the character controller: the aura
// shown again with the HUD and its hum, and the pulse released.
GUEST_DECLARE(0x8007ca50, player_effect_hud_refresh, () -> void);
GUEST_DECLARE(0x8007cb44, player_effect_object_spawn, () -> void);

// The rifle: a held weapon (the player's first child) with its hit-scan shot
// and grenade launcher, both fired from the status flag word's requests.
GUEST_DECLARE(0x8007367c, rifle_update, () -> void);
GUEST_DECLARE(0x80073888, weapon_fire, () -> void);           // the primary shot
GUEST_DECLARE(0x80073c18, weapon_fire_launcher, () -> void);  // one grenade
GUEST_DECLARE(0x800734cc, rifle_init, () -> void);
GUEST_DECLARE(0x800737a8, rifle_late_update, () -> void);     // in the hand, and the muzzle flash
GUEST_DECLARE(0x80073460, rifle_release, () -> void);
GUEST_DECLARE(0x80074c10, rifle_cases_show, (u32 rifle) -> void);
GUEST_DECLARE(0x80074c40, rifle_cases_hide, (u32 rifle) -> void);

// The launcher's grenade (entity type 5).
GUEST_DECLARE(0x80073f88, rifle_grenade_init, () -> void);
GUEST_DECLARE(0x80074190, rifle_grenade_update, () -> void);
GUEST_DECLARE(0x800742f8, rifle_grenade_impact_test, () -> void);  // after the move

// The rifle's ejected cases: a particle type.
GUEST_DECLARE(0x80074438, case_particles_init, (u32 group) -> void);
GUEST_DECLARE(0x8007467c, case_particles_update, (u32 group) -> void);
GUEST_DECLARE(0x80074984, case_particles_draw, (u32 group, u32 view) -> void);

// Tuning values and data of the rifle (executable data).
GUEST_GP_GLOBAL(short_vector, rifle_eye_vector, 1812, 0x800f0324);  // the shot's segment starts this far behind the muzzle
GUEST_GP_GLOBAL(short_vector, rifle_hand_translation, 1796, 0x800f0314);
GUEST_GP_GLOBAL(quaternion, rifle_hand_quaternion, 1804, 0x800f031c);
GUEST_GP_GLOBAL(light_colour, rifle_light_colour, 1788, 0x800f030c);
constexpr u32 rifle_shot_sound = 0x800d2fd4, rifle_launch_sound = 0x800d2ff0, grenade_blast_sound = 0x800d300c;
constexpr u32 rifle_glow_template = 0x800d95c0;   // value animator
constexpr u32 rifle_case_template = 0x800d95e4;   // particle template of the cases
constexpr u32 grenade_trail_template = 0x800d962c;
constexpr u32 grenade_explosion = 0x800d95d4;
constexpr u32 case_corner_points = 0x800d964c;    // three short vectors
constexpr u32 case_last_corner = 0x800d9664;
constexpr u16 rifle_grenade_type = 5;
constexpr u32 no_ammunition_use = 0x2;            // play_modifier_flags: shots are free
