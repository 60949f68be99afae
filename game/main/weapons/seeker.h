// The seeker launcher: a held weapon (the player's first child) firing homing
// bursts, one at a time on the primary request and five-shot volleys on the
// secondary one.
#pragma once
#include "game/records/aim_targets.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/point_light.h"
#include "game/records/quaternion.h"
#include "game/records/seeker_launcher.h"
#include "game/records/short_vector.h"
#include "game/declarations/main/effects/effects.h"  // effect_burst_spawn: the shots are homing bursts
#include "runtime/core/guest_function.h"

// The class handlers and the per-frame steps of the shots.
GUEST_DECLARE(0x8007b460, seeker_launcher_init, () -> void);
GUEST_DECLARE(0x8007b650, seeker_launcher_release, () -> void);
GUEST_DECLARE(0x8007b734, seeker_launcher_late_update, () -> void);
GUEST_DECLARE(0x8007b75c, seeker_launcher_update, () -> void);
GUEST_DECLARE(0x8007b814, seeker_volley_update, () -> void);
GUEST_DECLARE(0x8007ba10, seeker_shots_update, () -> void);

// Firing, on current_object.
GUEST_DECLARE(0x8007bbac, seeker_fire, () -> void);
GUEST_DECLARE(0x8007bff0, seeker_volley_fire, () -> void);
// 1 when the candidate's object is in clear view of the main camera or of the
// weapon state's owner.
GUEST_DECLARE(0x8007c988, target_visible_test, (aim_targets weapon, aim_candidate candidate) -> u32);


// The volley's choice: the target of each shot (0 none) and, for shots
// without one, the point it flies to.
GUEST_GLOBAL_ARRAY(u32, volley_targets, 0x800faef8, 5);
GUEST_GLOBAL_ARRAY(u32, volley_aim_points, 0x800faec8, 10);  // 5 short vectors, 8 bytes each

// Tuning values and data of the launcher (executable data).
GUEST_GP_GLOBAL(short_vector, seeker_hand_translation, 1896, 0x800f0378);
GUEST_GP_GLOBAL(quaternion, seeker_hand_quaternion, 1904, 0x800f0380);
GUEST_GP_GLOBAL(short_vector, seeker_aim_offset, 1912, 0x800f0388);   // ahead of the weapon when nothing is aimed at
GUEST_GP_GLOBAL(light_colour, seeker_light_colour, 1920, 0x800f0390);
GUEST_GP_GLOBAL(short_vector, seeker_muzzle_check, 1928, 0x800f0398);  // half the muzzle's test segment
constexpr u32 seeker_shot_spec_primary = 0x800d9d4c, seeker_shot_spec_volley = 0x800d9d70;
constexpr u32 seeker_fire_sound = 0x800d307c, seeker_hum_sound = 0x800d3098;
constexpr u32 seeker_colour_ramp = 0x800dbd5c;
