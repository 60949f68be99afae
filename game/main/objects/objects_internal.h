// Helpers shared by the object manager's own files.
#pragma once
#include "runtime/core/context.h"

// The release's write-back of an object's state into its entity record, which
// also links a level entity back into its map cell. True for a killed heap
// copy of a template entity, which the release then frees.
bool object_entity_write_back(guest_context& ctx, u32 object);
