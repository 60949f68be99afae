// Level entities around their objects: placement at the session start, the
// class defaults merged into an entity, the map cells' entity lists, group
// and template spawns, and the snapshot of an object for the save data.
#include "game/kernel/heap.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/main/objects/objects_internal.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_table.h"
#include "game/records/map_header.h"
#include "game/records/motion_record.h"
#include "game/records/zone_grid.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
entity_table level_entities(guest_context& ctx) {
    return entity_table(ctx, map_data(ctx, level_data_pointer(ctx)).object_defs());
}
entity_record table_record(guest_context& ctx, const entity_table& t, u32 i) {
    return table_entry<entity_record>(ctx, t.records(), i);
}

// Each group of a zero-ended table is taken from the entity when the entity
// sets any bit of it, else from the class.
u32 merge_groups(guest_context& ctx, u32 table, u32 own, u32 defaults) {
    u32 f = 0;
    for (u32 g; (g = guest_read32(ctx, table)) != 0; table += 4) {  // a table of plain mask words
        charge(ctx, 7);
        f |= (own & g) != 0 ? own & g : defaults & g;
    }
    return f;
}

// The state an object leaves in its entity: the flags it owns, and for a
// level entity whether it was killed and where it is. Returns true for a
// killed heap copy, which the caller frees instead.
bool entity_write_back(guest_context& ctx, const game_object& o, const entity_record& e, bool release) {
    e.set_flags((e.flags() & entity_bits::object_owned) | (o.flags_a() & flags_a_bits::entity_written_back));
    if (e.id() < 0) return false;
    const u32 b = o.flags_b();
    const bool killed = (b & (flags_b_bits::killed | flags_b_bits::killed_b)) != 0 &&
                        (b & (flags_b_bits::killed | flags_b_bits::respawnable)) !=
                            (flags_b_bits::killed | flags_b_bits::respawnable);
    if (killed) {
        e.set_flags_b(e.flags_b() | flags_b_bits::killed_b | (b & flags_b_bits::killed));
        if (release && e.id() > 0xffff) return true;
    } else {
        e.set_flags(e.flags() & ~entity_bits::spawned);
    }
    if (release) e.set_flags_b(e.flags_b() & ~flags_b_bits::heading_valid);
    s16 p[3];
    for (u32 i = 0; i < 3; ++i) p[i] = (b & flags_b_bits::home_on_release) ? e.home(i) : (s16)o.position(i);
    if (!(b & flags_b_bits::home_on_release) && o.motion() != 0) {
        e.set_heading((u16)motion_record(ctx, o.motion()).angle(1));
        e.set_flags_b(e.flags_b() | flags_b_bits::heading_valid);
    }
    for (u32 i = 0; i < 3; ++i) e.set_position(i, p[i]);
    if (release) call<entity_cell_link>(ctx, e.at);
    return false;
}
}  // namespace

// Used by the release too: the write-back of the object's state into its entity.
bool object_entity_write_back(guest_context& ctx, u32 object) {
    game_object o(ctx, object);
    return entity_write_back(ctx, o, entity_record(ctx, o.entity()), true);
}

GUEST_FUNCTION(0x8002f750, entities_place, () -> void) {
    charge(ctx, 12);
    entity_place_word.set(ctx, 0);
    const u32 area = map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    entity_table t = level_entities(ctx);
    for (u32 i = 0; i < t.count(); ++i) {
        charge(ctx, 16);
        entity_record e = table_record(ctx, t, i);
        if (((u32)e.id() & ~0x7ffu) != area << 11) continue;
        if (e.variant() == 0 && (e.type() == 1 || e.type() == 32)) {
            if (e.type() == 1) {
                e.set_home_words(0, e.flags());
                e.set_home_words(1, e.flags_b());
            }
            e.set_flags(0);
            e.set_flags_b(0);
            e.set_variant(1);
        }
        if (!(e.flags() & entity_bits::defaults_merged)) call<entity_flags_resolve>(ctx, e.at);
        if (e.type() == 0) e.set_flags(e.flags() | entity_bits::spawn_at_start);
        if ((game_progress(ctx).debug_flags() & 0x20) && e.type() != 0) continue;
        if (e.flags() & entity_bits::spawn_at_start)
            call<entity_spawn>(ctx, e.at, 0);
        else
            call<entity_cell_link>(ctx, e.at);
    }
}

GUEST_FUNCTION(0x80030134, entity_flags_resolve, (entity_record e) -> void) {
    charge(ctx, 10);
    class_descriptor cls(ctx, class_table(ctx, e.type()));
    e.set_flags(merge_groups(ctx, entity_flags_merge_table, e.flags(), cls.entity_flags()) | entity_bits::defaults_merged);
    u32 f = merge_groups(ctx, entity_flags_b_merge_table, e.flags_b(), cls.entity_flags_b());
    e.set_flags_b((f & 0x00ffffff) | (e.flags_b() & 0xff000000));
}

// A group leader (id == group id) brings every other record of its group.
GUEST_FUNCTION(0x80031200, entity_spawn, (entity_record e, u32 cell) -> u32) {
    charge(ctx, 12);
    call<entity_cell_unlink>(ctx, e, cell);
    const u32 leader = call<object_create>(ctx, e.at, 0);
    if (e.id() == e.group_id()) {
        for (u32 i = 0; i < level_entities(ctx).count(); ++i) {
            charge(ctx, 10);
            entity_record r = table_record(ctx, level_entities(ctx), i);
            if (r.group_id() != e.id() || r.id() == e.id()) continue;
            call<entity_cell_unlink>(ctx, r.at, 0);
            call<object_create>(ctx, r.at, leader);
        }
    }
    return leader;
}

// The entity's own links keep their old values.
GUEST_FUNCTION(0x800312dc, entity_cell_unlink, (entity_record e, u32 cell) -> void) {
    charge(ctx, 10);
    if (cell == 0) cell = call<zone_cell_lookup>(ctx, (u32)(s32)e.position(0), (u32)(s32)e.position(2));
    zone_grid_cell c(ctx, cell);
    for (u32 r = c.entities(); r != 0; r = entity_record(ctx, r).cell_next()) {
        charge(ctx, 5);
        if (r != e.at) continue;
        if (e.cell_next() != 0) entity_record(ctx, e.cell_next()).set_cell_prev(e.cell_prev());
        if (e.cell_prev() != 0)
            entity_record(ctx, e.cell_prev()).set_cell_next(e.cell_next());
        else
            c.set_entities(e.cell_next());
        return;
    }
}

GUEST_FUNCTION(0x800313b4, spawn_template_set, (u16 type, u8 variant, s16 x, s16 y, s16 z, u16 heading) -> void) {
    charge(ctx, 40);
    entity_record t = spawn_template(ctx);
    // The whole record cleared word by word first.
    for (u32 i = 0; i < entity_record::record_size; i += 4) guest_write32(ctx, t.at + i, 0);
    t.set_variant((u8)variant);
    t.set_type((u16)type);
    t.set_position(1, y);
    t.set_home(1, y);
    t.set_position(0, x);
    t.set_home(0, x);
    t.set_angle(0, 0);
    t.set_angle(2, 0);
    t.set_position(2, z);
    t.set_home(2, z);
    t.set_angle(1, (u8)(heading >> 4));
}

// A template spawn with bit 0x200 gets a heap copy of the template whose id
// lies above 0xffff; otherwise the object copies the template itself.
GUEST_FUNCTION(0x80031468, object_spawn_from_template, (u32 parent) -> u32) {
    charge(ctx, 16);
    entity_record t = spawn_template(ctx);
    call<entity_flags_resolve>(ctx, t.at);
    t.set_id(next_dynamic_id(ctx));
    next_dynamic_id.set(ctx, next_dynamic_id(ctx) - 1);
    u32 record = t.at;
    if (t.flags() & entity_bits::keep_heap_copy) {
        record = call<heap_alloc>(ctx, entity_record::record_size, entity_copy_tag);
        // The whole record copied word by word.
        for (u32 i = 0; i < entity_record::record_size; i += 4) guest_write32(ctx, record + i, guest_read32(ctx, t.at + i));
        charge(ctx, 40);
        entity_record(ctx, record).set_id(0xffff - t.id());
    }
    return call<object_create>(ctx, record, parent);
}

// Pushed at the head of the cell under its position; no range check.
GUEST_FUNCTION(0x8003150c, entity_cell_link, (entity_record e) -> void) {
    charge(ctx, 16);
    zone_grid grid(ctx, map_data(ctx, map_data_pointer(ctx)).zone_grid());
    const u32 shift = grid.shift();
    const u32 row = (u32)guest_sra((s32)e.position(2) + 0x8000, shift);
    const u32 column = (u32)guest_sra((s32)e.position(0) + 0x8000, shift);
    zone_grid_cell c = table_entry<zone_grid_cell>(ctx, grid.cells(), row * grid.width() + column);
    const u32 head = c.entities();
    if (head != 0) entity_record(ctx, head).set_cell_prev(e.at);
    e.set_cell_next(head);
    e.set_cell_prev(0);
    c.set_entities(e.at);
}

GUEST_FUNCTION(0x80031584, entity_record_snapshot, (game_object o, entity_record destination) -> void) {
    charge(ctx, 40);
    // The whole record copied word by word, then brought up to date.
    for (u32 i = 0; i < entity_record::record_size; i += 4)
        guest_write32(ctx, destination.at + i, guest_read32(ctx, o.entity() + i));
    entity_write_back(ctx, o, destination, false);
}
