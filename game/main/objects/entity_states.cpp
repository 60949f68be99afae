/*
 * Packs what has changed about a level's entities into one fixed-size block and writes it back
 * into the entity table later. The block holds a raw copy of the level state table, then one state
 * byte for each entity of byte kind, then short or long records. Saving and restoring walk the
 * entity table in the same order and take each entity's kind from its class, so the order alone
 * ties stored data to an entity. Flags go through entity_state_byte on the way out and
 * entity_state_apply on the way in, and those two must agree on every bit.
 */
#include "game/declarations/main/objects/entity_states_decl.h"

#include "game/library/clib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_table.h"
#include "runtime/core/events.h"

namespace {
// entity_states_save's frame: the snapshot of a live object's entity.
struct save_frame : guest_record {
    static constexpr u32 record_size = 16 + entity_record::record_size + 4;
    GUEST_SUBRECORD(entity_record, copy, 16);
    using guest_record::guest_record;
};

// Entity flag bits (+40 and +44) that the state byte keeps.
constexpr u32 flags_a_kept = 0x31, flags_b_kept = 0x71;
// Marks a heading byte as present, so that a saved heading of 0 (0x80) differs from no heading at
// all (0x00).
constexpr u32 heading_saved = 0x80;

entity_table level_entities(guest_context& ctx) {
    return entity_table(ctx, map_data(ctx, level_data_pointer(ctx)).object_defs());
}

class_descriptor class_of(guest_context& ctx, const entity_record& e) {
    return class_descriptor(ctx, class_table(ctx, e.type()));
}
// The kind comes from the class and not from the entity's own flags, so state changes during play
// cannot alter the block's layout between a save and a restore.
u32 kind_of(guest_context& ctx, const entity_record& e) { return class_of(ctx, e).entity_flags_b() & save_kind::mask; }

// The state bytes come first, padded to a word; the records follow.
struct cursors {
    u32 byte, record;
};
// Finds where both parts of the block start. The byte-kind entities have to be counted first
// because the records begin after their bytes: 5 such entities give (5 + 3) & ~3 = 8, so the
// records start 8 bytes into the data. A count that differed between save and restore would shift
// every record.
cursors block_cursors(guest_context& ctx, u32 block) {
    entity_table t = level_entities(ctx);
    u32 p = 0;
    for (u32 i = 0; i < t.count(); ++i) {
        charge(ctx, 8);
        if (kind_of(ctx, table_entry<entity_record>(ctx, t.records(), i)) == save_kind::byte) ++p;
    }
    u32 data = block + entity_states_data;
    return {data, data + ((p + 3) & ~3u)};
}

// Keeps bits 5 to 11 of the heading, so up to 31 units are lost. A heading of 0x456 gives 0x22,
// stored as 0xa2, and comes back as 0x440.
u8 heading_byte(const entity_record& s) {
    return (s.flags_b() & flags_b_bits::heading_valid) ? (u8)(heading_saved | ((s.heading() >> 5) & 0x7f)) : 0;
}

void heading_apply(const entity_record& e, u8 heading) {
    // Without the marker bit the entity keeps the heading and the flag it already has.
    if (!(heading & heading_saved)) return;
    e.set_heading((u16)((heading & 0x7f) << 5));
    e.set_flags_b(e.flags_b() | flags_b_bits::heading_valid);
}
}  // namespace

GUEST_FUNCTION(0x80034950, entity_state_byte, (entity_record e) -> u32) {
    charge(ctx, 30);
    u32 a = e.flags(), b = e.flags_b();
    u32 s = 0;
    // Two flags share this bit. Applying it sets only 0x1, so an entity saved with 0x400000 alone
    // comes back with 0x1 set as well.
    if (a & (0x1 | 0x400000)) s |= 0x01;
    if (a & 0x10) s |= 0x04;
    if (a & 0x20) s |= 0x08;
    if (b & 0x1) s |= 0x10;
    if (b & 0x40) s |= 0x20;
    if (b & 0x10) s |= 0x40;
    if (b & 0x20) s |= 0x80;
    return s;
}

GUEST_FUNCTION(0x800349c8, entity_state_apply, (entity_record e, u8 s) -> void) {
    charge(ctx, 30);
    // The kept bits are cleared before the saved ones go in, so a flag that was off at the save is
    // switched off again; all other flags survive.
    u32 a = e.flags() & ~flags_a_kept, b = e.flags_b() & ~flags_b_kept;
    if (s & 0x01) a |= 0x1;
    if (s & 0x04) a |= 0x10;
    if (s & 0x08) a |= 0x20;
    if (s & 0x10) {
        b |= flags_b_bits::killed;
        // A grouped entity's death counts as recorded, unless the group keeps no death position.
        if (e.group() != 0 && !(a & flags_a_bits::no_group_death_position))
            b |= flags_b_bits::group_death_recorded | flags_b_bits::killed;
    }
    if (s & 0x20) b |= 0x40;
    if (s & 0x40) b |= 0x10;
    if (s & 0x80) b |= 0x20;
    e.set_flags(a);
    e.set_flags_b(b);
}

// Writes the block from the level's entities, taking live objects' current
// state; returns the block size.
GUEST_FUNCTION(0x800343f4, entity_states_save, (entity_states_block h) -> u32) {
    charge(ctx, 30);
    const u32 block = h.at;
    call<mem_copy>(ctx, h.level_state_address(), level_state_table.address, entity_states_level_bytes);
    cursors c = block_cursors(ctx, block);
    entity_table t = level_entities(ctx);
    guest_frame_of<save_frame> frame(ctx);
    const entity_record copy = frame->copy();
    for (u32 i = 0; i < t.count(); ++i) {
        charge(ctx, 20);
        entity_record e = table_entry<entity_record>(ctx, t.records(), i);
        u32 kind = kind_of(ctx, e);
        // Entities of this kind take no space, so neither cursor moves. The restore has to skip
        // them in the same way.
        if (kind == save_kind::none) continue;
        u32 object = call<object_find_by_entity>(ctx, e.at);
        entity_record s = e;
        if (object != 0) {
            // The snapshot goes into the frame's copy, which is reused for each live object, and s
            // then reads from there. Without a live object s stays the table entry itself.
            call<entity_record_snapshot>(ctx, object, copy.at);
            s = copy;
        }
        u8 state = (u8)call<entity_state_byte>(ctx, s.at);
        if (kind == save_kind::byte) {
            guest_write8(ctx, c.byte++, state);  // the state bytes: one per entity in table order
            continue;
        }
        entity_state_record r(ctx, c.record);
        r.set_state(state);
        r.set_heading(heading_byte(s));
        r.set_position(0, (u16)s.position(0));
        if (kind == save_kind::short_record) {
            // A short record carries either state_a or the second and third coordinates, as the
            // class flag says. The restore tests the same flag to know how to read the record.
            if (class_of(ctx, e).entity_flags_b() & save_kind::word_for_position) {
                r.set_state_a_short(s.state_a());
            } else {
                r.set_position(1, (u16)s.position(1));
                r.set_position(2, (u16)s.position(2));
            }
            c.record += entity_state_short_size;
        } else {
            r.set_position(1, (u16)s.position(1));
            r.set_position(2, (u16)s.position(2));
            r.set_state_a(e.state_a());
            r.set_state_b(e.state_b());
            c.record += entity_state_long_size;
        }
    }
    h.set_tag(entity_states_tag);
    h.set_version(entity_states_version);
    h.set_size((u16)entity_states_size);
    h.set_level_bytes((u16)entity_states_level_bytes);
    h.set_entity_count(t.count());
    // The size is constant, however few entities the level has.
    return entity_states_size;
}

// Applies a block to the entity table of the loaded level (the level it was
// saved from); the header is not read.
GUEST_FUNCTION(0x800346d8, entity_states_restore, (entity_states_block h) -> void) {
    charge(ctx, 30);
    const u32 block = h.at;
    call<mem_copy>(ctx, level_state_table.address, h.level_state_address(), entity_states_level_bytes);
    // The cursors are worked out again from the loaded table, so the table must already hold the
    // right level's entities when this runs.
    cursors c = block_cursors(ctx, block);
    entity_table t = level_entities(ctx);
    for (u32 i = 0; i < t.count(); ++i) {
        charge(ctx, 20);
        entity_record e = table_entry<entity_record>(ctx, t.records(), i);
        u32 kind = kind_of(ctx, e);
        if (kind == save_kind::none) continue;
        if (kind == save_kind::byte) {
            call<entity_state_apply>(ctx, e.at, guest_read8(ctx, c.byte++));  // one state byte per entity
            continue;
        }
        entity_state_record r(ctx, c.record);
        call<entity_state_apply>(ctx, e.at, r.state());
        heading_apply(e, r.heading());
        // Positions are stored as unsigned halfwords; the cast brings the sign back, so -2, stored
        // as 0xfffe, is -2 again.
        e.set_position(0, (s16)r.position(0));
        if (kind == save_kind::short_record) {
            if (class_of(ctx, e).entity_flags_b() & save_kind::word_for_position) {
                e.set_state_a(r.state_a_short());
            } else {
                e.set_position(1, (s16)r.position(1));
                e.set_position(2, (s16)r.position(2));
            }
            c.record += entity_state_short_size;
        } else {
            e.set_position(1, (s16)r.position(1));
            e.set_position(2, (s16)r.position(2));
            e.set_state_a(r.state_a());
            e.set_state_b(r.state_b());
            c.record += entity_state_long_size;
        }
    }
}
