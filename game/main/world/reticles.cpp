// The weapon's aim reticle: the smoothed aim point projected into the screen
// with a bracket box, a health gauge and a cross, sized by distance and
// coloured by lock and sight; the shape drawers are shared with the HUD.
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/aim_targets.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "game/records/screen_point.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace {

constexpr u32 aiming_forbidden = 0x8000000;
// GPU draw-mode words that differ only in the semi-transparency field: the first adds a shape to
// what is behind it, the second averages the two.
constexpr u32 mode_blended = 0xe1000220, mode_half = 0xe1000200;
constexpr s16 no_trail = 0x7fff;

// A chain of packets for one drawer, written straight into the primitive
// buffer once it has room for all of them.
struct packet_chain {
    guest_context& ctx;
    u32 next, first;
    // Zero until the first begin(), which therefore has no earlier tag to patch; link() relies on
    // at least one packet having been begun.
    u32 last = 0;

    // Room for `bytes`, or false (and nothing taken).
    static bool reserve(guest_context& ctx, u32 bytes, u32& at) {
        // The comparison is strict, so a chain that would end exactly on the limit is refused too.
        at = packet_write_ptr(ctx);
        if (!(at + bytes < packet_limit(ctx))) return false;
        packet_write_ptr.set(ctx, at + bytes);
        return true;
    }
    // The tag word leads every packet: the chain is linked through it.
    u32 begin(u32 words) {
        // A tag holds the packet's length without the tag in its top byte and the next packet's
        // address in the low 24 bits: 5 words give 0x04000000. The address stays zero until the
        // next begin() or link() fills it in.
        const u32 p = next;
        if (last != 0) guest_write32(ctx, last, (guest_read32(ctx, last) & 0xff000000u) | (p & 0xffffff));
        guest_write32(ctx, p, (words - 1) << 24);
        last = p;
        next += 4 * words;
        return p;
    }
    void line(u32 colour, s32 x0, s32 y0, s32 x1, s32 y1) {
        const gpu_mode_line_packet p(ctx, begin(5));
        p.set_mode(mode_blended);
        p.set_colour(0x42000000u | colour);
        // The casts to u16 keep the sign bits of a negative x out of the y half of the word.
        p.set_xy(0, (u32)(u16)x0 | (u32)(u16)y0 << 16);
        p.set_xy(1, (u32)(u16)x1 | (u32)(u16)y1 << 16);
    }
    void quad(u32 mode, const u32 colour[4], const s32 xy[4][2]) {
        const gpu_mode_quad_packet p(ctx, begin(10));
        p.set_mode(mode);
        for (u32 i = 0; i < 4; ++i) {
            // Only the first colour word carries the command byte; the other three are plain
            // colours.
            p.vertex(i).set_colour((i == 0 ? 0x3a000000u : 0) | colour[i]);
            p.vertex(i).set_xy((u32)(u16)xy[i][0] | (u32)(u16)xy[i][1] << 16);
        }
    }
    // Splices the chain in front of entry 2 of the HUD view's current table
    // (a table of plain tag words).
    void link() {
        const u32 entry = render_view(ctx, hud_view(ctx)).ot_entry() + 4 * reticle_ot_entry;
        // The old head must be read before the entry is overwritten, since the chain's last tag
        // has to lead on to it. A chain linked later is therefore drawn before those linked
        // earlier, while packets within one chain keep the order in which they were begun.
        const u32 head = guest_read32(ctx, entry);
        guest_write32(ctx, last, (guest_read32(ctx, last) & 0xff000000u) | (head & 0xffffff));
        guest_write32(ctx, entry, (head & 0xff000000u) | (first & 0xffffff));
    }
};

bool chain_open(guest_context& ctx, u32 bytes, packet_chain*& out, packet_chain& storage) {
    u32 at;
    // The byte count must cover every packet the drawer will begin, as begin() checks nothing. A
    // line takes 20 bytes and a quad 40; if the buffer is short the whole shape is left out rather
    // than cut off partway.
    if (!packet_chain::reserve(ctx, bytes, at)) return false;
    storage.next = storage.first = at;
    out = &storage;
    return true;
}

// Colour number's entry scaled by the intensity, as 0x00BBGGRR.
u32 scaled_colour(guest_context& ctx, u32 number, u32 intensity) {
    const u32 c = reticle_colours(ctx, number & 0xffff);
    u32 out = 0;
    // An intensity of 4096 leaves a channel unchanged and 2048 turns 0x80 into 0x40. Above 4096 a
    // bright channel can pass 255 and wrap in the u8 cast.
    for (u32 k = 0; k < 3; ++k) out |= (u32)(u8)((((c >> (8 * k)) & 0xff) * (intensity & 0xffff)) >> 12) << (8 * k);
    return out;
}

struct point {
    s32 x, y;
};

// reticle_draw's frame: the projected point handed to the shape drawers.
struct draw_frame : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_SUBRECORD(screen_point, screen, 32);
    using guest_record::guest_record;
};

}  // namespace

GUEST_FUNCTION(0x80062cb4, reticle_draw_cross, (screen_point at, u32 size, u32 colour_number, u16 intensity) -> void) {
    const point p{at.x(), at.y()};
    const u32 colour = scaled_colour(ctx, colour_number, intensity);
    charge(ctx, 60);
    packet_chain storage{ctx, 0, 0}, *c;
    if (!chain_open(ctx, 120, c, storage)) return;
    // Gap and arm length follow the size, with the vertical ones three quarters of the horizontal.
    // A size of 4096 gives a gap of 10 and an arm of 21 across, 7 and 15 down.
    const u32 w = (size * 224) >> 12, gx = (w * 3) >> 6, ax = (((size * 224) >> 15) * 3) >> 2;
    const s32 gapx = (s32)gx, armx = (s32)ax, gapy = (s32)((gx * 3) >> 2), army = (s32)((ax * 3) >> 2);
    c->line(colour, p.x, p.y - gapy - army, p.x, p.y - gapy);
    c->line(colour, p.x + 1, p.y - gapy - army, p.x + 1, p.y - gapy);
    c->line(colour, p.x + 1, p.y + gapy, p.x + 1, p.y + gapy + army);
    c->line(colour, p.x, p.y + gapy, p.x, p.y + gapy + army);
    c->line(colour, p.x - armx - gapx, p.y, p.x - gapx, p.y);
    // The vertical strokes are two pixels wide, at x and x + 1, so the right arm starts one pixel
    // further out to keep both gaps equal.
    c->line(colour, p.x + gapx + 1, p.y, p.x + gapx + armx + 1, p.y);
    c->link();
}

GUEST_FUNCTION(0x80063000, reticle_draw_box, (screen_point at, u32 size, u32 colour_number, u16 intensity) -> void) {
    const point p{at.x(), at.y()};
    const u32 colour = scaled_colour(ctx, colour_number, intensity);
    charge(ctx, 70);
    packet_chain storage{ctx, 0, 0}, *c;
    if (!chain_open(ctx, 160, c, storage)) return;
    // A size of 4096 makes a box 224 wide and 112 high with corner ticks of 28.
    const s32 w = (s32)(((size * 7) >> 7) & 0xfffff), h = (s32)(((size * 7) >> 8) & 0xfffff), tick = w >> 3;
    const s32 x0 = p.x - (w >> 1), x1 = x0 + w, y0 = p.y - (h >> 1), y1 = y0 + h;
    // Each side is doubled inwards and stops one pixel short of the top and bottom rows, which the
    // ticks fill.
    for (s32 x : {x0, x0 + 1, x1, x1 - 1}) c->line(colour, x, y0 + 1, x, y1 - 1);
    c->line(colour, x0, y0, x0 + tick, y0);
    c->line(colour, x0, y1, x0 + tick, y1);
    c->line(colour, x1, y1, x1 - tick, y1);
    c->line(colour, x1, y0, x1 - tick, y0);
    c->link();
}

GUEST_FUNCTION(0x80063354, reticle_draw_gauge,
               (screen_point at, u32 size, u32 fill_number, u32 frame_number, s16 full, s16 health, s16 trailing,
                u16 intensity) -> void) {
    const point p{at.x(), at.y()};
    charge(ctx, 120);
    packet_chain storage{ctx, 0, 0}, *c;
    // Six lines and three quads. Without a trail the last 40 bytes stay reserved but are never
    // linked.
    if (!chain_open(ctx, 240, c, storage)) return;
    const u32 w = ((size * 7) >> 7) & 0xfffff, h = ((size * 7) >> 8) & 0xfffff;
    // The rounded-up half width lands on the right side of reticle_draw_box for the same size, so
    // the gauge stands two pixels beyond it and shares its height.
    const s32 gx0 = p.x + (s32)(w - (w >> 1)) + 2, gx1 = gx0 + (s32)((size * 56) >> 12);
    const s32 gy0 = p.y - (s32)(h >> 1), gy1 = gy0 + (s32)h;
    const u32 frame = scaled_colour(ctx, frame_number, intensity);
    c->line(frame, gx0, gy0, gx1, gy0);
    c->line(frame, gx0, gy1, gx1, gy1);
    for (s32 x : {gx0, gx0 + 1, gx1, gx1 - 1}) c->line(frame, x, gy0 + 1, x, gy1 - 1);
    const s32 ix0 = gx0 + 2, ix1 = gx1 - 1;
    const u32 fill = scaled_colour(ctx, fill_number, intensity);
    // The level's height in the bar, from a health over the full health.
    auto level_top = [&](s32 value) {
        // The fraction has 12 bits: 50 of 100 gives 2048, which in a bar 112 high is 55 pixels
        // above the bottom. Full health reaches the row just under the frame's top. Nothing is
        // clamped here, and `full` must not be zero; reticle_draw calls this only when it is
        // positive.
        const u32 f = (u32)guest_sdiv((s32)((u32)value << 12), full).quot;
        return gy1 - (s32)((f * (h - 1)) >> 12);
    };
    const s32 fill_top = level_top(health);
    const u32 fills[4] = {fill, fill, fill, fill};
    const s32 fill_xy[4][2] = {{ix0, fill_top}, {ix1, fill_top}, {ix0, gy1}, {ix1, gy1}};
    c->quad(mode_blended, fills, fill_xy);
    if (trailing != no_trail) {
        const s32 trail_top = level_top(trailing);
        // Black at the upper edge adds nothing when blended, so the trail fades out upwards from
        // the current health level.
        const u32 colours[4] = {0, 0, fill, fill};
        const s32 xy[4][2] = {{ix0, trail_top}, {ix1, trail_top}, {ix0, fill_top}, {ix1, fill_top}};
        c->quad(mode_blended, colours, xy);
    }
    const u32 a = reticle_colours(ctx, fill_number & 0xffff);
    u32 half = 0;
    // Halving channel by channel keeps a low bit from sliding into the neighbouring colour. This
    // backing takes the table colour without the intensity, and being last in the chain it is
    // blended over the fill and trail.
    for (u32 k = 0; k < 3; ++k) half |= (((a >> (8 * k)) & 0xff) >> 1) << (8 * k);
    const u32 halves[4] = {half, half, half, half};
    const s32 back_xy[4][2] = {{ix0, gy0 + 1}, {ix1, gy0 + 1}, {ix0, gy1}, {ix1, gy1}};
    c->quad(mode_half, halves, back_xy);
    c->link();
}

GUEST_FUNCTION(0x80062b5c, reticle_draw,
               (short_vector point, u32 scale, u32 fill_number, u32 lines_number, u32 ahead, s16 full, s16 health,
                s16 trailing, u16 intensity) -> void) {
    const u32 fill = fill_number & 0xffff, lines = lines_number & 0xffff;
    charge(ctx, 40);
    gte_write_data(ctx, gte_vxy0, point.xy_word());
    gte_write_data(ctx, gte_vz0, (u32)(s32)point.z());
    // Projects with whatever rotation and translation the coprocessor holds, so the caller must
    // have loaded both, as weapon_reticle_draw does.
    gte_command(ctx, gte_rtps);
    guest_frame_of<draw_frame> f(ctx);
    const screen_point screen = f->screen();
    screen.set_xy(gte_read_data(ctx, gte_sxy2));
    u32 depth = gte_read_data(ctx, gte_sz3) & 0xffff;
    // A depth of zero would divide by zero below. The size falls off with distance: scale 2048 at
    // depth 512 gives 4096 before the limits apply.
    if (depth == 0) depth = 1;
    u32 size = guest_udiv(scale << 10, depth).quot;
    if (reticle_size_max(ctx) < size) size = reticle_size_max(ctx);
    if (size < reticle_size_min(ctx)) size = reticle_size_min(ctx);
    call<reticle_draw_box>(ctx, screen, size, lines, intensity);
    if (full > 0)
        call<reticle_draw_gauge>(ctx, screen, size, fill, lines, full, health, trailing, intensity);
    if (ahead == 1) call<reticle_draw_cross>(ctx, screen, size, lines, intensity);
}

// Drawing also advances the health trail kept in the record, so its length is counted in calls
// that get past the early returns.
GUEST_FUNCTION(0x800628a0, weapon_reticle_draw, (aim_targets w) -> void) {
    charge(ctx, 50);
    const game_object cur(ctx, current_object(ctx));
    if (character_record(ctx, cur.character()).state() & aiming_forbidden) return;
    if (w.candidate() == 0 || (w.flags() & aim_bits::no_reticle)) return;

    // The view translation from the last view set up, into the coprocessor.
    const render_view v(ctx, scratch_current_view(ctx));
    const gte_matrix r = v.rotation();
    gte_set_rotation(ctx, r);
    // Rotating the negated view position gives the translation that makes the projection work on
    // points relative to the eye. The rotation loaded here stays in place for reticle_draw.
    gte_write_data(ctx, gte_vxy0, (u32)(u16)(s16)-r.t(0) | (u32)(u16)(s16)-r.t(1) << 16);
    gte_write_data(ctx, gte_vz0, (u32)(s32)(s16)-r.t(2));
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 i = 0; i < 3; ++i) {
        const u32 t = gte_read_data(ctx, gte_mac1 + (int)i);
        composed_view_matrix(ctx).set_t(i, (s32)t);
        gte_write_control(ctx, gte_trx + (int)i, t);
    }

    u32 scale, intensity, fill, lines;
    if (w.locked_target() != 0) {
        scale = 2048, intensity = 4096;
        if (w.flags() & aim_bits::owner_sees) fill = 11, lines = 55;
        else fill = 56, lines = 11;
    } else {
        const u32 t = w.acquisition();
        // At acquisition 0 this gives scale 2048 and intensity 4096, the same as when locked, so
        // the box does not jump on locking. At 15 it is three times as large with intensity 1; a
        // value of 16 would wrap the intensity to a huge number.
        scale = (t * 8192 + 61440) / 30;
        intensity = (u16)(4096 - 273 * t);
        lines = 42;
        if (w.flags() & aim_bits::owner_sees) {
            fill = 42;
        } else {
            fill = 45;
            // Replaces the acquisition fade when neither sight flag is set: a grace of 30 gives
            // 4080, close to full, and 0 turns the lines black.
            if (!(w.flags() & aim_bits::camera_sees)) intensity = (u16)(w.grace() * 136);
        }
    }

    // The target's health, with a trail sliding down from the health lost.
    const game_object target(ctx, w.candidate());
    const class_descriptor cls(ctx, target.class_desc());
    s32 full = 0, health = 0, trailing = 0;
    // With this bit set `full` stays 0, which makes reticle_draw leave out the gauge.
    if (!(cls.display_flags() & 1)) {
        health = target.health();
        full = (s16)cls.health();
        if (w.health_seen() != health) {
            // A new trail starts from the health last seen. One still running keeps its present
            // value and only gets a fresh 15 frames, so quick successive changes do not make it
            // jump.
            if (w.trail_frames() == 0) w.set_trail_value((u32)((s32)w.health_seen() << 12));
            w.set_trail_frames(15);
            w.set_health_seen((s16)health);
        }
        trailing = no_trail;
        if (w.trail_frames() != 0) {
            // Dividing what is left by the frames left absorbs rounding and lands exactly on the
            // health in the last frame. A drop from 100 to 70 moves by 2 a frame, showing 98
            // first.
            const s32 step = guest_sdiv((s32)(w.trail_value() - ((u32)health << 12)), w.trail_frames()).quot;
            w.set_trail_value(w.trail_value() - (u32)step);
            trailing = (s16)((s32)w.trail_value() >> 12);
            w.set_trail_frames((u16)(w.trail_frames() - 1));
        }
    }
    call<reticle_draw>(ctx, w.smoothed_point_address(0), scale, fill, lines, (w.flags() & aim_bits::target_ahead) ? 1u : 0u,
                       full, health, trailing, intensity);
}
