// The drop shadow: a textured quad laid on the ground under the model's root
// bone (tilted to the ground, turned with the object, shrinking with height)
// or, for some classes, a 3 x 3 grid of points each dropped onto the ground;
// its fading intensity, and the floor lookup under a point that the
// runtime's native shadow also calls.
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/render_view.h"
#include "game/records/shadow_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/textured_quad_packet.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace {

constexpr u32 second_texture = 0x40, grid_form = 0x100;  // class flags D
constexpr u32 first_shadow_frame = 32, second_shadow_frame = 33;
constexpr u32 not_under = 0x40020;  // floor flags of contacts that cast no shadow
constexpr u32 quad_packet_size = 40, grid_packet_size = 4 * quad_packet_size;
constexpr u32 quad_colour_command = 0x2e000000;
constexpr u32 quad_tag_length = 0x09000000;


u32 pack(s32 lo, s32 hi) { return (u32)(u16)lo | (u32)(u16)hi << 16; }

// Loads the view of the shadow's frame: the camera rotation times the frame's
// rotation, and the camera-relative translation of its origin.
void load_view(guest_context& ctx, const render_view& view, const gte_matrix& frame, u32 work) {
    const gte_matrix cam = view.rotation();
    const gte_matrix v(ctx, work);
    call<matrix_multiply_to>(ctx, cam.at, frame.at, v.at);
    const short_vector rel(ctx, work + gte_matrix::record_size);
    for (u32 i = 0; i < 3; ++i) rel.set_v(i, (s16)(frame.t(i) - cam.t(i)));
    const long_vector t(ctx, work + gte_matrix::record_size + 8);
    call<matrix_apply_short_to_long>(ctx, cam.at, rel.at, t.at);
    gte_set_rotation(ctx, v);
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_trx + (int)i, (u32)t.v(i));
}

struct projected {
    u32 sxy;
    s32 depth;
};

// Three points at once (RTPT).
void project3(guest_context& ctx, const short_vector p[3], projected out[3]) {
    gte_write_data(ctx, gte_vxy0, p[0].xy_word());
    gte_write_data(ctx, gte_vz0, (u32)(u16)p[0].z());
    gte_write_data(ctx, gte_vxy1, p[1].xy_word());
    gte_write_data(ctx, gte_vz1, (u32)(u16)p[1].z());
    gte_write_data(ctx, gte_vxy2, p[2].xy_word());
    gte_write_data(ctx, gte_vz2, (u32)(u16)p[2].z());
    gte_command(ctx, gte_rtpt);
    for (int i = 0; i < 3; ++i) out[i] = {gte_read_data(ctx, gte_sxy0 + i), (s32)gte_read_data(ctx, gte_sz1 + i)};
}

projected project1(guest_context& ctx, const short_vector& p) {
    gte_write_data(ctx, gte_vxy0, p.xy_word());
    gte_write_data(ctx, gte_vz0, (u32)(u16)p.z());
    gte_command(ctx, gte_rtps);
    return {gte_read_data(ctx, gte_sxy0 + 2), (s32)gte_read_data(ctx, gte_sz1 + 2)};
}

// The ordering-table slot of a quad from its nearest corner; -1 outside the table.
s32 quad_slot(const render_view& view, const projected* c[4]) {
    s32 d = c[0]->depth;
    for (int i = 1; i < 4; ++i) d = c[i]->depth < d ? c[i]->depth : d;
    const s32 s = (d >> (view.depth_shift() & 31)) - 1;
    return s >= 3 && s < (s32)view.ot_count() ? s : -1;
}

void link(guest_context& ctx, const render_view& view, const textured_quad_packet& packet, s32 slot) {
    // The ordering table is a plain array of chain words.
    const u32 entry = view.ot_entry() + 4 * (u32)slot;
    packet.set_tag(guest_read32(ctx, entry) | quad_tag_length);
    guest_write32(ctx, entry, packet.at & 0xffffff);
}

// object_shadow_draw's frame: the tilt, the turn and their product, the nine
// grid points (the quad form uses the first four), the view's work area with
// the grid's points worked in it, and the tilt angles.
struct shadow_frame : guest_record {
    static constexpr u32 point_count = 9;
    static constexpr u32 points_offset = 16 + 3 * gte_matrix::record_size;
    static constexpr u32 work_offset = points_offset + point_count * short_vector::record_size;
    static constexpr u32 work_size = 64;
    static constexpr u32 record_size = work_offset + work_size + short_vector::record_size;
    GUEST_SUBRECORD(gte_matrix, tilt, 16);
    GUEST_SUBRECORD(gte_matrix, turn, 16 + gte_matrix::record_size);
    GUEST_SUBRECORD(gte_matrix, frame, 16 + 2 * gte_matrix::record_size);
    GUEST_SUBRECORD(long_vector, at_long, work_offset);
    GUEST_SUBRECORD(long_vector, local_long, work_offset + 16);
    GUEST_SUBRECORD(short_vector, local, work_offset + 32);
    GUEST_SUBRECORD(short_vector, angles, work_offset + work_size);
    short_vector point(u32 k) const { return short_vector(*ctx, at + points_offset + short_vector::record_size * k); }
    u32 work() const { return at + work_offset; }
    using guest_record::guest_record;
};

// ground_info_lookup's frame: the point cut to s16.
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, point, 16);
    using guest_record::guest_record;
};

// Room for `size` bytes of packets, or 0 when the buffer is full.
u32 take_packets(guest_context& ctx, u32 size) {
    const u32 p = packet_write_ptr(ctx);
    if (p + size >= packet_limit(ctx)) return 0;
    packet_write_ptr.set(ctx, p + size);
    return p;
}

}  // namespace

// The shadow's size and texture from the class, at full intensity.
GUEST_FUNCTION(0x8002dc70, shadow_init, (game_object o) -> void) {
    charge(ctx, 20);
    const shadow_record s(ctx, o.shadow());
    const class_descriptor c(ctx, o.class_desc());
    s.set_texture(0);
    s.set_half_width(c.shadow_size(0));
    s.set_half_length(c.shadow_size(1));
    s.set_intensity(shadow_full_intensity);
    s.set_target(shadow_full_intensity);
    s.set_step(0);
    s.set_frames(0);
    s.set_texture(texture_frame_table(ctx, (c.flags_d() & second_texture) ? first_shadow_frame : second_shadow_frame));
    if (c.flags_d() & grid_form) s.set_word_4(0);
}

// One frame of a fade: the last frame lands exactly on the target.
GUEST_FUNCTION(0x8002dd1c, shadow_fade_step, () -> void) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 10);
    const shadow_record s(ctx, o.shadow());
    if (s.frames() == 0) return;
    s.set_frames((u16)(s.frames() - 1));
    s.set_intensity((u16)(s.intensity() + s.step()));
    if (s.frames() == 0) s.set_intensity(s.target());
}

// The nearest floor at or below a point (its low halves), ignoring contacts
// that are no floor or give no footing; the first in list order on a tie.
GUEST_FUNCTION(0x8002eb6c, ground_info_lookup, (long_vector in) -> u32) {
    charge(ctx, 20);
    guest_frame_of<lookup_frame> f(ctx);
    const short_vector p = f->point();
    for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)in.v(i));
    const u32 n = call<ground_contacts_collect>(ctx, p.at, 0, 0);
    u32 best = 0;
    s32 best_gap = 0;
    for (u32 i = 0; i < n && i < ground_contact_order.count; ++i) {
        charge(ctx, 10);
        const ground_record g(ctx, ground_contact_order(ctx, i));
        if (g.floor_flags() & not_under) continue;
        const s32 gap = g.point_y() - p.y();
        if (gap < 0) continue;
        if (best == 0 || gap < best_gap) {
            best = g.at;
            best_gap = gap;
        }
    }
    return best;
}

// The current object's drop shadow into the world view's ordering table.
GUEST_FUNCTION(0x8002dd6c, object_shadow_draw, () -> void) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 80);
    const shadow_record s(ctx, o.shadow());
    if (s.intensity() > shadow_full_intensity) s.set_intensity(shadow_full_intensity);
    const skeleton_record sk(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const gte_matrix bone0 = table_entry<bone_record>(ctx, sk.bones(), 0).world();
    u32 ground_at = o.ground();
    if (o.collision_body() != 0 && collision_body(ctx, o.collision_body()).lag_state() != 0)
        ground_at = call<ground_info_lookup>(ctx, bone0.t_address(0));
    if (ground_at == 0) return;
    const ground_record ground(ctx, ground_at);
    if (ground.floor_ref() == floor_ref_none) return;
    const s32 gy = ground.point_y();
    const s32 y = o.position_y();
    s32 f;
    if (y < gy) {
        const s32 h = guest_sdiv((gy - y) * 256, 760).quot;
        f = ((256 - h > 128 ? 256 - h : 128) * o.scale()) >> 12;
    } else {
        f = o.scale() >> 4;
    }
    const s16 w = (s16)((s.half_width() * f) >> 8), l = (s16)((s.half_length() * f) >> 8);
    const class_descriptor c(ctx, o.class_desc());
    const render_view view(ctx, main_view(ctx));
    const texture_frame tex(ctx, s.texture());
    const u32 colour = quad_colour_command | (u32)(s.intensity() >> 8) * 0x10101;
    const s16 yaw = o.motion() != 0 ? motion_record(ctx, o.motion()).yaw() : 0;
    guest_frame_of<shadow_frame> fr(ctx);
    const gte_matrix tilt = fr->tilt(), turn = fr->turn(), frame = fr->frame();
    const u32 work = fr->work();
    const short_vector angles = fr->angles();

    if (!(c.flags_d() & grid_form)) {
        const textured_quad_packet packet(ctx, take_packets(ctx, quad_packet_size));
        if (packet.at == 0) return;
        const s32 nz = ground.normal(2), nx = ground.normal(0);
        const u32 iz = nz < -4096 ? 8192 : (nz > 4096 ? 0 : (u32)(4096 - nz));
        const u32 ix = nx < -4095 ? 0 : (nx >= 4096 ? 8192 : (u32)(4096 + nx));
        angles.set_x((s16)(1024 - (u16)arccos_table(ctx, iz)));
        angles.set_y(0);
        angles.set_z((s16)(1024 - (u16)arccos_table(ctx, ix)));
        call<rotation_from_angles_xyz>(ctx, angles.at, tilt.at);
        call<rotation_about_y>(ctx, (u32)(s32)yaw, turn.at);
        call<matrix_multiply_to>(ctx, tilt.at, turn.at, frame.at);
        frame.set_t(0, bone0.t(0));
        frame.set_t(1, gy);
        frame.set_t(2, bone0.t(2));
        load_view(ctx, view, frame, work);
        const s16 corner[4][2] = {{(s16)-w, l}, {w, l}, {(s16)-w, (s16)-l}, {w, (s16)-l}};
        const short_vector p[4] = {fr->point(0), fr->point(1), fr->point(2), fr->point(3)};
        for (u32 k = 0; k < 4; ++k) {
            p[k].set_x(corner[k][0]);
            p[k].set_y(0);
            p[k].set_z(corner[k][1]);
        }
        projected q[4];
        project3(ctx, p, q);
        q[3] = project1(ctx, p[3]);
        for (u32 k = 0; k < 4; ++k) packet.set_xy(k, q[k].sxy);
        const projected* cs[4] = {&q[0], &q[1], &q[2], &q[3]};
        const s32 slot = quad_slot(view, cs);
        if (slot < 0) return;
        packet.set_command(colour);
        packet.set_uv0_clut(tex.corner0());
        packet.set_uv1_page(tex.corner1());
        packet.set_uv2(tex.corner2());
        packet.set_uv3(tex.corner3());
        link(ctx, view, packet, slot);
        return;
    }

    const u32 packets = take_packets(ctx, grid_packet_size);
    if (packets == 0) return;
    call<rotation_about_y>(ctx, (u32)(s32)yaw, turn.at);
    for (u32 i = 0; i < 3; ++i) turn.set_t(i, bone0.t(i));
    // The nine points by index: row z in -L, 0, L, column x in -W, 0, W. The
    // game steps by W and L and would never end on a size of 0 or less; by
    // index every point is set whatever the size.
    const long_vector at = fr->at_long(), local_long = fr->local_long();
    const short_vector local = fr->local();
    for (u32 k = 0; k < 9; ++k) {
        charge(ctx, 20);
        const s32 row = (s32)(k / 3) - 1, col = (s32)(k % 3) - 1;
        const short_vector pt = fr->point(k);
        if (row == 0 && col == 0) {
            pt.set_x((s16)bone0.t(0));
            pt.set_y((s16)gy);
            pt.set_z((s16)bone0.t(2));
            continue;
        }
        local.set_x((s16)(col * w));
        local.set_y(0);
        local.set_z((s16)(row * l));
        call<matrix_apply_short_to_long>(ctx, turn.at, local.at, local_long.at);
        for (u32 i = 0; i < 3; ++i) at.set_v(i, local_long.v(i) + turn.t(i));
        const u32 under = call<ground_info_lookup>(ctx, at.at);
        pt.set_x((s16)at.x());
        pt.set_y(under != 0 ? ground_record(ctx, under).point_y() : (s16)gy);
        pt.set_z((s16)at.z());
    }
    load_view(ctx, view, identity_matrix_b(ctx), work);
    projected q[9];
    for (u32 g = 0; g < 3; ++g) {
        const short_vector p[3] = {fr->point(3 * g), fr->point(3 * g + 1), fr->point(3 * g + 2)};
        project3(ctx, p, q + 3 * g);
    }
    for (u32 n = 0; n < 4; ++n) {
        charge(ctx, 30);
        const textured_quad_packet packet = table_entry<textured_quad_packet>(ctx, packets, n);
        s32 idx[4];
        bool inside = true;
        for (u32 k = 0; k < 4; ++k) {
            idx[k] = (s16)guest_read32(ctx, shadow_quad_table + 16 * n + 4 * k);  // a plain table of words
            inside = inside && idx[k] >= 0 && idx[k] <= 8;
        }
        // A corner outside the nine points has no position: the quad is left out.
        if (!inside) continue;
        const projected* cs[4] = {&q[idx[0]], &q[idx[1]], &q[idx[2]], &q[idx[3]]};
        const s32 slot = quad_slot(view, cs);
        if (slot < 0) continue;
        const s32 cx = idx[0] % 3, cz = idx[0] / 3;
        const s32 u = tex.u0(), v = tex.v0(), tw = tex.width(), th = tex.height();
        const s32 left = u + ((tw * cx) >> 1), right = u + ((tw * (cx + 1)) >> 1);
        const s32 top = v + ((th * cz) >> 1), bottom = v + ((th * (cz + 1)) >> 1);
        for (u32 k = 0; k < 4; ++k) packet.set_xy(k, cs[k]->sxy);
        packet.set_command(colour);
        packet.set_uv0_clut(pack((left & 0xff) | (top & 0xff) << 8, tex.clut()));
        packet.set_uv1_page(pack((right & 0xff) | (top & 0xff) << 8, tex.page()));
        packet.set_uv2((u16)((left & 0xff) | (bottom & 0xff) << 8));
        packet.set_uv3((u16)((right & 0xff) | (bottom & 0xff) << 8));
        link(ctx, view, packet, slot);
    }
}
