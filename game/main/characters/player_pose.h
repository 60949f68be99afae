// The player's body and what it carries: the aim pose of the upper body and
// the camera's look target, the held weapon object, the player's asset
// banks and the laser sight.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// Look target (character_record +404): set at once or moved along an eased curve.
GUEST_DECLARE(0x8001ea88, character_look_at, 5);         // a0 object, a1 three s16, a2 scale, a3 frames, sp+16 relative
GUEST_DECLARE(0x8001ebb8, look_target_shift, 2);         // a0 scale, a1 frames; current_object
GUEST_DECLARE(0x8001ebec, look_target_jump_and_shift, 2);  // a0 scale, a1 frames; current_object
GUEST_DECLARE(0x8001ec68, look_target_rest, 0);          // current_object
// One frame of a running look-target move of the object (the player's update runs it).
void look_target_interpolation_step(guest_context& ctx, u32 object);
