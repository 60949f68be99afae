// The HUD inset view: a small render view in which the inventory screen shows
// the line map of the region of the current area that the player is in,
// centred on the player and turned with the player's facing.
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/library/maths.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/objects/objects.h"
#include "game/main/world/world.h"
#include "runtime/core/events.h"
#include "game/records/game_object.h"
#include "game/records/inset_map.h"
#include "game/records/render_view.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"

#include <cstdlib>

namespace {
enum : int { gte_rotation = 0, gte_translation = 5 };
enum : int { gte_vxy0 = 0, gte_vz0 = 1, gte_ir1 = 9, gte_mac1 = 25 };
constexpr u32 mvmva_rt_v0_tr = 0x480012;  // MAC = TR + RT V0 >> 12
constexpr u32 mvmva_rt_v0 = 0x486012;     // MAC = RT V0 >> 12
constexpr u32 ir_saturated = 0x1c00000;   // FLAG bits 22-24
constexpr u32 line_bytes = 16, arrow_bytes = 28;
constexpr u32 polyline_end = 0x55555555;
constexpr u32 break_half_extent_zero = 0x80052840;

struct triple { s32 x, y, z; };

void load_rotation(guest_context& ctx, u32 words0, u32 w1, u32 w2, u32 w3, u32 w4) {
    const u32 w[5] = {words0, w1, w2, w3, w4};
    for (int i = 0; i < 5; ++i) gte_write_control(ctx, gte_rotation + i, w[i]);
}
void load_translation(guest_context& ctx, triple t) {
    gte_write_control(ctx, gte_translation, (u32)t.x);
    gte_write_control(ctx, gte_translation + 1, (u32)t.y);
    gte_write_control(ctx, gte_translation + 2, (u32)t.z);
}
// Runs `command` on V0 = v; returns MAC1..3 and the flag word.
triple transform(guest_context& ctx, triple v, u32 command, u32* flag = nullptr) {
    gte_write_data(ctx, gte_vxy0, (u32)(u16)v.x | (u32)(u16)v.y << 16);
    gte_write_data(ctx, gte_vz0, (u32)(u16)v.z);
    const u32 f = gte_command(ctx, command);
    if (flag) *flag = f;
    return {(s32)gte_read_data(ctx, gte_mac1), (s32)gte_read_data(ctx, gte_mac1 + 1),
            (s32)gte_read_data(ctx, gte_mac1 + 2)};
}
u32 xy(triple p) { return (u32)(u16)p.x | (u32)(u16)p.y << 16; }

// Links a packet at the head of entry 0 of the view's current table; each
// keeps its own top byte.
void link_entry0(guest_context& ctx, render_view view, u32 packet) {
    const u32 entry = view.ot_entry();
    const u32 old = guest_read32(ctx, entry);
    guest_write32(ctx, packet, (guest_read32(ctx, packet) & 0xff000000) | (old & 0xffffff));
    guest_write32(ctx, entry, (old & 0xff000000) | (packet & 0xffffff));
}
}  // namespace

GUEST_FUNCTION(0x80051f28, hud_model_load) {
    charge(ctx, 16);
    const u32 block = ctx.a1();
    for (u32 i = 0; i < inset_map::pointer_count; ++i) {
        const u32 a = block + inset_map::first_pointer + 4 * i;
        guest_write32(ctx, a, guest_read32(ctx, a) + block);
    }
    inset_map_current.set(ctx, block);
    ctx.v0() = 0;
}

GUEST_FUNCTION(0x80051f70, hud_model_view_create) {
    charge(ctx, 12);
    guest_frame f(ctx, 24);
    vram_rect r(ctx, f.base() + 16);
    r.set_x(0), r.set_y(0), r.set_w(512), r.set_h(240);
    const u32 view = call<view_create>(ctx, r.at, 0u, 1u);
    hud_inset_view.set(ctx, view);
    render_view v(ctx, view);
    v.set_flags(v.flags() | 1);
}

GUEST_FUNCTION(0x80051fbc, hud_model_view_destroy) {
    charge(ctx, 8);
    call<view_destroy>(ctx, hud_inset_view.address);
    inset_map_current.set(ctx, 0);
}

GUEST_FUNCTION(0x80051fe0, hud_model_view_show) {
    charge(ctx, 5);
    render_view v(ctx, hud_inset_view(ctx));
    v.set_flags(v.flags() & ~1u);
}

GUEST_FUNCTION(0x80051ffc, hud_model_view_hide) {
    charge(ctx, 5);
    render_view v(ctx, hud_inset_view(ctx));
    v.set_flags(v.flags() | 1);
}

// The rectangle, and a scale of 0.9 across and 0.5625 down for the map.
GUEST_FUNCTION(0x80052018, hud_model_view_set_rect) {
    charge(ctx, 14);
    guest_frame f(ctx, 24);
    vram_rect r(ctx, f.base() + 16);
    r.set_x((s16)ctx.a0()), r.set_y((s16)ctx.a1()), r.set_w((s16)ctx.a2()), r.set_h((s16)ctx.a3());
    const u32 view = hud_inset_view(ctx);
    call<view_set_rect>(ctx, view, r.at, 0u, 1u);
    render_view v(ctx, view);
    v.set_scale(0, 3686);
    v.set_scale(4, 2304);
}

// The first box of the area's run that holds the point; the point's place
// on the map goes to `out`.
GUEST_FUNCTION(0x800527a0, inset_map_locate) {
    charge(ctx, 20);
    const u32 point = ctx.a0(), out = ctx.a2();
    inset_map_area area(ctx, ctx.a1());
    inset_map map(ctx, inset_map_current(ctx));
    const triple p{(s32)guest_read32(ctx, point), (s32)guest_read32(ctx, point + 4), (s32)guest_read32(ctx, point + 8)};
    const u32 count = area.count(), first = area.first();
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 30);
        inset_map_region box = table_entry<inset_map_region>(ctx, map.regions(), first + i);
        load_rotation(ctx, box.to_box_words(0), box.to_box_words(1), box.to_box_words(2), box.to_box_words(3),
                      box.to_box_words(4));
        load_translation(ctx, {box.to_box_move(0), box.to_box_move(1), box.to_box_move(2)});
        const triple l = transform(ctx, p, mvmva_rt_v0_tr);
        const s32 local[3] = {l.x, l.y, l.z};
        bool inside = true;
        for (u32 k = 0; k < 3; ++k) inside = inside && std::abs(local[k]) <= box.half_extent(k);
        if (!inside) continue;
        s32 n[3];
        for (u32 k = 0; k < 3; ++k) {
            const s32 h = box.half_extent(k);
            if (h == 0) guest_break(ctx, break_half_extent_zero);
            n[k] = guest_sdiv(local[k] << 12, h).quot;
            n[k] = (n[k] * box.scale(k)) >> 12;
        }
        load_rotation(ctx, box.to_map_words(0), box.to_map_words(1), box.to_map_words(2), box.to_map_words(3),
                      box.to_map_words(4));
        load_translation(ctx, {box.to_map_move(0), box.to_map_move(1), box.to_map_move(2)});
        const triple m = transform(ctx, {n[0], n[1], n[2]}, mvmva_rt_v0_tr);
        guest_write16(ctx, out, (u16)m.x);
        guest_write16(ctx, out + 2, (u16)m.y);
        guest_write16(ctx, out + 4, (u16)m.z);
        ctx.v0() = box.at;
        return;
    }
    ctx.v0() = 0;
}

GUEST_FUNCTION(0x80052064, hud_model_view_draw) {
    charge(ctx, 30);
    const u32 map_at = inset_map_current(ctx);
    render_view view(ctx, hud_inset_view(ctx));
    if (map_at == 0 || (view.flags() & 1) != 0) return;
    // Without a player object there is no marker to centre on.
    const u32 player_at = player_object(ctx);
    if (player_at == 0) return;
    inset_map map(ctx, map_at);
    game_object player(ctx, player_at);
    guest_frame f(ctx, 40);
    const u32 m_at = f.base() + 16, dir_at = f.base() + 24;
    const u32 box_at = call<inset_map_locate>(ctx, player.position_address(0),
                                              map.area_table() + 4 * (u32)game_progress(ctx).area(), m_at);
    if (box_at == 0) return;
    inset_map_region box(ctx, box_at);
    const s32 mx = (s16)guest_read16(ctx, m_at), mz = (s16)guest_read16(ctx, m_at + 4);

    // Facing: the rotation's third column through both box rotations, normalised.
    load_rotation(ctx, box.to_box_words(0), box.to_box_words(1), box.to_box_words(2), box.to_box_words(3),
                  box.to_box_words(4));
    triple d = transform(ctx, {player.rotation(2), player.rotation(5), player.rotation(8)}, mvmva_rt_v0);
    load_rotation(ctx, box.to_map_words(0), box.to_map_words(1), box.to_map_words(2), box.to_map_words(3),
                  box.to_map_words(4));
    d = transform(ctx, d, mvmva_rt_v0);
    guest_write16(ctx, dir_at, (u16)d.x);
    guest_write16(ctx, dir_at + 2, (u16)d.y);
    guest_write16(ctx, dir_at + 4, (u16)d.z);
    call<vector_normalize_short>(ctx, dir_at, dir_at);
    const s32 dx = (s16)guest_read16(ctx, dir_at), dz = (s16)guest_read16(ctx, dir_at + 4);

    // Screen transform: the view's scale matrix, centred in its rectangle.
    load_rotation(ctx, view.scale_words(0), view.scale_words(1), view.scale_words(2), view.scale_words(3),
                  (u16)view.scale(8));
    load_translation(ctx, {0, 0, 0});
    const triple c = transform(ctx, {(s16)inset_map_centre(ctx, 0), (s16)inset_map_centre(ctx, 1),
                                     (s16)inset_map_centre(ctx, 2)}, mvmva_rt_v0_tr);
    load_translation(ctx, {(view.rect().w() >> 1) + c.x, (view.rect().h() >> 1) + c.y, c.z});

    const u32 region = box.region();
    for (u32 i = 0; i < map.part_count(); ++i) {
        charge(ctx, 12);
        inset_map_part part = table_entry<inset_map_part>(ctx, map.parts(), i);
        if (part.region() != region) continue;
        const u32 colour = part.mode() == 1 ? inset_colour_mode_1 : inset_colour_other;
        const u32 n = part.count();
        for (u32 k = 0; k + 1 < n; ++k) {
            charge(ctx, 40);
            triple ends[2];
            u32 flags = 0;
            for (u32 e = 0; e < 2; ++e) {
                const u32 idx = guest_read16(ctx, map.indices() + 2 * (part.first() + k + e));
                const s32 x = (s16)guest_read16(ctx, map.vertices() + 4 * idx);
                const s32 z = (s16)guest_read16(ctx, map.vertices() + 4 * idx + 2);
                u32 flag = 0;
                ends[e] = transform(ctx, {-((x - mx) >> 6), (z - mz) >> 6, 0}, mvmva_rt_v0_tr, &flag);
                flags |= flag;
            }
            if (flags & ir_saturated) continue;
            const u32 p = packet_write_ptr(ctx);
            if (!(p + line_bytes < packet_limit(ctx))) continue;
            guest_write32(ctx, p, 3u << 24);
            guest_write32(ctx, p + 4, colour | 0x40u << 24);
            guest_write32(ctx, p + 8, xy(ends[0]));
            guest_write32(ctx, p + 12, xy(ends[1]));
            link_entry0(ctx, view, p);
            packet_write_ptr.set(ctx, p + line_bytes);
        }
    }

    // The arrow at the marker, pointing along the facing.
    const triple tip = transform(ctx, {(-10 * dx) >> 12, (10 * dz) >> 12, 0}, mvmva_rt_v0_tr);
    const triple left = transform(ctx, {(10 * dx - 6 * dz) >> 12, (-6 * dx - 10 * dz) >> 12, 0}, mvmva_rt_v0_tr);
    const triple right = transform(ctx, {(10 * dx + 6 * dz) >> 12, (6 * dx - 10 * dz) >> 12, 0}, mvmva_rt_v0_tr);
    const u32 p = packet_write_ptr(ctx);
    if (!(p + arrow_bytes < packet_limit(ctx))) return;
    guest_write32(ctx, p, 6u << 24);
    guest_write32(ctx, p + 4, inset_arrow_colour | 0x4cu << 24);
    guest_write32(ctx, p + 8, xy(tip));
    guest_write32(ctx, p + 12, xy(left));
    guest_write32(ctx, p + 16, xy(right));
    guest_write32(ctx, p + 20, xy(tip));
    guest_write32(ctx, p + 24, polyline_end);
    link_entry0(ctx, view, p);
    packet_write_ptr.set(ctx, p + arrow_bytes);
}
