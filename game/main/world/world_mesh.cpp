// The world mesh renderer: the polygons of the visible cells become
// Gouraud-shaded textured packets in the world view's ordering table, each
// polygon once a frame, fogged by screen depth, with a darker palette by depth
// when palette depth cue is on, and large polygons split into 2 x 2 or 4 x 4
// pieces whose inner vertices are projected exactly.
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/gpu_packet.h"
#include "game/records/vertex_route.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace mesh_bits {
// The skipped mask 0xc02 contains the taken bit 0x2, so one test rejects both the polygons flagged
// 0x400 or 0x800 and those already taken this pass through another cell.
constexpr u32 quad = 0x1, taken = 0x2, skipped = 0xc02, semi_transparent = 0x10;
// A two-bit field: the values 0 and 0xc match neither mode and fall through to the average depth.
constexpr u32 depth_mode = 0xc, by_nearest = 0x4, by_farthest = 0x8;
}
constexpr u32 colour_factors = 0x00f8f8f8;  // 248 each: a 5-bit channel becomes 7.75 times itself
// The 4 x 4 quad needs most: 16 * 52 + 12 * 40 = 1312 bytes, against 25 * 40 = 1000 for the 4 x 4
// triangle.
constexpr u32 room_needed = 1312;           // the largest polygon's packets
constexpr u32 triangle_bytes = 40, quad_bytes = 52;
constexpr u8 triangle_code = 0x34, quad_code = 0x3c, semi_code = 0x2;
// Words after the tag word, as the tag's length byte wants them: 40 / 4 - 1 = 9 and 52 / 4 - 1 =
// 12.
constexpr u32 triangle_words = 9, quad_words = 12;
// The row number of a palette id starts at bit 6, so adding 64 selects the palette one line
// further down in video memory.
constexpr u32 palette_row = 64;
constexpr u32 max_pieces_vertices = 25;
constexpr u16 uv_from_table = 0x8000;

// One subdivision: vertex count, first-level count, tables and packets.
struct subdivision {
    // pairs and routes are guest addresses. pairs has one entry for each vertex after the corners,
    // routes one row for every vertex; vertices below first_level can be parents in a 4 x 4 split.
    u32 vertices, first_level, pairs, routes, quads, triangles;
    u32 bytes() const { return quads * quad_bytes + triangles * triangle_bytes; }
};
constexpr subdivision quad_2x2{9, 9, quad_parent_pairs, quad_2x2_routes, 4, 4};
constexpr subdivision quad_4x4{25, 9, quad_parent_pairs, quad_4x4_routes, 16, 12};
constexpr subdivision triangle_2x2{6, 6, triangle_parent_pairs, triangle_2x2_routes, 0, 7};
constexpr subdivision triangle_4x4{15, 6, triangle_parent_pairs, triangle_4x4_routes, 0, 25};

// screen packs y above x, both signed 16-bit. x, y and z stay unprojected so that midpoints can be
// taken before projection.
struct vertex_record {
    u32 colour, screen;
    s16 x, y, z;
    u16 uv;
};

struct depth_cue {
    u32 fog = 0, steps = 0, last = 0;  // table addresses; the last index (n + 63)
    // One entry covers 64 units of depth: depth 1000 gives entry 15, and anything past the table
    // uses its last entry.
    u32 index(u32 depth) const {
        const u32 i = depth >> 6;
        return i < last ? i : last;
    }
    // 0 (own colour) and step 0 without tables.
    u32 fog_at(guest_context& ctx, u32 depth) const { return fog ? (u32)(s32)(s16)guest_read16(ctx, fog + 2 * index(depth)) : 0; }
    u32 step_at(guest_context& ctx, u32 depth) const { return steps ? guest_read8(ctx, steps + index(depth)) : 0; }
};

void set_vertex(guest_context& ctx, int slot, s32 x, s32 y, s32 z) {
    // The GTE's vertex registers alternate xy and z, hence two registers to a slot.
    gte_write_data(ctx, gte_vxy0 + 2 * slot, (u32)(u16)x | (u32)(u16)y << 16);
    gte_write_data(ctx, gte_vz0 + 2 * slot, (u32)(s32)(s16)z);
}

// DPCL scales the 15-bit colour by the factors in RGBC, then moves it toward the far colour by fog
// / 4096. RGBC must already hold colour_factors. The mask clears the command byte, which callers
// count on when they add their own.
u32 fogged(guest_context& ctx, u16 colour, u32 fog) {
    gte_write_data(ctx, gte_ir0, fog);
    gte_write_data(ctx, gte_irgb, colour);
    gte_command(ctx, gte_dpcl);
    return gte_read_data(ctx, gte_rgb2) & 0xffffff;
}

u32 byte_mean(u32 a, u32 b) {
    u32 out = 0;
    // Each channel is averaged alone so that no carry reaches its neighbour; 255 and 2 give 128,
    // rounded down. The top byte comes out 0.
    for (int i = 0; i < 3; ++i) out |= ((((a >> (8 * i)) & 255) + ((b >> (8 * i)) & 255)) >> 1) << (8 * i);
    return out;
}

u16 uv_mean(u16 a, u16 b) {
    return (u16)((((a & 255) + (b & 255)) >> 1) | ((((a >> 8) + (b >> 8)) >> 1) << 8));
}

// The case's game tables name only vertices and packet bytes of the case.
bool tables_sound(guest_context& ctx, const subdivision& sd, u32 own) {
    // Corners have no parents, so the pair table starts at the first vertex after them.
    for (u32 k = own; k < sd.vertices; ++k) {
        const u32 pair = guest_read16(ctx, sd.pairs + 2 * (k - own));
        if ((pair & 255) >= sd.vertices || (pair >> 8) >= sd.vertices) return false;
    }
    for (u32 k = 0; k < sd.vertices; ++k)
        for (u32 j = 0; j < 6; ++j) {
            const u32 offset = table_entry<vertex_route>(ctx, sd.routes, k).packet_offset(j);
            // A vertex write covers 10 bytes: colour 4, position 4, texture coordinate 2. In the
            // 368 bytes of a 2 x 2 quad the last permitted offset is 358.
            if (offset + 10 > sd.bytes()) return false;
        }
    return true;
}

// code holds only the semi-transparency bit, to be joined to the triangle or quad command.
// ot_entry is the guest address of the ordering-table word. The fourth vertex is set for quads
// only.
struct polygon_draw {
    u32 corners;
    vertex_record v[4];
    u32 code, palette, page;
    u32 ot_entry;
};

// Writes the pieces of a polygon at the packet pointer and links them.
void emit_subdivided(guest_context& ctx, const polygon_draw& pd, u32 area, u32 shift, u32 fine_shift, u32 packets) {
    const bool fine = guest_srl(area, fine_shift) != 0;
    const bool quad = pd.corners == 4;
    const subdivision& sd = quad ? (fine ? quad_4x4 : quad_2x2) : (fine ? triangle_4x4 : triangle_2x2);
    // How far the area is past the threshold, used as a 12-bit fraction: 0 leaves a new vertex on
    // its parents' screen midpoint, 4096 would be the exact projection. Pieces therefore bend away
    // from the flat polygon gradually as it grows, without a jump at the threshold.
    const s32 f = fine ? (s32)(area - guest_sll(1, fine_shift)) >> 1 : (s32)(area - guest_sll(1, shift));
    // Checked before anything is written, so a refused polygon leaves the ordering table and the
    // packet pointer as they were.
    if (!tables_sound(ctx, sd, pd.corners)) {
        log_printf("world mesh: subdivision tables out of range, polygon skipped\n");
        return;
    }
    vertex_record rec[max_pieces_vertices] = {};
    for (u32 k = 0; k < pd.corners; ++k) rec[k] = pd.v[k];
    u32 saved[3];
    // INTPL takes its target from the far colour registers, which hold the fog colour that the
    // next polygon's fogged() needs.
    for (int i = 0; i < 3; ++i) saved[i] = gte_read_control(ctx, gte_rfc + i);
    for (u32 k = 0; k < sd.vertices; ++k) {
        charge(ctx, 30);
        vertex_record now;
        if (k < pd.corners) {
            now = rec[k];
        } else {
            const u32 pair = guest_read16(ctx, sd.pairs + 2 * (k - pd.corners));
            const vertex_record& a = rec[pair & 255];
            const vertex_record& b = rec[pair >> 8];
            // The sum is formed in int and cannot overflow; the shift rounds down, so -3 and 0
            // give -2.
            now.x = (s16)((a.x + b.x) >> 1);
            now.y = (s16)((a.y + b.y) >> 1);
            now.z = (s16)((a.z + b.z) >> 1);
            set_vertex(ctx, 0, now.x, now.y, now.z);
            gte_command(ctx, gte_rtps);
            now.screen = gte_read_data(ctx, gte_sxy2);
            now.colour = byte_mean(a.colour, b.colour);
            now.uv = uv_mean(a.uv, b.uv);
            // Past 4095 the exact projection stands. In a 4 x 4 split the first-level vertices
            // also stay exact, and only the second level is blended.
            if (f <= 4095 && (!fine || k >= sd.first_level)) {
                // From the parents' screen midpoint toward the exact position.
                const s32 mx = ((s32)(s16)a.screen + (s32)(s16)b.screen) >> 1;
                const s32 my = ((s32)(s16)(a.screen >> 16) + (s32)(s16)(b.screen >> 16)) >> 1;
                // INTPL gives IR + (far colour - IR) * f / 4096. With midpoint x 100, exact x 108
                // and f 2048 the result is 104. The third component is computed too but not read.
                gte_write_control(ctx, gte_rfc, (u32)(s32)(s16)now.screen);
                gte_write_control(ctx, gte_rfc + 1, (u32)(s32)(s16)(now.screen >> 16));
                gte_write_data(ctx, gte_ir0, (u32)f);
                gte_write_data(ctx, gte_ir1, (u32)mx);
                gte_write_data(ctx, gte_ir2, (u32)my);
                gte_command(ctx, gte_intpl);
                now.screen = (gte_read_data(ctx, gte_ir1) & 0xffff) | gte_read_data(ctx, gte_ir2) << 16;
            }
            // Second-level vertices find their parents here. In a 2 x 2 split only the corners are
            // in rec.
            if (fine && k < sd.first_level) rec[k] = now;
        }
        const vertex_route row = table_entry<vertex_route>(ctx, sd.routes, k);
        u32 used = vertex_route::always_used;
        // A zero offset ends the row, so each further slot is looked at only when the one before
        // it is in use.
        if (row.packet_offset(3) != 0) {
            used = 4;
            if (row.packet_offset(4) != 0) {
                used = 5;
                if (row.packet_offset(5) != 0) used = 6;
            }
        }
        // A shared vertex is copied into each packet that uses it.
        for (u32 j = 0; j < used; ++j) {
            const gpu_textured_vertex out(ctx, packets + row.packet_offset(j));
            out.set_colour(now.colour);
            out.set_xy(now.screen);
            out.set_uv(now.uv);
        }
    }
    for (int i = 0; i < 3; ++i) gte_write_control(ctx, gte_rfc + i, saved[i]);

    const u32 ot_word = guest_read32(ctx, pd.ot_entry);
    u32 link = ot_word & 0xffffff, at = packets;
    // Must follow the vertex loop: set_colour writes the whole colour word, including the byte
    // where the command code goes.
    for (u32 j = 0; j < sd.quads + sd.triangles; ++j) {
        charge(ctx, 8);
        const bool is_quad = j < sd.quads;
        // The quad view serves triangles as well, since tag, code, palette and page lie within the
        // first two vertices, which both layouts share.
        const gpu_textured_quad_packet packet(ctx, at);
        packet.set_code((u8)((is_quad ? quad_code : triangle_code) | pd.code));
        packet.set_page((u16)pd.page);
        packet.set_palette((u16)pd.palette);
        // Each packet points to the one before it and the first to the entry's old chain. The GPU
        // thus meets the last packet first, and the triangles, stored after the quads, are drawn
        // before them.
        packet.set_tag((is_quad ? quad_words : triangle_words) << 24 | link);
        link = at & 0xffffff;
        at += is_quad ? quad_bytes : triangle_bytes;
    }
    guest_write32(ctx, pd.ot_entry, (ot_word & 0xff000000) | link);
    packet_write_ptr.set(ctx, packets + sd.bytes());
}

void emit_whole(guest_context& ctx, const polygon_draw& pd, u32 packets) {
    const bool quad = pd.corners == 4;
    // The command code shares a word with the first vertex's colour. The other vertices receive it
    // too, where the GPU ignores that byte.
    const u32 code = (u32)((quad ? quad_code : triangle_code) | pd.code) << 24;
    for (u32 k = 0; k < pd.corners; ++k) {
        const gpu_textured_vertex corner = gpu_textured_quad_packet(ctx, packets).vertex(k);
        corner.set_colour(code | pd.v[k].colour);
        corner.set_xy(pd.v[k].screen);
        // The upper half of the coordinate word carries the palette in vertex 0 and the texture
        // page in vertex 1; later vertices have no such field to fill.
        if (k < 2)
            corner.set_uv_word(pd.v[k].uv | (k == 0 ? pd.palette : pd.page) << 16);
        else
            corner.set_uv(pd.v[k].uv);
    }
    const u32 ot_word = guest_read32(ctx, pd.ot_entry);
    // The old entry is used unmasked as the link, so its top byte must be 0 or it would mix with
    // the packet length.
    guest_write32(ctx, packets, ot_word | (quad ? quad_words : triangle_words) << 24);
    guest_write32(ctx, pd.ot_entry, packets & 0xffffff);
    packet_write_ptr.set(ctx, packets + (quad ? quad_bytes : triangle_bytes));
}
}  // namespace

// The GTE's rotation, translation, projection and far colour must be loaded beforehand; nothing
// here sets them up. The pass ends early when the drawn list or the packet buffer is full, but
// still reaches the loop that clears the marks.
GUEST_FUNCTION(0x8006769c, world_mesh_draw, (u32 mesh_address) -> void) {
    charge(ctx, 40);
    for (u32 i = 0; i < 8; ++i) mesh_draw_save_area.set(ctx, i, ctx.r[reg_s0 + i]);
    mesh_draw_save_area.set(ctx, 8, ctx.r[reg_fp]);
    // Set once for the whole pass, as nothing later in it writes RGBC.
    gte_write_data(ctx, gte_rgbc, colour_factors);
    const world_render_params_record p = world_render_params(ctx);
    s32 cells = p.visible_count();
    if (cells <= 0) return;
    // The list has room for 150 cells; a larger count would walk the records after it.
    if (cells > (s32)visible_cells_max) cells = (s32)visible_cells_max;

    const world_mesh mesh(ctx, mesh_address);
    const u32 drawn_list = p.drawn_list(), capacity = p.drawn_capacity();
    const u32 shift = p.subdivide_shift(), fine_shift = p.fine_subdivide_shift();
    const s32 far_limit = p.fog_far_distance();
    const bool palette_cue = (p.world_flags() & world_render_flag::palette_depth_cue) != 0;
    // The tables are read where they are, the index held to the last entry.
    // Without tables (no heap block) the mesh is drawn unfogged.
    const depth_cue_tables t = world_depth_cue(ctx);
    depth_cue cue;
    if (t.block() != 0) {
        cue.fog = t.fog_factors();
        cue.steps = palette_cue ? t.palette_steps() : 0;
        cue.last = (u32)t.entries() + 63;
    }
    const u32 materials = texture_slot_table(ctx);
    const u32 depth_shift = scratch_depth_shift(ctx), ot_count = scratch_ot_count(ctx);
    const u32 ot = scratch_ot_current(ctx);

    u32 drawn = 0;
    bool stop = false;
    for (s32 c = 0; c < cells && !stop; ++c) {
        charge(ctx, 10);
        const visible_cell_entry cell = p.visible_cell((u32)c);
        u32 left = cell.polygon_count(), indices = cell.polygons();
        const u32 tests = cell.test_count();
        const s32 y_limit = cell.y_limit();
        // indices advances in the loop header so that every continue below still moves to the next
        // polygon.
        for (; left != 0; --left, indices += 2) {
            charge(ctx, 12);
            const map_polygon poly = table_entry<map_polygon>(ctx, mesh.polygons(), guest_read16(ctx, indices));
            const u32 flags = poly.flags();
            if (flags & mesh_bits::skipped) continue;
            auto vertex = [&](u32 slot) { return table_entry<map_vertex>(ctx, mesh.vertices(), poly.vertex(slot)); };
            // Only the last tests - 1 polygons of the cell are checked: with 10 polygons and tests
            // 4, those where left is 3, 2 and 1. A polygon dropped here is not marked, so another
            // cell may still draw it.
            if (left < tests && y_limit < vertex(poly.lowest_slot()).y()) continue;
            if (drawn >= capacity) {
                stop = true;
                break;
            }
            guest_write32(ctx, drawn_list + 4 * drawn, poly.at);
            drawn += 1;
            // Marked before culling, so a polygon rejected below is not projected again for
            // another cell. The local flags keep the old value.
            poly.set_flags(flags | mesh_bits::taken);

            charge(ctx, 60);
            polygon_draw pd;
            pd.corners = (flags & mesh_bits::quad) ? 4 : 3;
            // A triangle repeats vertex 2 as a filler that is not used.
            map_vertex mv[4] = {vertex(0), vertex(1), vertex(2), vertex(pd.corners == 4 ? 3 : 2)};
            for (int k = 0; k < 3; ++k) set_vertex(ctx, k, mv[k].x(), mv[k].y(), mv[k].z());
            gte_command(ctx, gte_rtpt);
            const world_material material(ctx, guest_read32(ctx, materials + 4 * poly.texture()));
            s32 area;
            u32 depth[4];
            if (pd.corners == 4) {
                gte_command(ctx, gte_nclip);
                const s32 w = (s32)gte_read_data(ctx, gte_mac0);
                // Read before the RTPS below, which pushes vertex 0 out of the three-entry screen
                // FIFO.
                pd.v[0].screen = gte_read_data(ctx, gte_sxy0);
                set_vertex(ctx, 0, mv[3].x(), mv[3].y(), mv[3].z());
                gte_command(ctx, gte_rtps);
                gte_command(ctx, gte_nclip);
                const s32 v = (s32)gte_read_data(ctx, gte_mac0);
                // w is the winding of corners 0, 1, 2 and v that of 1, 2, 3, which runs the
                // opposite way. The quad is dropped only when neither half faces the viewer.
                if (w <= 0 && v >= 0) continue;
                // NCLIP yields twice a triangle's area, so a 32 x 32 square gives 1024 + 1024 =
                // 2048, and a subdivide shift of 11 would just split it.
                area = (w < 0 ? -w : w) + (v < 0 ? -v : v);
                for (int k = 1; k < 4; ++k) pd.v[k].screen = gte_read_data(ctx, gte_sxy0 + k - 1);
                for (int k = 0; k < 4; ++k) depth[k] = gte_read_data(ctx, gte_sz0 + k);
            } else {
                gte_command(ctx, gte_nclip);
                area = (s32)gte_read_data(ctx, gte_mac0);
                if (area <= 0) continue;
                for (int k = 0; k < 3; ++k) pd.v[k].screen = gte_read_data(ctx, gte_sxy0 + k);
                // The depth FIFO has four entries; after RTPT alone the three corners are in the
                // last three.
                for (int k = 0; k < 3; ++k) depth[k] = gte_read_data(ctx, gte_sz0 + 1 + k);
            }
            s32 zmin = (s32)depth[0], zmax = (s32)depth[0];
            for (u32 k = 1; k < pd.corners; ++k) {
                if ((s32)depth[k] < zmin) zmin = (s32)depth[k];
                if ((s32)depth[k] > zmax) zmax = (s32)depth[k];
            }
            // Only a polygon whose nearest corner is past the limit is dropped; one that straddles
            // it is drawn.
            if (far_limit < zmin) continue;
            s32 z;
            if ((flags & mesh_bits::depth_mode) == mesh_bits::by_nearest) {
                z = zmin;
            } else if ((flags & mesh_bits::depth_mode) == mesh_bits::by_farthest) {
                z = zmax;
            } else {
                gte_command(ctx, pd.corners == 4 ? gte_avsz4 : gte_avsz3);
                z = (s32)gte_read_data(ctx, gte_otz);
            }
            if (z < 4) continue;
            const u32 packets = packet_write_ptr(ctx);
            // Tested against the worst case before the split is chosen, so the emitters need no
            // check of their own.
            if (packets + room_needed >= packet_limit(ctx)) {
                stop = true;
                break;
            }
            u32 all = 0xffffffff;
            bool some_x = false, some_y = false;
            for (u32 k = 0; k < pd.corners; ++k) {
                all &= pd.v[k].screen;
                some_x = some_x || (s16)pd.v[k].screen < 512;
                some_y = some_y || (s16)(pd.v[k].screen >> 16) < 256;
            }
            // Drops a polygon lying wholly beyond one side of a 512 x 256 area. A sign bit that
            // survives the AND means all corners are left of it or above it: x of -5, -20 and -1
            // is dropped, while -5, -20 and 3 goes on.
            if ((all & 0x80008000) || !some_x || !some_y) continue;

            charge(ctx, 60);
            s32 index = guest_sra(z, depth_shift);
            // Far depths share entry ot_count - 3; a table of 1024 entries is used up to 1021.
            if (index > (s32)ot_count - 3) index = (s32)ot_count - 3;
            pd.ot_entry = ot + 4 * (u32)index;
            const bool semi = (flags & mesh_bits::semi_transparent) != 0;
            // Semi-transparent polygons are never split, whatever their size.
            const u32 pieces = semi ? 0 : guest_srl((u32)area, shift);
            pd.palette = material.clut();
            // One step for the whole polygon, from its sorting depth, whereas fog is looked up for
            // each corner. Step 3 adds 192 to the palette id.
            if (palette_cue) pd.palette += palette_row * cue.step_at(ctx, (u32)z);
            pd.palette &= 0xffff;
            pd.page = material.page();
            pd.code = semi ? semi_code : 0;
            const u16 selector = poly.uv();
            for (u32 k = 0; k < pd.corners; ++k) {
                // With the top bit set, the low 15 bits pick an 8-byte row of four coordinates:
                // 0x8005 reads from offset 40. Otherwise every corner has 3 bits naming a material
                // slot: 0x0688 gives slots 0, 1, 2, 3.
                pd.v[k].uv = (selector & uv_from_table)
                                 ? (u16)guest_read16(ctx, mesh.uvs() + 8 * (u32)(selector & 0x7fff) + 2 * k)
                                 : material.slot((selector >> (3 * k)) & 7);
                pd.v[k].colour = fogged(ctx, mv[k].colour(), cue.fog_at(ctx, depth[k]));
                pd.v[k].x = mv[k].x(), pd.v[k].y = mv[k].y(), pd.v[k].z = mv[k].z();
            }
            if (pieces == 0)
                emit_whole(ctx, pd, packets);
            else
                emit_subdivided(ctx, pd, (u32)area, shift, fine_shift, packets);
        }
    }
    // Every polygon taken this pass loses its mark again.
    while (drawn != 0) {
        charge(ctx, 4);
        drawn -= 1;
        const map_polygon poly(ctx, guest_read32(ctx, drawn_list + 4 * drawn));
        // The flags are read afresh and only the taken bit is cleared. A mark left behind would
        // make the next pass skip the polygon.
        poly.set_flags(poly.flags() & ~mesh_bits::taken);
    }
}
