#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 packets = 0x80180000, ot = 0x80170000, ot_end_marker = 0x00ffffff;
constexpr u16 clut = 0x1c40, page = 0x0087;
constexpr u32 red = 0x001f, green = 0x03e0, blue = 0x7c00, white = 0x7fff;
constexpr u32 selector_slots = 2 | 4 << 3 | 6 << 6 | 7 << 9;  // slots 2, 4, 6, 7 for corners 0..3
u16 slot_uv(u32 k) { return (u16)((k * 16) | (k * 16 + 1) << 8); }
u32 screen(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

// The camera at the origin looking along +z (H 256, screen centre 160, 120):
// a point (x, y, 1024) lands on (160 + x / 4, 120 + y / 4). One material, a
// texture-coordinate table, a 1024-entry ordering table, depth-cue tables of
// 128 steps (no fog), every polygon in one visible cell.
struct mesh_scene {
    game_machine m;
    guest_context& ctx = m.ctx;
    u32 next = 0x80140000;
    world_mesh mesh{ctx, 0};
    world_material material{ctx, 0};
    world_render_params_record p = world_render_params(ctx);
    depth_cue_tables cue = world_depth_cue(ctx);
    std::vector<std::vector<u16>> cells{{}};
    u16 polygons = 0, vertices = 0;

    u32 alloc(u32 bytes) {
        const u32 a = next;
        next += (bytes + 15) & ~15u;
        return a;
    }
    mesh_scene() {
        mesh = world_mesh(ctx, alloc(world_mesh::record_size));
        mesh.set_polygons(alloc(16 * 64));
        mesh.set_vertices(alloc(8 * 256));
        mesh.set_uvs(alloc(8 * 4));
        for (u32 k = 0; k < 4; ++k) guest_write16(ctx, mesh.uvs() + 8 + 2 * k, (u16)(0x4040 + k));
        material = world_material(ctx, alloc(world_material::record_size));
        for (u32 k = 0; k < 8; ++k) material.set_slot(k, slot_uv(k));
        material.set_clut(clut);
        material.set_page(page);
        const u32 table = alloc(16);
        guest_write32(ctx, table, material.at);
        texture_slot_table.set(ctx, table);

        p.set_drawn_list(alloc(4 * 64));
        p.set_drawn_capacity(64);
        p.set_subdivide_shift(20);
        p.set_fine_subdivide_shift(21);
        p.set_current(render_value::fog_far, 4000 << 16);
        const u32 block = alloc(3 * 128 + 192);
        cue.set_block(block);
        cue.set_fog_factors(block);
        cue.set_palette_steps(block + 2 * 192);
        cue.set_entries(128);

        for (u32 i = 0; i < 1024; ++i) guest_write32(ctx, ot + 4 * i, ot_end_marker);
        scratch_depth_shift.set(ctx, 2);
        scratch_ot_count.set(ctx, 1024);
        scratch_ot_current.set(ctx, ot);
        packet_write_ptr.set(ctx, packets);
        packet_limit.set(ctx, packets + 0x10000);

        for (int i = 0; i < 3; ++i) gte_write_control(ctx, gte_trx + i, 0);
        for (int i = 0; i < 5; ++i) gte_write_control(ctx, i, i == 0 || i == 2 || i == 4 ? 4096 : 0);
        gte_write_control(ctx, gte_h, 256);
        gte_write_control(ctx, gte_ofx, 160u << 16);
        gte_write_control(ctx, gte_ofy, 120u << 16);
        gte_write_control(ctx, gte_zsf3, 1365);
        gte_write_control(ctx, gte_zsf4, 1024);
        for (int i = 0; i < 3; ++i) gte_write_control(ctx, gte_rfc + i, 0x800);  // far colour 128
    }
    u16 vertex(s32 x, s32 y, s32 z, u16 colour) {
        const map_vertex v = table_entry<map_vertex>(ctx, mesh.vertices(), vertices);
        v.set_x((s16)x), v.set_y((s16)y), v.set_z((s16)z), v.set_colour(colour);
        mesh.set_vertex_count((u16)(vertices + 1));
        return vertices++;
    }
    map_polygon polygon(std::vector<u16> v, u32 flags, u16 selector = selector_slots) {
        const map_polygon poly = table_entry<map_polygon>(ctx, mesh.polygons(), polygons);
        for (u32 k = 0; k < v.size(); ++k) poly.set_vertex(k, v[k]);
        poly.set_flags(flags | (v.size() == 4 ? 1u : 0u));
        poly.set_texture(0);
        poly.set_uv(selector);
        cells.back().push_back(polygons++);
        return poly;
    }
    // Corners (-h, -h), (h, -h), (-h, h) [, (h, h)] of a square at depth z,
    // moved by dx; screen half size h / 4 at z = 1024.
    map_polygon triangle(s32 h = 128, s32 z = 1024, u32 flags = 0, s32 dx = 0) {
        return polygon({vertex(dx - h, -h, z, red), vertex(dx + h, -h, z, green), vertex(dx - h, h, z, blue)}, flags);
    }
    map_polygon quad(s32 h = 128, s32 z = 1024, u32 flags = 0) {
        return polygon({vertex(-h, -h, z, red), vertex(h, -h, z, green), vertex(-h, h, z, blue), vertex(h, h, z, white)},
                       flags);
    }
    void new_cell() { cells.push_back({}); }
    void draw() {
        const u32 lists = alloc(2 * 64 * (u32)cells.size());
        for (u32 c = 0; c < cells.size(); ++c) {
            const visible_cell_entry e = p.visible_cell(c);
            e.set_polygon_count((u16)cells[c].size());
            e.set_polygons(lists + 128 * c);
            for (u32 i = 0; i < cells[c].size(); ++i) guest_write16(ctx, lists + 128 * c + 2 * i, cells[c][i]);
        }
        p.set_visible_count((s32)cells.size());
        call<world_mesh_draw>(ctx, mesh.at);
    }
    u32 used() { return packet_write_ptr(ctx) - packets; }
    u32 word(u32 offset) { return guest_read32(ctx, packets + offset); }
    u16 half(u32 offset) { return (u16)guest_read16(ctx, packets + offset); }
    bool marks_clear() {
        for (u16 i = 0; i < polygons; ++i)
            if (table_entry<map_polygon>(ctx, mesh.polygons(), i).flags() & 2) return false;
        return true;
    }
};

TEST(world_mesh_draw, packets_and_links_of_a_triangle_and_a_quad) {
    mesh_scene s;
    const map_polygon t = s.polygon({s.vertex(-128, -128, 1024, red), s.vertex(128, -128, 1024, green),
                                     s.vertex(-128, 128, 1024, blue)},
                                    4, 0x8001);  // by the nearest vertex; coordinates from table entry 1
    const map_polygon q = s.quad(128, 1024, 4);
    s.draw();
    ASSERT_EQ(s.used(), 40u + 52u);
    // Both sort at depth 1024: entry 1024 >> 2 of the ordering table.
    const u32 entry = ot + 4 * 256;
    EXPECT_EQ(guest_read32(s.ctx, entry), (packets + 40) & 0xffffff);
    const std::vector<u32> triangle = {
        9u << 24 | ot_end_marker,
        0x34u << 24 | 0x0000f0, screen(128, 88), 0x4040u | (u32)clut << 16,
        0x34u << 24 | 0x00f000, screen(192, 88), 0x4041u | (u32)page << 16,
        0x34u << 24 | 0xf00000, screen(128, 152)};
    for (u32 i = 0; i < triangle.size(); ++i) EXPECT_EQ(s.word(4 * i), triangle[i]) << "triangle word " << i;
    EXPECT_EQ(s.half(36), 0x4042);
    const std::vector<u32> quad = {
        12u << 24 | (packets & 0xffffff),
        0x3cu << 24 | 0x0000f0, screen(128, 88), slot_uv(2) | (u32)clut << 16,
        0x3cu << 24 | 0x00f000, screen(192, 88), slot_uv(4) | (u32)page << 16,
        0x3cu << 24 | 0xf00000, screen(128, 152), slot_uv(6),
        0x3cu << 24 | 0xf0f0f0, screen(192, 152)};
    for (u32 i = 0; i < quad.size(); ++i) {
        if (i == 9) continue;  // a halfword, below
        EXPECT_EQ(s.word(40 + 4 * i), quad[i]) << "quad word " << i;
    }
    EXPECT_EQ(s.half(40 + 36), slot_uv(6));
    EXPECT_EQ(s.half(40 + 48), slot_uv(7));
    EXPECT_EQ(guest_read32(s.ctx, s.p.drawn_list()), t.at);
    EXPECT_EQ(guest_read32(s.ctx, s.p.drawn_list() + 4), q.at);
    EXPECT_TRUE(s.marks_clear());
}

TEST(world_mesh_draw, a_polygon_of_two_cells_is_drawn_once) {
    mesh_scene s;
    s.triangle();
    s.new_cell();
    s.cells.back().push_back(0);
    // An entry past the count is not read.
    const map_polygon beyond = s.triangle(128, 2048);
    s.cells.back().pop_back();
    const visible_cell_entry spare = s.p.visible_cell(2);
    spare.set_polygon_count(1);
    spare.set_polygons(s.alloc(2));
    guest_write16(s.ctx, spare.polygons(), (u16)((beyond.at - s.mesh.polygons()) / 16));
    s.draw();
    EXPECT_EQ(s.used(), 40u);
    EXPECT_TRUE(s.marks_clear());
}

// Which polygons are drawn: the packet bytes written for one polygon.
TEST(world_mesh_draw, skips_what_cannot_be_seen) {
    struct skip_case {
        const char* name;
        std::function<void(mesh_scene&)> build;
        u32 bytes;
    };
    const skip_case cases[] = {
        {"front triangle", [](mesh_scene& s) { s.triangle(); }, 40},
        {"back triangle",
         [](mesh_scene& s) {
             s.polygon({s.vertex(-128, -128, 1024, red), s.vertex(-128, 128, 1024, blue), s.vertex(128, -128, 1024, green)}, 0);
         },
         0},
        {"never drawn 0x400", [](mesh_scene& s) { s.triangle(128, 1024, 0x400); }, 0},
        {"never drawn 0x800", [](mesh_scene& s) { s.triangle(128, 1024, 0x800); }, 0},
        {"nearest beyond the fog far", [](mesh_scene& s) { s.p.set_current(render_value::fog_far, 1023 << 16); s.triangle(); }, 0},
        {"nearest at the fog far",
         [](mesh_scene& s) {
             s.p.set_current(render_value::fog_far, 1024 << 16);
             s.polygon({s.vertex(-128, -128, 1024, red), s.vertex(128, -128, 3000, green), s.vertex(-128, 128, 3000, blue)}, 0);
         },
         40},
        {"sort depth 3", [](mesh_scene& s) { gte_write_control(s.ctx, gte_zsf3, 4); s.triangle(); }, 0},
        {"sort depth 4", [](mesh_scene& s) { gte_write_control(s.ctx, gte_zsf3, 6); s.triangle(); }, 40},
        {"left of the screen", [](mesh_scene& s) { s.triangle(128, 1024, 0, -1200); }, 0},
        {"right of the screen", [](mesh_scene& s) { s.triangle(128, 1024, 0, 1900); }, 0},
        // On screen means a corner left of x 512 and one above y 256 (160 + x / 4, 120 + y / 4).
        {"leftmost corner at x 511", [](mesh_scene& s) { s.triangle(128, 1024, 0, 1532); }, 40},
        {"leftmost corner at x 512", [](mesh_scene& s) { s.triangle(128, 1024, 0, 1536); }, 0},
        {"top corners at y 255",
         [](mesh_scene& s) {
             s.polygon({s.vertex(-128, 540, 1024, red), s.vertex(128, 540, 1024, green), s.vertex(-128, 796, 1024, blue)}, 0);
         },
         40},
        {"top corners at y 256",
         [](mesh_scene& s) {
             s.polygon({s.vertex(-128, 544, 1024, red), s.vertex(128, 544, 1024, green), s.vertex(-128, 800, 1024, blue)}, 0);
         },
         0},
        // The first half faces away, the second faces the camera.
        {"half-facing quad",
         [](mesh_scene& s) {
             s.polygon({s.vertex(240, 160, 1024, red), s.vertex(128, -128, 1024, green), s.vertex(-128, 128, 1024, blue),
                        s.vertex(128, 128, 1024, white)},
                       0);
         },
         52},
        {"back quad",
         [](mesh_scene& s) {
             s.polygon({s.vertex(-128, -128, 1024, red), s.vertex(-128, 128, 1024, blue), s.vertex(128, -128, 1024, green),
                        s.vertex(128, 128, 1024, white)},
                       0);
         },
         0},
        // Polygons left below the test count are held to the y limit.
        {"below the y limit",
         [](mesh_scene& s) {
             s.triangle();
             s.p.visible_cell(0).set_test_count(2);
             s.p.visible_cell(0).set_y_limit(-200);
         },
         0},
        {"within the y limit",
         [](mesh_scene& s) {
             s.triangle();
             s.p.visible_cell(0).set_test_count(2);
             s.p.visible_cell(0).set_y_limit(-128);
         },
         40},
    };
    for (const skip_case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh_scene s;
        c.build(s);
        s.draw();
        EXPECT_EQ(s.used(), c.bytes);
        EXPECT_TRUE(s.marks_clear());
    }
}

// Fog toward the far colour (128 each) and the darker palette, from the
// depth-cue tables at the polygon's depth.
TEST(world_mesh_draw, depth_cue_colours_and_palette) {
    struct cue_case {
        const char* name;
        u16 entries;
        bool tables, palette_cue;
        s32 scale;  // of the polygon: depth 1024 x scale
        u32 fogged_index;
        u32 colour;
        u16 palette;
    };
    const cue_case cases[] = {
        {"fog and palette", 128, true, true, 1, 16, 0x808080, clut + 960},
        {"palette cue off", 128, true, false, 1, 16, 0x808080, clut},
        // Depth 6144 (step 96) lies past the 64 steps of a 0-step table: the last entry.
        {"past the last entry", 0, true, true, 6, 63, 0x808080, clut + 960},
        {"no tables", 128, false, true, 1, 16, 0x0000f0, clut},
    };
    for (const cue_case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh_scene s;
        s.cue.set_entries(c.entries);
        guest_write16(s.ctx, s.cue.fog_factors() + 2 * c.fogged_index, 4096);
        guest_write8(s.ctx, s.cue.palette_steps() + c.fogged_index, 15);
        if (!c.tables) s.cue.set_block(0);
        s.p.set_current(render_value::fog_far, 8000 << 16);
        s.p.set_world_flags(c.palette_cue ? world_render_flag::palette_depth_cue : 0);
        s.triangle(128 * c.scale, 1024 * c.scale, 4);  // sorted by its nearest vertex: the same step
        s.draw();
        ASSERT_EQ(s.used(), 40u);
        EXPECT_EQ(s.word(4) & 0xffffff, c.colour);
        EXPECT_EQ(s.half(14), c.palette);
    }
}

// Subdivision tables for the test: every new vertex is the midpoint of
// corners 0 and 1 and goes to the second vertex of the first packet; the
// others write the third.
// `pair` goes to new vertex `pair_at` of each case (the others take corners 0 and 1).
void place_subdivision_tables(guest_context& ctx, u16 pair = 0x0100, u32 pair_at = 0) {
    for (u32 k = 0; k < 21; ++k) guest_write16(ctx, quad_parent_pairs + 2 * k, k == pair_at ? pair : 0x0100);
    for (u32 k = 0; k < 12; ++k) guest_write16(ctx, triangle_parent_pairs + 2 * k, k == pair_at ? pair : 0x0100);
    struct routes {
        u32 table, vertices, first_new;
    };
    for (const routes r : {routes{quad_2x2_routes, 9, 4}, routes{quad_4x4_routes, 25, 4},
                           routes{triangle_2x2_routes, 6, 3}, routes{triangle_4x4_routes, 15, 3}})
        for (u32 k = 0; k < r.vertices; ++k)
            for (u32 j = 0; j < 6; ++j)
                guest_write16(ctx, r.table + 12 * k + 2 * j, j < 3 ? (k == r.first_new ? 16 : 28) : 0);
}

TEST(world_mesh_draw, large_polygons_are_drawn_in_pieces) {
    struct piece_case {
        const char* name;
        bool quad, semi;
        u8 shift, fine_shift;
        u16 pair;     // the parents of new vertex `pair_at`
        u32 pair_at;
        u32 quads, triangles;
    };
    // The quad's doubled area is 8192, the triangle's 4096.
    const piece_case cases[] = {
        {"quad 2 x 2", true, false, 13, 14, 0x0100, 0, 4, 4},
        {"quad 4 x 4", true, false, 13, 13, 0x0100, 0, 16, 12},
        {"triangle 2 x 2", false, false, 12, 13, 0x0100, 0, 0, 7},
        {"triangle 4 x 4", false, false, 12, 12, 0x0100, 0, 0, 25},
        {"semi-transparent quad", true, true, 1, 1, 0x0100, 0, 1, 0},
        // A parent beyond the case's vertices: the polygon is left out.
        {"parent out of range", true, false, 13, 14, 30, 0, 0, 0},
        // The same at the 2 x 2 quad's last new vertex (its fifth, vertex 8 of 9).
        {"parent out of range at the last new vertex", true, false, 13, 14, 0x0009, 4, 0, 0},
    };
    for (const piece_case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh_scene s;
        place_subdivision_tables(s.ctx, c.pair, c.pair_at);
        s.p.set_subdivide_shift(c.shift);
        s.p.set_fine_subdivide_shift(c.fine_shift);
        const u32 flags = 4 | (c.semi ? 0x10 : 0);
        if (c.quad)
            s.quad(128, 1024, flags);
        else
            s.triangle(128, 1024, flags);
        s.draw();
        EXPECT_EQ(s.used(), 52 * c.quads + 40 * c.triangles);
        EXPECT_TRUE(s.marks_clear());
        const u32 count = c.quads + c.triangles;
        const u32 entry = guest_read32(s.ctx, ot + 4 * 256);
        if (count == 0) {
            EXPECT_EQ(entry, ot_end_marker);
            continue;
        }
        // Each packet links to the one before it, the first to the old entry.
        u32 link = ot_end_marker, at = 0;
        for (u32 j = 0; j < count; ++j) {
            const bool quad = j < c.quads;
            EXPECT_EQ(s.word(at), (quad ? 12u : 9u) << 24 | link) << j;
            EXPECT_EQ(s.word(at + 4) >> 24, (quad ? 0x3cu : 0x34u) | (c.semi ? 2u : 0u)) << j;
            EXPECT_EQ(s.half(at + 14), clut) << j;
            EXPECT_EQ(s.half(at + 26), page) << j;
            link = (packets + at) & 0xffffff;
            at += quad ? 52 : 40;
        }
        EXPECT_EQ(entry, link);
        if (count > 1) {
            // The midpoint of corners 0 and 1: colours, screen and coordinates halved.
            EXPECT_EQ(s.word(16), 0x007878u);
            EXPECT_EQ(s.word(20), screen(160, 88));
            EXPECT_EQ(s.half(24), (u16)((slot_uv(2) + slot_uv(4)) / 2));
        }
    }
}

// An inner vertex of a 2 x 2 split starts at its parents' screen midpoint and
// moves to its own projection as the area grows past the threshold.
TEST(world_mesh_draw, inner_vertices_morph_toward_their_projection) {
    struct morph_case {
        const char* name;
        u8 shift;
        u32 screen_word;
    };
    // Doubled area 8192: factor 8192 - (1 << shift).
    const morph_case cases[] = {
        {"at the threshold", 13, screen(160, 88)},
        {"past it", 12, screen(170, 87)},
    };
    for (const morph_case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh_scene s;
        place_subdivision_tables(s.ctx);
        s.p.set_subdivide_shift(c.shift);
        s.p.set_fine_subdivide_shift(14);
        // Corner 1 twice as deep, on the same screen point: the midpoint of
        // the corners (64, -192, 1536) projects right of the screen midpoint.
        s.polygon({s.vertex(-128, -128, 1024, red), s.vertex(256, -256, 2048, green), s.vertex(-128, 128, 1024, blue),
                   s.vertex(128, 128, 1024, white)},
                  4);
        s.draw();
        ASSERT_EQ(s.used(), 368u);
        EXPECT_EQ(s.word(20), c.screen_word);
    }
}

// A route row names three to six packet vertices: the fourth, fifth and sixth
// offsets count only while each one before them is used and they are not 0.
TEST(world_mesh_draw, a_vertex_goes_to_every_packet_its_route_names) {
    // A 2 x 2 quad at the threshold, so every new vertex sits on its parents'
    // screen midpoint. Corners on screen: 0 (128, 88), 1 (192, 88),
    // 2 (128, 152), 3 (192, 152).
    mesh_scene s;
    const u16 pairs[5] = {0x0100, 0x0200, 0x0301, 0x0302, 0x0201};
    for (u32 k = 0; k < 5; ++k) guest_write16(s.ctx, quad_parent_pairs + 2 * k, pairs[k]);
    // Offsets of vertex slots (colour word; screen word at +4): quad q slot j
    // at 52 q + 4 + 12 j, triangle t slot j at 208 + 40 t + 4 + 12 j.
    struct route_case {
        const char* name;
        u16 offsets[6];
        u32 used;
        u32 screen_word;
    };
    const route_case rows[9] = {
        {"corner 0", {4, 4, 4, 0, 0, 0}, 3, screen(128, 88)},
        {"corner 1", {16, 16, 16, 0, 0, 0}, 3, screen(192, 88)},
        {"corner 2", {28, 28, 28, 0, 0, 0}, 3, screen(128, 152)},
        {"corner 3", {40, 40, 40, 0, 0, 0}, 3, screen(192, 152)},
        {"six offsets", {56, 68, 80, 92, 108, 120}, 6, screen(160, 88)},
        {"five offsets", {132, 144, 160, 172, 184, 0}, 5, screen(128, 120)},
        {"fourth offset, no fifth", {196, 212, 224, 236, 0, 252}, 4, screen(192, 120)},
        {"no fourth offset", {264, 276, 292, 0, 304, 316}, 3, screen(160, 152)},
        {"three offsets", {332, 344, 356, 0, 0, 0}, 3, screen(160, 120)},
    };
    for (u32 k = 0; k < 9; ++k)
        for (u32 j = 0; j < 6; ++j) guest_write16(s.ctx, quad_2x2_routes + 12 * k + 2 * j, rows[k].offsets[j]);
    constexpr u32 untouched = 0xa5a5a5a5;
    for (u32 at = 0; at < 368; at += 4) guest_write32(s.ctx, packets + at, untouched);
    s.p.set_subdivide_shift(13);
    s.p.set_fine_subdivide_shift(14);
    s.quad(128, 1024, 4);
    s.draw();
    ASSERT_EQ(s.used(), 368u);
    for (const route_case& r : rows) {
        SCOPED_TRACE(r.name);
        for (u32 j = 0; j < 6; ++j) {
            if (j < r.used) {
                EXPECT_EQ(s.word(r.offsets[j] + 4), r.screen_word) << "offset " << j;
            } else if (r.offsets[j] != 0) {
                EXPECT_EQ(s.word(r.offsets[j] + 4), untouched) << "offset " << j;
            }
        }
    }
}

TEST(world_mesh_draw, a_full_list_or_packet_buffer_ends_the_frame) {
    struct end_case {
        const char* name;
        u16 capacity;
        u32 room;
        u32 bytes;
    };
    const end_case cases[] = {
        {"list holds one", 1, 0x10000, 40},
        {"room for 1312 bytes", 64, 1313, 40},
        {"room under 1312 bytes", 64, 1312, 0},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh_scene s;
        s.triangle();
        s.triangle(128, 2048);
        s.p.set_drawn_capacity(c.capacity);
        packet_limit.set(s.ctx, packets + c.room);
        s.draw();
        EXPECT_EQ(s.used(), c.bytes);
        EXPECT_TRUE(s.marks_clear());
    }
}
}  // namespace
