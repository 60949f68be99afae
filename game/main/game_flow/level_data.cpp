#include "game/declarations/main/game_flow/level_data_decl.h"

#include "game/kernel/heap.h"
#include "game/kernel/loaded_file.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_grid.h"
#include "game/records/entity_table.h"
#include "game/records/level_group.h"
#include "game/records/map_header.h"
#include "game/records/map_polygon.h"
#include "game/records/path_record.h"
#include "game/records/texture_coord_set.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "game/records/zone_grid.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

// A map or level file comes from the disc: every offset is checked against
// the heap block the file was loaded into. An offset that leads outside the
// file is left as it is (and logged), and nothing is followed through it.

namespace {
constexpr u32 collision_index_count = collision_grid_width * collision_grid_width;
constexpr u32 zone_link_self_bits = 0x7ff;  // item index in a zone's id
constexpr u32 uv_set_size = 8;              // four u, v byte pairs
constexpr u32 uv_set_shared = 0x8000;       // polygon +10: names a texture-coordinate set

// The file a chunk handler works on: the one the index record names.
bool record_file(guest_context& ctx, const map_data& r, file_span& f) {
    if (loaded_span(ctx, r.file(), f)) return true;
    log_printf("level data: file at %08x is not in a loaded block; chunk left as loaded\n", r.file());
    return false;
}

// Replaces the offset at `field` by its address in the file; 0 stays 0. An
// offset outside the file stays unrelocated. Returns the address, or 0 when
// there is nothing to follow.
u32 relocate(guest_context& ctx, const file_span& f, u32 field) {
    if (!f.holds(field, 4)) {
        log_printf("level data: field at %08x lies outside the file\n", field);
        return 0;
    }
    const u32 offset = guest_read32(ctx, field);  // any offset word of a chunk, by its address
    if (offset == 0) return 0;
    if (offset >= f.size()) {
        log_printf("level data: offset %08x at %08x lies outside the file; left as it is\n", offset, field);
        return 0;
    }
    charge(ctx, 4);
    guest_write32(ctx, field, f.at(offset));
    return f.at(offset);
}

// True when `count` records of `bytes` from `address` lie in the file; logs otherwise.
bool array_in_file(const file_span& f, u32 address, u32 count, u32 bytes) {
    if (address == 0) return false;
    if (f.holds(address, (u64)count * bytes)) return true;
    log_printf("level data: %u records of %u bytes at %08x run past the file; not followed\n", count, bytes, address);
    return false;
}

// Groups of one group chunk: one per area, their number from the file's header.
u32 group_count(guest_context& ctx, const map_data& r) {
    const s32 kind = map_header(ctx, r.file()).area();
    return kind < 0 ? (u32)-kind : 0;
}

// A chunk's table of `level_group`s (one per area) and each group's array of
// T, relocated; `each` sees every item of the arrays that lie in the file.
template <class T, class F>
void group_items(guest_context& ctx, const file_span& f, const level_group_table& chunk, const map_data& r, F each) {
    const u32 groups = relocate(ctx, f, chunk.groups_address()), n = group_count(ctx, r);
    if (!array_in_file(f, groups, n, level_group::record_size)) return;
    for (u32 g = 0; g < n; ++g) {
        level_group group = table_entry<level_group>(ctx, groups, g);
        const u32 items = relocate(ctx, f, group.items_address());
        if (!array_in_file(f, items, group.count(), T::record_size)) continue;
        for (u32 i = 0; i < group.count(); ++i) each(table_entry<T>(ctx, items, i));
    }
}

// Scales each texture-coordinate set of the mesh into its texture slot's
// rectangle, once however many polygons share it, after remapping each
// polygon's texture to the area's slots.
void world_mesh_textures(guest_context& ctx, const file_span& f, const world_mesh& mesh) {
    const u32 sets = mesh.uv_count();
    const u32 work = call<heap_alloc_zeroed>(ctx, 4 * sets, uv_work_tag);
    level_entry level = level_table(ctx, (u32)game_progress(ctx).level());
    const u32 remap =
        area_entry(ctx, level.areas() + area_entry::record_size * (u32)game_progress(ctx).area()).texture_remap();
    const bool polygons_ok = array_in_file(f, mesh.polygons(), mesh.polygon_count(), map_polygon::record_size);
    const bool sets_ok = work != 0 && array_in_file(f, mesh.uvs(), sets, uv_set_size);
    if (work == 0 && sets != 0) log_printf("level data: no memory for the texture fix-up; coordinates left as they are\n");
    for (u32 i = 0; polygons_ok && i < mesh.polygon_count(); ++i) {
        map_polygon p = table_entry<map_polygon>(ctx, mesh.polygons(), i);
        charge(ctx, 14);
        // The remap, the slot table and the marks are plain arrays.
        const u32 texture = guest_read16(ctx, remap + 2 * p.texture());
        p.set_texture((u16)texture);
        texture_slot_record slot(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * texture));
        if (!(p.uv() & uv_set_shared) || !sets_ok) continue;
        const u32 k = p.uv() & 0x7fff;
        if (k >= sets) {
            log_printf("level data: polygon %u names texture-coordinate set %u of %u; left as it is\n", i, k, sets);
            continue;
        }
        if (guest_read32(ctx, work + 4 * k) != 0) continue;
        guest_write32(ctx, work + 4 * k, 1);
        const texture_coord_set set = table_entry<texture_coord_set>(ctx, mesh.uvs(), k);
        // A set is four u, v byte pairs, one per corner, walked by corner.
        for (u32 c = 0; c < 4; ++c) {
            const uv_pair corner = set.corner(c);
            const u32 u = corner.u(), v = corner.v();
            corner.set_u((u8)(u * slot.width() / 255 + slot.u0()));
            corner.set_v((u8)(v * slot.height() / 255 + slot.v0()));
        }
        charge(ctx, 40);
    }
    if (work != 0) call<heap_free>(ctx, work);
}
}  // namespace

GUEST_FUNCTION(0x8004b594, level_data_pointers_clear, () -> void) {
    charge(ctx, 3);
    map_data_pointer.set(ctx, 0);
    level_data_pointer.set(ctx, 0);
}

// Relocates the directory, picks the index record by the file's kind and runs
// each chunk's handler; 1 when a chunk disagrees with the directory, has no
// handler entry or a handler stops.
GUEST_FUNCTION(0x8004b5a4, level_data_file_load, (u32, u32 file) -> u32) {
    charge(ctx, 20);
    file_span f;
    if (!loaded_span(ctx, file, f) || !f.holds(file, map_header::record_size)) {
        log_printf("level data: file at %08x is not in a loaded block; left as loaded\n", file);
        return 1;
    }
    map_header header(ctx, file);
    const u32 directory = relocate(ctx, f, header.tag_directory_address());
    const bool level_file = header.area() < 0;
    map_data r = level_file ? level_data_record(ctx) : map_data_record(ctx);
    (level_file ? level_data_pointer : map_data_pointer).set(ctx, r.at);
    for (u32 i = 0; i < map_data::record_size; i += 4) guest_write32(ctx, r.at + i, 0);  // cleared word by word
    r.set_file(file);
    const s32 count = header.chunk_count();
    u32 result = 0;
    u32 chunk = file, tag_at = directory;
    for (s32 n = 0; n < count; ++n) {
        charge(ctx, 12);
        if (!f.holds(chunk, level_chunk::record_size) || !f.holds(tag_at, 4)) {
            log_printf("level data: chunk %d of the file at %08x lies outside it; handling stopped\n", n, file);
            result = 1;
            break;
        }
        level_chunk c(ctx, chunk);
        if (guest_read32(ctx, tag_at) != c.tag()) {  // the directory is a plain array of tags
            result = 1;
            break;
        }
        u32 handler = 0;
        bool found = false;
        for (u32 e = chunk_handler_table;; e += chunk_handler_entry::record_size) {
            chunk_handler_entry entry(ctx, e);
            charge(ctx, 5);
            if (entry.tag() == 0) break;
            if (entry.tag() == c.tag()) {
                handler = entry.handler();
                found = true;
                break;
            }
        }
        if (!found || (handler != 0 && call_address(ctx, handler, chunk, r.at) == 0)) {
            result = 1;
            break;
        }
        tag_at += 4;
        chunk += c.size();
    }
    return result;
}

GUEST_FUNCTION(0x8004b6f8, chunk_header_keep, (u32 chunk, map_data index) -> u32) {
    charge(ctx, 3);
    index.set_header(chunk);
    return 1;
}

GUEST_FUNCTION(0x8004b704, chunk_object_definitions, (u32 chunk_at, map_data r) -> u32) {
    entity_table chunk(ctx, chunk_at);
    charge(ctx, 10);
    r.set_object_defs(chunk.at);
    file_span f;
    if (record_file(ctx, r, f)) relocate(ctx, f, chunk.records_address());
    return 1;
}

// Trigger zones by area; a one-way link of a zone that names the zone itself is dropped.
GUEST_FUNCTION(0x8004b738, chunk_zone_groups, (u32 chunk_at, map_data r) -> u32) {
    level_group_table chunk(ctx, chunk_at);
    charge(ctx, 10);
    r.set_zones(chunk.at);
    file_span f;
    if (!record_file(ctx, r, f)) return 1;
    group_items<zone>(ctx, f, chunk, r, [&](zone z) {
        charge(ctx, 8);
        if (z.flags_byte() < 0 && z.code() == (z.id() & zone_link_self_bits)) z.set_code(0);
    });
    return 1;
}

GUEST_FUNCTION(0x8004b824, chunk_zone_grid, (u32 chunk_at, map_data r) -> u32) {
    zone_grid chunk(ctx, chunk_at);
    charge(ctx, 10);
    r.set_zone_grid(chunk.at);
    file_span f;
    if (!record_file(ctx, r, f)) return 1;
    const u32 cells = relocate(ctx, f, chunk.cells_address()), n = (u32)chunk.width() * chunk.width();
    if (!array_in_file(f, cells, n, zone_grid_cell::record_size)) return 1;
    for (u32 i = 0; i < n; ++i) {
        zone_grid_cell cell = table_entry<zone_grid_cell>(ctx, cells, i);
        relocate(ctx, f, cell.zone_list_address());
        cell.set_entities(0);
        charge(ctx, 6);
    }
    return 1;
}

// The cell of every used index gets its polygon list relocated, once per index naming it.
GUEST_FUNCTION(0x8004b8a0, chunk_collision_grid, (u32 chunk_at, map_data r) -> u32) {
    collision_grid chunk(ctx, chunk_at);
    charge(ctx, 10);
    r.set_collision_grid(chunk.at);
    file_span f;
    if (!record_file(ctx, r, f)) return 1;
    const u32 indices = relocate(ctx, f, chunk.index_table_address());
    const u32 cells = relocate(ctx, f, chunk.cells_address());
    if (!array_in_file(f, indices, collision_index_count, 2) || cells == 0) return 1;
    for (u32 i = 0; i < collision_index_count; ++i) {
        const s16 index = (s16)guest_read16(ctx, indices + 2 * i);
        charge(ctx, 5);
        if (index == -1) continue;
        const u32 cell = cells + grid_cell::record_size * (u32)(u16)index;
        if (!array_in_file(f, cell, 1, grid_cell::record_size)) continue;
        relocate(ctx, f, grid_cell(ctx, cell).polygons_address());
    }
    return 1;
}

GUEST_FUNCTION(0x8004b94c, chunk_world_mesh, (u32 chunk_at, map_data r) -> u32) {
    world_mesh chunk(ctx, chunk_at);
    charge(ctx, 16);
    r.set_world_mesh(chunk.at);
    file_span f;
    if (!record_file(ctx, r, f)) return 1;
    for (u32 field : {chunk.polygons_address(), chunk.vertices_address(), chunk.uvs_address(),
                      chunk.coarse_a_address(), chunk.coarse_b_address()})
        relocate(ctx, f, field);
    world_mesh_textures(ctx, f, chunk);
    return 1;
}

// Paths by area: each path's node array, and each node's two lists.
GUEST_FUNCTION(0x8004bd64, chunk_type3_groups, (u32 chunk_at, map_data r) -> u32) {
    level_group_table chunk(ctx, chunk_at);
    charge(ctx, 10);
    r.set_paths(chunk.at);
    file_span f;
    if (!record_file(ctx, r, f)) return 1;
    group_items<path_record>(ctx, f, chunk, r, [&](path_record path) {
        const u32 nodes = relocate(ctx, f, path.nodes_address());
        charge(ctx, 8);
        if (!array_in_file(f, nodes, path.node_count(), path_node::record_size)) return;
        for (u32 k = 0; k < path.node_count(); ++k) {
            path_node node = table_entry<path_node>(ctx, nodes, k);
            relocate(ctx, f, node.links_address());
            relocate(ctx, f, node.link_values_address());
        }
    });
    return 1;
}

// Curve links by area: each group's two item arrays and its third list.
GUEST_FUNCTION(0x8004bec0, chunk_type2_groups, (u32 chunk_at, map_data r) -> u32) {
    level_group_table chunk(ctx, chunk_at);
    charge(ctx, 10);
    r.set_link_groups(chunk.at);
    file_span f;
    if (!record_file(ctx, r, f)) return 1;
    const u32 groups = relocate(ctx, f, chunk.groups_address()), n = group_count(ctx, r);
    if (!array_in_file(f, groups, n, link_group::record_size)) return 1;
    for (u32 g = 0; g < n; ++g) {
        link_group group = table_entry<link_group>(ctx, groups, g);
        const u32 items = relocate(ctx, f, group.items_address());
        const u32 entries = relocate(ctx, f, group.entries_address());
        relocate(ctx, f, group.vertices_address());
        charge(ctx, 10);
        if (array_in_file(f, items, group.item_count(), link_item_size))
            for (u32 i = 0; i < group.item_count(); ++i)
                relocate(ctx, f, table_entry<link_item>(ctx, items, i).data_address());
        if (array_in_file(f, entries, group.entry_count(), area_link_size))
            for (u32 i = 0; i < group.entry_count(); ++i)
                relocate(ctx, f, table_entry<area_link>(ctx, entries, i).vertices_address());
    }
    return 1;
}
