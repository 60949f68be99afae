// The station view's sighting panel: the target's health column and name,
// then one group of 49 packets: the centre sight, the frame's four mirrored
// quarters, four pulsing bracket arrows and two arcs of sweep segments.
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/hud/target.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "game/records/vram_rect.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Draws the sighting panel around a screen point and advances its animation, whose state lives in
// the target lock record. station_panel_draw first lets health_column draw the target's bar and
// name through shared HUD calls, then builds its own packets in one packet_chain that sprite,
// quarter and segment append to. In world mode 0 animate moves the bracket and the sweep
// beforehand, so the levels drawn are those of the current frame. The finished chain is linked
// into the HUD's ordering table entry in one step, and then the write pointer is moved past it.
constexpr u32 group_bytes = 1240;
constexpr u32 column_tint = 0x7f000060;
constexpr u32 sweep_top = 19, sweep_down = 0x8000, sweep_position = 0x7fff;
constexpr u32 level_fall = 10, level_rise = 48, level_max = 240;
constexpr s32 half_span = 24, arc_step = 1664, arc_half = 832;
constexpr u32 sprite_command = 0x66000000, quad_command = 0x2e000000, segment_command = 0x2a000000;

// station_panel_draw's frame: the name window's rectangle.
struct name_frame : guest_record {
    static constexpr u32 record_size = 16 + vram_rect::record_size;
    GUEST_SUBRECORD(vram_rect, rect, 16);
    using guest_record::guest_record;
};

// Drops bits 5 and 6 of the texture page and sets 0x20 in their place, the bit by which
// draw_mode_additive differs from draw_mode_half in overlay_scripts.cpp.
u32 sprite_mode(const texture_slot_record& image) { return 0xe1000200 | (image.texture_page() & 0x19f) | 0x20; }
// Fills only the two low bytes, so grey(80) is 0x7f005050; a level above 255 would carry into the
// byte above.
u32 grey(u32 level) { return 0x7f000000 + level * 0x101; }

// One table word packs the sine in its low half and the cosine in its high half. The mask wraps
// negative angles: -24 reads entry 4072.
s32 sine(guest_context& ctx, s32 angle) { return (s16)(sine_cosine_table(ctx, (u32)angle & 4095) & 0xffff); }
s32 cosine(guest_context& ctx, s32 angle) { return (s16)(sine_cosine_table(ctx, (u32)angle & 4095) >> 16); }

// Packets written one after another and chained in that order.
struct packet_chain {
    guest_context& ctx;
    u32 first, next, last = 0;
    gpu_packet add(u32 words) {
        const gpu_packet p(ctx, next);
        p.set_tag(words << 24);
        // A packet's link is filled in when its follower is added, so the newest packet has a zero
        // link until the chain is linked.
        if (last != 0) {
            const gpu_packet before(ctx, last);
            before.set_tag((before.tag() & 0xff000000) | (next & 0xffffff));
        }
        last = next;
        next += 4 + 4 * words;
        return p;
    }
};

// A textured rectangle: image `slot` at its own size, top-left x, y.
void sprite(packet_chain& c, u32 slot, s32 x, s32 y, u32 colour) {
    const texture_slot_record image = hud_image(c.ctx, slot);
    const gpu_mode_sprite_packet p(c.ctx, c.add(5).at);
    p.set_draw_mode(sprite_mode(image));
    p.set_command(sprite_command | (colour & 0xffffff));
    p.set_position(screen_xy(x, y));
    p.set_texcoord(image.corner0_word());
    p.set_size((u32)image.width() | (u32)image.height() << 16);
}

void centred(packet_chain& c, u32 slot, s32 x, s32 y, u32 colour) {
    const texture_slot_record image = hud_image(c.ctx, slot);
    sprite(c, slot, x - ((image.width() + 1) >> 1), y - ((image.height() + 1) >> 1), colour);
}

// One quarter of the frame, mirrored by sx, sy (-1 or 1) about the centre.
void quarter(packet_chain& c, s32 x, s32 y, s32 sx, s32 sy, u32 colour) {
    const texture_slot_record image = hud_image(c.ctx, station_image::frame);
    const s32 w = image.width(), h = image.height();
    const gpu_flat_textured_quad_packet q(c.ctx, c.add(9).at);
    q.set_command(quad_command | (colour & 0xffffff));
    q.set_xy0(screen_xy(x + sx * w, y + sy * h));
    q.set_xy1(screen_xy(x, y + sy * h));
    q.set_xy2(screen_xy(x + sx * w, y));
    q.set_xy3(screen_xy(x, y));
    const u32 du = sx > 0 ? 1 : 0, dv = sy > 0 ? 0x100 : 0;  // one texel in, where the copies meet
    const u32 uv0 = image.corner0_word(), uv1 = image.corner1_word();
    // Each subtraction is masked to its own byte, so a u of 0 becomes 0xff without borrowing from
    // v, and the upper half of the word is kept.
    q.set_uv0((uv0 & 0xffff0000) | ((uv0 - du) & 0xff) | ((uv0 - dv) & 0xff00));
    q.set_uv1((uv1 & 0xffff00ff) | ((uv1 - dv) & 0xff00));
    q.set_uv2((u16)((image.corner2() & 0xff00) | ((image.corner2() - du) & 0xff)));
    q.set_uv3(image.corner3());
}

// The segment of the arc centred at angle a, between the inner and the outer ellipse.
void segment(packet_chain& c, s32 x, s32 y, s32 a, u32 level) {
    guest_context& ctx = c.ctx;
    const texture_slot_record outer = hud_image(ctx, station_image::frame), inner = hud_image(ctx, station_image::sight);
    const s32 ow = 2 * outer.width(), oh = 2 * outer.height(), iw = inner.width(), ih = inner.height();
    const gpu_packet p = c.add(5);
    p.set_command(0, segment_command | level);
    const s32 angles[2] = {a - half_span, a + half_span};
    for (u32 k = 0; k < 2; ++k) {
        const s32 co = cosine(ctx, angles[k]), si = sine(ctx, angles[k]);
        // The doubled outer size over 8192 makes the frame's full width the outer radius, 80 *
        // 4096 / 8192 = 40 for a width of 40. The inner size is not doubled, so half the sight's
        // width is the inner radius.
        p.set_command(1 + 2 * k, screen_xy(x + guest_sdiv(ow * co, 8192).quot, y + guest_sdiv(oh * si, 8192).quot));
        p.set_command(2 + 2 * k, screen_xy(x + guest_sdiv(iw * co, 8192).quot, y + guest_sdiv(ih * si, 8192).quot));
    }
}

void health_column(guest_context& ctx, const target_lock_record& lock, s32 x, s32 y) {
    const texture_slot_record frame = hud_image(ctx, station_image::frame), head = hud_image(ctx, station_image::column_head);
    const s32 H = frame.height(), w = head.width(), h = head.height();
    const s16 xl = (s16)(x - frame.width() - w - 2), yt = (s16)(y - H);
    const game_object target(ctx, lock.target());
    const s16 hp = target.health();
    const s16 max = (s16)class_descriptor(ctx, target.class_desc()).health();  // signed here
    // The bar divides by the maximum: none without one. Health above the
    // maximum takes the table's last colour.
    if (hp > 0 && max > 0) {
        // The height is negative, so the bar reaches up from its base line: with H = 40, health 50
        // of 100 gives -(50 * 76) / 100 = -38.
        const u32 bar = call<hud_shade_rect_draw>(ctx, (s16)(xl + 3), (s16)(y + H - 2), (s16)(w - 6),
                                                  (s16)guest_sdiv(-(hp * (2 * H - 4)), max).quot, 0u);
        if (bar != 0) {
            s32 entry = guest_sdiv(hp * 64, max).quot;
            if (entry > 64) entry = 64;
            const u32 colour = guest_read32(ctx, health_colour_table(ctx) + 4 * (u32)entry);
            // The shaded quad lies right behind a mode packet at the returned address, and two of
            // its vertices are recoloured there by health.
            const gpu_shaded_quad_packet quad(ctx, bar + gpu_mode_packet::record_size);
            quad.vertex(2).set_colour(colour);
            quad.vertex(3).set_colour(colour);
        }
    }
    call<hud_sprite_draw>(ctx, xl, yt, station_image::column_head, column_tint);
    call<hud_sprite_stretch_draw>(ctx, xl, (s16)(yt + h), (s16)w, (s16)(2 * H - 2 * h), station_image::column_middle,
                                  column_tint);
    call<hud_sprite_draw>(ctx, xl, (s16)(y + H - h), station_image::column_foot, column_tint);

    guest_frame_of<name_frame> f(ctx);
    const vram_rect rect = f->rect();
    rect.set_x((s16)(x - 38));
    rect.set_y((s16)(y - H - 10));
    rect.set_w(96);
    rect.set_h(16);
    const render_view window(ctx, text_window(ctx));
    call<view_set_rect>(ctx, window, rect.at, 0u, 0u);
    call<hud_text_draw>(ctx, window.ot_entry() + 4 * hud_ot_index, lock.name_text());
}

void animate(guest_context& ctx, const target_lock_record& lock) {
    const s32 b = lock.bracket(), t = lock.bracket_target();
    // Moves half the gap, rounded up, so the last single step is not lost: from 10 to a target of
    // 4 it goes 6, 4, and from 4 to 10 it goes 7, 9, 10.
    if (t < b) lock.set_bracket((u16)(b + ((t - (b + 1)) >> 1)));
    if (t > b) lock.set_bracket((u16)(b + ((t - (b - 1)) >> 1)));
    if (game_progress(ctx).session_frames() & 1) {
        const u32 word = lock.sweep(), position = word & sweep_position;
        // The position runs from 0 to 19 and back, moving on odd frames, with the top bit marking
        // the way down: 18 goes to 0x8013, and 0x8001 goes to 0, which also clears the bit.
        if ((word & sweep_down) == 0)
            lock.set_sweep((u16)(position + 1 == sweep_top ? (sweep_down | sweep_top) : position + 1));
        else
            lock.set_sweep((u16)(position - 1 == 0 ? 0 : (sweep_down | (position - 1))));
    }
    // The levels fall before the swept one rises, a net gain of 38: a segment lit from 0 for two
    // frames reaches 48, then 86, and is dark nine frames later.
    for (u32 i = 0; i < target_lock_record::sweep_segments; ++i) {
        const u32 v = lock.sweep_level(i);
        lock.set_sweep_level(i, (u8)(v > level_fall ? v - level_fall : 0));
    }
    // A position past the twenty segments (only written here) lights none.
    const u32 position = lock.sweep() & sweep_position;
    if (position < target_lock_record::sweep_segments) {
        const u32 v = lock.sweep_level(position) + level_rise;
        lock.set_sweep_level(position, (u8)(v > level_max ? level_max : v));
    }
}
}  // namespace

GUEST_FUNCTION(0x80041fe0, station_panel_draw, (screen_point panel) -> void) {
    charge(ctx, 80);
    const target_lock_record lock = target_lock(ctx);
    const s32 x = panel.x(), y = panel.y();
    // Comes before packet_write_ptr is read, because the drawing calls inside may move it.
    if (lock.target() != 0) health_column(ctx, lock, x, y);
    const u32 first = packet_write_ptr(ctx);
    // Five sprites of 24 bytes, four quarters of 40 and forty segments of 24 make 1240. Without
    // that room the return comes before animate, so bracket and sweep stand still for the frame.
    if (first + group_bytes >= packet_limit(ctx)) return;
    const s32 level = hud_element(ctx, current_hud_element(ctx)).level_preset();
    const u32 colour = grey((u32)((level * 5) >> 3));
    if (game_flow(ctx).world_mode() == 0) animate(ctx, lock);

    packet_chain c{ctx, first, first};
    const texture_slot_record sight = hud_image(ctx, station_image::sight);
    sprite(c, station_image::sight, (2 * x - sight.width()) >> 1, (2 * y - sight.height()) >> 1, colour);
    quarter(c, x, y, -1, -1, colour);
    quarter(c, x, y, 1, -1, colour);
    quarter(c, x, y, -1, 1, colour);
    quarter(c, x, y, 1, 1, colour);

    const texture_slot_record frame = hud_image(ctx, station_image::frame);
    const s32 s = sine(ctx, (s32)(game_progress(ctx).session_frames() & 31) * 128);
    const s32 d = (s16)(((s * 3) >> 12) + lock.bracket());
    // The sine swings d by up to 3 pixels about the bracket over 32 frames, and dv scales it by
    // the frame's proportions: a 40 by 30 frame with d = 8 gives 6. The width must not be zero.
    const s32 dv = guest_sdiv(frame.height() * d, frame.width()).quot;
    const u32 pulse = grey((u32)((level * 3 - (s >> 7) * 3) >> 3));
    centred(c, station_image::arrow_up, x, y - dv, pulse);
    centred(c, station_image::arrow_left, x - d, y, pulse);
    centred(c, station_image::arrow_down, x, y + dv, pulse);
    centred(c, station_image::arrow_right, x + d, y, pulse);

    for (u32 i = 0; i < target_lock_record::sweep_segments; ++i) {
        charge(ctx, 20);
        // Goes from -832 at i = 0 to 832 at i = 19 in steps of 87 or 88, while a segment spans 48,
        // so gaps remain. The angle 2048 - a has the same sine and the opposite cosine, which
        // mirrors the arc to the left.
        const s32 a = (s32)(i * arc_step) / 19 - arc_half;
        segment(c, x, y, a, lock.sweep_level(i));
        segment(c, x, y, 2048 - a, lock.sweep_level(i));
    }
    ot_link_chain(ctx, hud_ot_entry(ctx), first, c.last);
    packet_write_ptr.set(ctx, c.next);
}
