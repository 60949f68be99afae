// The one id resolver of the game: a level id names the live object that
// carries it or, failing that, the level's entity record that places it; the
// record's object can be created on the spot.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/animation/entity_status.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "game/records/entity_table.h"
#include "game/records/map_data.h"
#include "game/records/zone_grid.h"
#include "runtime/core/events.h"

namespace {
constexpr s32 item_ids_end = 0xffff;  // ids from here on are compared whole
constexpr u32 item_mask = 0x7ff;

// Ids 1..0xfffe are compared by their item index (low 11 bits).
s32 normalised(s32 id) { return id > 0 && id < item_ids_end ? id & (s32)item_mask : id; }

u32 live_object_with(guest_context& ctx, s32 key) {
    const u32 sentinel = object_list.address;
    for (u32 o = object_list(ctx).next(); o != sentinel; o = game_object(ctx, o).next()) {
        charge(ctx, 8);
        if (normalised(entity_record(ctx, game_object(ctx, o).entity()).id()) == key) return o;
    }
    return 0;
}

// A record of the level's entity table, by item index.
u32 table_record_with(guest_context& ctx, s32 key) {
    const entity_table t(ctx, map_data(ctx, level_data_pointer(ctx)).object_defs());
    const u32 count = t.count();
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 7);
        const entity_record r = table_entry<entity_record>(ctx, t.records(), i);
        if ((r.id() & (s32)item_mask) == key) return r.at;
    }
    return 0;
}

// A record in the map cells' lists, by whole id; `cell` receives its cell.
u32 cell_record_with(guest_context& ctx, s32 key, u32& cell) {
    const zone_grid grid(ctx, map_data(ctx, map_data_pointer(ctx)).zone_grid());
    const u32 cells = (u32)grid.width() * grid.width();
    for (u32 k = 0; k < cells; ++k) {
        charge(ctx, 6);
        const zone_grid_cell c = table_entry<zone_grid_cell>(ctx, grid.cells(), k);
        for (u32 r = c.entities(); r != 0; r = entity_record(ctx, r).cell_next()) {
            charge(ctx, 6);
            if (entity_record(ctx, r).id() == key) {
                cell = c.at;
                return r;
            }
        }
    }
    return 0;
}
}  // namespace

// A creation that fails answers 0 with kind 0: kind 1 always comes with an object.
GUEST_FUNCTION(0x800289cc, object_lookup, (u32 id, u32 flags, u32 kind_out) -> u32) {
    const s32 key = normalised((s32)id);
    charge(ctx, 12);
    if (kind_out != 0) guest_write32(ctx, kind_out, 0);
    u32 kind = 0, result = 0;
    const u32 candidate = (flags & lookup_flags::skip_objects) ? 0u : live_object_with(ctx, key);
    if (candidate != 0) {
        const s32 life = game_object(ctx, candidate).life_state();
        if (life >= life_state::held || (life == life_state::dying && (flags & lookup_flags::dying_counts))) {
            result = candidate;
            kind = 1;
        }
    } else if (!(flags & lookup_flags::skip_records) && key > 0) {
        u32 cell = 0;
        const u32 record = key < item_ids_end ? table_record_with(ctx, key) : cell_record_with(ctx, key, cell);
        result = record;
        if (record != 0 && (flags & lookup_flags::create)) {
            const entity_record e(ctx, record);
            if (!(e.flags() & entity_bits::spawned) || (flags & lookup_flags::create_again)) {
                e.set_flags(e.flags() & ~entity_bits::spawned);
                result = call<entity_spawn>(ctx, record, cell);
                kind = result != 0 ? 1 : 0;
            }
        }
    }
    if (kind_out != 0) guest_write32(ctx, kind_out, kind);
    return result;
}

namespace {
struct killed_lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, out, 16);
    using guest_record::guest_record;
};
constexpr u32 killed_bit = 0x1;  // entity flags B
}  // namespace

bool entity_killed(guest_context& ctx, s32 id) {
    guest_frame_of<killed_lookup_frame> frame(ctx);
    frame->set_out(0);
    const u32 found = call<object_lookup>(ctx, (u32)id, lookup_flags::dying_counts, frame->out_address());
    const u32 entity = found != 0 && frame->out() != 0 ? game_object(ctx, found).entity() : found;
    return entity != 0 && (entity_record(ctx, entity).flags_b() & killed_bit) != 0;
}
