// The closing noise fade, kind 1 of the screen fades: over its ramp the picture
// darkens to black while a band of flickering grey noise (tiles of one world
// material, each with a freshly shuffled palette) closes from the full height
// towards the middle line, and a framed message glows up in the middle of the
// screen and fades out again. Starting, frame counting, the levels and the end
// are the common fade machinery (screen_fades.cpp).
#include "game/kernel/debug_text.h"
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/effects/particle_maths.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/world/world.h"
#include "game/records/gpu_packet.h"
#include "game/records/noise_fade_packets.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "game/records/world_material.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"
#include "runtime/core/events.h"

namespace {

constexpr s32 screen_w = 512, screen_h = 240;
constexpr u32 frame_bytes = 2 * noise_frame_packet::record_size + noise_rect_packet::record_size;  // 76
constexpr u32 tile_bytes = 92;  // a tile and its palette upload, in one reservation
constexpr u32 tag_end_bits = 0xffffffu;

u32 grey(s32 v) { return (u32)(u8)v * 0x010101u; }

// Links the packet at the head of ordering-table entry `entry`; the tag counts
// its words, the entry keeps its top byte.
void link(guest_context& ctx, u32 entry, u32 packet, u32 words) {
    const u32 old = guest_read32(ctx, entry);
    guest_write32(ctx, packet, words << 24 | (old & tag_end_bits));
    guest_write32(ctx, entry, (old & ~tag_end_bits) | (packet & tag_end_bits));
}

// Takes `bytes` of the packet buffer, or 0 when they do not fit.
u32 take(guest_context& ctx, u32 bytes) {
    const u32 w = packet_write_ptr(ctx);
    if (!(w + bytes < packet_limit(ctx))) return 0;
    packet_write_ptr.set(ctx, w + bytes);
    return w;
}

void frame_line(const noise_frame_packet& p, u32 colour, const s32 (&points)[3][2]) {
    p.set_draw_mode(0xE1000220u);
    p.set_command((colour & 0xffffffu) | 0x4Au << 24);
    for (u32 k = 0; k < 3; ++k) p.set_point(k, screen_xy(points[k][0], points[k][1]));
    p.set_terminator(0x55555555u);
}

void rect(const noise_rect_packet& p, s32 shade, s32 x, s32 y, s32 w, s32 h) {
    p.set_draw_mode(0xE1000240u);
    p.set_command(grey(shade) | 0x62u << 24);
    p.set_position(screen_xy(x, y));
    p.set_size(screen_xy(w, h));
}

// One draw of the game generator as the shuffle takes it: 0..15.
u32 palette_index(guest_context& ctx) { return (u32)(s16)(particle_maths::step_seed(ctx) >> 16) & 15; }

}  // namespace

GUEST_FUNCTION(0x80081808, noise_fade_create, (u32) -> u32) {
    charge(ctx, 20);
    const u32 block = call<heap_alloc>(ctx, screen_fade::common_size, noise_fade_heap_tag);
    if (block == 0) {
        log_printf("noise fade: no heap block, fade skipped\n");
        return 0;
    }
    screen_fade(ctx, block).set_frames_left(noise_fade_frames);
    hud_flags.set(ctx, hud_flags(ctx) | hud_cutscene);
    if (const u32 hero = hero_object(ctx)) {
        if (const u32 own = game_object(ctx, hero).private_block()) {
            const aim_targets a = player_private(ctx, own).weapon_state();
            a.set_flags((u16)(a.flags() | aim_bits::no_reticle));
        }
    }
    return block;
}

GUEST_FUNCTION(0x8008186c, noise_fade_step, (screen_fade f) -> u32) {
    charge(ctx, 80);
    const s32 d = (s32)f.ramp_length(), half = d >> 1, r = (s32)f.frames_left();
    s32 level, darkness, close;
    if (r > half) {
        level = darkness = 510 - guest_sdiv(255 * r, half).quot;
        close = 0;
    } else {
        level = guest_sdiv(255 * r, half).quot;
        darkness = 255;
        close = (s16)(120 - guest_sdiv(120 * r, half).quot);
    }
    u32 colour = 0x02000000u;
    for (u32 c = 0; c < 3; ++c) colour |= (u32)(((s32)noise_fade_message_colour(ctx, c) * level) >> 8) << (8 * c);

    const u32 view = main_view(ctx);
    const text_cursor box = noise_fade_text_box(ctx);
    box.set_view(view);
    box.set_x(0);
    box.set_y((s16)guest_sdiv(screen_h - (s32)debug_font(ctx, box.font()).line_height(), 2).quot);
    call<text_printf>(ctx, box, noise_fade_format, colour, text_table(ctx, noise_fade_message_text));

    const u32 slot0 = render_view(ctx, view).ot_entry();
    if (const u32 w = take(ctx, frame_bytes)) {
        const noise_frame_packet top(ctx, w), bottom(ctx, w + noise_frame_packet::record_size);
        const noise_rect_packet band(ctx, w + 2 * noise_frame_packet::record_size);
        frame_line(top, colour, {{128, 112}, {383, 112}, {383, 127}});
        frame_line(bottom, colour, {{383, 127}, {128, 127}, {128, 112}});
        rect(band, level, 128, 112, 256, 16);
        link(ctx, slot0, top.at, noise_frame_packet::words);
        link(ctx, slot0, bottom.at, noise_frame_packet::words);
        link(ctx, slot0, band.at, noise_rect_packet::words);
    }

    u8 palette[16];
    for (u32 k = 0; k < 16; ++k) palette[k] = (u8)k;
    const s32 end = screen_h - close;
    if (close < end) {
        const world_material m(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * noise_fade_material));
        const s32 tw = m.width(), th = m.height();
        // A tile of no size would never end the rows or the columns.
        if (tw == 0 || th == 0) {
            log_printf("noise fade: material %u has a tile of %dx%d, no noise this frame\n", noise_fade_material, tw, th);
        } else {
            const u16 clut = m.clut();
            const u32 clut_position = screen_xy((clut & 0x3f) * 16, clut >> 6);
            for (s32 y = close; y < end; y += th) {
                for (s32 x = 0; x < screen_w; x += tw) {
                    charge(ctx, 120);
                    for (u32 k = 0; k < 16; ++k) {
                        const u32 i = palette_index(ctx), j = palette_index(ctx);
                        std::swap(palette[i], palette[j]);
                    }
                    const u32 w = take(ctx, tile_bytes);
                    if (w == 0) continue;
                    const noise_tile_packet t(ctx, w);
                    t.set_draw_mode(0xE1000220u | (m.page() & 0x19Fu));
                    t.set_command(grey(level) | 0x66u << 24);
                    t.set_position(screen_xy(x, y));
                    t.set_texcoord(m.corner0_clut());
                    t.set_size(screen_xy(tw, y + th > end ? end - y : th));
                    const noise_palette_packet u(ctx, w + noise_tile_packet::record_size);
                    u.set_command(0xA0000000u);
                    u.set_position(clut_position);
                    u.set_size(screen_xy(16, 1));
                    for (u32 k = 0; k < 16; ++k) {
                        const u32 b = palette[k];
                        u.set_colour(k, (u16)(0x8000u | b << 10 | b << 5 | b));
                    }
                    u.set_flush(0x01000000u);
                    link(ctx, slot0, t.at, noise_tile_packet::words);
                    link(ctx, slot0, u.at, noise_palette_packet::words);
                }
            }
        }
    }

    if (const u32 w = take(ctx, noise_rect_packet::record_size)) {
        const noise_rect_packet dark(ctx, w);
        rect(dark, darkness, 0, 0, screen_w, screen_h);
        link(ctx, slot0, dark.at, noise_rect_packet::words);
    }
    return 0;
}
