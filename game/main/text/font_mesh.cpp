// Output of the font text library: the building pass prepared (the packet
// room reserved and the background box written, or the text's mesh
// instance made), the packet-mode glyph emitter, and the delivery of the
// result into a render view.
#include "game/kernel/display.h"
#include "game/declarations/main/effects/effects.h"
#include "game/main/text/text_internal.h"
#include "game/records/gpu_packet.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_primitive.h"
#include "runtime/core/gte.h"

using namespace text_detail;

namespace {

constexpr u32 largest_glyph_packet = 52;
constexpr u32 box_mode_word = 0xe1000240;  // background minus foreground, dithered
constexpr u32 box_colour = 0x2a000000 | 18 << 16 | 24 << 8 | 24;
constexpr u32 sprite_mode_word = 0xe1000200;
constexpr u8 mesh_quad_kind = 0x2c;

// The top byte holds the packet's length in words and the low 24 bits the next packet's address:
// link_to(12, 0x80123490) gives 0x0c123490.
u32 link_to(u32 count, u32 next) { return count << 24 | (next & 0xffffff); }

// The colour of a colour index, depth-cued by the IR0 the build loaded.
u32 cue_one(guest_context& ctx, u32 colour) {
    // dpcs pushes its result into the colour FIFO, where the newest entry is RGB2. The top byte is
    // masked off so that a caller can OR in its own GPU command.
    gte_write_data(ctx, gte_rgbc, colour);
    gte_command(ctx, gte_dpcs);
    return gte_read_data(ctx, gte_rgb2) & 0xffffff;
}
}  // namespace

GUEST_FUNCTION(0x80093004, font_text_mesh_build, (text_layout state) -> u32) {
    charge(ctx, 60);
    const font_descriptor font = font_of(state);
    if (measuring(state)) {
        // The last line of a text has no line end of its own, so a hard one records it. This must
        // happen while the measuring flag is still set.
        call<text_layout_newline>(ctx, state, 1u);
        // The drawing pass goes on with the colours, scale, blend and
        // alignment that the measuring pass's codes left.
        set_flags(state, 0, font_flag::measuring);
    }
    state.set_line(-1);
    call<text_layout_newline>(ctx, state, 1u);
    const u32 n = glyph_room(state);
    switch (font.output_mode()) {
    case font_output_packets: {
        state.set_emitter(font_glyph_emit_packets::address);
        // One share more than the glyphs need, as the background box goes into the same room: 10
        // glyphs reserve 11 * 52 = 572 bytes.
        const u32 need = (n + 1) * largest_glyph_packet;
        const u32 write = packet_write_ptr(ctx);
        // Without room all three cursors become 0: the box is skipped, may_emit refuses the glyphs
        // and font_text_mesh_place links nothing. The shared write pointer is not moved yet, so no
        // other packets may be written before font_text_mesh_place moves it.
        const u32 start = write + need < packet_limit(ctx) ? write : 0;
        state.set_first_packet(start);
        state.set_write_cursor(start);
        state.set_last_packet(start);
        state.set_colour_table(colour_keys(ctx, font.colour_keys()).table());
        // Loaded once for the whole text; the packet emitter relies on IR0 still holding it at the
        // last glyph.
        gte_write_data(ctx, gte_ir0, state.depth_cue());
        if ((state.flags() & font_flag::background) && start != 0) {
            const text_box_packet p(ctx, start);
            const s32 x = font.box_x(), y = font.box_y(), w = font.box_width(), h = font.box_height();
            p.set_mode(box_mode_word);
            p.set_colour(box_colour);
            // The GPU takes a quad's corners in Z order: top left, top right, bottom left, bottom
            // right. Going round the edge would twist the shape.
            p.set_xy(0, screen_xy(x, y));
            p.set_xy(1, screen_xy(x + w, y));
            p.set_xy(2, screen_xy(x, y + h));
            p.set_xy(3, screen_xy(x + w, y + h));
            state.set_write_cursor(start + text_box_packet::record_size);
            p.set_tag(link_to(text_box_packet::words, state.write_cursor()));
        }
        break;
    }
    case font_output_mesh: {
        state.set_emitter(font_glyph_emit_mesh);
        const mesh_descriptor d = shared_mesh_descriptor(ctx);
        // With n = 10 this asks for 45 vertices and 11 quads; the loop below fills quads 0 to 10,
        // whose highest vertex index is 43.
        d.set_vertex_capacity((u16)(4 * n + 5));
        d.set_primitive_capacity((u16)(n + 1));
        d.set_extra_bytes(0);
        d.set_colour_keys(font.colour_keys());
        d.set_pre_draw(0);
        d.set_duration(font.mesh_duration());
        d.set_flags(font.mesh_flags());
        d.set_update(font.mesh_update());
        d.set_anim_descriptor(font.mesh_anim());
        const u32 at = call<mesh_instance_create>(ctx, d, state.mesh_matrix());
        state.set_mesh(at);
        // The mesh stays 0, so may_emit refuses the glyphs and font_text_mesh_place attaches
        // nothing; the block is still returned.
        if (at == 0) break;
        const mesh_instance m(ctx, at);
        for (u32 k = 0; k <= n; ++k) {
            charge(ctx, 14);
            const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), k);
            p.set_kind(mesh_quad_kind);
            p.set_prim_flags(0);
            p.set_colour_lookup(0);
            p.set_page_byte(0);
            // Quad k owns four vertices of its own: quad 2 uses 8 to 11.
            for (u32 c = 0; c < 4; ++c) p.set_vertex_index(c, (u16)(4 * k + c));
            p.set_texture_word_a(default_texture_word_a(ctx));
            p.set_texture_word_b(default_texture_word_b(ctx));
        }
        const mesh_primitive first = table_entry<mesh_primitive>(ctx, m.primitives(), 0);
        first.set_prim_flags((u8)(first.prim_flags() | mesh_primitive_flag::completed));
        const gte_matrix r(ctx, m.instance_matrix());
        r.set_rotation_identity();
        // The emitter counts the vertices and quads it fills from here.
        m.set_vertex_capacity(0);
        m.set_primitive_capacity(0);
        break;
    }
    default:
        break;  // nothing is prepared, and nothing is emitted
    }
    return state.block();
}

// Writes one glyph at the write cursor: a shaded quad for a gradient, a sprite at scale 16, a flat
// quad otherwise. x is the left edge and y the bottom edge. It does not check for room; may_emit
// does that before the call.
GUEST_FUNCTION(0x8009150c, font_glyph_emit_packets, (text_layout state, glyph_quad quad, s16 x, s16 y) -> void) {
    charge(ctx, 70);
    const u32 p = state.write_cursor();
    state.set_last_packet(p);
    const u32 table = state.colour_table();
    auto colour = [&](u32 corner) { return guest_read32(ctx, table + 4 * (u32)(s32)state.corner_colour(corner)); };
    const s32 scale = state.scale();
    const s32 width = quad.width(), height = quad.height();
    // Scale counts in sixteenths: a height of 12 at scale 24 becomes 18.
    const s32 w = (width * scale) >> 4, h = (height * scale) >> 4, top = y - h;
    const bool semi = state.blend() >= 0;
    // A negative blend means opaque. Otherwise its low two bits replace bits 5 and 6 of the
    // texture page, the GPU's blend mode: blend 1 gives 0x20.
    const u32 mode_bits = semi ? (u32)(state.blend() & 3) << 5 : 0;
    const u32 page = ((quad.page() & ~0x60u) | mode_bits) & 0xffff;
    // The sums are cut to a byte so that they cannot spill into the neighbouring field of the
    // packed word: u0 = 248 with width 8 gives 0.
    const u32 u0 = quad.u0(), v0 = quad.v0(), u1 = (u8)(u0 + width), v1 = (u8)(v0 + height);
    const u32 clut = quad.clut();
    u32 size;
    if (state.gradient() != 0) {
        for (u32 k = 0; k < 3; ++k) gte_write_data(ctx, gte_rgb0 + (int)k, colour(k));
        gte_write_data(ctx, gte_rgbc, colour(2));
        gte_command(ctx, gte_dpct);
        u32 c[4];
        // The three results are read before cue_one runs, because its dpcs pushes the same
        // three-entry FIFO.
        for (u32 k = 0; k < 3; ++k) c[k] = gte_read_data(ctx, gte_rgb0 + (int)k) & 0xffffff;
        c[3] = cue_one(ctx, colour(3));
        const gpu_textured_quad_packet q(ctx, p);
        const u32 xy[4] = {screen_xy(x, top), screen_xy(x + w, top), screen_xy(x, y), screen_xy(x + w, y)};
        const u32 uv[4] = {u0 | v0 << 8 | clut << 16, u1 | v0 << 8 | page << 16, u0 | v1 << 8, u1 | v1 << 8};
        for (u32 k = 0; k < 4; ++k) {
            const gpu_textured_vertex v = q.vertex(k);
            // Only the first colour word carries the command byte; 0x3e is the semi-transparent
            // form of 0x3c.
            v.set_colour(c[k] | (k == 0 ? (semi ? 0x3eu : 0x3cu) << 24 : 0));
            v.set_xy(xy[k]);
            if (k < 2) v.set_uv_word(uv[k]);
            else v.set_uv((u16)uv[k]);
        }
        size = gpu_textured_quad_packet::record_size;
    } else if (scale == 16) {
        const u32 c = cue_one(ctx, colour(0));
        const gpu_mode_sprite_packet s(ctx, p);
        // A GPU sprite has no texture page field and cannot be scaled, so this word sets the page
        // first and the form is kept for scale 16.
        s.set_draw_mode(sprite_mode_word | (semi ? ((quad.page() & 0x19f) | mode_bits) : (quad.page() & 0x9ff)));
        s.set_command(c | (semi ? 0x66u : 0x64u) << 24);
        s.set_position(screen_xy(x, y - height));
        s.set_texcoord(u0 | v0 << 8 | clut << 16);
        s.set_size((u32)width | (u32)height << 16);
        size = gpu_mode_sprite_packet::record_size;
    } else {
        const u32 c = cue_one(ctx, colour(0));
        const gpu_flat_textured_quad_packet q(ctx, p);
        q.set_command(c | (semi ? 0x2eu : 0x2cu) << 24);
        q.set_xy0(screen_xy(x, top));
        q.set_uv0(u0 | v0 << 8 | clut << 16);
        q.set_xy1(screen_xy(x + w, top));
        q.set_uv1(u1 | v0 << 8 | page << 16);
        q.set_xy2(screen_xy(x, y));
        q.set_uv2((u16)(u0 | v1 << 8));
        q.set_xy3(screen_xy(x + w, y));
        q.set_uv3((u16)(u1 | v1 << 8));
        size = gpu_flat_textured_quad_packet::record_size;
    }
    state.set_write_cursor(p + size);
    // The length leaves out the tag itself: 52 bytes give 12 words. The link names the place right
    // behind this packet, where the next glyph will go.
    guest_write32(ctx, p, link_to(size / 4 - 1, p + size));
}

GUEST_FUNCTION(0x80092360, font_text_mesh_place, (text_layout state, u32 view, u32 index) -> void) {
    charge(ctx, 30);
    switch (font_of(state).output_mode()) {
    case font_output_mesh:
        if (state.mesh() != 0) call<mesh_instance_attach>(ctx, state.mesh(), view, (s32)index);
        break;
    case font_output_packets: {
        // Equal cursors mean that nothing was written, or that there was no room and both are 0.
        if (state.first_packet() == state.write_cursor()) break;
        const u32 entry = render_view(ctx, view).ot_entry() + 4 * index;
        const u32 link = guest_read32(ctx, entry);
        const u32 last = state.last_packet();
        // Splices the whole chain in behind the ordering table entry: the last packet takes over
        // the entry's old link, then the entry points at the first packet. The old link has to be
        // read before the entry is overwritten.
        guest_write32(ctx, last, (guest_read32(ctx, last) & 0xff000000) | (link & 0xffffff));
        guest_write32(ctx, entry, (link & 0xff000000) | (state.first_packet() & 0xffffff));
        // Claims only the bytes really written; the rest of the reserved room stays free for later
        // packets.
        packet_write_ptr.set(ctx, state.write_cursor());
        break;
    }
    default:
        break;
    }
}

GUEST_FUNCTION(0x8009337c, font_text_mesh_free, (u32 block) -> void) {
    charge(ctx, 6);
    if (block != 0) call<heap_free>(ctx, block);
}

GUEST_FUNCTION(0x800933a0, font_text_mesh_build_measured, (text_layout state, u32 block) -> u32) {
    charge(ctx, 8);
    state.set_block(block);
    // The kept block already holds the line sizes and glyph count. With the flag cleared, the
    // build skips its closing newline, which would write into that block.
    set_flags(state, 0, font_flag::measuring);
    return call<font_text_mesh_build>(ctx, state);
}
