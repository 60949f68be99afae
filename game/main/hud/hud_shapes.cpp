// The HUD's 2-D shapes: a sprite at its image's size, a solid rectangle and
// a sprite stretched over a rectangle, each one primitive in the packet
// buffer linked at the head of entry 1 of the HUD layer's ordering table.
#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/records/render_view.h"
#include "runtime/core/events.h"

namespace {
// Each primitive follows a header word: the colour's top byte in bits 16-23
// and the kind of shape.
constexpr u32 kind_sprite = 0, kind_stretched = 1, kind_rectangle = 3;

// Colour 0x60102030 with kind_rectangle gives 0x00600003.
u32 header_word(u32 colour, u32 kind) { return ((colour >> 24) << 16) | kind; }
// A top byte of 0x00 to 0x7f selects the semi-transparent command, 0x80 and above the opaque one.
bool translucent(u32 colour) { return (colour >> 24) < 0x80; }
// The GPU takes its command from the top byte of the colour word, so the caller's top byte has to
// be replaced there.
u32 with_command(u32 colour, u32 command) { return (colour & 0xffffff) | (command << 24); }

// Room for `bytes` at the write position: the position, else 0.
u32 packet_room(guest_context& ctx, u32 bytes) {
    // The comparison is strict: a packet ending exactly at the limit is refused. Nothing is
    // reserved here; the drawing function moves the write position once its packet is complete.
    const u32 p = packet_write_ptr(ctx);
    return p + bytes < packet_limit(ctx) ? p : 0;
}
}  // namespace

texture_slot_record hud_image(guest_context& ctx, u32 slot) {
    return texture_slot_record(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * slot));
}

void ot_link_chain(guest_context& ctx, u32 entry, u32 first, u32 last) {
    const prim_tag head(ctx, entry), tail(ctx, last);
    // The old link must reach the tail before the head is overwritten, or the packets already in
    // the entry would drop out of the table. Both writes change the low 24 link bits and keep the
    // top byte.
    tail.set_word((tail.word() & 0xff000000) | (head.word() & 0xffffff));
    head.set_word((head.word() & 0xff000000) | (first & 0xffffff));
}

u32 hud_ot_entry(guest_context& ctx) { return render_view(ctx, hud_view(ctx)).ot_entry() + 4 * hud_ot_index; }

GUEST_FUNCTION(0x8003c3f4, hud_sprite_draw, (s16 x, s16 y, u32 slot, u32 colour) -> u32) {
    charge(ctx, 40);
    // The extra 4 bytes are the header word, which lies before the address that is linked and
    // returned.
    const u32 p = packet_room(ctx, 4 + gpu_glyph_packet::record_size);
    if (!p) return 0;
    guest_write32(ctx, p, header_word(colour, kind_sprite));
    const gpu_glyph_packet prim(ctx, p + 4);
    const texture_slot_record image = hud_image(ctx, slot);
    prim.mode().set_tag(1u << 24);
    // The mask 0x9ff takes bits 0-8 and 11 from the image, so bit 9 comes from the constant alone.
    prim.mode().set_mode(0xe1000200 | (image.texture_page() & 0x9ff));
    const gpu_sprite_packet sprite = prim.sprite();
    sprite.set_tag(4u << 24);
    sprite.set_colour(with_command(colour, translucent(colour) ? 0x66 : 0x64));
    sprite.set_xy(screen_xy(x, y));
    sprite.set_uv_clut(image.corner0_word());
    sprite.set_size((u32)image.width() | ((u32)image.height() << 16));
    // From here the mode packet's address stands for both parts, which is why it is passed below
    // as first and last of the chain.
    call<prim_merge_adjacent>(ctx, prim.at, sprite.at);
    ot_link_chain(ctx, hud_ot_entry(ctx), prim.at, prim.at);
    packet_write_ptr.set(ctx, prim.at + gpu_glyph_packet::record_size);
    return prim.at;
}

GUEST_FUNCTION(0x8003c588, hud_shade_rect_draw, (s16 x, s16 y, s16 width, s16 height, u32 colour) -> u32) {
    charge(ctx, 44);
    constexpr u32 size = gpu_mode_packet::record_size + gpu_shaded_quad_packet::record_size;
    const u32 p = packet_room(ctx, 4 + size);
    if (!p) return 0;
    guest_write32(ctx, p, header_word(colour, kind_rectangle));
    const gpu_mode_packet mode(ctx, p + 4);
    const gpu_shaded_quad_packet quad(ctx, mode.at + gpu_mode_packet::record_size);
    const bool half = translucent(colour);
    mode.set_tag(1u << 24);
    mode.set_mode(half ? 0xe1000220 : 0xe1000200);
    quad.set_tag(8u << 24);
    // Corners run top left, top right, bottom left, bottom right: x 10, y 20, width 100, height 30
    // gives (10,20), (110,20), (10,50), (110,50).
    const s32 xs[4] = {x, x + width, x, x + width}, ys[4] = {y, y, y + height, y + height};
    for (u32 i = 0; i < gpu_shaded_quad_packet::vertex_count; ++i) {
        // Only the first vertex's colour word carries the command byte. The same colour at all
        // four corners makes the fill solid.
        quad.vertex(i).set_colour(i == 0 ? with_command(colour, half ? 0x3a : 0x38) : colour);
        quad.vertex(i).set_xy(screen_xy(xs[i], ys[i]));
    }
    call<prim_merge_adjacent>(ctx, mode.at, quad.at);
    ot_link_chain(ctx, hud_ot_entry(ctx), mode.at, mode.at);
    packet_write_ptr.set(ctx, mode.at + size);
    return mode.at;
}

GUEST_FUNCTION(0x8003c724, hud_sprite_stretch_draw,
               (s16 x, s16 y, s16 width, s16 height, u32 slot, u32 colour) -> u32) {
    charge(ctx, 44);
    // Unlike the other two shapes this one has no mode packet, so nothing is merged and the quad
    // is linked by itself.
    const u32 p = packet_room(ctx, 4 + gpu_flat_textured_quad_packet::record_size);
    if (!p) return 0;
    guest_write32(ctx, p, header_word(colour, kind_stretched));
    const gpu_flat_textured_quad_packet quad(ctx, p + 4);
    const texture_slot_record image = hud_image(ctx, slot);
    quad.set_tag(9u << 24);
    quad.set_command(with_command(colour, translucent(colour) ? 0x2e : 0x2c));
    quad.set_image_rectangle(x, y, width, height, image);
    ot_link_chain(ctx, hud_ot_entry(ctx), quad.at, quad.at);
    packet_write_ptr.set(ctx, quad.at + gpu_flat_textured_quad_packet::record_size);
    return quad.at;
}
