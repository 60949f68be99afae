// Object animation, motion and shadows: motion steps, creation-time set-up
// of models and shadows, collision body refresh, the drop shadow.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80026224, model_count_flagged_faces, 2);  // a0 model entry, a1 address of a u32 count
GUEST_IMPORT(0x80026300, terminated_list_count, 1);      // a0 list or 0 -> entries before the terminator
GUEST_IMPORT(0x800267c8, objects_segment_hit, 6);        // a0 start, a1 end, a2 options, a3 include,
                                                         // sp+16 exclude, sp+20 object left out -> hits
GUEST_IMPORT(0x80026dbc, collision_body_update, 1);      // a0 body
GUEST_IMPORT(0x80027b74, actor_path_attach, 0);          // current_object
GUEST_IMPORT(0x8002866c, object_model_setup, 1);         // a0 object
GUEST_IMPORT(0x80028920, object_model_release, 1);       // a0 object
GUEST_IMPORT(0x800289cc, object_lookup, 3);              // a0 id, a1 flags, a2 u32 out: 1 live object -> object, entity or 0
GUEST_IMPORT(0x800296b8, object_light_setup, 0);         // current_object
GUEST_IMPORT(0x80029854, motion_step, 1);                // a0 object
GUEST_IMPORT(0x80029964, motion_post_step, 1);           // a0 object
GUEST_IMPORT(0x8002d0c0, motion_round_position, 1);      // a0 object
GUEST_IMPORT(0x8002d0f0, motion_save_previous, 1);       // a0 object
GUEST_IMPORT(0x8002dc70, shadow_init, 1);                // a0 object
GUEST_IMPORT(0x8002dd1c, shadow_fade_step, 0);           // current_object
GUEST_IMPORT(0x8002dd6c, object_shadow_draw, 0);         // current_object

// The records objects_segment_hit writes, 48 bytes each.
constexpr u32 object_segment_hits = 0x800f0e94;
