// The screen overlays of the notched and rounded view modes: letterbox bars,
// glow rows (every other row of the previous picture added back, tinted from
// a colour ramp by a drifting sine), the rounded mode's subtractive tint and
// a soft dark edge mask of shaded lines. The edge profiles are built in the
// executable's data on a mode's first frame and kept.
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/records/character_record.h"
#include "game/records/colour_keys.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/overlay_packets.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 cmd_shaded_line = 0x52000000, cmd_dot = 0x68, cmd_glow = 0x66000000, cmd_tint = 0x62000000,
              cmd_bar = 0x60000000;
constexpr u32 white = 0xffffff;
constexpr u32 subtract_page = 0xe1000240;  // mode 2 (background minus foreground), dithering
constexpr u32 glow_page = 0xe1000000 | 0x200 | 0x100 | 0x20;  // dithering, 15-bit texels, additive

// Size of one frame's groups.
constexpr u32 notched_mask_bytes = 8600, rounded_mask_bytes = 7040;
// Room for both halves at 24 bytes a row: 4608 = 2 x 96 x 24 and 4224 = 2 x 88 x 24. The row
// counts passed by the frame functions must stay in step.
constexpr u32 notched_glow_bytes = 4608, rounded_glow_bytes = 4224;

// A run of packets written from the packet cursor and linked as one group at
// the head of the overlays' ordering-table entry.
struct packet_group {
    guest_context& ctx;
    u32 first = 0, last = 0, cursor = 0;
    bool open = false;

    // Room for `bytes`: cursor + bytes below the limit.
    packet_group(guest_context& c, u32 bytes) : ctx(c) {
        // The cursor is only copied here and moves on in link(), so link one group before opening
        // the next, or both write the same memory. add() does not check the limit again: `bytes`
        // must cover the whole group.
        const prim_render_context rc = render_context(ctx);
        cursor = rc.packet_cursor();
        open = cursor + bytes < rc.packet_end();
        first = cursor;
    }
    // Space for one packet of `bytes` and `words` command words; the previous
    // packet's tag links to it.
    u32 add(u32 bytes, u32 words) {
        const u32 p = cursor;
        // A tag holds the count of command words in its top byte and the next packet's address in
        // the low 24 bits. A new packet starts with address 0, which the next add() or link()
        // fills in.
        if (last != 0) prim_tag(ctx, last).set_word((prim_tag(ctx, last).word() & 0xff000000) | (p & 0xffffff));
        prim_tag(ctx, p).set_word(words << 24);
        last = p;
        cursor += bytes;
        return p;
    }
    // Advances the cursor and puts the group at the head of the entry.
    void link() {
        if (last == 0) return;
        render_context(ctx).set_packet_cursor(cursor);
        const u32 entry = render_context(ctx).view_ot() +
                          4 * view_modes(ctx).text_depth();
        // The tail takes over the entry's old link before the entry is pointed at the first
        // packet; the other order would lose what was already there. Each group goes in front, so
        // a group linked later is drawn earlier.
        const prim_tag head(ctx, entry), tail(ctx, last);
        tail.set_word((tail.word() & 0xff000000) | (head.word() & 0xffffff));
        head.set_word((head.word() & 0xff000000) | (first & 0xffffff));
    }
};

void line(packet_group& g, s32 x0, s32 y, s32 x1) {
    const overlay_line_packet p(g.ctx, g.add(overlay_line_packet::record_size, overlay_line_packet::words));
    // White at x0 fades to black at x1: under subtraction x0 goes fully dark and x1 stays
    // unchanged.
    p.set_colour0(cmd_shaded_line | white);
    p.set_x0((s16)x0);
    p.set_y0((s16)y);
    p.set_colour1(0);
    p.set_x1((s16)x1);
    p.set_y1((s16)y);
}

// Shaded lines carry no blend mode and use the one in force, so this is called after the mask is
// linked, which puts it ahead of the lines.
void subtract_mode(guest_context& ctx) {
    packet_group g(ctx, overlay_mode_packet::record_size);
    if (!g.open) return;
    const overlay_mode_packet p(ctx, g.add(overlay_mode_packet::record_size, overlay_mode_packet::words));
    p.set_draw_mode(subtract_page);
    p.set_command(cmd_dot);
    p.set_position(0xffffffff);
    g.link();
}

u32 ramp_colour(guest_context& ctx, u32 ramp, s32 index) {
    return guest_read32(ctx, colour_keys(ctx, ramp).table() + 4 * (u32)index);
}

// The glow rows of both screen halves: `rows` rows from `top`, every other one.
void glow_rows(guest_context& ctx, u32 bytes, s32 top, u32 rows, u32 ramp) {
    packet_group g(ctx, bytes);
    if (!g.open) return;
    const u32 f = game_progress(ctx).session_frames();
    // With a table sine within +-4096, `a` swings between 32 and 224 angle units per screen row
    // over 512 frames, which stretches and squeezes the bands; `c` moves them through one cycle
    // every 128 frames.
    const s32 a = 128 + ((3 * table_sine(ctx, (f & 511) * 8)) >> 7);
    const s32 c = table_cosine(ctx, (f & 127) * 32);
    const u32 other = (display_buffer_index(ctx) ^ 1) & 1;
    for (u32 h = 0; h < 2; ++h) {
        // Both halves start at the same phase, so the rows match where they meet at x = 256. The
        // phase is c + y * a, hence the step of 2 * a for every second row.
        s32 phase = c + top * a;
        for (u32 k = 0; k < rows; ++k) {
            charge(ctx, 14);
            const s32 y = top + 2 * (s32)k;
            const s32 s = table_sine(ctx, (u32)phase & 4095);
            const overlay_glow_packet p(ctx, g.add(overlay_glow_packet::record_size, overlay_glow_packet::words));
            // Texture coordinates have 8 bits, so the 512-wide picture takes two strips: 4 * h
            // moves the page 256 pixels right, and 16 moves it 256 lines down.
            p.set_draw_mode(glow_page | other * 16 | 4 * h);
            // ramp_colour does not check its index. A sine within +-4096 gives 126 to 254 here.
            p.set_colour(cmd_glow | (ramp_colour(ctx, ramp, 190 + (s >> 6)) & 0xffffff));
            p.set_x((s16)(256 * h));
            p.set_y((s16)y);
            p.set_u(0);
            p.set_v((u8)y);
            p.set_width(256);
            p.set_height(1);
            phase += 2 * a;
        }
    }
    g.link();
}

void tint(guest_context& ctx) {
    packet_group g(ctx, overlay_tint_packet::record_size);
    if (!g.open) return;
    const overlay_tint_packet p(ctx, g.add(overlay_tint_packet::record_size, overlay_tint_packet::words));
    p.set_draw_mode(subtract_page);
    p.set_colour(cmd_tint | (view_modes(ctx).colour() & 0xffffff));
    p.set_x(0);
    // Rows 32 to 207, just what the rounded mode's 32-row bars leave free.
    p.set_y(32);
    p.set_width(512);
    p.set_height(176);
    g.link();
}

void bars(guest_context& ctx, s16 height) {
    packet_group g(ctx, 2 * overlay_bar_packet::record_size);
    if (!g.open) return;
    for (s16 y : {(s16)0, (s16)(240 - height)}) {
        const overlay_bar_packet p(ctx, g.add(overlay_bar_packet::record_size, overlay_bar_packet::words));
        p.set_colour(cmd_bar);
        p.set_x(0);
        p.set_y(y);
        p.set_width(512);
        p.set_height(height);
    }
    g.link();
}

void notched_tables_build(guest_context& ctx) {
    for (u32 i = 0; i < notched_edge_depth.count; ++i) {
        s32 e;
        if (i <= 37) e = 92 - 2 * (s32)i;
        else if (i <= 77) e = 16;
        else if (i <= 96) e = (s32)i - 61;
        else if (i <= 114) e = 131 - (s32)i;
        else if (i <= 154) e = 16;
        else e = 220 + 2 * (s32)i;
        // The last branch relies on the cut to 8 bits: i = 155 gives 530, stored as 18, and i =
        // 180 gives 580, stored as 68, so the edge widens again by 2 a row.
        notched_edge_depth.set(ctx, i, (u8)e);
    }
    for (u32 j = 0; j < notch_depth.count; ++j) notch_depth.set(ctx, j, (u8)(24 - 2 * j));
}

void rounded_table_build(guest_context& ctx) {
    for (u32 n = 0; n < rounded_corner.count; ++n) {
        s32 r = 40;
        // An ellipse 40 wide and 20 rows high, hence the factor 4: n = 0 takes the root of 0, n =
        // 10 of 1200 and n = 19 of 1596. The lower end mirrors this, and past n = 176 the root's
        // argument would be negative.
        if (n < 20) r = (s32)call<fixed_sqrt>(ctx, 1600 - 4 * (20 - (s32)n) * (20 - (s32)n));
        else if (n >= 157) r = (s32)call<fixed_sqrt>(ctx, 1600 - 4 * ((s32)n - 156) * ((s32)n - 156));
        rounded_corner.set(ctx, n, (u8)r);
    }
}
}  // namespace

GUEST_FUNCTION(0x8008fab0, view_mode_notched_enter, () -> void) {
    charge(ctx, 4);
    call<colour_ramp_build>(ctx, notched_ramp);
}

GUEST_FUNCTION(0x800901e4, view_mode_rounded_enter, () -> void) {
    charge(ctx, 6);
    // Both ramps are built on entry because the frame function can switch between them from one
    // frame to the next.
    call<colour_ramp_build>(ctx, rounded_ramp_calm);
    call<colour_ramp_build>(ctx, rounded_ramp_event);
}

GUEST_FUNCTION(0x80090928, view_stub_empty, () -> void) { charge(ctx, 2); }

GUEST_FUNCTION(0x8008fad4, view_mode_notched_frame, () -> void) {
    charge(ctx, 20);
    // Entry 96 is 35 once built, so zero there means the tables are still unfilled.
    if (notched_edge_depth(ctx, 96) == 0) notched_tables_build(ctx);
    packet_group mask(ctx, notched_mask_bytes);
    if (mask.open) {
        for (u32 i = 0; i < notched_edge_depth.count; ++i) {
            charge(ctx, 24);
            const s32 y = 24 + (s32)i, e = notched_edge_depth(ctx, i);
            line(mask, 0, y, e);
            line(mask, 512, y, 512 - e);
            // A notch at the centre line, widest at the top and bottom: row 0 reaches 24 pixels to
            // each side, row 11 and row 181 reach 2, and the rows between have none.
            s32 d = 0;
            if (i <= 11) d = notch_depth(ctx, i);
            else if (i >= 181) d = notch_depth(ctx, 192 - i);
            if (d != 0) {
                line(mask, 256, y, 256 - d);
                line(mask, 256, y, 256 + d);
            }
        }
        mask.link();
        subtract_mode(ctx);
    }
    // Drawing runs opposite to the calls: bars, glow, subtractive mode, then mask. The glow sets
    // its own additive mode, so the mode packet has to come between it and the lines.
    glow_rows(ctx, notched_glow_bytes, 24, 96, notched_ramp);
    bars(ctx, 24);
}

GUEST_FUNCTION(0x80090214, view_mode_rounded_frame, () -> void) {
    charge(ctx, 20);
    if (rounded_corner(ctx, 88) == 0) rounded_table_build(ctx);
    packet_group mask(ctx, rounded_mask_bytes);
    if (mask.open) {
        for (u32 n = 0; n < rounded_corner.count; ++n) {
            charge(ctx, 16);
            const s32 y = 32 + (s32)n, r = rounded_corner(ctx, n);
            // On the straight rows r is 40 and the shading reaches 16 pixels in from each side; at
            // r = 0 it reaches 56.
            line(mask, 0, y, 56 - r);
            line(mask, 512, y, 456 + r);
        }
        mask.link();
        subtract_mode(ctx);
    }
    const game_object player(ctx, player_object(ctx));
    const bool event = (character_record(ctx, player.character()).events() & 1) != 0;
    glow_rows(ctx, rounded_glow_bytes, 32, 88, event ? rounded_ramp_event : rounded_ramp_calm);
    tint(ctx);
    bars(ctx, 32);
}
