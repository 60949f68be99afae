// What level code asks of an entity by its id.
#pragma once
#include "runtime/core/context.h"

// The kill mark (entity flags B bit 0x1) of the id's entity, live object or
// not, found by object_lookup with dying objects counted; no entity counts as
// not killed.
bool entity_killed(guest_context& ctx, s32 id);
