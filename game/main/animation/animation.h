// Object animation, motion and shadows: motion steps, creation-time set-up
// of models and shadows, collision body refresh, the drop shadow.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80026224, model_count_flagged_faces, 2);  // a0 model entry, a1 address of a u32 count
GUEST_IMPORT(0x80026300, terminated_list_count, 1);      // a0 list or 0 -> entries before the terminator
GUEST_IMPORT(0x80026dbc, collision_body_update, 1);      // a0 body
GUEST_IMPORT(0x80027b74, actor_path_attach, 0);          // current_object
GUEST_IMPORT(0x8002866c, object_model_setup, 1);         // a0 object
GUEST_IMPORT(0x80028920, object_model_release, 1);       // a0 object
GUEST_IMPORT(0x800289cc, object_lookup, 3);              // a0 id, a1 flags, a2 u32 out: 1 live object -> object, entity or 0
GUEST_IMPORT(0x800296b8, object_light_setup, 0);         // current_object
GUEST_DECLARE(0x80029854, motion_step, 1);                // a0 object
GUEST_DECLARE(0x80029964, motion_post_step, 1);           // a0 object
GUEST_DECLARE(0x8002d0c0, motion_round_position, 1);      // a0 object
GUEST_DECLARE(0x8002d0f0, motion_save_previous, 1);       // a0 object
GUEST_IMPORT(0x8002dc70, shadow_init, 1);                // a0 object
GUEST_IMPORT(0x8002dd1c, shadow_fade_step, 0);           // current_object
GUEST_IMPORT(0x8002dd6c, object_shadow_draw, 0);         // current_object

// Motion: the pass dispatchers, placing and pushing, and the character type.
GUEST_DECLARE(0x8002d10c, object_set_position, 3);     // a0 object, a1 s32 x, y, z, a2 reset
GUEST_DECLARE(0x8002d214, object_push, 6);             // a0 object, a1-a3 velocity, stack lock, mode -> 1 taken
GUEST_DECLARE(0x8002bc74, character_motion_move, 3);   // a0 object, a1 s32 direction out, a2 s32 speed out
GUEST_DECLARE(0x8002c12c, character_motion_ground, 3); // a0 object, a1 s32 direction, a2 speed
GUEST_DECLARE(0x8002c704, character_motion_settle, 1); // a0 object
GUEST_DECLARE(0x8002cd98, motion_arc_to_point, 6);     // a0 start, a1 target, a2 angle, a3 speed, stack velocity out, gravity out

// The steps of the other motion types.
GUEST_IMPORT(0x800299f4, spin_motion_place, 1);
GUEST_IMPORT(0x80029a94, spin_motion_turn, 1);
GUEST_IMPORT(0x80029b50, walker_motion_move, 3);
GUEST_IMPORT(0x80029ef8, walker_motion_ground, 3);
GUEST_IMPORT(0x8002a46c, walker_motion_settle, 1);
GUEST_IMPORT(0x8002a7e4, flyer_motion_move, 3);
GUEST_IMPORT(0x8002ae4c, flyer_motion_drift, 3);
GUEST_IMPORT(0x8002b29c, flyer_motion_settle, 1);
GUEST_IMPORT(0x8002b350, projectile_motion_launch, 1);
GUEST_IMPORT(0x8002b5d0, projectile_motion_fly, 1);
GUEST_IMPORT(0x8002bb38, projectile_motion_land, 1);

GUEST_IMPORT(0x80025030, anim_lookup, 3);              // a0 object, a1 animation list, a2 id -> animation or 0

// Slow-down of walking uphill in 1/256, at five steepness points (executable data).
GUEST_GLOBAL_ARRAY(s32, slope_table_b, 0x800cbbe0, 5);
// The point from which the turn toward a wall below an edge is measured (executable data).
constexpr u32 climb_down_origin = 0x800e83d8;
