// The area's sky: a dome of vertex rows by 32 columns around the eye, drawn
// behind the world from the current view. Only the rows and columns inside a
// cone around the viewing direction are drawn: first the textured layer bands
// (grey levels stepping up layer by layer with the depth-cue setting), then
// the Gouraud-shaded body, both at the head of the view's deepest ordering
// table entry, so the body is drawn first and the layers over it.
#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/gpu_packet.h"
#include "game/records/long_vector.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/sky_block.h"
#include "game/records/sky_descriptor.h"
#include "game/records/sky_layer.h"
#include "game/records/world_material.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace {

// Scratchpad: the drawn view's translation, three s32 (the reticles read the same words).

constexpr s16 default_centre_offset = -2048;
constexpr s16 default_cone_angle = 376;
constexpr u16 default_projection = 320;
constexpr s32 zenith = 1024;

constexpr u32 layer_quad_words = 12, layer_quad_bytes = gpu_textured_quad_packet::record_size;
constexpr u32 body_quad_words = 8, body_quad_bytes = gpu_shaded_quad_packet::record_size;
constexpr u32 cmd_layer = 0x3c, cmd_layer_blended = 0x3e, cmd_body = 0x38;

// A projected corner: its screen word and whether the coprocessor reported an error.
struct corner {
    u32 xy;
    bool bad;
};

corner project(guest_context& ctx, const sky_vertex& v) {
    gte_write_data(ctx, gte_vxy0, v.xy());
    gte_write_data(ctx, gte_vz0, (u32)(s32)v.z());
    const u32 flag = gte_command(ctx, gte_rtps);
    return {gte_read_data(ctx, gte_sxy2), (flag & gte_flag_error) != 0};
}

void load_view_rotation(guest_context& ctx, const gte_matrix& m) {
    gte_set_rotation(ctx, m);
}

// Room for `bytes` in the primitive buffer: the packet's address, or 0.
u32 packet_take(guest_context& ctx, u32 bytes) {
    const u32 at = packet_write_ptr(ctx);
    if (!(at + bytes < packet_limit(ctx))) return 0;
    packet_write_ptr.set(ctx, at + bytes);
    return at;
}

// The deepest entry of the table view_gte_setup left in the scratchpad (a
// table of plain tag words).
u32 deepest_entry(guest_context& ctx) { return scratch_ot_current(ctx) + 4 * ((u32)scratch_ot_count(ctx) - 1); }

u32 grey(u32 level) { return level | level << 8 | level << 16; }

// Body colour of a vertex: its 15-bit colour scaled by the depth-cue factor
// through the coprocessor, each result >> 4 ORed into its byte.
u32 body_colour(guest_context& ctx, u16 colour, s32 factor) {
    gte_write_data(ctx, gte_irgb, colour);
    gte_write_data(ctx, gte_ir0, (u32)factor);
    gte_command(ctx, gte_gpf_shifted);
    u32 out = cmd_body << 24;
    for (int i = 0; i < 3; ++i) out |= (u32)((s32)gte_read_data(ctx, gte_ir1 + i) >> 4) << (8 * i);
    return out;
}

struct visible_window {
    s32 first_row, end_row;    // rows s .. e (quads between s and e)
    s32 first_col, end_col;    // column indices x0 .. x1 (exclusive), wrapped modulo 32
};

// Which rows and columns of the dome lie inside the cone around the viewing
// direction (pitch, yaw).
visible_window window_for(guest_context& ctx, const sky_block& block, s32 pitch, s32 yaw, s32 cone) {
    const s32 rows = block.rows();
    const s32 low = pitch - cone < 0 ? 0 : pitch - cone;
    const s32 high = pitch + cone > zenith ? zenith : pitch + cone;
    visible_window w{rows, -1, 0, 0};
    for (s32 i = 1; i < rows; ++i) {
        charge(ctx, 4);
        if (block.pitch_of((u32)i) >= low) {
            w.first_row = i - 1;
            break;
        }
    }
    s32 top = high;
    for (s32 i = rows - 2; i >= 0; --i) {
        charge(ctx, 4);
        if (block.pitch_of((u32)i) <= high) {
            w.end_row = i + 1;
            top = block.pitch_of((u32)w.end_row);
            break;
        }
    }
    if (top < zenith - cone) {
        const s32 sine = (s16)sine_cosine_table(ctx, (u32)cone & 0xfff);
        const s32 cosine = (s16)(sine_cosine_table(ctx, (u32)top & 0xfff) >> 16);
        if (cosine == 0) guest_break(ctx, sky_draw::address);
        const s32 ratio = guest_sdiv(sine * 4096, cosine).quot;
        const s32 half = zenith - arccos_table(ctx, (u32)(ratio + 4096));
        w.first_col = (yaw - half) >> 7;
        w.end_col = (yaw + half + 127) >> 7;
    } else {
        w.first_col = 0;
        w.end_col = (s32)sky_columns;
    }
    return w;
}

// One textured band between rows r0 and r1 over the visible columns.
void draw_layer(guest_context& ctx, const sky_block& block, const sky_layer& layer, const visible_window& w,
                u32 table, u32 lower_level, u32 upper_level) {
    const s32 r0 = layer.first_row(), r1 = layer.second_row();
    const u32 entry = deepest_entry(ctx);
    for (s32 k = w.first_col; k < w.end_col; ++k) {
        charge(ctx, 20);
        const u32 c = (u32)k & (sky_columns - 1), c1 = (c + 1) & (sky_columns - 1);
        const s16 slot = layer.texture_slot(c);
        if (slot == -1) continue;
        const corner q[4] = {project(ctx, block.vertex((u32)r1, c)), project(ctx, block.vertex((u32)r1, c1)),
                             project(ctx, block.vertex((u32)r0, c)), project(ctx, block.vertex((u32)r0, c1))};
        charge(ctx, 40);
        if (q[0].bad || q[1].bad || q[2].bad || q[3].bad) continue;
        const gpu_textured_quad_packet packet(ctx, packet_take(ctx, layer_quad_bytes));
        if (packet.at == 0) continue;
        // The slot table is a plain array of material addresses.
        const world_material material(ctx, guest_read32(ctx, table + 4 * (u32)(s32)slot));
        const u32 cmd = (material.flags() & 1) ? cmd_layer_blended : cmd_layer;
        const u32 colour[4] = {grey(upper_level) | cmd << 24, grey(upper_level), grey(lower_level), grey(lower_level)};
        for (u32 i = 0; i < 4; ++i) {
            packet.vertex(i).set_colour(colour[i]);
            packet.vertex(i).set_xy(q[i].xy);
        }
        packet.vertex(0).set_uv_word(material.corner0_clut());
        packet.vertex(1).set_uv_word(material.corner1_page());
        packet.vertex(2).set_uv(material.corner2_uv());
        packet.vertex(3).set_uv(material.corner3_uv());
        prim_tag_link(ctx, entry, packet.at, layer_quad_words);
    }
}

// The shaded body between rows s and e. Along a row band the right-hand
// corners of one quad are the left-hand corners of the next, projected once.
void draw_body(guest_context& ctx, const sky_block& block, const visible_window& w, s32 factor) {
    const u32 entry = deepest_entry(ctx);
    for (s32 r = w.first_row; r < w.end_row; ++r) {
        if (w.first_col >= w.end_col) break;
        struct shaded {
            corner p;
            u32 colour;
        };
        auto corner_at = [&](s32 row, u32 c) {
            const sky_vertex v = block.vertex((u32)row, c);
            const corner p = project(ctx, v);
            return shaded{p, body_colour(ctx, v.colour(), factor)};
        };
        const u32 c0 = (u32)w.first_col & (sky_columns - 1);
        shaded upper_left = corner_at(r + 1, c0), lower_left = corner_at(r, c0);
        for (s32 k = w.first_col; k < w.end_col; ++k) {
            charge(ctx, 60);
            const u32 c1 = ((u32)k + 1) & (sky_columns - 1);
            const shaded upper_right = corner_at(r + 1, c1), lower_right = corner_at(r, c1);
            const shaded q[4] = {upper_left, upper_right, lower_left, lower_right};
            upper_left = upper_right;
            lower_left = lower_right;
            if (q[0].p.bad || q[1].p.bad || q[2].p.bad || q[3].p.bad) continue;
            const gpu_shaded_quad_packet packet(ctx, packet_take(ctx, body_quad_bytes));
            if (packet.at == 0) continue;
            for (u32 i = 0; i < 4; ++i) {
                packet.vertex(i).set_colour(q[i].colour);
                packet.vertex(i).set_xy(q[i].p.xy);
            }
            prim_tag_link(ctx, entry, packet.at, body_quad_words);
        }
    }
}

// sky_draw's frame: the viewing direction and its angles.
struct draw_frame : guest_record {
    static constexpr u32 record_size = 16 + 12 + 8;
    GUEST_SUBRECORD(long_vector, toward, 16);
    GUEST_SUBRECORD(short_vector, angles, 28);
    using guest_record::guest_record;
};

}  // namespace

GUEST_FUNCTION(0x8005dcbc, sky_reset, () -> void) {
    charge(ctx, 8);
    const sky_record sky = area_sky(ctx);
    sky.set_centre_offset(default_centre_offset);
    sky.set_cone_angle(default_cone_angle);
    sky.set_projection(default_projection);
    sky.set_flags(0);
    sky.set_block(0);
}

GUEST_FUNCTION(0x8005dce8, sky_unload, () -> void) { charge(ctx, 2); }

GUEST_FUNCTION(0x8005dcf0, sky_setup, (sky_descriptor d) -> void) {
    charge(ctx, 20);
    const sky_record sky = area_sky(ctx);
    sky.set_flags(d.flags());
    sky.set_block_entry(d.block_entry());
    sky.set_layer_count(d.layer_count());
    sky.set_centre_offset(d.centre_offset());
    sky.set_layers(d.layers());
    sky.set_block(call<archive_entry_address>(ctx, (u32)sky.block_entry()));
    sky.set_flags(sky.flags() | sky_bits::present);
}

GUEST_FUNCTION(0x8005dd60, sky_clear, () -> void) {
    charge(ctx, 8);
    const sky_record sky = area_sky(ctx);
    sky.set_flags(0);
    sky.set_block_entry(0);
    sky.set_layer_count(0);
    sky.set_block(0);
    sky.set_layers(0);
}

GUEST_FUNCTION(0x8005e9ec, sky_shown_set, (u32 shown) -> void) {
    charge(ctx, 8);
    const sky_record sky = area_sky(ctx);
    if (!(sky.flags() & sky_bits::present)) return;
    sky.set_flags(shown != 0 ? sky.flags() | sky_bits::shown : sky.flags() & ~sky_bits::shown);
}

GUEST_FUNCTION(0x8005ea28, sky_shown_get, () -> u32) {
    charge(ctx, 4);
    return (area_sky(ctx).flags() >> 1) & 1;
}

GUEST_FUNCTION(0x8005ea40, sky_block_relocate, (u32, sky_block block) -> u32) {
    charge(ctx, 10);
    if (block.row_pitch() != 0) block.set_row_pitch(block.row_pitch() + block.at);
    if (block.grid() != 0) block.set_grid(block.grid() + block.at);
    return 0;
}

GUEST_FUNCTION(0x8005dd80, sky_draw, () -> void) {
    charge(ctx, 10);
    const sky_record sky = area_sky(ctx);
    if (!(sky.flags() & sky_bits::shown)) return;
    const render_view view(ctx, scratch_current_view(ctx));
    const render_view world(ctx, main_view(ctx));
    charge(ctx, 60);

    // The dome centre relative to the eye, rotated into the view.
    load_view_rotation(ctx, view.rotation());
    gte_write_data(ctx, gte_vxy0, (u32)(u16)sky.centre_offset() << 16);
    gte_write_data(ctx, gte_vz0, 0);
    gte_command(ctx, gte_mvmva_rt_v0);
    s32 centre[3];
    for (int i = 0; i < 3; ++i) {
        centre[i] = (s32)gte_read_data(ctx, gte_mac1 + i);
        composed_view_matrix(ctx).set_t((u32)i, centre[i]);
    }
    load_view_rotation(ctx, view.rotation());
    for (int i = 0; i < 3; ++i) gte_write_control(ctx, gte_trx + i, (u32)centre[i]);
    gte_write_control(ctx, gte_h, sky.projection());

    // The viewing direction: the world camera's facing, raised by half the
    // centre offset, as pitch and yaw.
    const gte_matrix camera(ctx, world.camera_matrix());
    guest_frame_of<draw_frame> frame(ctx);
    const long_vector toward = frame->toward();
    const short_vector angles = frame->angles();
    toward.set_x((camera.m(2) * 32767) >> 13);
    toward.set_y(((camera.m(5) * 32767) >> 13) - (sky.centre_offset() >> 1));
    toward.set_z((camera.m(8) * 32767) >> 13);
    call<angles_toward_point>(ctx, zero_vector, toward.at, angles.at, 1);
    s32 pitch = (u16)angles.x(), yaw = (u16)angles.y();
    if (pitch >= 1025 && pitch <= 3071) {
        pitch = 2048 - pitch;
        yaw = (yaw - 2048) & 4095;
    } else if ((s16)pitch >= 3072) {
        pitch -= 4096;
    }

    const sky_block block(ctx, sky.block());
    const s32 cone = sky.cone_angle();
    const visible_window w = window_for(ctx, block, pitch, yaw, cone);
    const s32 cue = game_options(ctx).depth_cue_offset();

    // Layers: each band that overlaps the visible rows a step brighter.
    const s32 layers = sky.layer_count();
    if (layers == 0) guest_break(ctx, sky_draw::address);  // the game divides by the count unchecked
    const u32 step = (u32)guest_sdiv(4 * cue + 16384, layers).quot & 0xffff;
    const u32 table = texture_slot_table(ctx);
    u32 acc = 0;
    for (s32 i = 0; i < layers; ++i) {
        charge(ctx, 12);
        const sky_layer layer = table_entry<sky_layer>(ctx, sky.layers(), (u32)i);
        const s32 r0 = layer.first_row(), r1 = layer.second_row();
        if (r0 < 0 || r1 >= block.rows()) continue;  // not a band of this grid
        if (!(r0 < w.end_row && w.first_row < r1)) continue;
        draw_layer(ctx, block, layer, w, table, acc >> 8, (acc + step) >> 8);
        acc = (acc + step) & 0xffff;
    }

    draw_body(ctx, block, w, (cue + 4096) >> 1);
    gte_write_control(ctx, gte_h, world.projection());
}
