// The main executable's script services that run from the disc's code in the
// interpreter. Level scripts and event objects of several images call them.
#pragma once
#include "runtime/core/guest_function.h"

// Brings the object with this id into play; scripts later wait for it with the
// entity tests. Callers read no result.
GUEST_IMPORT(0x8001c38c, entity_cond_start, (s32 id) -> void);
// Sets a level event state (scripts pass 2, 0 or 0, 0); the result is not read.
GUEST_IMPORT(0x8001bde8, event_state_set, (u32 state, u32 argument) -> u32);
// Non-zero or 0 by the named state (33 or 34 from the level scripts) of the
// entity with this id.
GUEST_IMPORT(0x8001c17c, event_object_state_test, (s32 id, u32 state) -> u32);
