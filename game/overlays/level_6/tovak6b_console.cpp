// Level 6b's channel balance console and toggle panel.
#include "game/overlays/level_6/tovak6b_console.h"

#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/mesh_faces.h"
#include "game/records/channel_console_block.h"
#include "game/records/gpu_packet.h"
#include "game/records/mesh_instance.h"
#include "game/records/mode_shaded_quad_packet.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/single_mesh_block.h"
#include "game/records/zone.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak6b_data;

namespace {


constexpr u32 locked = 0x10, state_loaded = 0x20;  // flags A
constexpr u32 channels = channel_console_block::channels;
// 255 units are divided between the levels and the pool, and the points move them up to 3 at a
// time.
constexpr s32 pool_units = 255, step_units = 3;
constexpr u32 shown_face = 5, gauge_face = 4;
constexpr s32 hum_pitch = 7168, hum_volume_limit = 127;
constexpr u32 done_message_target = 125, done_message = 2, done_group_byte = 2;
constexpr s32 hum_linger_frames = 30;
constexpr u32 channel_click = 0x800d2ebc;  // the game's sound of a changed channel
constexpr u32 busy_zone = 167;
constexpr u16 zone_quiet = 0x200;
constexpr s16 zone_quiet_frames = 240;
constexpr u32 gauge_packet_bytes = gpu_mode_shaded_quad_packet::record_size;
constexpr u32 background_mode = 0xe1000200, fill_mode = 0xe1000220;  // semi-transparent: half, then additive
constexpr u32 background_colour = 0x303030, green = 0x00bb00;
constexpr u8 quad_command = 0x38, semi_transparent = 0x2;
constexpr u32 mode_words = 1, quad_words = 8;
constexpr u32 low_24 = 0xffffff, top_byte = 0xff000000;
// Ordering-table limits for the gauge: 10 entries are taken off its depth and the result must be
// at least 3, so depths below 13 are not drawn.
constexpr s32 depth_skip = 10, depth_first = 3;
constexpr u8 over_range = 115;
// The pulse runs from 255 down to 162 in steps of 3. The next step, 159, is below 160 and goes
// back to 255, a cycle of 32 draws.
constexpr s16 pulse_step = 3, pulse_low = 160, pulse_high = 255;
constexpr u32 panel_on = 0x10;  // flags A of the panel and flags of its entity record
constexpr u32 panel_frame_on = 2427, panel_frame_off = 2428;

u32 at(u32 offset) { return tovak6b_image.address(offset); }

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

// Reads through the mesh instance, so callers check for a zero mesh first.
mesh_primitive face_of(guest_context& ctx, u32 mesh, u32 k) {
    return table_entry<mesh_primitive>(ctx, mesh_instance(ctx, mesh).primitives(), k);
}

// Face 5 shows the selected channel's texture frame.
void console_show(guest_context& ctx, const channel_console_block& p) {
    if (p.mesh() == 0) return;
    const u32 frame = guest_read32(ctx, at(console_frames) + 4 * (u32)p.selected());
    mesh_face_texture(ctx, face_of(ctx, p.mesh(), shown_face).at, frame, false);
}

u8 selected_level(const channel_console_block& p) { return p.level((u32)p.selected()); }

// Changes one flag bit and keeps the zone's others.
void zone_quiet_set(guest_context& ctx, bool on) {
    const u32 z = call<zone_find_by_id>(ctx, busy_zone, 1u, 0u);
    if (z == 0) return;  // the level holds no such zone
    const zone r(ctx, z);
    r.set_flags(on ? (u16)(r.flags() | zone_quiet) : (u16)(r.flags() & ~zone_quiet));
}

// The points' actions; true when the selection (first) or a level changed.
struct console_change {
    bool selection = false, level = false;
};

// Handles at most one point per update, the lowest-numbered one in use. Points 0 and 1 change the
// channel; points 2 and 3 move units between the selected level and the pool, leaving their sum
// unchanged.
console_change points_step(guest_context& ctx, const channel_console_block& p) {
    console_change c;
    u32 used = channel_console_block::points;
    // The value points means none found, which both ends the search at the first hit and leads to
    // the default case.
    for (u32 i = 0; i < channel_console_block::points && used == channel_console_block::points; ++i)
        if ((p.point(i).flags() & interact_bits::used) != 0) used = i;
    const u32 sel = (u32)p.selected();
    s32 level = selected_level(p);
    switch (used) {
    case 0:
    case 1:
        // Stepping back adds channels - 1 instead of subtracting 1, so channel 0 wraps to the last
        // one without going negative.
        p.set_selected((s16)((sel + (used == 0 ? 1 : channels - 1)) % channels));
        console_show(ctx, p);
        c.selection = true;
        return c;
    case 2:
        // Fewer than three units move in full: a level of 2 adds 2 to the pool and becomes 0.
        if (level > step_units - 1) p.set_pool(p.pool() + step_units), level -= step_units;
        else p.set_pool(p.pool() + level), level = 0;
        break;
    case 3:
        // The same in reverse: a pool of 7 becomes 4, while a pool of 2 gives both units and is
        // left at 0.
        if (p.pool() > step_units - 1) level += step_units, p.set_pool(p.pool() - step_units);
        else level += (u8)p.pool(), p.set_pool(0);
        break;
    default:
        return c;
    }
    p.set_level(sel, (u8)level);
    // Reported even if nothing was left to move, such as lowering a channel at 0, so the zone
    // timer still restarts.
    c.level = true;
    return c;
}

// Links a packet into ordering-table entry `slot`.
void link(guest_context& ctx, u32 slot, u32 packet) {
    const prim_tag entry(ctx, slot), tag(ctx, packet);
    tag.set_word((tag.word() & top_byte) | (entry.word() & low_24));
    entry.set_word((entry.word() & top_byte) | (packet & low_24));
}

// The command byte shares a word with the first vertex's colour, so it is written after the
// colours. This also drops the semi-transparent bit, which callers must set again afterwards.
void quad_colours(const gpu_mode_shaded_quad_packet& q, u32 colour) {
    for (u32 k = 0; k < gpu_shaded_quad_packet::vertex_count; ++k) q.quad().vertex(k).set_colour(colour);
    q.set_command(quad_command);
}

void vertex_load(guest_context& ctx, int reg, const s16 (&v)[3]) {
    // x and y share one register. The u16 casts keep a negative x, such as -1, from spreading its
    // sign bits into y.
    gte_write_data(ctx, reg, (u32)(u16)v[0] | (u32)(u16)v[1] << 16);
    gte_write_data(ctx, reg + 1, (u32)(s32)v[2]);
}

// The gauge's four corners from face 4 of the mesh: a bar a quarter of the
// way up the face's edges; `g` is its full height.
struct gauge_shape {
    s16 v0[3], v1[3], v2[3], v3[3], g[3];
};

// Works in the mesh's own coordinates from corner 3 of the face, with e the edge to corner 2 and
// fk the edge to corner 1. The bar starts at e/4 + fk/8.
gauge_shape gauge_of(guest_context& ctx, u32 mesh) {
    const mesh_instance m(ctx, mesh);
    const mesh_primitive f = face_of(ctx, mesh, gauge_face);
    s16 p[4][3];
    for (u32 i = 0; i < 4; ++i) {
        const mesh_vertex v = table_entry<mesh_vertex>(ctx, m.vertices(), f.vertex_index(i));
        for (u32 k = 0; k < 3; ++k) p[i][k] = v.v(k);
    }
    gauge_shape s;
    for (u32 k = 0; k < 3; ++k) {
        const s16 e = (s16)(p[2][k] - p[3][k]), fk = (s16)(p[1][k] - p[3][k]);
        s.v2[k] = (s16)(p[3][k] + (e >> 2) + (fk >> 3));
        // The width is 1955/4096 of the edge, about 0.48: an e of 400 gives 190.
        s.v3[k] = (s16)(s.v2[k] + ((e * 1955) >> 12));
        // The height is 23 * 65 / 2048 of the edge, about 0.73: an fk of 800 gives 583.
        s.g[k] = (s16)(((fk * 23) * 65) >> 11);
        s.v0[k] = (s16)(s.v2[k] + s.g[k]);
        s.v1[k] = (s16)(s.v3[k] + s.g[k]);
    }
    return s;
}

// The fill's colour and the completion bit of channels 0 and 1.
u32 fill_colour(const channel_console_block& p, u8 level) {
    const u32 sel = (u32)p.selected();
    // Other channels get a zero bit, so the updates below leave done as it was for them.
    const u16 bit = sel < 2 ? (u16)(1u << sel) : 0;
    if (level >= over_range) {
        s16 pulse = (s16)(p.pulse() - pulse_step);
        if (pulse < pulse_low) pulse = pulse_high;
        p.set_pulse(pulse);
        p.set_done((s16)(p.done() | bit));
        // The pulse lands in the low byte of the colour word, which is red.
        return (u32)(u16)pulse;
    }
    p.set_done((s16)(p.done() & ~bit));
    return green;
}

}  // namespace

// Restores the console from the entity record, or fills it from the image's defaults if the object
// has no state yet.
GUEST_OVERLAY_FUNCTION(tovak6b, 0xf650, channel_console_create, () -> void) {
    charge(ctx, 200);
    const game_object o = current(ctx);
    const channel_console_block p(ctx, o.private_block());
    const channel_console_saved e(ctx, o.entity() + channel_console_saved::entity_offset);
    p.set_mesh(call<mesh_instance_from_asset>(ctx, at(console_mesh_asset), o.placement().at));
    if (p.mesh() != 0) {
        call<mesh_instance_attach>(ctx, p.mesh(), main_view(ctx), 0);
        mesh_instance(ctx, p.mesh()).set_slot(0);
    } else {
        log_printf("channel console: no mesh instance\n");
    }
    for (u32 i = 0; i < channel_console_block::points; ++i) {
        call<interact_point_attach>(ctx, p.point(i).at, p.mesh(), i);
        if (i >= 2) p.point(i).set_flags(p.point(i).flags() | interact_bits::owner_flag);
    }
    p.set_pulse(0);
    // The saved selection indexes the levels and two image tables: kept to a channel.
    if (e.selected() >= channels) log_printf("channel console: saved channel %u taken as %u\n", e.selected(), e.selected() % channels);
    p.set_selected((s16)(e.selected() % channels));
    // Needs both the mesh and the selection, so it follows them.
    console_show(ctx, p);
    p.set_done(e.done());
    if ((o.flags_a() & state_loaded) != 0) {
        s32 held = 0;
        for (u32 k = 0; k < channels; ++k) p.set_level(k, e.level(k)), held += e.level(k);
        // The pool is not saved; it is what the levels leave of 255, so levels adding up to 200
        // give 55. This matches the first run, where the pool starts at 0, if the defaults add up
        // to 255.
        p.set_pool(pool_units - held);
    } else {
        // The defaults sit four bytes apart, and only the first byte of each entry is read.
        for (u32 k = 0; k < channels; ++k) p.set_level(k, guest_read8(ctx, at(console_defaults) + 4 * k));
        p.set_pool(0);
        o.set_flags_a(o.flags_a() | state_loaded);
    }
    // A zone timer of 1 makes the first update without a change set the zone's quiet flag. The hum
    // starts at -1, meaning no sound.
    p.set_hum(-1), p.set_hum_linger(0), p.set_zone_timer(1);
}

// Applies the points, then drives the hum, the completion test and the zone flag from the result.
// Once locked, the console ignores its points and only lets the hum run out.
GUEST_OVERLAY_FUNCTION(tovak6b, 0xf938, channel_console_update, () -> void) {
    charge(ctx, 200);
    const game_object o = current(ctx);
    const channel_console_block p(ctx, o.private_block());
    if ((o.flags_a() & locked) != 0) {
        if (p.hum_linger() != 0) {
            p.set_hum_linger(p.hum_linger() - 1);
        } else {
            held_sound_stop(ctx, p.hum());
        }
        return;
    }
    const console_change c = points_step(ctx, p);
    if (p.hum() == -1) {
        held_sound_start(ctx, p.hum(), at(console_hum), o.position_x_address());
    } else {
        const s32 level = selected_level(p);
        // A level of 10 gives pitch 7248 and volume 20. The volume stops at 127 from level 64 on,
        // while the pitch keeps rising.
        call<sound_pitch_set>(ctx, (u32)p.hum().handle(), 1u, level * 8 + hum_pitch);
        call<sound_volume_set>(ctx, (u32)p.hum().handle(), 1u, (s16)(2 * level < hum_volume_limit ? 2 * level : hum_volume_limit));
    }
    // Channels 0 and 1 must both be done. The lock set here makes later updates return early, so
    // the message is not sent again while it holds.
    if ((p.done() & 3) == 3) {
        level_state_table.set(ctx, done_group_byte, 1);
        call<object_send_message>(ctx, (s32)done_message_target, done_message, 0u);
        o.set_flags_a(o.flags_a() | locked);
        p.set_hum_linger(hum_linger_frames);
    }
    if (c.selection) call<sound_play>(ctx, channel_click, 0u, 0u, 0u, 0);
    if (c.selection || c.level) {
        // A change makes the zone active for 240 updates; each further change starts the count
        // afresh.
        p.set_zone_timer(zone_quiet_frames);
        zone_quiet_set(ctx, false);
    } else if (p.zone_timer() >= 1) {
        p.set_zone_timer((s16)(p.zone_timer() - 1));
        // Set just once, when the count reaches zero, as a timer at 0 skips this branch.
        if (p.zone_timer() == 0) zone_quiet_set(ctx, true);
    }
    guest_write32(ctx, at(console_output), guest_read32(ctx, at(console_values) + 4 * (u32)p.selected()));
}

// Writes the selection, levels and done bits back to the entity record, where
// channel_console_create reads them.
GUEST_OVERLAY_FUNCTION(tovak6b, 0xfe0c, channel_console_release, () -> void) {
    charge(ctx, 80);
    const game_object o = current(ctx);
    const channel_console_block p(ctx, o.private_block());
    const channel_console_saved e(ctx, o.entity() + channel_console_saved::entity_offset);
    if (p.mesh() != 0) call<mesh_instance_release_chain>(ctx, p.mesh());
    e.set_selected((u8)p.selected());
    for (u32 k = 0; k < channels; ++k) e.set_level(k, p.level(k));
    e.set_done(p.done());
    for (u32 i = 0; i < channel_console_block::points; ++i) call<interact_point_unregister>(ctx, p.point(i).at);
    held_sound_stop(ctx, p.hum());
}

// Draws the gauge as two quads, a background and a fill scaled to the level. The corners are
// projected by the GTE, and the packets go into the main view's ordering table.
GUEST_OVERLAY_FUNCTION(tovak6b, 0xfedc, channel_console_draw, () -> void) {
    charge(ctx, 300);
    const game_object o = current(ctx);
    const channel_console_block p(ctx, o.private_block());
    if (p.mesh() == 0) return;
    const gauge_shape s = gauge_of(ctx, p.mesh());
    const render_view view(ctx, main_view(ctx));
    call<view_matrix_compose>(ctx, view.at, o.placement().at);
    const gte_matrix composed = composed_view_matrix(ctx);
    gte_set_rotation(ctx, composed);
    gte_set_translation(ctx, composed);
    vertex_load(ctx, gte_vxy0, s.v0);
    vertex_load(ctx, gte_vxy1, s.v1);
    vertex_load(ctx, gte_vxy2, s.v2);
    gte_command(ctx, gte_rtpt);
    // Must be read before the fourth vertex is projected: that pushes the screen queue along,
    // dropping this corner and leaving corners 1 to 3 in sxy0 to sxy2.
    const u32 sxy0 = gte_read_data(ctx, gte_sxy0);
    vertex_load(ctx, gte_vxy0, s.v3);
    gte_command(ctx, gte_rtps);
    const u32 screen[4] = {sxy0, gte_read_data(ctx, gte_sxy0), gte_read_data(ctx, gte_sxy1),
                           gte_read_data(ctx, gte_sxy2)};

    const u32 q = packet_write_ptr(ctx);
    // Room for both packets is checked here, so the fill needs no test of its own.
    if (!(q + 2 * gauge_packet_bytes < packet_limit(ctx))) return;  // no room this frame: nothing drawn
    const gpu_mode_shaded_quad_packet back(ctx, q);
    back.mode().set_tag(mode_words << 24);
    back.mode().set_mode(background_mode);
    back.quad().set_tag(quad_words << 24);
    quad_colours(back, background_colour);
    for (u32 k = 0; k < 4; ++k) back.quad().vertex(k).set_xy(screen[k]);
    // Joins the mode word and the quad into one packet, so a single link places both.
    call<prim_merge_adjacent>(ctx, back.mode().at, back.quad().at);
    back.set_command((u8)(back.command() | semi_transparent));
    back.mode().set_mode(background_mode);

    // Averages the depths of the four corners just projected, so it has to run before the fill's
    // corners replace them in the queue.
    gte_command(ctx, gte_avsz4);
    const s32 depth = guest_sra((s32)gte_read_data(ctx, gte_otz), scratch_depth_shift(ctx));
    const s32 n = depth - depth_skip;
    if (n < depth_first || n >= (s32)view.ot_count()) return;
    const u32 slot = view.ot_entry() + 4 * (u32)n;
    link(ctx, slot, back.at);
    // Moved on only after the packet is linked, so an early return above leaves the space free for
    // the next packet.
    packet_write_ptr.set(ctx, q + gauge_packet_bytes);

    const u8 level = selected_level(p);
    if (level == 0) return;
    const gpu_mode_shaded_quad_packet fill(ctx, q + gauge_packet_bytes);
    // The fill starts as a copy of the background and keeps its two lower corners; only corners 0
    // and 1 are replaced.
    call<mem_copy>(ctx, fill.at, back.at, gauge_packet_bytes);
    s16 v0[3], v1[3];
    for (u32 k = 0; k < 3; ++k) {
        // The level is a fraction of 256: 128 raises the top edge to half height, and 255 stops
        // just short of the full one.
        const s16 rise = (s16)((level * s.g[k]) >> 8);
        v0[k] = (s16)(s.v2[k] + rise), v1[k] = (s16)(s.v3[k] + rise);
    }
    vertex_load(ctx, gte_vxy0, v0);
    vertex_load(ctx, gte_vxy1, v1);
    // Loaded because the command projects three vertices at a time; its result is not read.
    vertex_load(ctx, gte_vxy2, s.v2);
    gte_command(ctx, gte_rtpt);
    fill.quad().vertex(0).set_xy(gte_read_data(ctx, gte_sxy0));
    fill.quad().vertex(1).set_xy(gte_read_data(ctx, gte_sxy1));
    quad_colours(fill, fill_colour(p, level));
    fill.mode().set_mode(fill_mode);
    call<prim_merge_adjacent>(ctx, fill.mode().at, fill.quad().at);
    // The bit goes on after quad_colours, which rewrites the command: 0x38 becomes 0x3a.
    fill.set_command((u8)(fill.command() | semi_transparent));
    // Linked into the same slot after the background, so the chain reaches the fill first.
    link(ctx, slot, fill.at);
    packet_write_ptr.set(ctx, fill.at + gauge_packet_bytes);
}

GUEST_OVERLAY_FUNCTION(tovak6b, 0x1069c, toggle_panel_create, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const single_mesh_block p(ctx, o.private_block());
    p.set_mesh(call<mesh_instance_from_asset>(ctx, at(panel_mesh_asset), o.placement().at));
    if (p.mesh() == 0) {
        log_printf("toggle panel: no mesh instance\n");
        return;
    }
    call<mesh_instance_attach>(ctx, p.mesh(), main_view(ctx), 0);
    mesh_instance(ctx, p.mesh()).set_slot(0);
    // Called after the mesh is stored, as the function reads it from the block.
    call<toggle_panel_show>(ctx, o.at);
}

// Derives the picture from the object's flag alone, so it can be called after any change to that
// flag.
GUEST_OVERLAY_FUNCTION(tovak6b, 0x1070c, toggle_panel_show, (game_object panel) -> void) {
    charge(ctx, 30);
    const single_mesh_block p(ctx, panel.private_block());
    if (p.mesh() == 0) return;
    const u32 frame = (panel.flags_a() & panel_on) != 0 ? panel_frame_on : panel_frame_off;
    mesh_face_texture(ctx, face_of(ctx, p.mesh(), 0).at, frame, true);
}

// Message 0 toggles the panel and answers 1; other messages change nothing and answer 0.
GUEST_OVERLAY_FUNCTION(tovak6b, 0x1088c, toggle_panel_message, (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 20);
    if (message != 0) return 0;
    entity.set_flags(entity.flags() ^ panel_on);
    if (object != 0) {
        const game_object o(ctx, object);
        // The object's bit is flipped separately, not copied from the entity record, so the two
        // agree afterwards only if they agreed before.
        o.set_flags_a(o.flags_a() ^ panel_on);
        call<toggle_panel_show>(ctx, o.at);
    }
    return 1;
}
