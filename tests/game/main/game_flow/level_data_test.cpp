/*
 * Checks how a level file loaded into memory is fixed up in place: offsets become addresses,
 * texture numbers and coordinates are remapped, and a record of the file's parts is filled in.
 * level_file plays the loader's surroundings, with a heap block, a chunk handler table and a
 * texture remap, and also builds the file: header() first, then chunk() for each part, then
 * load(), which writes the tag directory and runs the code under test. map_file and
 * level_file_chunks lay out the two kinds of file. The tests compare the memory afterwards with
 * the offsets those two wrote.
 */
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/level_data_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_grid.h"
#include "game/records/entity_table.h"
#include "game/records/level_group.h"
#include "game/records/map_header.h"
#include "game/records/map_polygon.h"
#include "game/records/path_record.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "game/records/zone_grid.h"
#include "tests/game/main/call_recorder.h"

namespace {
// Numbering starts at 1 because tag 0 ends the handler table.
enum tag : u32 { t_head = 1, t_objects, t_zones, t_zone_grid, t_collision, t_mesh, t_paths, t_links, t_skip };
constexpr u32 file_size = 0x3000;
constexpr u32 areas = 0x80190000, remap = 0x80190100, slot_cells = 0x80190200, slots = 0x80190300;

// A heap with one loaded file, the chunk handler table of the executable,
// and an area whose textures 0, 1, 2 map to slots 5, 6, 7.
struct level_file {
    game_machine m;
    u32 file = 0;
    std::vector<u32> tags;
    u32 end = 0;

    level_file() {
        call<heap_init>(m.ctx, 0x80120000, 0x20000);
        file = call<heap_alloc>(m.ctx, file_size, 0);
        // t_skip has an entry with a null handler, which makes the loader pass over the chunk and
        // still succeed. A tag with no entry at all stops the load instead.
        const u32 handlers[][2] = {{t_head, chunk_header_keep::address},
                                   {t_objects, chunk_object_definitions::address},
                                   {t_zones, chunk_zone_groups::address},
                                   {t_zone_grid, chunk_zone_grid::address},
                                   {t_collision, chunk_collision_grid::address},
                                   {t_mesh, chunk_world_mesh::address},
                                   {t_paths, chunk_type3_groups::address},
                                   {t_links, chunk_type2_groups::address},
                                   {t_skip, 0}};
        u32 at = chunk_handler_table;
        for (auto& h : handlers) {
            chunk_handler_entry e(m.ctx, at);
            e.set_tag(h[0]);
            e.set_handler(h[1]);
            at += chunk_handler_entry::record_size;
        }
        chunk_handler_entry(m.ctx, at).set_tag(0);
        // The remap is reached through the level's area list. Area 1 is the entry one record past
        // the start of that list, so the area set in game_progress has to match.
        level_table(m.ctx, 0).set_areas(areas);
        area_entry(m.ctx, areas + area_entry::record_size).set_texture_remap(remap);
        game_progress(m.ctx).set_area(1);
        texture_slot_table.set(m.ctx, slot_cells);
        // Texture i maps to slot 5 + i, and the slots differ in size and origin (128 x 64 at 10,
        // 20, then 64 x 32 at 11, 21), so scaling by the wrong slot gives other numbers.
        for (u32 i = 0; i < 3; ++i) {
            guest_write16(m.ctx, remap + 2 * i, (u16)(5 + i));
            texture_slot_record s(m.ctx, slots + 16 * i);
            guest_write32(m.ctx, slot_cells + 4 * (5 + i), s.at);
            s.set_width((u8)(128 >> i));
            s.set_height((u8)(64 >> i));
            s.set_u0((u8)(10 + i));
            s.set_v0((u8)(20 + i));
        }
    }
    void poke(u32 offset, u32 value) { guest_write32(m.ctx, file + offset, value); }
    u32 word(u32 offset) { return guest_read32(m.ctx, file + offset); }
    // Appends a chunk of `size` bytes; returns its offset.
    u32 chunk(u32 t, u32 size) {
        // Chunks lie back to back and a size includes the chunk's own header: after the 24-byte
        // file header the next chunk starts at offset 24. The tag is also remembered for the
        // directory.
        const u32 at = end;
        level_chunk c(m.ctx, file + at);
        c.set_tag(t);
        c.set_size(size);
        tags.push_back(t);
        end += size;
        return at;
    }
    // The header chunk (first) with its kind; the directory goes after the last chunk.
    void header(s32 kind) {
        chunk(t_head, map_header::record_size);
        // The value chooses the destination: the tests expect 0 to fill the map record and -2 the
        // level record.
        map_header(m.ctx, file).set_area(kind);
    }
    u32 load() {
        map_header h(m.ctx, file);
        // Count and directory are written only now, from `tags`, so a test can change that list
        // after building the file and make the directory differ from the chunks.
        h.set_chunk_count((s16)tags.size());
        h.set_tag_directory(end);
        for (u32 i = 0; i < tags.size(); ++i) poke(end + 4 * i, tags[i]);
        return call<level_data_file_load>(m.ctx, 6, file);
    }
};

// A map file: zone grid, collision grid, world mesh and a chunk without a handler.
void map_file(level_file& f) {
    f.header(0);
    const u32 zg = f.chunk(t_zone_grid, zone_grid::record_size);
    // Only the width is set, and four cells are expected to be handled, a grid of 2 x 2.
    zone_grid(f.m.ctx, f.file + zg).set_width(2);
    zone_grid(f.m.ctx, f.file + zg).set_cells(0x2800);
    for (u32 i = 0; i < 4; ++i) {
        zone_grid_cell cell(f.m.ctx, f.file + 0x2800 + zone_grid_cell::record_size * i);
        // The last cell has no zone list, which checks that a zero offset stays zero instead of
        // becoming the file's address.
        cell.set_zone_list(i == 3 ? 0 : 0x2900 + 4 * i);
        cell.set_entities(0xdead);
    }
    const u32 cg = f.chunk(t_collision, collision_grid::record_size);
    collision_grid(f.m.ctx, f.file + cg).set_index_table(0x200);
    collision_grid(f.m.ctx, f.file + cg).set_cells(0x2200);
    // 0xffff marks an index entry without a cell. The 4096 halfwords fill 0x200 up to 0x2200,
    // where the cells begin. Cell 0 is named once, cell 2 twice and cell 1 not at all.
    for (u32 i = 0; i < 4096; ++i) guest_write16(f.m.ctx, f.file + 0x200 + 2 * i, 0xffff);
    guest_write16(f.m.ctx, f.file + 0x200 + 2 * 5, 0);
    guest_write16(f.m.ctx, f.file + 0x200 + 2 * 6, 2);
    guest_write16(f.m.ctx, f.file + 0x200 + 2 * 7, 2);  // one cell named twice
    for (u32 c = 0; c < 3; ++c) grid_cell(f.m.ctx, f.file + 0x2200 + grid_cell::record_size * c).set_polygons(0x50 + 0x10 * c);
    const u32 wm = f.chunk(t_mesh, world_mesh::record_size);
    world_mesh mesh(f.m.ctx, f.file + wm);
    mesh.set_polygon_count(3);
    mesh.set_uv_count(2);
    mesh.set_polygons(0x2300);
    mesh.set_vertices(0);
    mesh.set_uvs(0x2400);
    mesh.set_coarse_a(0x2500);
    mesh.set_coarse_b(0x2600);
    const u16 uv_words[] = {0x8000, 0x8000, 0x0001};  // two polygons share set 0; set 1 is not marked
    for (u32 i = 0; i < 3; ++i) {
        map_polygon p(f.m.ctx, f.file + 0x2300 + 16 * i);
        p.set_texture((u16)i);
        p.set_uv(uv_words[i]);
    }
    // Each set is four u, v byte pairs, so the first eight bytes are set 0 and the rest, all 255,
    // are set 1, which must come out unchanged.
    const u8 uv[16] = {255, 255, 100, 0, 0, 128, 51, 51, 255, 255, 255, 255, 255, 255, 255, 255};
    for (u32 i = 0; i < 16; ++i) guest_write8(f.m.ctx, f.file + 0x2400 + i, uv[i]);
    f.chunk(t_skip, 8);
}

// A level file of two areas: object definitions, zones, paths and curve links.
void level_file_chunks(level_file& f) {
    f.header(-2);
    const u32 ob = f.chunk(t_objects, entity_table::record_size);
    entity_table(f.m.ctx, f.file + ob).set_records(0x100);
    const u32 zn = f.chunk(t_zones, level_group_table::record_size);
    level_group_table(f.m.ctx, f.file + zn).set_groups(0x200);
    level_group(f.m.ctx, f.file + 0x200).set_count(2);  // group 0: two zones at 0x300; group 1 empty, items 0
    level_group(f.m.ctx, f.file + 0x200).set_items(0x300);
    zone z0(f.m.ctx, f.file + 0x300), z1(f.m.ctx, f.file + 0x300 + zone::record_size);
    // In both zones the code equals the low byte of the id, so the 0x80 flag decides which link is
    // dropped.
    z0.set_flags(0x80);  // one-way, linked to itself: the link is dropped
    z0.set_id(0x0801);
    z0.set_code(1);
    z1.set_flags(0x7f);  // not one-way: kept
    z1.set_id(0x0802);
    z1.set_code(2);
    const u32 pa = f.chunk(t_paths, level_group_table::record_size);
    level_group_table(f.m.ctx, f.file + pa).set_groups(0x400);
    level_group(f.m.ctx, f.file + 0x400).set_count(1);
    level_group(f.m.ctx, f.file + 0x400).set_items(0x500);
    path_record path(f.m.ctx, f.file + 0x500);
    path.set_node_count(2);
    path.set_nodes(0x600);
    const path_node n0(f.m.ctx, f.file + 0x600), n1(f.m.ctx, f.file + 0x600 + path_node::record_size);
    n0.set_links(0x700);
    n0.set_link_values(0);
    // The second node has both offsets, while the first has no link values, so the zero and
    // non-zero cases are both covered.
    n1.set_links(0x710);
    n1.set_link_values(0x720);
    const u32 ln = f.chunk(t_links, level_group_table::record_size);
    level_group_table(f.m.ctx, f.file + ln).set_groups(0x800);
    link_group g(f.m.ctx, f.file + 0x800);
    g.set_item_count(1);
    g.set_entry_count(2);
    g.set_items(0x900);
    g.set_entries(0xa00);
    g.set_vertices(0);
    link_item(f.m.ctx, f.file + 0x900).set_data(0x950);
    area_link(f.m.ctx, f.file + 0xa00).set_vertices(0xa50);
    area_link(f.m.ctx, f.file + 0xa00 + area_link::record_size).set_vertices(0);
}
}  // namespace

TEST(level_data, map_file_is_relocated_in_place) {
    level_file f;
    map_file(f);
    map_data_pointer.set(f.m.ctx, 0);
    // A marker value shows that loading a map file does not touch the level pointer.
    level_data_pointer.set(f.m.ctx, 0x12345678);
    EXPECT_EQ(f.load(), 0u);
    const u32 F = f.file;
    map_data r = map_data_record(f.m.ctx);
    EXPECT_EQ(map_data_pointer(f.m.ctx), r.at);
    EXPECT_EQ(level_data_pointer(f.m.ctx), 0x12345678u);  // the level file's record is left alone
    EXPECT_EQ(r.file(), F);
    EXPECT_EQ(r.header(), F);
    EXPECT_EQ(r.zone_grid(), F + 24);
    EXPECT_EQ(r.collision_grid(), F + 40);
    EXPECT_EQ(r.world_mesh(), F + 60);
    EXPECT_EQ(r.object_defs(), 0u);
    // The directory follows the chunks, whose sizes are 24 + 16 + 20 + 36 + 8 = 104.
    EXPECT_EQ(map_header(f.m.ctx, F).tag_directory(), F + 104);
    // Zone grid: cell lists relocated (0 stays 0), entity heads cleared.
    zone_grid zg(f.m.ctx, r.zone_grid());
    EXPECT_EQ(zg.cells(), F + 0x2800);
    for (u32 i = 0; i < 4; ++i) {
        zone_grid_cell c = table_entry<zone_grid_cell>(f.m.ctx, zg.cells(), i);
        EXPECT_EQ(c.zone_list(), i == 3 ? 0 : F + 0x2900 + 4 * i) << i;
        EXPECT_EQ(c.entities(), 0u) << i;
    }
    // Collision grid: only named cells; a cell named twice is not pushed past the file.
    collision_grid cg(f.m.ctx, r.collision_grid());
    EXPECT_EQ(cg.index_table(), F + 0x200);
    EXPECT_EQ(cg.cells(), F + 0x2200);
    EXPECT_EQ(grid_cell(f.m.ctx, F + 0x2200).polygons(), F + 0x50);
    // No index entry names this cell, so it still holds the plain offset.
    EXPECT_EQ(grid_cell(f.m.ctx, F + 0x2200 + 12).polygons(), 0x60u);
    // Two index entries name this cell. Adding the file address for each of them would give F + F
    // + 0x70.
    EXPECT_EQ(grid_cell(f.m.ctx, F + 0x2200 + 24).polygons(), F + 0x70);
    // World mesh: offsets, texture remap, and the shared set scaled once by the
    // first polygon's slot (128 x 64 at 10, 20).
    world_mesh mesh(f.m.ctx, r.world_mesh());
    EXPECT_EQ(mesh.polygons(), F + 0x2300);
    EXPECT_EQ(mesh.vertices(), 0u);
    EXPECT_EQ(mesh.uvs(), F + 0x2400);
    EXPECT_EQ(mesh.coarse_a(), F + 0x2500);
    EXPECT_EQ(mesh.coarse_b(), F + 0x2600);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(map_polygon(f.m.ctx, F + 0x2300 + 16 * i).texture(), 5 + i);
    // A coordinate becomes origin + value * size / 255, rounded down: 255 gives 10 + 128 = 138 and
    // 20 + 64 = 84, and 51 gives 10 + 25 = 35 and 20 + 12 = 32. A second scaling through the
    // polygon that shares the set would change these again.
    const u8 want[16] = {138, 84, 60, 20, 10, 52, 35, 32, 255, 255, 255, 255, 255, 255, 255, 255};
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(guest_read8(f.m.ctx, F + 0x2400 + i), want[i]) << i;
}

TEST(level_data, level_file_groups_are_relocated) {
    level_file f;
    level_file_chunks(f);
    EXPECT_EQ(f.load(), 0u);
    const u32 F = f.file;
    map_data r = level_data_record(f.m.ctx);
    EXPECT_EQ(level_data_pointer(f.m.ctx), r.at);
    EXPECT_EQ(r.header(), F);
    EXPECT_EQ(entity_table(f.m.ctx, r.object_defs()).records(), F + 0x100);
    EXPECT_EQ(r.zones(), F + 24 + 16);
    // A group is a count followed by its items at +4, eight bytes in all, so 0x204 belongs to
    // group 0 and 0x20c to group 1.
    EXPECT_EQ(f.word(0x204), F + 0x300);
    EXPECT_EQ(f.word(0x20c), 0u);  // an empty group's items stay 0
    EXPECT_EQ(zone(f.m.ctx, F + 0x300).code(), 0);
    EXPECT_EQ(zone(f.m.ctx, F + 0x300 + zone::record_size).code(), 2);
    EXPECT_EQ(f.word(0x404), F + 0x500);
    EXPECT_EQ(f.word(0x500 + 24), F + 0x600);
    // A path node is 28 bytes, with its links at +20 and their values at +24; the second node
    // therefore starts at 0x61c.
    EXPECT_EQ(f.word(0x600 + 20), F + 0x700);
    EXPECT_EQ(f.word(0x600 + 24), 0u);
    EXPECT_EQ(f.word(0x600 + 28 + 20), F + 0x710);
    EXPECT_EQ(f.word(0x600 + 28 + 24), F + 0x720);
    EXPECT_EQ(f.word(0x808), F + 0x900);
    EXPECT_EQ(f.word(0x80c), F + 0xa00);
    EXPECT_EQ(f.word(0x810), 0u);
    EXPECT_EQ(f.word(0x900 + 8), F + 0x950);
    EXPECT_EQ(f.word(0xa00 + 4), F + 0xa50);
    EXPECT_EQ(f.word(0xa08 + 4), 0u);
}

TEST(level_data, offsets_outside_the_file_are_left_alone) {
    level_file f;
    level_file_chunks(f);
    f.poke(24 + 12, 0x7fff0);  // object definitions far past the file
    f.poke(0x204, 0x40000);    // zone items past it
    // Added to the file address this would wrap round to 16 bytes before the file, so a check on
    // the sum against the file's end alone would let it through.
    f.poke(0x600 + 28 + 20, 0xfffffff0);
    // Offsets out of range are skipped without failing the load, which still returns 0.
    EXPECT_EQ(f.load(), 0u);
    EXPECT_EQ(f.word(24 + 12), 0x7fff0u);
    EXPECT_EQ(f.word(0x204), 0x40000u);
    // In the normal load this zone's code is cleared to 0; keeping 1 shows that the group's items
    // were not visited.
    EXPECT_EQ(zone(f.m.ctx, f.file + 0x300).code(), 1);  // not walked
    EXPECT_EQ(f.word(0x600 + 28 + 20), 0xfffffff0u);
    EXPECT_EQ(f.word(0x600 + 28 + 24), f.file + 0x720);  // its neighbour still is
}

TEST(level_data, handling_stops_at_a_disagreeing_or_unknown_chunk) {
    struct case_ { const char* what; u32 bad_tag; bool in_directory; };
    const case_ cases[] = {{"directory disagrees", 0, true}, {"no handler entry", 0x77, false}};
    for (auto c : cases) {
        level_file f;
        level_file_chunks(f);
        if (c.in_directory) {
            // Entry 2 is the zones chunk, after the header and the object definitions. Its own tag
            // stays as it was, so only the directory is wrong.
            f.tags[2] = t_links;  // the zones chunk is listed as a link chunk
        } else {
            // Offset 40 is the zones chunk's tag (24 + 16). The directory gets the same value, so
            // the two agree and the load can fail only on the missing handler entry.
            f.poke(40, c.bad_tag);
            f.tags[2] = c.bad_tag;
        }
        EXPECT_EQ(f.load(), 1u) << c.what;
        map_data r = level_data_record(f.m.ctx);
        EXPECT_EQ(r.object_defs(), f.file + 24) << c.what;  // handled before the stop
        EXPECT_EQ(r.zones(), 0u) << c.what;
        // The paths chunk is well formed but comes after the bad one, so its empty field shows
        // that the walk ended there.
        EXPECT_EQ(r.paths(), 0u) << c.what;
        EXPECT_EQ(f.word(0x204), 0x300u) << c.what;
    }
    {
        level_file f;  // a second map file replaces the record's contents
        map_file(f);
        f.load();
        // A map file has no object definitions, so this value can disappear only if the record is
        // cleared before the chunks are handled.
        map_data_record(f.m.ctx).set_object_defs(0x1234);
        // Starting again from offset 0 makes map_file write plain offsets over the addresses left
        // by the first load, so the same block can be loaded a second time.
        f.tags.clear();
        f.end = 0;
        map_file(f);
        EXPECT_EQ(f.load(), 0u);
        EXPECT_EQ(map_data_record(f.m.ctx).object_defs(), 0u);
        call<level_data_pointers_clear>(f.m.ctx);
        EXPECT_EQ(map_data_pointer(f.m.ctx), 0u);
        EXPECT_EQ(level_data_pointer(f.m.ctx), 0u);
    }
}
