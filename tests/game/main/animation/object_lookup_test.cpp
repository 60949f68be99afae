/*
 * Checks how object_lookup resolves an id against lists and tables that lookup_fixture lays out in
 * guest memory. The live objects are searched first, then the level's entity records in the table
 * and the map cells; flags can skip a stage or have a found record spawned. Besides the returned
 * address, a kind word tells the results apart: 1 for a live object, 0 for a record or nothing.
 * entity_spawn is stubbed, so creation is judged by its arguments, its preset answer and the
 * record's flags at the call.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "game/records/entity_table.h"
#include "game/records/map_data.h"
#include "game/records/zone_grid.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 objects_at = 0x80180000, entities_at = 0x80190000, level_at = 0x801a0000, table_at = 0x801a0100,
              records_at = 0x801a0200, map_at = 0x801a1000, grid_at = 0x801a1100, cells_at = 0x801a1200,
              loose_at = 0x801a2000, kind_at = 0x801a3000, spawned_at = 0x801b0000;
constexpr u32 kind_untouched = 0xdeadbeef;

// Live objects in list order (each with its own entity record), a level entity
// table, and a 3 x 3 map grid whose cell 4 lists loose records; entity_spawn
// answers `spawn_result` and notes the record's created bit at the call.
struct lookup_fixture {
    game_machine m;
    guest_stub* spawn = nullptr;
    u32 spawn_result = spawned_at;
    std::vector<u32> spawned_bit_at_call;
    u32 objects = 0;
    lookup_fixture() {
        // An empty list is the head pointing at itself, and the head's address also marks the end
        // of a walk.
        object_list(m.ctx).set_next(object_list.address);
        level_data_pointer.set(m.ctx, level_at);
        map_data(m.ctx, level_at).set_object_defs(table_at);
        entity_table(m.ctx, table_at).set_records(records_at);
        map_data_pointer.set(m.ctx, map_at);
        map_data(m.ctx, map_at).set_zone_grid(grid_at);
        zone_grid(m.ctx, grid_at).set_width(3);
        zone_grid(m.ctx, grid_at).set_cells(cells_at);
        // The lambda reads spawn_result when the call happens, so a test can still change it after
        // construction. It captures this, so the fixture must not be copied or moved.
        spawn = &stub_at<entity_spawn>([this](guest_context& c) {
            spawned_bit_at_call.push_back(entity_record(c, c.a0()).flags() & entity_bits::spawned);
            c.v0() = spawn_result;
        });
    }
    // Appends a live object whose record has `id`; returns the object.
    u32 object(s32 id, s8 life = 0) {
        const u32 o = objects_at + 0x100 * objects, e = entities_at + 0x100 * objects;
        ++objects;
        entity_record(m.ctx, e).set_id(id);
        game_object g(m.ctx, o);
        g.set_entity(e);
        g.set_life_state(life);
        g.set_next(object_list.address);
        // Walks to the last object, or stays on the head when the list is empty. The new object
        // already points back to the head, so linking it here keeps the ring closed.
        u32 last = object_list.address;
        while (game_object(m.ctx, last).next() != object_list.address) last = game_object(m.ctx, last).next();
        game_object(m.ctx, last).set_next(o);
        return o;
    }
    // Appends a record of the level entity table.
    u32 table_record(s32 id, u32 flags = 0) {
        const entity_table t(m.ctx, table_at);
        // The count before it is raised is the index of the new record.
        const entity_record r = table_entry<entity_record>(m.ctx, records_at, t.count());
        t.set_count(t.count() + 1);
        r.set_id(id);
        r.set_flags(flags);
        return r.at;
    }
    // Puts a loose record at the head of cell `k`.
    u32 cell_record(u32 k, s32 id, u32 flags = 0) {
        const zone_grid_cell c = table_entry<zone_grid_cell>(m.ctx, cells_at, k);
        // The first record of a cell goes to the cell's base address and a later one 0x44 bytes
        // further, so a cell has room for two. A third would overwrite the second.
        const entity_record r(m.ctx, loose_at + 0x100 * k + 0x44 * (c.entities() != 0));
        r.set_id(id);
        r.set_flags(flags);
        r.set_cell_next(c.entities());
        c.set_entities(r.at);
        return r.at;
    }
    u32 kind = 0;
    u32 lookup(s32 id, u32 flags) {
        // The marker is written before each lookup, so a kind of 0 proves that the lookup stored
        // it.
        guest_write32(m.ctx, kind_at, kind_untouched);
        const u32 r = call<object_lookup>(m.ctx, (u32)id, flags, kind_at);
        kind = guest_read32(m.ctx, kind_at);
        return r;
    }
    u32 cell_address(u32 k) const { return cells_at + zone_grid_cell::record_size * k; }
};

TEST(object_lookup, live_objects_by_item_index_or_whole_id) {
    lookup_fixture f;
    // The third object shares the first one's item index and is never chosen.
    const u32 a = f.object(0x0001), b = f.object(0x12345), d = (f.object(0x0801), f.object(-7));
    f.table_record(0x0001);
    struct case_ { s32 id; u32 want; };
    // Small ids compare by their low 11 bits: 0x0801 and 0xf801 both reduce to 1 and find the
    // first object, even though the third bears 0x0801 exactly. Ids above 0xffff and negative ones
    // need the whole value, so 0x2345 and 0x345 miss 0x12345, and 0x7f9, the low 11 bits of -7,
    // misses -7.
    for (case_ k : {case_{0x0801, a}, case_{0x0001, a}, case_{0xf801, a}, case_{0x12345, b}, case_{0x2345, 0},
                    case_{0x345, 0}, case_{-7, d}, case_{0x7f9, 0}}) {
        EXPECT_EQ(f.lookup(k.id, lookup_flags::skip_records), k.want) << std::hex << k.id;
        EXPECT_EQ(f.kind, k.want != 0 ? 1u : 0u) << std::hex << k.id;
    }
    game_object(f.m.ctx, a).set_life_state(-3);
    // Neither the third object, which shares the index, nor the table record with id 1 is used in
    // place of the dead one.
    EXPECT_EQ(f.lookup(0x801, 0), 0u);  // the first match decides: dead
    EXPECT_TRUE(f.spawn->calls.empty());
}

TEST(object_lookup, life_state_of_the_first_match_decides) {
    struct case_ { s8 life; u32 flags; bool found; };
    // Life states 0 and -1 count as found, -2 needs dying_counts, and -3 or -5 is not found.
    for (case_ k : {case_{0, 0, true}, case_{-1, 0, true}, case_{-2, 0, false},
                    case_{-2, lookup_flags::dying_counts, true}, case_{-3, lookup_flags::dying_counts, false},
                    case_{-5, 0, false}}) {
        lookup_fixture f;
        const u32 o = f.object(9, k.life);
        f.table_record(9);  // never reached once an object matched
        EXPECT_EQ(f.lookup(9, k.flags), k.found ? o : 0u) << (int)k.life;
        EXPECT_EQ(f.kind, k.found ? 1u : 0u) << (int)k.life;
    }
}

TEST(object_lookup, entity_records_of_the_table_and_the_map_cells) {
    lookup_fixture f;
    f.object(0x20003);
    const u32 t1 = f.table_record(0x1001), t5 = f.table_record(0x0805);
    f.table_record(0);  // id 0 is never sought among the records
    f.cell_record(1, 0x20003);
    const u32 loose = f.cell_record(4, 0x10005), loose_b = f.cell_record(4, 0x30000);
    struct case_ { s32 id; u32 flags; u32 want; };
    // 5 finds the table record 0x0805 by its index, while 0x10005 has the same low bits but is
    // matched whole and found in cell 4. There loose_b was put at the head, so reaching loose
    // means following cell_next.
    for (case_ k : {case_{1, 0, t1}, case_{0x801, 0, t1}, case_{5, 0, t5}, case_{0x10005, 0, loose},
                    case_{0x30000, 0, loose_b}, case_{0x30001, 0, 0}, case_{0xffff, 0, 0}, case_{0, 0, 0},
                    case_{-1, 0, 0}, case_{1, lookup_flags::skip_records, 0},
                    case_{1, lookup_flags::skip_objects | lookup_flags::skip_records, 0}}) {
        EXPECT_EQ(f.lookup(k.id, k.flags), k.want) << std::hex << k.id;
        EXPECT_EQ(f.kind, 0u) << std::hex << k.id;
    }
    // Skipping the live objects reaches the record behind a live object's id.
    const u32 behind = f.lookup(0x20003, lookup_flags::skip_objects);
    EXPECT_EQ(entity_record(f.m.ctx, behind).id(), 0x20003);
    // The live object's own entity record bears the same id, so the id check alone could not tell
    // it from the loose record in cell 1.
    EXPECT_NE(behind, entities_at);
    // Without a kind word nothing is written.
    EXPECT_EQ(call<object_lookup>(f.m.ctx, 5u, 0u, 0u), t5);
}

TEST(object_lookup, creation_from_a_found_record) {
    constexpr u32 create = lookup_flags::create, again = lookup_flags::create | lookup_flags::create_again;
    struct case_ { bool loose; u32 created_bit; u32 flags; u32 spawn_result; bool spawns; };
    // In order: a table record and a loose one are spawned; a record already marked as spawned is
    // returned as it is; create_again spawns it anew; a spawn that answers 0 makes the lookup
    // return 0; create_again without create spawns nothing.
    const case_ cases[] = {case_{false, 0, create, spawned_at, true}, case_{true, 0, create, spawned_at, true},
                           case_{false, entity_bits::spawned, create, spawned_at, false},
                           case_{true, entity_bits::spawned, again, spawned_at, true},
                           case_{false, 0, create, 0, true}, case_{false, 0, lookup_flags::create_again, spawned_at, false}};
    for (u32 at = 0; at < std::size(cases); ++at) {
        const case_ k = cases[at];
        lookup_fixture f;
        f.spawn_result = k.spawn_result;
        // An extra bit beside the spawned one, so that the path without a spawn is seen to leave
        // the whole flags word alone.
        const u32 other_flags = 0x40;
        const u32 rec = k.loose ? f.cell_record(7, 0x10009, k.created_bit | other_flags)
                                : f.table_record(9, k.created_bit | other_flags);
        const u32 got = f.lookup(k.loose ? 0x10009 : 9, k.flags);
        if (!k.spawns) {
            EXPECT_TRUE(f.spawn->calls.empty()) << at;
            EXPECT_EQ(got, rec) << at;
            EXPECT_EQ(f.kind, 0u) << at;
            EXPECT_EQ(entity_record(f.m.ctx, rec).flags(), k.created_bit | other_flags) << at;
            continue;
        }
        ASSERT_EQ(f.spawn->calls.size(), 1u) << at;
        EXPECT_EQ(f.spawn->calls[0].a[0], rec) << at;
        // The second argument tells where the record came from: the address of its map cell for a
        // loose record, 0 for one of the table.
        EXPECT_EQ(f.spawn->calls[0].a[1], k.loose ? f.cell_address(7) : 0u) << at;
        // The spawned bit must be clear when entity_spawn is entered. In the create_again case it
        // was set before, so the lookup has to clear it first.
        EXPECT_EQ(f.spawned_bit_at_call[0], 0u) << at;
        EXPECT_EQ(got, k.spawn_result) << at;
        EXPECT_EQ(f.kind, k.spawn_result != 0 ? 1u : 0u) << at;  // a failed creation is no object
    }
}

}  // namespace
