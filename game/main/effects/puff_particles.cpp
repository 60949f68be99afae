// Expanding puffs: a particle type whose particles are points scattered on a
// spherical shell around a drifting centre. The shell is drawn scaled by the
// group's progress, so the cloud grows from a point to full size; each point
// is a camera-facing textured quad coloured from a colour ramp.
#include "game/kernel/display.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/effects/particle_maths.h"
#include "game/records/colour_keys.h"
#include "game/records/gpu_packet.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = puff_bits;

constexpr u32 full_size = 4096;

using namespace particle_maths;

}  // namespace

GUEST_FUNCTION(0x8008c45c, particle_group_scatter, (particle_group g) -> void) {
    charge(ctx, 40);
    const puff_params p(ctx, g.params());
    const puff_state s(ctx, g.state());
    const s32 smallest = p.radius_min(), span = (s32)p.radius_max() - smallest + 1;
    for (u32 i = 0; i < g.capacity(); ++i) {
        charge(ctx, 40);
        const s32 radius = smallest + guest_sdiv((s32)((step_seed(ctx) >> 16) & 0x7fff), span).rem;
        const u32 azimuth = (step_seed(ctx) >> 16) & 0xfff;
        const u32 elevation = (((step_seed(ctx) >> 16) & 0x7ff) - 1024) & 0xfff;
        const s32 ce = table_cosine(ctx, elevation), se = table_sine(ctx, elevation);
        const puff_particle e = table_entry<puff_particle>(ctx, g.elements(), i);
        e.set_offset(0, (s16)((radius * ((ce * table_sine(ctx, azimuth)) >> 12)) >> 12));
        e.set_offset(1, (s16)((radius * se) >> 12));
        e.set_offset(2, (s16)((radius * ((ce * table_cosine(ctx, azimuth)) >> 12)) >> 12));
    }
    // The centre where the group's frame places it, and the drift turned by
    // the frame's rotation (placement x local, each element saturated).
    s16 c[9];
    s32 centre[3];
    emitter_frame(ctx, g, c, centre);
    for (u32 r = 0; r < 3; ++r) s.set_centre(r, centre[r]);
    const s32 drift[3] = {p.drift(0), p.drift(1), p.drift(2)};
    for (u32 r = 0; r < 3; ++r) s.set_drift(r, (s16)saturate16(mac_row(c, r, drift)));
    const s32 duration = p.duration();
    s.set_progress(0);
    s.set_progress_step((s16)guest_sdiv((s32)full_size, duration).quot);
    const colour_keys ramp(ctx, p.colour_keys());
    call<colour_ramp_build>(ctx, ramp);
    s.set_colour_table(ramp.table());
    const s16 start = ramp_position(p.first_frame(), ramp), end = ramp_position(p.last_frame(), ramp);
    s.set_colour(start);
    s.set_colour_step((s16)guest_sdiv(end - start, duration).quot);
    g.set_flags(g.flags() | p.flags());
}

GUEST_FUNCTION(0x8008c8b8, puff_particles_update, (particle_group g) -> void) {
    charge(ctx, 30);
    const puff_state s(ctx, g.state());
    const puff_params p(ctx, g.params());
    if ((g.flags() & particle_group_bits::ending) && s.progress() >= full_size) {
        call<particle_group_destroy>(ctx, g);
        return;
    }
    const gte_matrix m = s.matrix();
    const u32 progress = s.progress();
    m.set_rotation_word(0, progress);
    m.set_rotation_word(1, 0);
    m.set_rotation_word(2, progress);
    m.set_rotation_word(3, 0);
    m.set_rotation_word(4, progress);
    for (u32 k = 0; k < 3; ++k) m.set_t(k, s.centre(k) >> 4);
    s.set_progress((u16)(progress + (u32)(s32)s.progress_step()));
    for (u32 k = 0; k < 3; ++k) s.set_centre(k, s.centre(k) + s.drift(k));
    for (u32 k = 0; k < 3; ++k) s.set_drift(k, (s16)(s.drift(k) + p.acceleration(k)));
    s.set_colour((s16)(s.colour() + s.colour_step()));
}

GUEST_FUNCTION(0x8008c9c0, puff_particles_draw, (particle_group g, render_view view) -> void) {
    charge(ctx, 80);
    const puff_params p(ctx, g.params());
    const puff_state s(ctx, g.state());
    const u32 f = g.flags();
    const u32 number = p.texture_frame();
    // A number beyond the table or a frame not loaded: the game would read a
    // record at address 0; the puff is left out instead.
    if (number >= texture_frame_count || texture_frame_table(ctx, number) == 0) {
        log_printf("puff particles %08x: no texture frame %u\n", g.at, number);
        return;
    }
    const texture_frame frame(ctx, texture_frame_table(ctx, number));
    sprite_packets out(ctx, view);
    const u32 bias = (u32)(s32)p.depth_bias();

    call<view_matrix_compose>(ctx, view.rotation(), s.matrix());
    const gte_matrix scratch = composed_view_matrix(ctx);
    gte_set_rotation(ctx, scratch);
    gte_set_translation(ctx, scratch);
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_rfc + (int)i, (u32)(s32)effect_far_colour(ctx, i));

    // The colour of the frame. The position is not held at the ramp's end by
    // the steps: past either end the nearest entry of the ramp is taken.
    const colour_keys ramp(ctx, p.colour_keys());
    s32 entry = (s32)s.colour() >> 7;
    if (entry < 0) entry = 0;
    if (entry > (s32)ramp.last_frame()) entry = ramp.last_frame();
    const u32 progress = s.progress();
    gte_write_data(ctx, gte_rgbc, guest_read32(ctx, s.colour_table() + 4 * (u32)entry));
    gte_write_data(ctx, gte_ir0, (f & bits::fade_with_progress) ? progress : 0);
    gte_command(ctx, gte_dpcs);
    out.set_frame(frame, p.blending());
    const u32 colour = (gte_read_data(ctx, gte_rgb2) & 0xffffff) | (u32)out.command << 24;
    const u32 projection = view.projection();
    u32 factor = p.size() != 0 ? projection * p.size() : (projection * frame.width()) >> 1;
    if (f & bits::shrink_with_progress) factor = progress > full_size ? 0 : ((full_size - progress) * factor) >> 12;

    // One projected particle into the next packet; true when drawn.
    const auto quad = [&](u32, u32 sxy, u32 sz, bool) {
        charge(ctx, 30);
        const u32 slot = out.slot_of(sz, bias);
        if (!out.drawn_at(slot)) return false;
        const s32 half = (s32)guest_udiv(factor, sz).quot;
        const gpu_flat_textured_quad_packet q = out.link(slot);
        q.set_command(colour);
        sprite_packets::upright(q, (s16)(sxy & 0xffff), (s16)(sxy >> 16), half, half);
        out.next();
        return true;
    };
    const auto load = [&](int slot, u32 i) {
        const puff_particle e = table_entry<puff_particle>(ctx, g.elements(), i);
        gte_write_data(ctx, gte_vxy0 + 2 * slot, (u32)(u16)e.offset(0) | (u32)(u16)e.offset(1) << 16);
        gte_write_data(ctx, gte_vz0 + 2 * slot, (u32)(u16)e.offset(2));
    };
    const auto every_frame = [](u32) { return true; };
    sprite_walk(out, g.capacity(), every_frame, load, quad);
    for (u32 k = 0; k < 3; ++k) gte_write_control(ctx, gte_rfc + (int)k, (u32)(s32)view.far_colour(k));
}
