// The mesh-instance renderer: a mesh instance's view item is drawn by
// turning the instance's primitives into GPU packets linked into the ordering
// table of the view being drawn. The instance-level work (matrices, billboard
// modes, whole-instance slot, pre-draw hook, packet budget, fog, vertex
// projection) comes first; then each primitive is culled, coloured through
// the coprocessor's depth cue, written and linked. Also the fog-pulse update
// function.
#include <algorithm>

#include "game/kernel/display.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/mesh_primitive.h"
#include "runtime/core/gte.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = mesh_instance_bits;
namespace type = mesh_primitive_type;
namespace pflag = mesh_primitive_flag;

constexpr u32 vertex_table = 0x1f8000e0;
// Each vertex takes 4 bytes of screen position and 4 of depth, so 100 vertices fill the 800 bytes.
constexpr u32 vertex_table_capacity = 100;  // 800 bytes to the scratchpad's end
constexpr u32 draw_mode_word = 0xe1000200;  // draw mode, dithering on
constexpr u32 darkening_mode_word = 0xe1000240;  // and background minus foreground
// The GPU reads polyline points until it meets this terminator, so every line packet has to end
// with it.
constexpr u32 polyline_end = 0x55555555;
// One tag word and four corners of colour, position and texture word make 13 words. A darkening
// copy takes at most 40 bytes, so the same figure covers it in the budget.
constexpr u32 largest_packet = 52;  // a shaded textured quad
constexpr u32 character_no_fog = 0x8000000;
constexpr s16 fog_pulse_peak = 2816;

struct draw_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size * 2 + long_vector::record_size * 2;
    GUEST_SUBRECORD(gte_matrix, object, 16);  // the combined object matrix
    GUEST_SUBRECORD(gte_matrix, start, 48);   // billboard modes: the start matrix
    GUEST_SUBRECORD(long_vector, camera_axis, 80);
    GUEST_SUBRECORD(long_vector, normal, 92);
    using guest_record::guest_record;
};

s32 ir(guest_context& ctx, int i) { return (s32)gte_read_data(ctx, gte_ir1 + i); }
s32 mac(guest_context& ctx, int i) { return (s32)gte_read_data(ctx, gte_mac1 + i); }

void load_matrix(guest_context& ctx, const gte_matrix& m) {
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
}
// out's rotation = loaded rotation x b's rotation, column by column (IR saturates).
void rotate_columns(guest_context& ctx, const gte_matrix& b, const gte_matrix& out) {
    for (u32 c = 0; c < 3; ++c) {
        // A whole column is loaded before any of it is written, so `out` may be the same matrix as
        // `b`.
        for (u32 r = 0; r < 3; ++r) gte_write_data(ctx, gte_ir1 + (int)r, (u32)(s32)b.at_rc(r, c));
        gte_command(ctx, gte_mvmva_rt_ir);
        for (u32 r = 0; r < 3; ++r) out.set_rc(r, c, ir(ctx, (int)r));
    }
}
// out's translation = loaded rotation x t (as three 16-bit values) + loaded translation.
void translate(guest_context& ctx, const gte_matrix& t, const gte_matrix& out) {
    // Only the low 16 bits of each component reach the coprocessor, so the offset to be rotated
    // must fit a signed 16-bit value.
    gte_write_data(ctx, gte_vxy0, ((u32)t.t(0) & 0xffff) | (u32)t.t(1) << 16);
    gte_write_data(ctx, gte_vz0, (u32)t.t(2) & 0xffff);
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    // The sums are read from MAC because the IR registers saturate at 16 bits, and a translation
    // can be larger.
    for (u32 i = 0; i < 3; ++i) out.set_t(i, mac(ctx, (int)i));
}
// a x b >> 12 through the coprocessor's outer product (a on the diagonal).
void outer_product(guest_context& ctx, const s32 a[3], const s32 b[3], s32 out[3]) {
    // This overwrites the diagonal of the loaded rotation, so a caller that still needs a rotation
    // in the coprocessor must load it again afterwards.
    gte_write_control(ctx, gte_r11r12, (u32)a[0] & 0xffff);
    gte_write_control(ctx, gte_r22r23, (u32)a[1] & 0xffff);
    gte_write_control(ctx, gte_r33, (u32)a[2] & 0xffff);
    for (int i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + i, (u32)b[i]);
    gte_command(ctx, gte_op_shifted);
    for (int i = 0; i < 3; ++i) out[i] = ir(ctx, i);
}

// Screen position and depth of the origin vector under the loaded matrix.
struct projected_point {
    s16 x, y;
    s32 depth;
};
// Uses whichever matrix is loaded at the time of the call, so the order of load_matrix and this
// call decides what is measured. The depth lies between 0 and 65535.
projected_point project_origin(guest_context& ctx) {
    const short_vector o = model_reference_point(ctx);
    gte_write_data(ctx, gte_vxy0, o.xy_word());
    gte_write_data(ctx, gte_vz0, o.z_word());
    gte_command(ctx, gte_rtps);
    const u32 sxy = gte_read_data(ctx, gte_sxy2);
    return {(s16)(sxy & 0xffff), (s16)(sxy >> 16), (s32)(gte_read_data(ctx, gte_sz3) & 0xffff)};
}

// The renderer's working values for one call.
struct draw_state {
    u32 flags;
    bool whole;        // one chain at one slot
    // Ordering table index for the whole chain; primitives that are sorted one by one work out
    // their own.
    u32 slot;
    // Where the first packet goes. If `write` still equals it after the loop, nothing was drawn.
    u32 chain_start;
    // The chain's end so far, whose link must be turned to the old table contents before the chain
    // is put in place.
    u32 last_packet;
    u32 write;         // the packet write pointer
    u32 table;         // vertex table
    u32 shift;         // index shift: 1 addresses 8-byte vertex records
    u32 table_count;   // vertices in the table (projected ones)
    // Vertex indices and table entries count from here, so the vertex record behind an index is
    // base + index.
    u32 base;          // first vertex of the current block
    s32 fog;
    u32 dark;          // darkening colour
    u32 ot;            // ordering table of the view being drawn
    u32 depth_shift;
    u32 ot_last;       // entry count - 1
    u32 far;           // far distance of the view being drawn
};

// Projects vertices base .. end - 1 into the scratchpad table.
void project_range(guest_context& ctx, const mesh_instance& m, draw_state& s, u32 base, s32 end) {
    // An end before the base counts as an empty range, and one that is too long is cut to the
    // table's capacity; draw_primitive then skips primitives that use the missing vertices.
    s32 n = end - (s32)base;
    if (n < 0) n = 0;
    if ((u32)n > vertex_table_capacity) {
        log_printf("mesh draw %08x: %d vertices, only %u projected\n", m.at, n, vertex_table_capacity);
        n = (s32)vertex_table_capacity;
    }
    // The depths follow directly after the n positions, so their place depends on n.
    // draw_primitive finds them again through table_count, which must be the same n.
    const u32 source = m.vertices() + 8 * base, depths = vertex_table + 4 * (u32)n;
    s32 i = 0;
    // The coprocessor projects three vertices per command; the loop below handles the one or two
    // left over. Seven vertices take two triples and one single.
    for (; i + 3 <= n; i += 3) {
        charge(ctx, 30);
        for (int k = 0; k < 3; ++k) {
            const mesh_vertex v = table_entry<mesh_vertex>(ctx, source, (u32)(i + k));
            gte_write_data(ctx, gte_vxy0 + 2 * k, v.xy_word());
            gte_write_data(ctx, gte_vz0 + 2 * k, v.z_word());
        }
        gte_command(ctx, gte_rtpt);
        for (int k = 0; k < 3; ++k) {
            guest_write32(ctx, vertex_table + 4 * (u32)(i + k), gte_read_data(ctx, gte_sxy0 + k));
            guest_write32(ctx, depths + 4 * (u32)(i + k), gte_read_data(ctx, gte_sz1 + k));
        }
    }
    for (; i < n; ++i) {
        charge(ctx, 16);
        const mesh_vertex v = table_entry<mesh_vertex>(ctx, source, (u32)i);
        gte_write_data(ctx, gte_vxy0, v.xy_word());
        gte_write_data(ctx, gte_vz0, v.z_word());
        gte_command(ctx, gte_rtps);
        guest_write32(ctx, vertex_table + 4 * (u32)i, gte_read_data(ctx, gte_sxy2));
        guest_write32(ctx, depths + 4 * (u32)i, gte_read_data(ctx, gte_sz3));
    }
    s.table = vertex_table;
    s.table_count = (u32)n;
}

// A positive index moves with the instance's colour offset, while zero and negative ones name a
// fixed entry. With offset 10, index 5 reads entry 15 and index -5 reads entry 5, so colour
// animation does not touch the latter.
u32 colour_word(guest_context& ctx, const mesh_instance& m, s32 index) {
    const s32 entry = index > 0 ? m.colour_offset() + index : -index;
    return guest_read32(ctx, m.colour_table() + 4 * (u32)entry);
}

// The new packet goes in front of what the entry already holds, so of two packets linked to one
// entry the later is drawn first. The high byte of both words is kept, as it holds the packet's
// length.
void link_at_head(guest_context& ctx, u32 entry, u32 packet) {
    const u32 old = guest_read32(ctx, entry);
    guest_write32(ctx, packet, (guest_read32(ctx, packet) & 0xff000000) | (old & 0xffffff));
    guest_write32(ctx, entry, (old & 0xff000000) | (packet & 0xffffff));
}
void link_to(guest_context& ctx, u32 packet, u32 next) {
    guest_write32(ctx, packet, (guest_read32(ctx, packet) & 0xff000000) | (next & 0xffffff));
}

// The grey subtractive copy of a triangle or quad.
u32 write_darkening(guest_context& ctx, u32 at, u32 colour, const u32 xy[4], bool quad) {
    const gpu_mode_quad_packet packet(ctx, at);
    // The length leaves out the tag: one mode word plus two words per corner gives 9 for a quad
    // and 7 for a triangle. With the tag that is 40 or 32 bytes, the size returned.
    packet.set_length(quad ? 9 : 7);
    packet.set_mode(darkening_mode_word);
    for (u32 k = 0; k < (quad ? 4u : 3u); ++k) {
        // Only the first colour word carries the GPU command in its top byte: 0x3a for a shaded
        // semi-transparent quad, 0x32 for the triangle.
        packet.vertex(k).set_colour(colour | (k == 0 ? (quad ? 0x3au : 0x32u) << 24 : 0));
        packet.vertex(k).set_xy(xy[k]);
    }
    return quad ? 40 : 32;
}

// Writes the packet at s.write but moves that pointer only once the packet is linked. Any return
// before that drops the primitive, and the next one overwrites its words.
void draw_primitive(guest_context& ctx, const mesh_instance& m, const render_view& view, draw_state& s,
                    const mesh_primitive& p) {
    charge(ctx, 40);
    const u8 flags = p.prim_flags();
    if (flags & pflag::skip) return;
    const u8 kind = p.kind();
    // The low three bits of the type give the corners: 4 to 7 mean four, 3 means three, and
    // anything lower is a line of two. Type 12 has 4 in those bits and is a quad; type 35 has 3
    // and is a triangle.
    const u32 n = (kind & 7) >= 4 ? 4 : (kind & 7) == 3 ? 3 : 2;
    const bool line = kind & type::line;
    u32 slot_of_vertex[4];
    for (u32 k = 0; k < n; ++k) {
        slot_of_vertex[k] = p.vertex_index(k);
        // Applies to projected vertices only. Screen vertices use shift 1 and leave table_count at
        // 0, so the test would reject all of them.
        if (s.shift == 0 && slot_of_vertex[k] >= s.table_count) {
            log_printf("mesh draw %08x: vertex %u beyond the %u projected, primitive skipped\n", m.at,
                       slot_of_vertex[k], s.table_count);
            return;
        }
    }
    s32 colour_index[4];
    for (u32 k = 0; k < 4; ++k) {
        // The colours may come from the vertices instead of the primitive. The base is added
        // because the indices count from the current block, while this reads the full vertex
        // array.
        if (s.flags & bits::vertex_colours)
            colour_index[k] = k < n ? (s16)table_entry<mesh_vertex>(ctx, m.vertices(), s.base + slot_of_vertex[k]).colour_index() : 0;
        else
            colour_index[k] = p.colour_index(k);
    }
    // Projected positions lie 4 bytes apart; with screen vertices the shift doubles that to 8, the
    // size of a vertex record, whose first word is the position.
    auto xy_address = [&](u32 k) { return s.table + 4 * guest_sll(slot_of_vertex[k], s.shift); };
    u32 xy[4] = {0, 0, 0, 0};
    for (u32 k = 0; k < n; ++k) xy[k] = guest_read32(ctx, xy_address(k));
    // The sign of the area of the first three corners tells which way the face is turned. Zero
    // area is dropped too, and a quad is judged by its first three corners alone.
    if (n >= 3 && !line && (s.flags & bits::back_face_culling)) {
        for (int k = 0; k < 3; ++k) gte_write_data(ctx, gte_sxy0 + k, xy[k]);
        gte_command(ctx, gte_nclip);
        if ((s32)gte_read_data(ctx, gte_mac0) <= 0) return;
    }
    // IR0 is the depth cue's weight: 0 leaves a colour as it is and 4096 replaces it with the far
    // colour. It is loaded for each primitive because projecting a vertex block overwrites the
    // register.
    gte_write_data(ctx, gte_ir0, (u32)s.fog);
    u32 clut = 0, page = 0, uv[4] = {0, 0, 0, 0};
    if (kind & type::textured) {
        clut = p.colour_lookup();
        for (u32 k = 0; k < 4; ++k) uv[k] = (u32)p.uv(2 * k) | (u32)p.uv(2 * k + 1) << 8;
        page = p.page_byte() & 0x1f;
    } else if (kind & type::frame_buffer) {
        // Uses the picture already in the frame buffer as the texture. Its page is chosen by the
        // leftmost corner, in steps of 64 pixels. With no offset or screen shift, a left edge of
        // 150 selects column 2, which starts at 128, and that corner gets u = 22.
        s16 left = (s16)(xy[0] & 0xffff);
        for (u32 k = 1; k < n; ++k) left = std::min(left, (s16)(xy[k] & 0xffff));
        s32 column = (s16)(left + view.offset_x(0)) >> 6;
        // Column 4 starts at 256 and a page reaches 255 pixels further, so the last column ends at
        // 511.
        column = column < 0 ? 0 : column > 4 ? 4 : column;
        const s32 shift = (s16)(column * 64 - p.screen_shift());
        for (u32 k = 0; k < n; ++k) {
            s32 x = (s16)(xy[k] & 0xffff), y = (s16)(xy[k] >> 16);
            s32 u = x - shift;
            if (u < 0) u = 0;
            // A texture coordinate cannot pass 255, so the corner is pulled in to the page's right
            // edge along with it.
            if (u > 255) {
                u = 255;
                if (x > column * 64 + 255) x = column * 64 + 255;
            }
            s32 v = y + view.offset_y(0);
            if (v < 0) v = 0, y = 0;
            if (v > 255) v = 255, y = 255;
            xy[k] = ((u32)x & 0xffff) | (u32)y << 16;
            // The moved corner is stored back in the table, so primitives drawn later with the
            // same vertex use the clamped position too.
            guest_write32(ctx, xy_address(k), xy[k]);
            uv[k] = (u32)u | (u32)v << 8;
        }
        clut = 0;
        // Bits 0 to 3 hold the column, 0x100 selects 15-bit colour, and 16 selects the lower half
        // of video memory for buffer 1. Column 2 with buffer 1 gives 0x112.
        page = (u32)column + 0x100 + 16u * display_buffer_index(ctx);
    }
    // Bits 5 and 6, the blending mode, are always taken from the primitive and never from the
    // page.
    const u32 tpage = ((page & ~0x60u) | (p.page_byte() & 0x60u)) & 0xffff;
    u32 c[4];
    if (kind & type::shaded) {
        // Three corner colours go through the depth cue with one command; the fourth corner of a
        // quad needs a command of its own below.
        for (u32 k = 0; k < 3; ++k) gte_write_data(ctx, gte_rgb0 + (int)k, colour_word(ctx, m, colour_index[k]));
        gte_write_data(ctx, gte_rgbc, colour_word(ctx, m, colour_index[2]));
        gte_command(ctx, gte_dpct);
        for (u32 k = 0; k < 3; ++k) c[k] = gte_read_data(ctx, gte_rgb0 + (int)k);
        c[3] = c[2];
        if (n == 4) {
            gte_write_data(ctx, gte_rgbc, colour_word(ctx, m, colour_index[3]));
            gte_command(ctx, gte_dpcs);
            c[3] = gte_read_data(ctx, gte_rgb2);
        }
    } else {
        gte_write_data(ctx, gte_rgbc, colour_word(ctx, m, colour_index[0]));
        gte_command(ctx, gte_dpcs);
        c[0] = c[1] = c[2] = c[3] = gte_read_data(ctx, gte_rgb2);
    }
    const bool dark = (s.flags & bits::darkening) && !line;
    const bool quad = n == 4;
    const u32 dark_size = quad ? 40 : 32;
    u32 at = s.write;
    const u32 dark_at = at;
    // A whole chain is drawn in the order it lies in memory, so the darkening copy takes the space
    // in front of its primitive. Sorted primitives have theirs written behind, because linking at
    // the head reverses the order. Either way the background is darkened first.
    if (s.whole && dark) at += dark_size;
    // The packet.
    const u32 code = (u32)p.command() << 24;
    gpu_packet(ctx, at).set_length(p.packet_words());
    u32 w = at + 4;
    auto put = [&](u32 word) {
        guest_write32(ctx, w, word);
        w += 4;
    };
    if (kind < 0x20) {
        // Untextured packets have no texture page word to carry the blending mode, so a draw mode
        // command is put in front.
        put(draw_mode_word | (p.page_byte() & 0x60u));
        put((c[0] & 0xffffff) | code);
        put(xy[0]);
        for (u32 k = 1; k < n; ++k) {
            if (kind & type::shaded) put(c[k]);
            put(xy[k]);
        }
        if (line) put(polyline_end);
    } else {
        for (u32 k = 0; k < n; ++k) {
            if (k == 0)
                put((c[0] & 0xffffff) | code);
            else if (kind & type::shaded)
                put(c[k]);
            put(xy[k]);
            // The GPU takes the colour table from the first corner's texture word and the texture
            // page from the second's; the upper halves of the others stay 0.
            put(uv[k] | (k == 0 ? clut << 16 : k == 1 ? tpage << 16 : 0));
        }
    }
    const u32 size = p.packet_size();
    const u32 dark_colour = s.dark;
    if (!s.whole) {
        s32 d[4];
        // Matches the layout project_range leaves behind: the depths start right after table_count
        // positions.
        const u32 depths = s.table + 4 * s.table_count;
        for (u32 k = 0; k < n; ++k) d[k] = (s32)guest_read32(ctx, depths + 4 * slot_of_vertex[k]);
        s32 depth;
        // The smallest or largest corner depth replaces the average; if both bits are set, nearest
        // wins.
        if (flags & (pflag::depth_nearest | pflag::depth_farthest)) {
            const bool nearest = flags & pflag::depth_nearest;
            depth = d[0];
            for (u32 k = 1; k < n; ++k) depth = nearest ? std::min(depth, d[k]) : std::max(depth, d[k]);
        } else {
            depth = n == 2 ? (d[0] + d[1]) >> 1
                    : n == 3 ? guest_sdiv(d[0] + d[1] + d[2], 3).quot
                             : (d[0] + d[1] + d[2] + d[3]) >> 2;
        }
        const s32 shifted = guest_sra(depth, s.depth_shift);
        // Tested before the bias is added, so a bias cannot bring back a primitive that is too
        // near or too far.
        if ((s32)s.far < depth || shifted < 2) return;  // the next packet overwrites this one
        // A depth of 800 with shift 2 and bias -10 gives 200 - 10 = slot 190. The result is then
        // held between 2 and the table's last entry.
        s32 slot = shifted + m.depth_bias();
        if (slot < 2) slot = 2;
        if (slot > (s32)s.ot_last) slot = (s32)s.ot_last;
        const u32 entry = s.ot + 4 * (u32)slot;
        link_at_head(ctx, entry, at);
        s.write = at + size;
        if (dark) {
            s.write += write_darkening(ctx, s.write, dark_colour, xy, quad);
            // Linked after the primitive so that it ends up in front of it in the same entry and
            // is drawn first.
            link_at_head(ctx, entry, s.write - dark_size);
        }
        return;
    }
    if (dark) {
        write_darkening(ctx, dark_at, dark_colour, xy, quad);
        link_to(ctx, dark_at, at);
    }
    s.last_packet = at;
    s.write = at + size;
    // Links to the address where the next packet will start. Dropped primitives do not move that
    // address, so the chain has no gaps; mesh_instance_draw corrects the last link, which leads to
    // no packet.
    link_to(ctx, at, s.write);
}

// Builds the object matrix of a billboard mode about column `keep`.
void billboard(guest_context& ctx, const mesh_instance& m, const draw_frame& f, u32 keep) {
    // Works on a copy in the stack frame, since two of its columns are replaced below and the
    // instance's placement must keep its own.
    const gte_matrix start = f.start();
    if (const u32 local = m.placement()) {
        const gte_matrix from(ctx, local);
        for (u32 i = 0; i < 9; ++i) start.set_m(i, from.m(i));
        for (u32 i = 0; i < 3; ++i) start.set_t(i, from.t(i));
    } else {
        start.set_identity();
    }
    const gte_matrix object = f.object(), inst(ctx, m.instance_matrix());
    load_matrix(ctx, start);
    // Done while the unchanged placement is still loaded: the billboard turns the mesh but must
    // not move its position.
    translate(ctx, inst, object);
    // The two columns to rebuild: 1 and 2 when 0 is kept, 0 and 2 when 1 is kept, 1 and 0 when 2
    // is kept.
    const u32 j1 = keep == 1 ? 0 : 1, j2 = keep == 2 ? 0 : 2;
    s32 camera_axis[3] = {0, 0, 0}, axis[3], normal[3], third[3];
    if (const u32 camera = render_view(ctx, main_view(ctx)).camera_matrix()) {
        const gte_matrix cm(ctx, camera);
        for (u32 r = 0; r < 3; ++r) camera_axis[r] = cm.at_rc(r, 2);
    }
    for (u32 r = 0; r < 3; ++r) axis[r] = start.at_rc(r, keep);
    // Perpendicular to both the camera's axis and the kept one, so the mesh turns about the kept
    // axis to follow the camera. The third column is then made perpendicular to the kept axis and
    // this one.
    outer_product(ctx, camera_axis, axis, normal);
    const long_vector nv = f.normal();
    for (u32 i = 0; i < 3; ++i) nv.set_v(i, normal[i]);
    // The product gets shorter as the two axes approach each other, which would shrink the mesh,
    // so its length is restored before use.
    call<vector_normalize>(ctx, nv, nv);  // a zero vector stays zero
    for (u32 i = 0; i < 3; ++i) normal[i] = nv.v(i);
    outer_product(ctx, axis, normal, third);
    for (u32 r = 0; r < 3; ++r) {
        start.set_rc(r, j1, normal[r]);
        start.set_rc(r, j2, third[r]);
    }
    // The outer products overwrote part of the loaded rotation, so the finished one has to be
    // loaded before the instance matrix is multiplied.
    gte_set_rotation(ctx, start);
    rotate_columns(ctx, inst, object);
}

}  // namespace

GUEST_FUNCTION(0x80086dec, mesh_view_item_draw, (mesh_view_item item, render_view view) -> void) {
    charge(ctx, 12);
    const mesh_instance m(ctx, item.instance());
    if (m.flags() & bits::hidden) return;
    // The instance's hidden bit removes it from every view that has an item for it; this bit
    // belongs to the single item.
    if (item.argument() & mesh_view_item::argument_hidden) return;
    if (m.flags() & bits::start_delay) return;
    call<mesh_instance_draw>(ctx, m, view, item.at);
}

// Settles everything that can reject the whole instance before the first packet is written. The
// packet pointer and the table entry of a whole chain are updated only after the loop, so an early
// return leaves both as they were.
GUEST_FUNCTION(0x80086eec, mesh_instance_draw, (mesh_instance m, render_view view, u32 item) -> void) {
    charge(ctx, 60);
    (void)item;
    draw_state s{};
    s.flags = m.flags();
    s.whole = (s.flags & bits::whole_instance_slot) != 0;
    s.ot = scratch_ot_current(ctx);
    s.depth_shift = scratch_depth_shift(ctx) & 31;
    s.ot_last = (u32)scratch_ot_count(ctx) - 1;
    s.far = view.depth_range();
    const gte_matrix placed = composed_view_matrix(ctx);
    const bool screen_vertices = s.flags & bits::screen_vertices;
    guest_frame_of<draw_frame> frame(ctx);
    // The vertices already hold screen positions, so the matrix work is skipped and draw_primitive
    // reads them in place.
    if (screen_vertices) {
        s.slot = m.slot();
        s.table = m.vertices();
        s.shift = 1;
    } else {
        // The object matrix: instance matrix first, then the local one.
        u32 object = frame->object().at;
        u32 mode = m.draw_mode();
        if (mode > 3) {
            log_printf("mesh draw %08x: draw mode %u drawn as a full transform\n", m.at, mode);
            mode = 3;
        }
        if (mode == 3) {
            if (const u32 local = m.placement()) {
                const gte_matrix l(ctx, local), inst(ctx, m.instance_matrix());
                load_matrix(ctx, l);
                rotate_columns(ctx, inst, frame->object());
                translate(ctx, inst, frame->object());
            } else {
                // Without a placement the instance matrix is the complete object matrix and is
                // used directly, with no copy.
                object = m.instance_matrix();
            }
        } else {
            billboard(ctx, m, frame.slots, mode);
        }
        const gte_matrix obj(ctx, object);
        // Placed in the view, into the scratchpad matrix.
        projected_point origin{0, 0, 0};
        bool origin_known = false;
        if (s.flags & bits::screen_space) {
            call<matrix_multiply_to>(ctx, view.scale_address(), obj, placed);
            // Offsets are taken from the view's centre in pixels, and the depth is set to the
            // projection distance so that the perspective division leaves them unscaled. A
            // position of 300 with the centre at 256 lands 44 pixels to its right.
            placed.set_t(0, obj.t(0) - (u16)view.centre_x());
            placed.set_t(1, obj.t(1) - (u16)view.centre_y());
            placed.set_t(2, view.projection());
        } else {
            const render_view world(ctx, main_view(ctx));
            const gte_matrix camera = world.rotation();
            gte_set_rotation(ctx, camera);
            rotate_columns(ctx, obj, placed);
            // The camera position is subtracted before rotating, so the rotation acts on the
            // offset from the camera; the differences pass through 16-bit registers.
            for (u32 i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + (int)i, (u32)(obj.t(i) - camera.t(i)));
            gte_command(ctx, gte_mvmva_rt_ir);
            for (u32 i = 0; i < 3; ++i) placed.set_t(i, mac(ctx, (int)i));
            if (s.flags & bits::screen_facing) {
                // The true position is projected first, because the matrix is then replaced by one
                // without the camera's rotation. The mesh thus keeps its place on the screen but
                // always faces it.
                load_matrix(ctx, placed);
                origin = project_origin(ctx);
                origin_known = true;
                call<matrix_multiply_to>(ctx, view.scale_address(), m.instance_matrix(), placed);
                if (s.flags & bits::perspective_size) {
                    // An origin with no depth cannot be divided by, so the instance is not drawn.
                    if (origin.depth <= 0) return;
                    // 4096 is full size, which is reached at a quarter of the far distance: with
                    // far 8000 and depth 2000 the scale is 8000 * 1024 / 2000 = 4096, and at depth
                    // 4000 it is 2048.
                    const s32 scale = guest_sdiv((s32)((u32)view.depth_range() << 10), origin.depth).quot;
                    const gte_matrix scaler = identity_matrix_a(ctx);
                    for (u32 i = 0; i < 3; ++i) scaler.set_rc(i, i, scale);
                    call<matrix_premultiply>(ctx, scaler, placed);
                }
                placed.set_t(0, origin.x - (u16)view.centre_x());
                placed.set_t(1, origin.y - (u16)view.centre_y());
                placed.set_t(2, view.projection());
            }
        }
        load_matrix(ctx, placed);
        if (s.flags & bits::origin_slot) {
            // The earlier projection has to be reused when there is one: a screen-facing matrix
            // now holds the projection distance as its depth, which says nothing about how far
            // away the instance is.
            if (!origin_known) origin = project_origin(ctx);
            if ((s32)s.far < origin.depth) return;
            s32 slot = guest_sra(origin.depth, s.depth_shift) + m.depth_bias();
            if (slot < 2) slot = 2;
            if (slot > (s32)s.ot_last) slot = (s32)s.ot_last;
            s.slot = (u32)slot;
        } else if (s.flags & bits::fixed_slot) {
            s.slot = m.slot();
        }
        // Slots 0 and 1 are refused unless the instance explicitly allows them; an origin slot was
        // already raised to at least 2.
        if ((s.flags & (bits::fixed_slot | bits::origin_slot)) && !(s.flags & bits::low_slot_allowed) && s.slot < 2)
            return;
    }
    if (s.whole && s.slot > s.ot_last) {
        // A fixed slot past the table would link outside it.
        log_printf("mesh draw %08x: slot %u beyond the table's %u, drawn at the last\n", m.at, s.slot, s.ot_last);
        s.slot = s.ot_last;
    }
    // The hook's first word selects one of three draw classes, and a result of 0 from the class's
    // function cancels the draw. The fade and the primitive array are read after it, so its
    // changes to them show at once, while the flags were copied earlier.
    if (const u32 hook = m.pre_draw()) {
        const u32 id = guest_read32(ctx, hook);
        const u32 record = id < 3 ? draw_class_table(ctx, id) : 0;
        const u32 function = record != 0 ? draw_class(ctx, record).function() : 0;
        if (function == 0) {
            log_printf("mesh draw %08x: pre-draw hook class %u has no function, not drawn\n", m.at, id);
            return;
        }
        if (call_address(ctx, function, hook) == 0) return;
    }
    if (m.primitives() == 0) {
        // Shared primitives that the owner has not set yet: nothing to read.
        log_printf("mesh draw %08x: no primitive array\n", m.at);
        return;
    }
    const u32 worst = (u32)m.primitive_capacity() * largest_packet * ((s.flags & bits::darkening) ? 2u : 1u);
    const u32 write = packet_write_ptr(ctx);
    // Room for the worst case is required up front, since draw_primitive does not check again. Ten
    // primitives with darkening need 10 * 52 * 2 = 1040 bytes; without that much room the whole
    // instance is left out.
    if (!(write + worst < packet_limit(ctx))) return;
    s.chain_start = s.write = write;
    s.fog = m.fade();
    if (s.flags & bits::player_fog_off) {
        if (const u32 player = player_object(ctx)) {
            const u32 character = game_object(ctx, player).character();
            if (character != 0 && (character_record(ctx, character).state() & character_no_fog)) s.fog = 0;
        }
    }
    if (s.flags & bits::darkening) {
        const s32 f = (s.flags & bits::darkening_unfogged) ? 0 : s.fog;
        // The darkening fades as the fog thickens: level 64 with fog 1024 gives 64 * 3072 >> 12 =
        // 48, and the same value goes into all three colour components.
        const u32 g = (u32)guest_sra((s32)m.darkening_level() * (4096 - f), 12);
        s.dark = g | g << 8 | g << 16;
    }
    bool projected = false;
    const s32 count = (s16)m.primitive_capacity();
    for (s32 i = 0; i < count; ++i) {
        const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), (u32)i);
        if (screen_vertices) {
            // Screen positions are read from the vertices themselves: no
            // projection, and no vertex blocks.
        } else if (!projected && !(s.flags & bits::block_projection)) {
            // Without block projection all vertices are projected once, at the first primitive,
            // and stay valid for the rest.
            projected = true;
            s.base = 0;
            project_range(ctx, m, s, 0, m.vertex_capacity());
        } else if (p.prim_flags() & pflag::block_header) {
            // From a header on, indices count from the new base: a block from 40 to 60 puts vertex
            // 40 in entry 0, and index 5 means vertex 45. This happens before the primitive is
            // drawn, so a header marked skip still projects its block.
            s.base = p.vertex_base();
            project_range(ctx, m, s, s.base, p.vertex_end());
        }
        draw_primitive(ctx, m, view, s, p);
    }
    if (s.write == s.chain_start) return;
    if (s.whole) {
        const u32 entry = s.ot + 4 * s.slot;
        const u32 old = guest_read32(ctx, entry);
        // The last packet still links to the unused address behind it, so it is joined to the
        // entry's old contents before the entry is pointed at the chain.
        link_to(ctx, s.last_packet, old);
        guest_write32(ctx, entry, (old & 0xff000000) | (s.chain_start & 0xffffff));
    }
    packet_write_ptr.set(ctx, s.write);
}

GUEST_FUNCTION(0x80088c54, mesh_instance_fog_pulse, (mesh_instance m) -> void) {
    charge(ctx, 12);
    // Each call moves the fade by the step, and either end turns the step round. At 2800 with step
    // 32 the sum 2832 is cut to 2816 and the next call gives 2784.
    m.set_fade((s16)(m.fade() + (s16)(m.fog_step() & 0xffff)));
    if (m.fade() > fog_pulse_peak) {
        m.set_fade(fog_pulse_peak);
        m.set_fog_step(-m.fog_step());
    }
    if (m.fade() < 0) {
        m.set_fade(0);
        m.set_fog_step(-m.fog_step());
    }
}
