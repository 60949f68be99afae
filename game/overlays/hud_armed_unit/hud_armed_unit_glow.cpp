// The armed carrier's glow sprites: eight semi-transparent textured squares,
// each on the midpoint of two of the carrier model's vertices (24 units
// along the model's x), sized for the distance and for how far the carrier
// is turned toward the camera, turned with its bearing from the camera and
// linked straight into the ordering table of the view being drawn. Nothing
// shows while the engines are off (state 3), while the carrier is turned
// away, or once the wreck has settled.
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/geometry.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_parts.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/world_material.h"
#include "runtime/core/gte.h"

using namespace hud_armed_unit;
using namespace hud_armed_unit_parts;

namespace {


// One row of the glow table: the two vertices' byte offsets in the model's
// vertex data and the colour (its top byte gives way to the command).
struct glow_row : guest_record {
    static constexpr u32 record_size = glow_row_bytes;
    GUEST_FIELD(u32, vertex_a, 0);
    GUEST_FIELD(u32, vertex_b, 4);
    GUEST_FIELD(u32, colour, 8);
    using guest_record::guest_record;
};

// The glow's point: the vertices' midpoint, 24 further along x.
void glow_point_load(guest_context& ctx, u32 vertices, const glow_row& row) {
    const short_vector a(ctx, vertices + row.vertex_a()), b(ctx, vertices + row.vertex_b());
    const s16 x = (s16)(((a.x() + b.x()) >> 1) + glow_ahead);
    const s16 y = (s16)((a.y() + b.y()) >> 1), z = (s16)((a.z() + b.z()) >> 1);
    gte_write_data(ctx, gte_vxy0, (u32)(u16)x | (u32)(u16)y << 16);
    gte_write_data(ctx, gte_vz0, (u32)(s32)z);
}

}  // namespace

void hud_armed_unit_glow_draw(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const hud_armed_unit_actor a = actor_of(ctx, o);
    if (a.state() == hud_armed_unit_carrier_state::running) return;
    const skeleton_record s = skeleton_of(ctx, o);
    const render_view view(ctx, scratch_current_view(ctx));
    call<view_matrix_compose>(ctx, view.rotation(), skeleton_bone(s, 0).world());
    const gte_matrix work = composed_view_matrix(ctx);
    gte_set_rotation(ctx, work);
    gte_set_translation(ctx, work);

    // Turned away (or side-on): nothing. Turned toward the camera the base
    // grows from about 6 to 24 projection distances.
    const s32 r = work.m(2);
    if (r >= 0) return;
    const s32 base = (s32)view.projection() * glow_size_scale * (1024 - 3 * (r >> 2)) >> 12;

    const u32 vertices = s.model_header();
    const world_material m(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * glow_material));
    for (u32 k = 0; k < glow_rows; ++k) {
        charge(ctx, 40);
        if (a.bits() & hud_armed_unit_actor_bits::wreck_settled) return;
        const glow_row row = table_entry<glow_row>(ctx, l.image.address(l.carrier_data.glow_table), k);
        glow_point_load(ctx, vertices, row);
        gte_command(ctx, gte_rtps);
        const u32 sxy = gte_read_data(ctx, gte_sxy2);
        // Entries 0 to limit - 1 take depths 1 to limit; depth 1 is too near.
        const s32 d = guest_sra((s32)gte_read_data(ctx, gte_sz3), scratch_depth_shift(ctx));
        if (d < glow_nearest || (s32)scratch_ot_count(ctx) < d) continue;
        const s32 size = guest_sdiv(base, d).quot;
        const u32 at = packet_write_ptr(ctx);
        if (!(at + glow_packet_bytes < packet_limit(ctx))) continue;
        packet_write_ptr.set(ctx, at + glow_packet_bytes);
        const glow_extents turn = glow_bearing_extents(ctx, size);

        const gpu_flat_textured_quad_packet p(ctx, at);
        p.set_command((row.colour() & 0xffffff) | glow_command << 24);
        p.set_glow_diamond((s16)(sxy & 0xffff), (s16)(sxy >> 16), turn.a, turn.b, m);
        const u32 entry = scratch_ot_current(ctx) + 4 * (u32)d - 4;
        p.set_tag(guest_read32(ctx, entry) | glow_tag_length);
        guest_write32(ctx, entry, at & 0xffffff);
    }
}

#define QEL_HUD_ARMED_UNIT_GLOW_ROW(ov)                                                                         \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.glow_draw, hud_armed_unit_glow_draw_##ov, () -> void) { \
        hud_armed_unit_glow_draw(ctx, hud_armed_unit_in_##ov);                                                 \
    }
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_GLOW_ROW)
#undef QEL_HUD_ARMED_UNIT_GLOW_ROW
