// A map and level builder: vertices, polygons listed in the collision cells
// they overlap (sorted as the map files keep them), zone grid, and the level
// tables with their per-area groups, written into guest memory and published
// through the map and level pointers.
#pragma once
#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "game/records/short_vector.h"
#include "game/records/level_ref.h"
#include "game/records/entity_table.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_grid.h"
#include "game/records/level_group.h"
#include "game/records/map_header.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/path_record.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "game/records/zone_grid.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

// Vertices and polygons collect in host vectors and reach guest memory when commit_map runs, so
// additions after it are not seen by the game code. The address helpers depend on a commit too:
// grid_cell_at and polygon_address on commit_map, entity and the item helpers on
// commit_level_tables.
struct world_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    u32 next = 0x80140000;  // data of the built files
    std::vector<std::array<s16, 3>> vertices;
    std::vector<std::pair<std::vector<u16>, u32>> polygons;  // vertex numbers, flags
    std::map<u32, std::vector<u16>> forced_cells;            // cell -> list, instead of the computed one

    world_fixture() { seed_maths_tables(ctx); }

    // Hands out memory in rising order and never takes any back. Sizes round up to 16, so 20 bytes
    // use 32. A request for 0 bytes does not advance, so the next block would share its address;
    // callers with possibly empty lists add a few spare bytes for that reason.
    u32 alloc(u32 bytes) {
        const u32 a = next;
        next += (bytes + 15) & ~15u;
        return a;
    }
    // Returns the number that polygon() expects. Equal positions are not merged, so neighbouring
    // squares each have their own corners.
    u16 vertex(s16 x, s16 y, s16 z) {
        vertices.push_back({x, y, z});
        return (u16)(vertices.size() - 1);
    }
    // A polygon of 3 or 4 vertices; the lowest and highest vertex bits are filled in.
    u16 polygon(std::vector<u16> v, u32 flags = 0) {
        if (v.size() == 4) flags |= polygon_bits::quad;
        // Corner numbers within the polygon, not vertex numbers. The comparisons are strict, so a
        // tie keeps the earlier corner and a flat polygon gets 0 for both. Heights 10, 0, 30 give
        // lo = 1 and hi = 2; smaller y is higher in the world, so lo is the corner nearest the
        // sky.
        u32 lo = 0, hi = 0;
        for (u32 i = 0; i < v.size(); ++i) {
            if (vertices[v[i]][1] < vertices[v[lo]][1]) lo = i;
            if (vertices[v[i]][1] > vertices[v[hi]][1]) hi = i;
        }
        // The corner numbers are merged with OR, so the caller's flags must leave those bits
        // clear.
        flags |= lo << polygon_bits::lowest_vertex_shift | hi << polygon_bits::highest_vertex_shift;
        polygons.push_back({v, flags});
        return (u16)(polygons.size() - 1);
    }
    // A horizontal square facing up (toward smaller y), x0..x1 by z0..z1 at height y.
    u16 floor(s16 x0, s16 z0, s16 x1, s16 z1, s16 y, u32 flags = 0) {
        // Corners go row by row, not round the edge: two at z0, then two at z1. ground() swaps the
        // middle two, which reverses the winding.
        return polygon({vertex(x0, y, z0), vertex(x1, y, z0), vertex(x0, y, z1), vertex(x1, y, z1)}, flags);
    }
    // The square wound the other way: the vertical line test takes it as a
    // floor whose contact normal faces up.
    u16 ground(s16 x0, s16 z0, s16 x1, s16 z1, s16 y, u32 flags = 0) {
        return polygon({vertex(x0, y, z0), vertex(x0, y, z1), vertex(x1, y, z0), vertex(x1, y, z1)}, flags);
    }
    // A ceiling for the vertical line test: the ceiling bit reverses the outline.
    u16 ceiling(s16 x0, s16 z0, s16 x1, s16 z1, s16 y) { return floor(x0, z0, x1, z1, y, polygon_bits::ceiling); }

    // Cells are 1024 units wide, 64 to a row, with row and column 0 at -32768. (1500, -100) is
    // column 33 of row 31, cell 2017. Coordinates outside the s16 range would give another row's
    // cell or an index past the table.
    u32 cell_of(s32 x, s32 z) const { return (u32)(((z + 32768) >> 10) * 64 + ((x + 32768) >> 10)); }

    // Writes the map file's chunks and publishes map_data for `area`.
    map_data commit_map(s32 area = 0, u8 zone_width = 8, u8 zone_shift = 13) {
        map_data md = map_data_record(ctx);
        map_data_pointer.set(ctx, md.at);
        map_header h(ctx, alloc(map_header::record_size));
        h.set_area(area);
        md.set_header(h.at);
        world_mesh mesh(ctx, alloc(world_mesh::record_size));
        md.set_world_mesh(mesh.at);
        // One spare entry each, so that an empty map still gets separate arrays.
        const u32 va = alloc(8 * (u32)vertices.size() + 8), pa = alloc(16 * (u32)polygons.size() + 16);
        mesh.set_vertices(va);
        mesh.set_polygons(pa);
        mesh.set_vertex_count((u16)vertices.size());
        mesh.set_polygon_count((u16)polygons.size());
        for (u32 i = 0; i < vertices.size(); ++i) {
            map_vertex v = table_entry<map_vertex>(ctx, va, i);
            for (u32 k = 0; k < 3; ++k) v.set_v(k, vertices[i][k]);
        }
        std::map<u32, std::vector<u16>> cells;
        for (u32 i = 0; i < polygons.size(); ++i) {
            map_polygon p = table_entry<map_polygon>(ctx, pa, i);
            const auto& [v, flags] = polygons[i];
            for (u32 k = 0; k < v.size(); ++k) p.set_vertex(k, v[k]);
            p.set_flags(flags);
            // Starting values lie outside the s16 range, so the first vertex replaces them all.
            s32 x0 = 99999, x1 = -99999, z0 = 99999, z1 = -99999;
            for (u16 n : v) {
                x0 = std::min<s32>(x0, vertices[n][0]), x1 = std::max<s32>(x1, vertices[n][0]);
                z0 = std::min<s32>(z0, vertices[n][2]), z1 = std::max<s32>(z1, vertices[n][2]);
            }
            // Cells come from the bounding box, so a triangle is also listed in cells that only
            // its box touches. Both ends are included: x from 0 to 1024 covers columns 32 and 33.
            for (s32 r = (z0 + 32768) >> 10; r <= (z1 + 32768) >> 10; ++r)
                for (s32 c = (x0 + 32768) >> 10; c <= (x1 + 32768) >> 10; ++c) cells[(u32)(r * 64 + c)].push_back((u16)i);
        }
        // Runs after the computed lists are complete, so a forced list replaces the computed one,
        // or adds a cell that no polygon overlaps.
        for (auto& [c, list] : forced_cells) cells[c] = list;
        collision_grid grid(ctx, alloc(collision_grid::record_size));
        md.set_collision_grid(grid.at);
        grid.set_index_table(alloc(64 * 64 * 2));
        // 0xffff marks a cell without a record; grid_cell_at reads it as -1 and returns 0.
        for (u32 i = 0; i < 64 * 64; ++i) guest_write16(ctx, grid.index_table() + 2 * i, 0xffff);
        grid.set_cells(alloc(12 * (u32)cells.size() + 12));
        grid.set_cell_count((u16)cells.size());
        u32 n = 0;
        for (auto& [c, list] : cells) {
            // The polygon's greatest y, which is its lowest point in the world.
            auto top = [&](u16 p) {
                s32 y = -99999;
                for (u16 k : polygons[p].first) y = std::max<s32>(y, vertices[k][1]);
                return y;
            };
            // Polygons at smaller y come first, so one at -50 precedes one at 100, and ties keep
            // polygon order. Forced lists are left as given, which lets a test supply an unsorted
            // one.
            if (!forced_cells.count(c))
                std::stable_sort(list.begin(), list.end(), [&](u16 a, u16 b) { return top(a) < top(b); });
            grid_cell g = table_entry<grid_cell>(ctx, grid.cells(), n);
            g.set_polygon_count((u16)list.size());
            g.set_polygons(alloc(2 * (u32)list.size() + 2));
            // An empty forced list keeps these values, leaving a minimum above the maximum.
            s32 lo = 32767, hi = -32768;
            for (u32 i = 0; i < list.size(); ++i) {
                guest_write16(ctx, g.polygons() + 2 * i, list[i]);
                for (u16 k : polygons[list[i]].first) lo = std::min<s32>(lo, vertices[k][1]), hi = std::max<s32>(hi, vertices[k][1]);
            }
            g.set_min_y((s16)lo);
            g.set_max_y((s16)hi);
            // The index table is addressed by cell number and holds the record's position; records
            // follow rising cell number because std::map iterates in key order.
            guest_write16(ctx, grid.index_table() + 2 * c, (u16)n++);
        }
        zone_grid zg(ctx, alloc(zone_grid::record_size));
        md.set_zone_grid(zg.at);
        zg.set_width(zone_width);
        zg.set_shift(zone_shift);
        // The grid is square with 12 bytes per cell. By default 8 cells of 1 << 13 units span
        // 65536, the whole s16 range. The cells' contents are left for the test to write.
        zg.set_cells(alloc(12u * zone_width * zone_width));
        return md;
    }
    // The grid_cell record under (x, z) as committed.
    u32 grid_cell_at(s32 x, s32 z) {
        collision_grid grid(ctx, map_data_record(ctx).collision_grid());
        const s16 e = (s16)guest_read16(ctx, grid.index_table() + 2 * cell_of(x, z));
        return e < 0 ? 0 : grid.cells() + 12 * (u32)e;
    }
    u32 polygon_address(u16 i) { return world_mesh(ctx, map_data_record(ctx).world_mesh()).polygons() + 16u * i; }

    u32 short_vec(s16 x, s16 y, s16 z) {
        const short_vector v(ctx, alloc(short_vector::record_size));
        v.set_x(x), v.set_y(y), v.set_z(z);
        return v.at;
    }

    // The level file: `areas` groups in each typed table.
    map_data level{ctx, 0};
    u32 entity_array = 0;
    // The first two hold the address of each area's item array, but link_groups_ holds the group
    // records, so link_item has to read the items pointer from the record.
    std::vector<u32> zone_groups, path_groups, link_groups_;
    // Call it once per fixture: the address vectors are appended to, so after a second call the
    // item helpers would still return the first call's addresses.
    map_data commit_level_tables(u32 areas, u32 entities, u32 zones_per_area, u32 paths_per_area, u32 links_per_area) {
        level = level_data_record(ctx);
        level_data_pointer.set(ctx, level.at);
        map_header h(ctx, alloc(map_header::record_size));
        // A level's header stores the negated number of areas: 3 areas give -3.
        h.set_area(-(s32)areas);
        level.set_header(h.at);
        const entity_table defs(ctx, alloc(entity_table::record_size));
        level.set_object_defs(defs.at);
        defs.set_count((u16)entities);
        entity_array = alloc(68 * entities + 4);
        defs.set_records(entity_array);
        // Builds one table as a chunk that points to an array of 8-byte groups, one per area, each
        // with its own item array. Returns the chunk and appends the item addresses to out in area
        // order.
        auto table = [&](u32 per_area, u32 item_size, std::vector<u32>& out) {
            const u32 chunk = alloc(16), groups = alloc(8 * areas);
            level_group_table(ctx, chunk).set_groups(groups);
            for (u32 a = 0; a < areas; ++a) {
                level_group g = table_entry<level_group>(ctx, groups, a);
                g.set_count((u16)per_area);
                g.set_items(alloc(item_size * per_area + 4));
                out.push_back(g.items());
            }
            return chunk;
        };
        level.set_zones(table(zones_per_area, zone::record_size, zone_groups));
        level.set_paths(table(paths_per_area, path_record::record_size, path_groups));
        // Link groups are 20-byte records with two lists, items and entries, so the helper above
        // does not fit them.
        const u32 chunk = alloc(16), groups = alloc(20 * areas);
        level_group_table(ctx, chunk).set_groups(groups);
        for (u32 a = 0; a < areas; ++a) {
            link_group g = table_entry<link_group>(ctx, groups, a);
            g.set_item_count((u16)links_per_area);
            g.set_entry_count((u16)links_per_area);
            g.set_items(alloc(12 * links_per_area + 4));
            g.set_entries(alloc(8 * links_per_area + 4));
            link_groups_.push_back(g.at);
        }
        level.set_link_groups(chunk);
        return level;
    }
    u32 entity(u32 i) const { return entity_array + 68 * i; }
    // The strides here and in path_item must equal the record sizes the tables were allocated
    // with. Indices are not checked.
    u32 zone_item(u32 area, u32 i) const { return zone_groups[area] + 60 * i; }
    u32 path_item(u32 area, u32 i) const { return path_groups[area] + 28 * i; }
    u32 link_item(u32 area, u32 i) { return link_group(ctx, link_groups_[area]).items() + 12 * i; }
    // Makes `item` name the next item: type, group, index.
    void link(u32 item, u32 type, u32 group, u32 index) {
        const level_ref ref(ctx, item);
        // The index takes the low 11 bits and the group the 5 above: group 2, index 5 is 0x1005.
        // An index of 2048 or more would spill into the group, and a group above 31 is cut off.
        ref.set_item((u16)(group << 11 | index));
        ref.set_type((u8)type);
    }
};
