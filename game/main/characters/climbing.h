// Climbing, grabbing and ledges: the player's climbing and push-pull input,
// the grab probe every character runs, wall climbing with its probe rays,
// the ledge climb, and the player class's move handler that resolves its
// contacts and starts climbing.
#pragma once
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/ledge_climb_record.h"
#include "game/records/short_vector.h"
#include "game/records/wall_probe_event.h"
#include "runtime/core/guest_function.h"

// Climbing and grabbing.
GUEST_DECLARE(0x80021b4c, player_climb_input, (game_object player) -> void);
GUEST_DECLARE(0x80021c30, player_push_pull_input, (game_object player) -> void);
GUEST_DECLARE(0x80022958, player_grab_set, (u32 on) -> void);  // 1 grab, else release; current_object
// record 1 keeps the hit in the character record; returns 1 when a grabbable object is ahead.
GUEST_DECLARE(0x80022bdc, object_probe_ahead,
             (game_object object, u32 rotation, u32 record, collision_result result) -> u32);
GUEST_DECLARE(0x80022a1c, player_place_before_surface, () -> void);  // current_object
// The point the facing toward a probed surface is measured toward (executable data).
// Push and pull sound sequences (executable data).
constexpr u32 push_sound_sequence = 0x800d3678, pull_sound_sequence = 0x800d3688;

// Wall climbing.
GUEST_DECLARE(0x800205ec, wall_climb_set, (u32 on) -> void);  // 1 start, else stop; current_object
// result: a collision_result; returns 1 on a climbable hit.
GUEST_DECLARE(0x80020dc0, wall_probe_cast, (short_vector entry, gte_matrix frame, u32 result) -> u32);
GUEST_DECLARE(0x80020698, wall_climb_test, (u32 frame) -> u32);  // frame: a gte_matrix; 1 all four probes hit
GUEST_DECLARE(0x80020814, wall_climb_update, (short_vector push) -> void);  // this frame's push
GUEST_DECLARE(0x80020ec0, wall_climb_top_test, () -> u32);  // 1 a floor at the top
GUEST_DECLARE(0x80020f7c, wall_climb_exit_top, () -> void);
GUEST_DECLARE(0x80021068, wall_climb_enter_top, () -> void);
// The probe rays in the character's frame, the miss bit to motion event map
// (wall_probe_event entries) and the miss bits of each probe (executable data).
GUEST_GLOBAL_ARRAY(short_vector, wall_probe_table, 0x800cb468, 4);
constexpr u32 wall_probe_event_map = 0x800cb488;
GUEST_GLOBAL_ARRAY(u32, wall_probe_miss_bits, 0x800cb4b0, 4);
GUEST_GP_GLOBAL(s16, wall_probe_start_depth, 132, 0x800efc94);
GUEST_GP_GLOBAL(s32, wall_top_height, 128, 0x800efc90);
// Offset in the character's frame from the climbing position to the position on the top.
GUEST_GP_GLOBAL(short_vector, climb_offset, 120, 0x800efc88);

// Ledge climb.
GUEST_DECLARE(0x8001ffe8, ledge_climb_test, () -> u32);  // current_object -> 1 ledge found and recorded
GUEST_DECLARE(0x80020310, ledge_climb_rise_time, () -> s32);  // the recorded rise time offset
GUEST_DECLARE(0x8002031c, ledge_climb_update, () -> void);  // current_object
GUEST_GP_GLOBAL(ledge_climb_record, ledge_climb, 84, 0x800efc64);  // the path the last test recorded

// The player class's move handler and its grab contacts.
GUEST_DECLARE(0x8001d5fc, player_move, () -> void);  // current_object
GUEST_DECLARE(0x8001daf8, player_grab_on_contact, () -> void);  // current_object
GUEST_DECLARE(0x8001dc14, player_grab_keepalive, () -> void);  // current_object

// The interaction flags of another object (bit value 2 grabbed from ahead,
// 1 and 4 grabbed when walked into), kept where its motion type puts them.
u16 object_interaction_flags(guest_context& ctx, u32 object);

// Neighbours of these routines.
