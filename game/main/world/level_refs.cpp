// Level references: the 3-byte links at the head of every level table item,
// resolved to items and walked as chains.
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "game/records/entity_table.h"
#include "game/records/game_object.h"
#include "game/records/level_group.h"
#include "game/records/level_ref.h"
#include "game/records/map_header.h"
#include "game/records/path_record.h"
#include "game/records/zone.h"
#include "runtime/core/events.h"

namespace {
// Number of per-area groups in each level table.
u32 level_groups(guest_context& ctx, const map_data& level) {
    return (u32)-map_header(ctx, level.header()).area();
}

// An item of a per-area table, 0 when its group or index lies outside the table.
u32 group_item(guest_context& ctx, const map_data& level, u32 chunk, u32 group, u32 index, u32 size) {
    if (chunk == 0 || group >= level_groups(ctx, level)) return 0;
    level_group g = table_entry<level_group>(ctx, level_group_table(ctx, chunk).groups(), group);
    return index < g.count() ? g.items() + size * index : 0;
}

u32 resolve(guest_context& ctx, u32 ref_address) {
    level_ref ref(ctx, ref_address);
    map_data level(ctx, level_data_pointer(ctx));
    const u32 index = ref.index(), group = ref.group();
    switch (ref.type()) {
    case level_ref_type::entity: {
        entity_table defs(ctx, level.object_defs());
        if (defs.at == 0 || index >= defs.count()) return 0;
        return defs.records() + entity_record::record_size * index;
    }
    case level_ref_type::link: {
        const u32 chunk = level.link_groups();
        if (chunk == 0 || group >= level_groups(ctx, level)) return 0;
        link_group g = table_entry<link_group>(ctx, level_group_table(ctx, chunk).groups(), group);
        return index < g.item_count() ? g.items() + link_item_size * index : 0;
    }
    case level_ref_type::path:
        return group_item(ctx, level, level.paths(), group, index, path_record::record_size);
    case level_ref_type::zone:
        return group_item(ctx, level, level.zones(), group, index, zone::record_size);
    default:
        return 0;
    }
}

void set_visited(guest_context& ctx, u32 item, bool on) {
    level_ref ref(ctx, item);
    ref.set_type((u8)(on ? ref.type() | level_ref_bits::visited : ref.type() & ~level_ref_bits::visited));
}

u32 start_item(guest_context& ctx, u32 start) {
    if (start != 0) return start;
    const u32 object = current_object(ctx);
    return object == 0 ? 0 : game_object(ctx, object).entity();
}

// Walks the chain after `start`, marking each item left so that a chain that
// comes back ends; `visit` gets each next item with its type and returns
// false to end the walk. The marks are cleared again before returning.
template <class Visit>
void walk(guest_context& ctx, u32 start, Visit visit) {
    if (start == 0) return;
    u32 current = start;
    for (;;) {
        charge(ctx, 14);
        const u32 type = level_ref(ctx, current).type();
        const u32 next = resolve(ctx, current);
        set_visited(ctx, current, true);
        if (next == 0 || level_ref(ctx, next).visited()) break;
        if (!visit(next, type)) break;
        current = next;
    }
    for (current = start; current != 0 && level_ref(ctx, current).visited();) {
        charge(ctx, 8);
        set_visited(ctx, current, false);
        current = resolve(ctx, current);
    }
}
}  // namespace

// The item a reference names, 0 for none (a type outside 1 to 4, a visited
// mark, or a group or index past the end of its table).
GUEST_FUNCTION(0x800388e4, level_ref_resolve, (level_ref ref) -> u32) {
    charge(ctx, 20);
    return resolve(ctx, ref.at);
}

// The first item along the chain of a selected type that passes the filter.
GUEST_FUNCTION(0x800389e8, level_ref_find, (u32 mask, s32 filter, u32 start) -> u32) {
    charge(ctx, 16);
    u32 found = 0;
    walk(ctx, start_item(ctx, start), [&](u32 item, u32 type) {
        if (((mask >> type) & 1) == 0) return true;
        bool pass = true;
        if (filter >= 0 && type == level_ref_type::entity) pass = entity_record(ctx, item).type() == (u32)filter;
        if (filter >= 0 && type == level_ref_type::zone) pass = (zone(ctx, item).flags() & (u32)filter) == (u32)filter;
        if (pass) found = item;
        return !pass;
    });
    return found;
}

// Every selected item along the chain (or only the first run of them), into
// the array given or the default one. The default array holds 10 entries;
// a longer chain stops there rather than run into the text table behind it.
GUEST_FUNCTION(0x80038b1c, level_ref_collect, (u32 mask, u32, u32 given_array, u32 start) -> u32) {
    u32 array = given_array;
    charge(ctx, 16);
    const bool bounded = array == 0;
    if (bounded) array = level_ref_default_array.address;
    u32 n = 0;
    // The array is a plain array of item addresses.
    walk(ctx, start_item(ctx, start), [&](u32 item, u32 type) {
        if (((mask >> type) & 1) == 0) return !((mask & level_ref_bits::collect_first_run) && n > 0);
        if (bounded && n >= level_ref_default_array.count) return false;
        guest_write32(ctx, array + 4 * n++, item);
        return true;
    });
    return n;
}
