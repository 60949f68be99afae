#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_table.h"
#include "game/records/level_group.h"
#include "game/records/map_header.h"
#include "game/records/zone.h"
#include "game/records/zone_grid.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
// A 4 x 4 map grid of 1 << 14 units, the current area's zones as axis boxes
// (centre and half extents), area 0 of level 0 with its distances, and
// recorders on spawning and deletion.
struct spawn_fixture : object_fixture {
    static constexpr u32 map = 0x80190000, area_info = 0x80190100, grid = 0x80190200, cells = 0x80190300;
    static constexpr u32 level = 0x80190800, zone_chunk = 0x80190900, zone_groups = 0x80190a00;
    static constexpr u32 zones = 0x80191000, areas = 0x80192000, entities_at = 0x801a0000;
    u32 zone_count = 0, entity_n = 0;
    call_recorder log;
    std::vector<u32> near_cells_args;

    spawn_fixture() {
        map_data_pointer.set(m.ctx, map);
        map_data(m.ctx, map).set_header(area_info);
        map_data(m.ctx, map).set_zone_grid(grid);
        zone_grid g(m.ctx, grid);
        g.set_width(4);
        g.set_shift(14);
        g.set_cells(cells);
        level_data_pointer.set(m.ctx, level);
        map_data(m.ctx, level).set_zones(zone_chunk);
        level_group_table(m.ctx, zone_chunk).set_groups(zone_groups);
        area_group().set_items(zones);
        level_table(m.ctx, 0).set_areas(areas);
        object_manager_flags.set(m.ctx, manager_bits::spawn_refresh);  // as objects_init leaves it

        stub_at<zones_find_at_point>([this](guest_context& c) {
            const u32 point = c.a0(), mask = c.a1(), out = c.a2(), capacity = c.a3();
            u32 n = 0;
            for (u32 i = zone_count; i-- > 0 && n < capacity;) {
                const zone z = table_entry<zone>(c, zones, i);
                if ((z.flags() & mask) != 0 && inside(c, point, z.at)) guest_write32(c, out + 4 * n++, z.at);
            }
            c.v0() = n;
        });
        stub_at<zone_contains_point>([](guest_context& c) { c.v0() = inside(c, c.a0(), c.a1()) ? 1 : 0; });
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        // Every cell of the map, as offsets from the focus cell.
        stub_at<grid_cells_near>([this](guest_context& c) {
            near_cells_args = {c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16)};
            const s32 focus = (((s32)c.a1() + 0x8000) >> 14) * 4 + (((s32)c.a0() + 0x8000) >> 14);
            for (s32 i = 0; i < 16; ++i) near_cell_list.set(c, (u32)i, (s16)(i - focus));
            c.v0() = 16;
        });
        log.watch(entity_spawn::address, 0, [](guest_context& c) {
            entity_record e(c, c.a0());
            e.set_flags(e.flags() | entity_bits::spawned);
        });
        log.watch(object_delete::address);
    }
    static bool inside(guest_context& c, u32 point, u32 at) {
        const zone z(c, at);
        for (u32 k = 0; k < 3; ++k) {
            const s32 d = (s32)guest_read32(c, point + 4 * k) - z.centre(k);
            if (d < -z.half_extent(k) || d > z.half_extent(k)) return false;
        }
        return true;
    }
    level_group area_group() { return table_entry<level_group>(m.ctx, zone_groups, 0); }
    area_entry area() { return table_entry<area_entry>(m.ctx, areas, 0); }
    // A box zone around x, z (all heights).
    zone add_zone(s32 x, s32 z, s16 half, u32 mask, u16 flags = zone_bits::spawn) {
        zone r = table_entry<zone>(m.ctx, zones, zone_count++);
        area_group().set_count((u16)zone_count);
        r.set_centre(0, x);
        r.set_centre(2, z);
        r.set_half_extent(0, half);
        r.set_half_extent(1, 0x7fff);
        r.set_half_extent(2, half);
        r.set_flags(flags);
        r.set_spawn_mask(mask);
        return r;
    }
    // A level entity waiting in the map cell under it.
    entity_record waiting_entity(u32 type, s32 id, s16 x, s16 z, s32 group = 0) {
        entity_record e = table_entry<entity_record>(m.ctx, entities_at, entity_n++);
        e.set_type((u16)type);
        e.set_id(id);
        e.set_group_id(group);
        e.set_position(0, x);
        e.set_position(2, z);
        if (class_table(m.ctx, type) == 0) make_class(type, 0);
        zone_grid_cell c = cell_under(x, z);
        e.set_cell_next(c.entities());
        if (c.entities() != 0) entity_record(m.ctx, c.entities()).set_cell_prev(e.at);
        c.set_entities(e.at);
        return e;
    }
    zone_grid_cell cell_under(s32 x, s32 z) {
        return table_entry<zone_grid_cell>(m.ctx, cells, (u32)(((z + 0x8000) >> 14) * 4 + ((x + 0x8000) >> 14)));
    }
    game_object object_at(s32 x, s32 z, u32 flags_b = 0) {
        game_object o = add_object(9, 0x900 + (s32)raw_count);
        o.set_position_x(x);
        o.set_position_z(z);
        o.set_flags_b(flags_b);
        return o;
    }
    void focus(s32 x, s32 y, s32 z) {
        spawn_focus.set(m.ctx, 0, x);
        spawn_focus.set(m.ctx, 1, y);
        spawn_focus.set(m.ctx, 2, z);
    }
    std::vector<u32> args_to(u32 address) {
        std::vector<u32> out;
        for (const auto& c : log.to(address)) out.push_back(c.a0);
        return out;
    }
    void frame() {
        log.calls.clear();
        call<spawn_update>(m.ctx);
    }
};
}  // namespace

// Zone mode: the first frame refreshes although the mask is unchanged; the
// active zones share a bit with the mask; only candidates inside them spawn;
// unprotected roots outside them are deleted, and every object loses its
// one-pass protection. The next frame with the same mask does nothing.
TEST(spawning, zone_mode_refreshes_on_mask_changes_only) {
    spawn_fixture f;
    const zone here = f.add_zone(0, 0, 1000, 0x3);
    const zone linked = f.add_zone(10000, 10000, 1000, 0x6);
    f.add_zone(-10000, 10000, 1000, 0x4);                           // no shared bit
    f.add_zone(20000, 20000, 1000, 0x2, 0x1);                       // not a spawn zone
    const entity_record in_here = f.waiting_entity(5, 0x11, 100, 100);
    const entity_record in_linked = f.waiting_entity(5, 0x12, 10200, 9800);
    const entity_record follower = f.waiting_entity(5, 0x13, 10100, 9900, 0x12);  // led by 0x12
    const entity_record already = f.waiting_entity(5, 0x14, 10000, 10000);
    already.set_flags(entity_bits::spawned);
    f.waiting_entity(5, 0x15, -10000, 10000);                       // in the zone without a shared bit
    const game_object kept = f.object_at(50, 50);
    const game_object far_away = f.object_at(-10000, 10000, flags_b_bits::survive_cull | 0x8);
    const game_object gone = f.object_at(-10000, 10000);
    const game_object never = f.object_at(30000, 30000, flags_b_bits::never_culled);
    const game_object child = f.object_at(30000, 30000);
    child.set_parent(kept.at);
    const game_object asleep = f.object_at(30000, 30000);
    asleep.set_flags_c(flags_c_bits::suspended);
    spawn_zone_mask.set(f.m.ctx, 0x3);
    f.focus(0, 0, 0);

    f.frame();
    EXPECT_EQ(spawn_zone_mask(f.m.ctx), 0x3u);
    EXPECT_EQ(spawn_zone_mask_previous(f.m.ctx), 0u);
    EXPECT_EQ(active_spawn_zones(f.m.ctx, 0), linked.at);  // scanned from the last zone
    EXPECT_EQ(active_spawn_zones(f.m.ctx, 1), here.at);
    EXPECT_EQ(active_spawn_zones(f.m.ctx, 2), 0u);
    const std::vector<u32> spawned = f.args_to(entity_spawn::address);
    EXPECT_EQ(spawned, (std::vector<u32>{in_linked.at, in_here.at}));  // the cell's list order
    EXPECT_EQ(f.log.to(entity_spawn::address)[0].a1, f.cell_under(10200, 9800).at);
    EXPECT_EQ(f.args_to(object_delete::address), (std::vector<u32>{gone.at}));
    EXPECT_EQ(far_away.flags_b(), 0x8u);  // protected once, then the bit is gone
    EXPECT_EQ(follower.flags() & entity_bits::spawned, 0u);
    EXPECT_EQ(object_manager_flags(f.m.ctx) & manager_bits::spawn_refresh, 0u);

    f.focus(10000, 500, 10000);  // another zone, the same mask: nothing to do
    linked.set_spawn_mask(0x3);
    f.frame();
    EXPECT_TRUE(f.log.calls.empty());
    EXPECT_EQ(spawn_zone_mask_previous(f.m.ctx), 0x3u);
    (void)never;
}

// More than eight matching zones: the list keeps the eight of the highest indices.
TEST(spawning, active_zone_list_holds_eight) {
    spawn_fixture f;
    f.add_zone(0, 0, 1000, 0x1);
    for (u32 i = 1; i < 10; ++i) f.add_zone(20000, 20000, 10, 0x1);
    f.focus(0, 0, 0);
    f.frame();
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(active_spawn_zones(f.m.ctx, i), table_entry<zone>(f.m.ctx, f.zones, 9 - i).at) << i;
    EXPECT_EQ(active_spawn_zones(f.m.ctx, 8), 0u);
}

// Distance mode: the first frame spawns every candidate whose distance less
// its class radius lies within the far distance; objects beyond the far
// distance are deleted (unless protected), beyond the near one flagged.
// The first and the last map cell (0 and 15 of a 4 x 4 grid) are searched like any other.
TEST(spawning, entities_of_the_corner_cells_spawn) {
    for (s16 corner : {(s16)-30000, (s16)30000}) {
        spawn_fixture f;
        f.area().set_near_squared(1000 * 1000);
        f.area().set_far_squared(3000 * 3000);
        const entity_record e = f.waiting_entity(5, 0x21, corner, corner);
        f.focus(corner, 0, corner + 100);
        f.frame();
        EXPECT_EQ(f.args_to(entity_spawn::address), std::vector<u32>{e.at}) << corner;
    }
}

TEST(spawning, distance_mode_spawns_and_culls_by_the_area_distances) {
    spawn_fixture f;
    f.area().set_near_squared(1000 * 1000);
    f.area().set_far_squared(3000 * 3000);
    f.add_zone(0, 0, 1000, spawn_mask_excluded | 0x1);  // found, but adds nothing
    f.make_class(6, 0).set_radius_squared(2000 * 2000);
    const entity_record near = f.waiting_entity(5, 0x21, 2000, 0);
    const entity_record edge = f.waiting_entity(5, 0x22, 0, 3000);     // exactly the far distance
    const entity_record wide = f.waiting_entity(6, 0x23, -3500, 0);     // its radius brings it in
    const entity_record overflow = f.waiting_entity(5, 0x24, 32000, 32000);
    overflow.set_position(1, 32000);  // the sum of squares wraps negative
    const game_object close = f.object_at(500, 0);
    close.set_flags_c(flags_c_bits::beyond_far | 0x1);
    const game_object middle = f.object_at(2000, 0);
    const game_object beyond = f.object_at(4000, 0);
    const game_object beyond_kept = f.object_at(0, -4000, flags_b_bits::survive_cull);
    const game_object huge = f.object_at(46592, 0);  // its square wraps negative
    const game_object child = f.object_at(9000, 0);
    child.set_parent(close.at);
    const game_object at_far = f.object_at(3000, 0);   // exactly the far distance: kept
    const game_object at_near = f.object_at(0, 1000);  // exactly the near distance: near
    f.focus(0, 0, 0);

    f.frame();
    EXPECT_EQ(spawn_zone_mask(f.m.ctx), 0u);
    EXPECT_EQ(f.near_cells_args, (std::vector<u32>{0, 0, 3000, 14, 4}));
    std::vector<u32> spawned = f.args_to(entity_spawn::address);
    std::sort(spawned.begin(), spawned.end());
    EXPECT_EQ(spawned, (std::vector<u32>{near.at, wide.at}));
    EXPECT_EQ(edge.flags() | overflow.flags(), 0u);
    EXPECT_EQ(f.args_to(object_delete::address), (std::vector<u32>{beyond.at, huge.at}));
    EXPECT_EQ(close.flags_c(), 0x1u);
    EXPECT_EQ(middle.flags_c(), flags_c_bits::beyond_near);
    EXPECT_EQ(beyond_kept.flags_c(), flags_c_bits::beyond_near | flags_c_bits::beyond_far);
    EXPECT_EQ(beyond_kept.flags_b(), 0u);
    EXPECT_EQ(child.flags_c(), 0u);
    EXPECT_EQ(at_far.flags_c(), flags_c_bits::beyond_near);
    EXPECT_EQ(at_near.flags_c(), 0u);
    for (s32 k = 0; k < 3; ++k) EXPECT_EQ(spawn_block(f.m.ctx, (u32)k), 0);

    // Inside the same 800-unit block nothing spawns; culling runs every frame.
    f.waiting_entity(5, 0x25, 100, 0);
    f.focus(799, -799, 0);
    f.frame();
    EXPECT_TRUE(f.args_to(entity_spawn::address).empty());
    EXPECT_EQ(f.args_to(object_delete::address).size(), 3u);  // beyond, huge and now beyond_kept
    // Crossing into the next block refreshes.
    f.focus(800, 0, -1600);
    f.frame();
    EXPECT_EQ(f.args_to(entity_spawn::address).size(), 1u);
    EXPECT_EQ(spawn_block(f.m.ctx, 0), 1);
    EXPECT_EQ(spawn_block(f.m.ctx, 2), -2);
}

// Leaving the last spawn zone forces a distance refresh in the same frame,
// and entering one again is a mask change.
TEST(spawning, mode_changes_force_a_refresh) {
    spawn_fixture f;
    f.area().set_far_squared(5000 * 5000);
    f.add_zone(0, 0, 1000, 0x1);
    f.focus(0, 0, 0);
    f.frame();
    ASSERT_EQ(spawn_zone_mask(f.m.ctx), 0x1u);

    const entity_record e = f.waiting_entity(5, 0x31, 3000, 0);
    spawn_block.set(f.m.ctx, 0, 2);
    f.focus(2000, 0, 0);  // same block as the last distance refresh: only the exit forces it
    f.frame();
    EXPECT_EQ(spawn_zone_mask_previous(f.m.ctx), 0u);
    EXPECT_EQ(f.args_to(entity_spawn::address), (std::vector<u32>{e.at}));

    const entity_record outside = f.waiting_entity(5, 0x32, 4000, 0);
    f.focus(0, 0, 0);
    f.frame();
    EXPECT_TRUE(f.args_to(entity_spawn::address).empty());  // the zone's refresh: the entity lies outside it
    EXPECT_EQ(outside.flags(), 0u);
    EXPECT_EQ(f.args_to(object_delete::address).size(), 0u);
}
