// The level's entity table as its loaded level file gives it.
#pragma once
#include "game/declarations/main/world/world.h"
#include "game/records/entity_table.h"

// The level's entity table, or a table of no records when no level is loaded.
inline entity_table level_entity_table(guest_context& ctx) {
    const u32 level = level_data_pointer(ctx);
    return entity_table(ctx, level == 0 ? 0u : level_data(ctx, level).object_defs());
}
