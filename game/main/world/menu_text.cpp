// Menu text: each character one textured sprite of the menu font, drawn twice
// for a one-pixel drop shadow; the menus measure a line (with its "#" number
// and "^" string placeholders expanded) to centre it.
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/world/world.h"
#include "runtime/core/events.h"
#include "game/records/gpu_packet.h"
#include "game/records/menu_text_record.h"
#include "game/records/text_cursor.h"
#include "game/records/render_view.h"
#include "game/records/texture_set.h"

namespace {
constexpr u32 glyph_first_code = 32;  // the first glyph record is the space
constexpr u32 glyph_packet_bytes = 28;
constexpr u32 glyph_room = 32;  // the room a glyph asks of the packet buffer: more than its packet
constexpr u32 draw_mode_command = 0xe1000220;  // semi-transparency mode 1, dithering
constexpr u32 page_bits_kept = 0x19f;          // page x and y, colour depth
constexpr u32 sprite_opaque = 0x64, sprite_blended = 0x66;

glyph glyph_of(guest_context& ctx, u32 glyphs, u32 code) { return table_entry<glyph>(ctx, glyphs, code - glyph_first_code); }

// The digits of `value` in `n` positions through the place-value table;
// all nines when it does not fit. Returns the count written into `out`.
u32 decimal_digits(guest_context& ctx, u32 value, u32 n, char* out) {
    if (value >= place_values(ctx, n)) {
        for (u32 i = 0; i < n; ++i) out[i] = '9';
        return n;
    }
    u32 written = 0;
    for (s32 k = (s32)n - 1; k >= 0; --k) {
        charge(ctx, 8);
        const s32 place = (s32)place_values(ctx, (u32)k);
        u32 digit = 0;
        // Repeated subtraction with signed compares; a place value of 0 or
        // less (never in the executable's table) counts no digit instead of
        // subtracting forever.
        if (place > 0 && (s32)value >= place) {
            digit = (u32)((s32)value / place);
            value = (u32)((s32)value % place);
            charge(ctx, 4 * digit);
        }
        if (written != 0 || digit != 0 || k == 0) out[written++] = (char)('0' + digit);
    }
    return written;
}
}  // namespace

// One glyph at the cursor, inserted at the head of entry 0 of the state's view.
GUEST_FUNCTION(0x80061768, text_glyph_draw, (menu_text_state st, u32 character) -> u32) {
    charge(ctx, 40);
    const u32 code = character & 0xff;
    debug_font font(ctx, st.font());
    glyph g = glyph_of(ctx, font.glyphs(), code);
    // The slot table is a plain array of slot record addresses.
    texture_slot_record tex(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * font.texture_id()));

    const u32 hc = g.height();
    s32 y = st.y() + font.baseline();
    u32 height;
    if (hc & 0x80) {
        height = 256 - hc;
        y += (s32)hc - 253;
    } else {
        height = hc;
        y -= (s32)hc;
    }
    const u32 u = (g.u() + tex.u0()) & 0xff, v = (g.v() + tex.v0()) & 0xff;

    const gpu_glyph_packet p(ctx, packet_write_ptr(ctx));
    if (!(p.at + glyph_room < packet_limit(ctx))) return 0;
    // A draw-mode packet and a sprite packet, merged into one.
    const gpu_mode_packet mode = p.mode();
    const gpu_sprite_packet s = p.sprite();
    mode.set_tag(1u << 24);
    mode.set_mode(draw_mode_command | (tex.texture_page() & page_bits_kept));
    s.set_tag(4u << 24);
    const u32 command = st.transparency() > 0 ? sprite_blended : sprite_opaque;
    s.set_colour((st.colour() & 0xffffff) | command << 24);
    s.set_xy((u32)(u16)st.x() | (u32)(u16)y << 16);
    s.set_uv_clut(u | v << 8 | (u32)tex.palette() << 16);
    s.set_size(g.width() | height << 16);
    call<prim_merge_adjacent>(ctx, mode.at, s.at);  // both start with their tags

    // Entry 0 of the view's table: a plain tag word.
    render_view view(ctx, st.view());
    const u32 entry = view.ot_entry();
    const u32 old = guest_read32(ctx, entry);
    mode.set_tag((mode.tag() & 0xff000000) | (old & 0xffffff));
    guest_write32(ctx, entry, (old & 0xff000000) | (p.at & 0xffffff));
    packet_write_ptr.set(ctx, p.at + glyph_packet_bytes);
    return g.advance();
}

// Each glyph first as its shadow (opaque, one pixel right and down, colour
// from the other two channels), then the glyph itself over it.
GUEST_FUNCTION(0x80061bb4, text_draw_shadowed, (menu_text_state st, u32 string) -> void) {
    charge(ctx, 20);
    const u32 colour = st.colour();
    const u32 r = colour & 0xff, g = colour >> 8 & 0xff, b = colour >> 16 & 0xff;
    const u32 shadow = ((g + b) >> 2) | ((b + r) >> 2) << 8 | ((r + g) >> 2) << 16;
    const s16 transparency = st.transparency();
    for (u32 text = string;; ++text) {
        charge(ctx, 24);
        const u32 c = guest_read8(ctx, text);
        if (c == 0) break;
        if (c < glyph_first_code) continue;  // no glyph record below the space
        const s16 x = st.x(), y = st.y();
        call<text_glyph_draw>(ctx, st, c);
        st.set_transparency(0);
        st.set_colour(shadow);
        st.set_x((s16)(x + 1));
        st.set_y((s16)(y + 1));
        const u32 a = call<text_glyph_draw>(ctx, st, c);
        st.set_transparency(transparency);
        st.set_colour(colour);
        st.set_x((s16)(x + (s32)a));
        st.set_y(y);
    }
}

// Expands "#" (a number, 8 positions) and "^" (a string) from the argument
// words and answers the width. The expansion is left in the packet buffer's
// free space when it has room (the menus read it from there), else in a heap
// block that is freed again. It is cut at 254 characters, so it always fits
// its 255 bytes, and codes below the space are left out.
GUEST_FUNCTION(0x800619c8, text_format_measure, (u32 string, u32 glyphs, u32 args) -> u32) {
    charge(ctx, 30);
    u32 text = string;
    u32 scratch = packet_write_ptr(ctx);
    bool heap_block = false;
    if (!(scratch + menu_text_scratch_size < packet_limit(ctx))) {
        scratch = call<heap_alloc>(ctx, menu_text_scratch_size, menu_text_heap_tag);
        if (scratch == 0) return 0;
        heap_block = true;
    }
    u32 out = 0, width = 0, arg = 0;
    const u32 room = menu_text_scratch_size - 1;
    // The scratch is a plain byte buffer filled in order.
    auto put = [&](u32 c) {
        if (c < glyph_first_code || out >= room) return;
        guest_write8(ctx, scratch + out++, c);
        width += glyph_of(ctx, glyphs, c).advance();
    };
    // The argument list is a plain array of words, taken in order.
    for (;; ++text) {
        charge(ctx, 12);
        const u32 c = guest_read8(ctx, text);
        if (c == 0 || out >= room) break;
        if (c == '#') {
            char digits[16];
            const u32 n = decimal_digits(ctx, guest_read32(ctx, args + 4 * arg++), 8, digits);
            for (u32 i = 0; i < n; ++i) put((u8)digits[i]);
        } else if (c == '^') {
            for (u32 s = guest_read32(ctx, args + 4 * arg++); out < room; ++s) {
                charge(ctx, 8);
                const u32 sc = guest_read8(ctx, s);
                if (sc == 0) break;
                put(sc);
            }
        } else {
            put(c);
        }
    }
    guest_write8(ctx, scratch + out, 0);
    if (heap_block) call<heap_free>(ctx, scratch);
    return width;
}

GUEST_FUNCTION(0x80061cb8, format_decimal, (u32 cursor, u32 value, u32 digit_count) -> u32) {
    charge(ctx, 16);
    char digits[16];
    const u32 n = decimal_digits(ctx, value, digit_count > 9 ? 9 : digit_count, digits);
    u32 at = guest_read32(ctx, cursor);
    for (u32 i = 0; i < n; ++i) guest_write8(ctx, at++, (u8)digits[i]);
    guest_write32(ctx, cursor, at);
    return n;
}
