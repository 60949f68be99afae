// The lamp's glow: one semi-transparent textured four-point polygon at the
// lamp's projected position, sized by its reach over the depth, turned with
// the lamp's horizontal bearing from the camera and tinted with its colour,
// linked straight into the ordering table of the view being drawn. A draw
// pass that follows a pass in the dark phase leaves it out.
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/lamp/lamp.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/long_vector.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/world_material.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

using namespace lamp;

namespace {


// Column j of the view rotation (loaded) times the lamp's rotation.
void rotation_column(guest_context& ctx, const game_object& o, const gte_matrix& work, u32 j) {
    const gte_point_result v = gte_rotate_loaded(ctx, o.rotation(j), o.rotation(3 + j), o.rotation(6 + j));
    for (u32 r = 0; r < 3; ++r) work.set_m(3 * r + j, (s16)v.v[r]);
}

void glow_draw(guest_context& ctx, const game_object& o) {
    const render_view view(ctx, scratch_current_view(ctx));
    const gte_matrix camera = view.rotation();
    const gte_matrix work = composed_view_matrix(ctx);

    // The lamp-to-view transform: rotation columns, then the offset from the
    // camera (only its low 16 bits reach the IR registers).
    gte_set_rotation(ctx, camera);
    for (u32 j = 0; j < 3; ++j) rotation_column(ctx, o, work, j);
    for (u32 r = 0; r < 3; ++r)
        gte_write_data(ctx, gte_ir1 + (int)r, (u32)(s32)(s16)(o.position(r) - camera.t(r)));
    gte_command(ctx, gte_mvmva_rt_ir);
    for (u32 r = 0; r < 3; ++r) work.set_t(r, (s32)gte_read_data(ctx, gte_mac1 + (int)r));

    // Projection of the lamp's own origin.
    gte_set_rotation(ctx, work);
    gte_set_translation(ctx, work);
    const short_vector origin = model_reference_point(ctx);
    gte_write_data(ctx, gte_vxy0, origin.xy_word());
    gte_write_data(ctx, gte_vz0, origin.z_word());
    gte_command(ctx, gte_rtps);
    const u32 sxy = gte_read_data(ctx, gte_sxy2);
    const s32 sz = (s32)gte_read_data(ctx, gte_sz3);

    // Entries run from 0 to the table's count - 1; a depth at the count or
    // beyond has no entry.
    const s32 d = guest_sra(sz, scratch_depth_shift(ctx));
    if (d <= 0 || d >= (s32)scratch_ot_count(ctx)) return;
    const lamp_entity e(ctx, o.entity());
    const s32 size = guest_sdiv(e.reach() * 16, d).quot;

    const u32 at = packet_write_ptr(ctx);
    if (!(at + glow_packet_bytes < packet_limit(ctx))) return;
    packet_write_ptr.set(ctx, at + glow_packet_bytes);

    // Turned with the bearing in the horizontal plane of the view.
    const glow_extents turn = glow_bearing_extents(ctx, size);
    const gpu_flat_textured_quad_packet p(ctx, at);
    p.set_command((e.colour_word() & 0xffffff) | glow_command << 24);
    const world_material m(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * glow_material));
    p.set_glow_diamond((s16)(sxy & 0xffff), (s16)(sxy >> 16), turn.a, turn.b, m);

    const u32 entry = scratch_ot_current(ctx) + 4 * (u32)d;
    p.set_tag(guest_read32(ctx, entry) | glow_tag_length);
    guest_write32(ctx, entry, at & 0xffffff);
}

}  // namespace

void lamp_glow_draw(guest_context& ctx, const lamp_layout&) {
    charge(ctx, 120);
    const game_object o(ctx, current_object(ctx));
    if ((o.flags_a() & glow_flags_a) != glow_flags_a) return;
    const lamp_block p(ctx, o.private_block());
    if ((p.flicker_flags() & lamp_bits::skip_glow) == 0) glow_draw(ctx, o);
    // The next pass follows this pass's phase.
    const u16 flags = p.flicker_flags();
    p.set_flicker_flags((u16)((flags & ~lamp_bits::skip_glow) | ((flags & lamp_bits::dark_phase) << 1)));
}
