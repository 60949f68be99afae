// The main executable's script services that run from the disc's code in the
// interpreter. Level scripts and event objects of several images call them.
#pragma once
#include "runtime/core/guest_function.h"

// Brings the object with this id into play; scripts later wait for it with the
// entity tests. Callers read no result.
GUEST_IMPORT(0x8001c38c, entity_cond_start, (s32 id) -> void, disc_code);
// Sets a level event state (scripts pass 2, 0 or 0, 0); the result is not read.
GUEST_IMPORT(0x8001bde8, event_state_set, (u32 state, u32 argument) -> u32, disc_code);
// Non-zero or 0 by the named state (33 or 34 from the level scripts) of the
// entity with this id.
GUEST_IMPORT(0x8001c17c, event_object_state_test, (s32 id, u32 state) -> u32, disc_code);
// Refreshes the object with this id (scripts call it on cutscene actors before
// and after a cutscene); callers read no result.
GUEST_IMPORT(0x8001c3ec, object_refresh, (s32 id) -> void, disc_code);
// Stores a level toggle (an index and 1); callers read no result.
GUEST_IMPORT(0x8001be6c, level_toggle_store, (u32 index, u32 value) -> void, disc_code);
// Non-zero when the object with this id is within the squared distance of the player.
GUEST_IMPORT(0x8001c0e4, object_near_player_test, (s32 id, u32 distance_squared) -> u32, disc_code);

// The registration service: a registered item made from a descriptor of the
// calling image into the record the caller keeps (a bone matrix and a point
// of its model place it), stepped once a frame with 0, released with its
// owner. Level classes of several images use it; a caller may keep its own
// words in the record beyond the service's and sets bit 0x2 of its word +4
// to trigger it. The update answers the record it reports in
// (registered_item_report); the others answer nothing.
GUEST_IMPORT(0x80093a00, registered_item_create, (u32 descriptor, u32 block, u32 owner_matrix, u32 offset) -> void, disc_code);
GUEST_IMPORT(0x80093b08, registered_item_update, (u32 block, u32 zero) -> u32, disc_code);  // -> registered_item_report
GUEST_IMPORT(0x80093bbc, registered_item_release, (u32 block) -> void, disc_code);
