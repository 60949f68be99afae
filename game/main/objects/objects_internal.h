// Helpers shared by the object manager's own files.
#pragma once
#include <optional>

#include "game/records/area_entry.h"
#include "game/records/entity_group.h"
#include "runtime/core/context.h"

// The release's write-back of an object's state into its entity record, which
// also links a level entity back into its map cell. True for a killed heap
// copy of a template entity, which the release then frees.
bool object_entity_write_back(guest_context& ctx, u32 object);

// The current area's record: area game progress +16 of the current level.
area_entry current_area(guest_context& ctx);

// The entry of an entity's group number (entity +48). The table has 32
// entries and the level state table follows it, so a larger number from the
// level data has no entry: it is logged and its bookkeeping skipped.
std::optional<entity_group> entity_group_entry(guest_context& ctx, u32 number);
