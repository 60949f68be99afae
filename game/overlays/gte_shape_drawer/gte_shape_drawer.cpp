// The sweeping light band's routines: set-up, messages, the sweep and pulse
// steps its actor script runs, and the draw routine that projects the patch,
// builds the band's packet in the view's packet buffer and links it into the
// ordering table.
#include "game/overlays/gte_shape_drawer/gte_shape_drawer.h"

#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/models/draw_mode_entry.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace gte_shape_drawer;

namespace {


gte_shape_drawer_block block_of(guest_context& ctx) {
    return gte_shape_drawer_block(ctx, game_object(ctx, current_object(ctx)).private_block());
}

// A model point into a vertex register pair of the coprocessor.
void vertex_load(guest_context& ctx, int reg, u32 point) {
    const short_vector p(ctx, point);
    gte_write_data(ctx, reg, p.xy_word());
    gte_write_data(ctx, reg + 1, p.z_word());
}

// The point `w`/4096 of the way from q to p, per screen coordinate.
u32 screen_mix(u32 p, u32 q, s32 w) {
    const s32 x = (w * (s16)(p & 0xffff) + (4096 - w) * (s16)(q & 0xffff)) >> 12;
    const s32 y = (w * (s16)(p >> 16) + (4096 - w) * (s16)(q >> 16)) >> 12;
    return screen_xy(x, y);
}

void corner(const gpu_shaded_quad_packet& q, u32 i, u32 colour, u32 xy) {
    q.vertex(i).set_colour(colour);
    q.vertex(i).set_xy(xy);
}

void band_draw(guest_context& ctx, const game_object& o) {
    const render_view view(ctx, scratch_current_view(ctx));
    const gte_matrix camera = view.rotation();
    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const gte_matrix bone = skeleton_bone(skeleton, 0).world();
    const gte_matrix work = composed_view_matrix(ctx);

    // The model's transform into the view: the bone's offset from the camera
    // (low halves, on 16 bits) turned by the camera, and camera x bone.
    const short_vector offset = arc_scratch_vector(ctx);
    for (u32 i = 0; i < 3; ++i) offset.set_v(i, (s16)(bone.t(i) - camera.t(i)));
    gte_set_rotation(ctx, camera);
    vertex_load(ctx, gte_vxy0, offset.at);
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 i = 0; i < 3; ++i) work.set_t(i, (s32)gte_read_data(ctx, gte_mac1 + (int)i));
    call<matrix_multiply_to>(ctx, camera, bone, work);
    gte_set_rotation(ctx, work);
    gte_set_translation(ctx, work);

    // The patch, and whether it faces the camera: A, B, C wound one way, or
    // else B, C, D wound the other way.
    const u32 points = skeleton.model_header();
    vertex_load(ctx, gte_vxy0, points + corner_a);
    vertex_load(ctx, gte_vxy1, points + corner_b);
    vertex_load(ctx, gte_vxy2, points + corner_c);
    gte_command(ctx, gte_rtpt);
    const u32 a = gte_read_data(ctx, gte_sxy0);
    gte_command(ctx, gte_nclip);
    const s32 facing = (s32)gte_read_data(ctx, gte_mac0);
    vertex_load(ctx, gte_vxy0, points + corner_d);
    gte_command(ctx, gte_rtps);
    if (facing <= 0) {
        gte_command(ctx, gte_nclip);
        if ((s32)gte_read_data(ctx, gte_mac0) >= 0) return;
    }
    const u32 b = gte_read_data(ctx, gte_sxy0), c = gte_read_data(ctx, gte_sxy1), d = gte_read_data(ctx, gte_sxy2);

    // The ordering-table entry: the table has the depth limit's count of
    // entries, so one at the count or beyond has no entry (the game would
    // link one past the table there).
    gte_command(ctx, gte_avsz4);
    const s32 z = guest_sra((s32)gte_read_data(ctx, gte_otz), scratch_depth_shift(ctx)) - 1;
    if (z <= 0 || z >= (s32)scratch_ot_count(ctx)) return;

    const u32 at = packet_write_ptr(ctx);
    if (!(at + light_band_packet::record_size < packet_limit(ctx))) return;
    packet_write_ptr.set(ctx, at + light_band_packet::record_size);

    const gte_shape_drawer_block p = block_of(ctx);
    const s32 w = (table_cosine(ctx, p.sweep()) + 4096) >> 1;
    const u32 m1 = screen_mix(a, b, w), m3 = screen_mix(c, d, w);
    const s32 g = ((127 * table_cosine(ctx, p.pulse())) >> 12) + 128;
    const u32 band = (u32)g << 8 | quad_command;

    const light_band_packet packet(ctx, at);
    const gpu_shaded_quad_packet inner = packet.inner(), outer = packet.outer();
    corner(inner, 0, quad_command | semi_transparent, a);
    corner(inner, 1, band, m1);
    corner(inner, 2, 0, c);
    corner(inner, 3, band, m3);
    corner(outer, 0, band | semi_transparent, m1);
    corner(outer, 1, 0, b);
    corner(outer, 2, band, m3);
    corner(outer, 3, 0, d);

    const prim_tag slot(ctx, scratch_ot_current(ctx) + 4 * (u32)z);
    inner.set_tag(slot.word() | quad_tag_length);
    slot.set_word(inner.at & low_24);
    outer.set_tag(slot.word() | quad_tag_length);
    slot.set_word(outer.at & low_24);
    // The drawing mode goes in front, so the console meets it first.
    call<draw_mode_prim_write>(ctx, packet.at, mode_flag, mode_flag, mode_page);
    packet.set_tag((packet.tag() & top_byte) | (slot.word() & low_24));
    slot.set_word((slot.word() & top_byte) | (packet.at & low_24));
}

}  // namespace

void gte_shape_drawer_create(guest_context& ctx, const gte_shape_drawer_layout&) {
    charge(ctx, 10);
    const gte_shape_drawer_block p = block_of(ctx);
    p.set_sweep(0);
    p.set_pulse(0);
}

u32 gte_shape_drawer_message(guest_context& ctx, const gte_shape_drawer_layout&, const entity_record& entity,
                             u32 object, s32 message) {
    charge(ctx, 20);
    if (message < 0 || message >= (s32)message_count) return 1;
    if (object == 0) {
        const bool set = message == 3;
        const u32 bit = entity_flag_bit;
        entity.set_flags(set ? entity.flags() | bit : entity.flags() & ~bit);
        entity.set_flags_b(set ? entity.flags_b() | bit : entity.flags_b() & ~bit);
        return 1;
    }
    const u32 actor = game_object(ctx, object).actor();
    if (actor == 0) {
        // The game would write the command into low memory.
        log_printf("gte_shape_drawer: object %08x has no actor record; message %d dropped\n", object, message);
        return 1;
    }
    actor_record(ctx, actor).set_reg(command_register, 1 << message);
    return 1;
}

u32 gte_shape_drawer_sweep_step(guest_context& ctx, const gte_shape_drawer_layout&) {
    charge(ctx, 8);
    const gte_shape_drawer_block p = block_of(ctx);
    p.set_sweep((u16)((p.sweep() + sweep_step) & angle_mask));
    return 0;
}

u32 gte_shape_drawer_pulse_step(guest_context& ctx, const gte_shape_drawer_layout&) {
    charge(ctx, 8);
    const gte_shape_drawer_block p = block_of(ctx);
    p.set_pulse((u16)((p.pulse() + pulse_step) & angle_mask));
    return 0;
}

void gte_shape_drawer_draw(guest_context& ctx, const gte_shape_drawer_layout&) {
    charge(ctx, 160);
    const game_object o(ctx, current_object(ctx));
    const s32 state = actor_record(ctx, o.actor()).reg(state_register);
    if (state != state_shown_a && state != state_shown_b) return;
    band_draw(ctx, o);
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_GTE_SHAPE_DRAWER_ROW_BODIES(ov, first)                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first, gte_shape_drawer_create_##ov, () -> void) {                               \
        gte_shape_drawer_create(ctx, gte_shape_drawer_in_##ov);                                                 \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, gte_shape_drawer_message_##ov,                               \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {              \
        (void)argument;                                                                                         \
        return gte_shape_drawer_message(ctx, gte_shape_drawer_in_##ov, entity, object, message);                \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, first + sweep_step_at, gte_shape_drawer_sweep_step_##ov, () -> u32) {            \
        return gte_shape_drawer_sweep_step(ctx, gte_shape_drawer_in_##ov);                                      \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, first + pulse_step_at, gte_shape_drawer_pulse_step_##ov, () -> u32) {            \
        return gte_shape_drawer_pulse_step(ctx, gte_shape_drawer_in_##ov);                                      \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, first + draw_at, gte_shape_drawer_draw_##ov, () -> void) {                       \
        gte_shape_drawer_draw(ctx, gte_shape_drawer_in_##ov);                                                   \
    }
QEL_GTE_SHAPE_DRAWER_IMAGES(QEL_GTE_SHAPE_DRAWER_ROW_BODIES)
#undef QEL_GTE_SHAPE_DRAWER_ROW_BODIES
