#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_table.h"
#include "game/records/map_header.h"
#include "game/records/motion_record.h"
#include "game/records/zone_grid.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
// A 4 x 4 map grid over the s16 range and a level entity table of
// consecutive 68-byte records.
struct level_fixture : object_fixture {
    static constexpr u32 map = 0x80190000, area_info = 0x80190100, grid = 0x80190200, cells = 0x80190300;
    static constexpr u32 level = 0x80190800, table = 0x80190900, records = 0x801a0000;
    call_recorder log;

    level_fixture() {
        map_data_pointer.set(m.ctx, map);
        map_data(m.ctx, map).set_header(area_info);
        map_data(m.ctx, map).set_zone_grid(grid);
        zone_grid g(m.ctx, grid);
        g.set_width(4);
        g.set_shift(14);
        g.set_cells(cells);
        level_data_pointer.set(m.ctx, level);
        map_data(m.ctx, level).set_object_defs(table);
        entity_table(m.ctx, table).set_records(records);
        stub_at<zone_cell_lookup>([](guest_context& c) {
            c.v0() = table_entry<zone_grid_cell>(c, cells, (((s32)c.a1() + 0x8000) >> 14) * 4 + (((s32)c.a0() + 0x8000) >> 14)).at;
        });
    }
    entity_record level_entity(u32 type, s32 id, s32 group = 0, s16 x = 0, s16 z = 0) {
        entity_table t(m.ctx, table);
        entity_record e = table_entry<entity_record>(m.ctx, records, t.count());
        t.set_count((u16)(t.count() + 1));
        e.set_type((u16)type);
        e.set_id(id);
        e.set_group_id(group);
        e.set_position(0, x);
        e.set_position(2, z);
        if (class_table(m.ctx, type) == 0) make_class(type, 0);
        return e;
    }
    zone_grid_cell cell(u32 index) { return table_entry<zone_grid_cell>(m.ctx, cells, index); }
    std::vector<u32> cell_list(u32 index) {
        std::vector<u32> out;
        for (u32 e = cell(index).entities(); e != 0; e = entity_record(m.ctx, e).cell_next()) out.push_back(e);
        return out;
    }
};
}  // namespace

// Only the current area's records are placed: type 0 spawns at once, others
// wait in the cell under them; first placements of types 1 and 32 are fixed up.
TEST(entities, place_links_or_spawns_the_current_areas_records) {
    {
        level_fixture f;
        map_header(f.m.ctx, f.area_info).set_area(1);
        entity_record waiting = f.level_entity(5, 0x801, 0, 0x4000, -0x4000);
        entity_record at_once = f.level_entity(0, 0x802);
        entity_record other_area = f.level_entity(5, 0x1001);
        entity_record lamp = f.level_entity(1, 0x803);
        lamp.set_flags(0x11223344 | entity_bits::defaults_merged);
        lamp.set_flags_b(0x55667788);
        entity_record marker = f.level_entity(32, 0x804);
        marker.set_flags(entity_bits::defaults_merged);
        entity_place_word.set(f.m.ctx, 7);
        f.log.watch(object_create::address);

        call<entities_place>(f.m.ctx);
        EXPECT_EQ(entity_place_word(f.m.ctx), 0u);
        ASSERT_EQ(f.log.calls.size(), 1u);
        EXPECT_EQ(f.log.calls[0].a0, at_once.at);
        EXPECT_EQ(f.cell_list(1 * 4 + 3), (std::vector<u32>{waiting.at}));
        EXPECT_EQ(other_area.cell_next() | other_area.cell_prev() | other_area.flags(), 0u);
        EXPECT_EQ(lamp.variant(), 1u);
        EXPECT_EQ(lamp.home_words(0), 0x11223344u | entity_bits::defaults_merged);
        EXPECT_EQ(lamp.home_words(1), 0x55667788u);
        EXPECT_EQ(marker.variant(), 1u);
        EXPECT_EQ(f.cell_list(10), (std::vector<u32>{marker.at, lamp.at}));  // both resolved afresh, pushed at the head
    }

    // While progress bit 0x20 is set only type 0 is placed.
    level_fixture g;
    map_header(g.m.ctx, g.area_info).set_area(0);
    g.level_entity(5, 1);
    entity_record start = g.level_entity(0, 2);
    game_progress(g.m.ctx).set_debug_flags(0x20);
    g.log.watch(object_create::address);
    call<entities_place>(g.m.ctx);
    EXPECT_EQ(g.log.calls.size(), 1u);
    EXPECT_EQ(g.log.calls[0].a0, start.at);
    EXPECT_TRUE(g.cell_list(10).empty());
}

// Each group comes from the entity when it sets any of its bits, else from
// the class; ungrouped bits are dropped except the top byte of +44.
TEST(entities, flags_resolve_takes_each_group_from_entity_or_class) {
    level_fixture f;
    const std::vector<u32> groups = {0x0f, 0x3c, 0x300, 0};  // the first two share bits 0x0c
    for (u32 i = 0; i < groups.size(); ++i) guest_write32(f.m.ctx, entity_flags_merge_table + 4 * i, groups[i]);
    const std::vector<u32> groups_b = {0x00ff0000, 0};
    for (u32 i = 0; i < groups_b.size(); ++i) guest_write32(f.m.ctx, entity_flags_b_merge_table + 4 * i, groups_b[i]);
    entity_record e = f.level_entity(9, 1);
    class_descriptor c(f.m.ctx, class_table(f.m.ctx, 9));
    c.set_entity_flags(0x3ff);
    c.set_entity_flags_b(0x00ab00ff);
    e.set_flags(0x1000 | 0x01);  // group 0x0f from the entity; 0x3c and 0x300 from the class
    e.set_flags_b(0x12000000 | 0x40);
    call<entity_flags_resolve>(f.m.ctx, e.at);
    EXPECT_EQ(e.flags(), 0x01u | 0x3c | 0x300 | entity_bits::defaults_merged);
    EXPECT_EQ(e.flags_b(), 0x12ab0000u);
}

// A leader (id == group id, 0 included) creates the other members of its
// group as its children; an already spawned leader gives 0 and its members
// get no parent.
TEST(entities, spawn_brings_the_leaders_group) {
    for (bool spawned : {false, true}) {
        level_fixture f;
        entity_record leader = f.level_entity(5, 0, 0);
        entity_record a = f.level_entity(5, 3, 0, 0x4000, 0x4000);
        f.level_entity(5, 4, 9);
        entity_record b = f.level_entity(5, 5, 0);
        call<entity_cell_link>(f.m.ctx, a.at);
        call<entity_cell_link>(f.m.ctx, leader.at);
        f.log.watch(object_create::address, spawned ? 0 : 0x80180000);
        EXPECT_EQ(call<entity_spawn>(f.m.ctx, leader.at, 0), spawned ? 0u : 0x80180000u);
        const u32 parent = spawned ? 0 : 0x80180000;
        EXPECT_EQ(f.log.calls, (std::vector<recorded_call>{{object_create::address, leader.at, 0, 0, 0},
                                                          {object_create::address, a.at, parent, 0, 0},
                                                          {object_create::address, b.at, parent, 0, 0}}));
        EXPECT_TRUE(f.cell_list(10).empty());
        EXPECT_TRUE(f.cell_list(15).empty());
    }
}

// Linking pushes at the head; unlinking relinks the neighbours and leaves the
// entity's own links; an entity that is not in the cell changes nothing.
TEST(entities, cell_lists_link_and_unlink) {
    level_fixture f;
    entity_record a = f.level_entity(5, 1), b = f.level_entity(5, 2), c = f.level_entity(5, 3);
    entity_record stranger = f.level_entity(5, 4);
    for (auto e : {a, b, c}) call<entity_cell_link>(f.m.ctx, e.at);
    EXPECT_EQ(f.cell_list(10), (std::vector<u32>{c.at, b.at, a.at}));
    EXPECT_EQ(a.cell_prev(), b.at);
    const u32 cell = f.cell(10).at;
    call<entity_cell_unlink>(f.m.ctx, b.at, cell);
    EXPECT_EQ(f.cell_list(10), (std::vector<u32>{c.at, a.at}));
    EXPECT_EQ(a.cell_prev(), c.at);
    EXPECT_EQ(b.cell_prev(), c.at);  // its own links stay
    call<entity_cell_unlink>(f.m.ctx, stranger.at, cell);
    call<entity_cell_unlink>(f.m.ctx, c.at, cell);
    EXPECT_EQ(f.cell_list(10), (std::vector<u32>{a.at}));
}

// The template is set from the arguments; successive spawns count their ids
// down, and a template asking for a heap copy gets one with id 0xffff - id.
TEST(entities, template_spawns_count_ids_down_and_copy_on_request) {
    level_fixture f;
    f.make_class(12, 0);
    next_dynamic_id.set(f.m.ctx, -1);
    f.log.watch(object_create::address, 0x80180000);
    call<spawn_template_set>(f.m.ctx, 12, 3, 100, (u32)-200, (u32)-300, 0x0fff);
    entity_record t = spawn_template(f.m.ctx);
    EXPECT_EQ(t.type(), 12u);
    EXPECT_EQ(t.variant(), 3u);
    EXPECT_EQ((std::vector<s32>{t.position(0), t.position(1), t.position(2), t.home(0), t.home(1), t.home(2)}),
              (std::vector<s32>{100, -200, -300, 100, -200, -300}));
    EXPECT_EQ(t.angle(1), 0xffu);

    EXPECT_EQ(call<object_spawn_from_template>(f.m.ctx, 0x80181000), 0x80180000u);
    EXPECT_EQ(t.id(), -1);
    EXPECT_EQ(f.log.calls.back().a0, t.at);
    EXPECT_EQ(f.log.calls.back().a1, 0x80181000u);

    class_descriptor(f.m.ctx, class_table(f.m.ctx, 12)).set_entity_flags(entity_bits::keep_heap_copy);
    guest_write32(f.m.ctx, entity_flags_merge_table, entity_bits::keep_heap_copy);
    call<object_spawn_from_template>(f.m.ctx, 0);
    EXPECT_EQ(t.id(), -2);
    entity_record copy(f.m.ctx, f.log.calls.back().a0);
    EXPECT_NE(copy.at, t.at);
    EXPECT_EQ(copy.id(), 0x10001);
    EXPECT_EQ(copy.type(), 12u);
    EXPECT_EQ(next_dynamic_id(f.m.ctx), -3);
}

// The snapshot writes what a release would, without linking: the position
// and heading of an object with motion, flags merged, killed bits.
TEST(entities, snapshot_records_the_objects_state) {
    level_fixture f;
    game_object o = f.add_object(5, 7);
    entity_record e(f.m.ctx, o.entity());
    e.set_flags(0xffffffff);
    o.set_flags_a(0x0000c030 | 0x3fcf);
    o.set_flags_b(flags_b_bits::killed);
    o.set_position(0, 0x12345);
    o.set_position(2, -5);
    o.set_motion(0x801e0000);
    motion_record(f.m.ctx, o.motion()).set_angle(1, 0x321);
    const u32 out = 0x801e1000;
    call<entity_record_snapshot>(f.m.ctx, o.at, out);
    entity_record s(f.m.ctx, out);
    EXPECT_EQ(s.flags(), 0x3fcfu | 0xc030);
    EXPECT_EQ(s.flags_b(), flags_b_bits::killed_b | flags_b_bits::killed | flags_b_bits::heading_valid);
    EXPECT_EQ(s.position(0), 0x2345);
    EXPECT_EQ(s.position(2), -5);
    EXPECT_EQ(s.heading(), 0x321u);
    EXPECT_EQ(s.cell_next() | s.cell_prev(), 0u);
    EXPECT_TRUE(f.cell_list(10).empty());
}
