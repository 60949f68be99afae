// Climbing, grabbing and ledges: the player's climbing and push-pull input,
// the grab probe every character runs, wall climbing with its probe rays,
// the ledge climb, and the player class's move handler that resolves its
// contacts and starts climbing.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

// Climbing and grabbing.
GUEST_DECLARE(0x80021b4c, player_climb_input, 1);           // a0 player
GUEST_DECLARE(0x80021c30, player_push_pull_input, 1);       // a0 player
GUEST_DECLARE(0x80022958, player_grab_set, 1);              // a0 1 grab, else release; current_object
GUEST_DECLARE(0x80022bdc, object_probe_ahead, 4);           // a0 object, a1 rotation, a2 1 record, a3 result -> 1 grabbable
GUEST_DECLARE(0x80022a1c, player_place_before_surface, 0);  // current_object
// The point the facing toward a probed surface is measured toward (executable data).
GUEST_GP_GLOBAL(short_vector, grab_facing_origin, 2280, 0x800f04f8);
// Push and pull sound sequences (executable data).
constexpr u32 push_sound_sequence = 0x800d3678, pull_sound_sequence = 0x800d3688;

// The interaction flags of another object (bit value 2 grabbed from ahead,
// 1 and 4 grabbed when walked into), kept where its motion type puts them.
u16 object_interaction_flags(guest_context& ctx, u32 object);
