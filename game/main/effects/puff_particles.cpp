// Expanding puffs: a particle type whose particles are points scattered on a
// spherical shell around a drifting centre. The shell is drawn scaled by the
// group's progress, so the cloud grows from a point to full size; each point
// is a camera-facing textured quad coloured from a colour ramp.
#include "game/kernel/display.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow.h"
#include "game/records/colour_keys.h"
#include "game/records/gpu_packet.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = puff_bits;

enum : int { gte_vxy0 = 0, gte_vz0 = 1, gte_rgbc = 6, gte_ir0 = 8, gte_sxy0 = 12, gte_sz1 = 17, gte_rgb2 = 22 };
enum : int { gte_tr0 = 5, gte_rfc = 21 };
constexpr u32 gte_rtps = 0x0180001, gte_rtpt = 0x0280030, gte_dpcs = 0x0780010;

constexpr u32 lowest_slot = 25;
constexpr u32 full_size = 4096;
constexpr u32 packet_bytes = gpu_flat_textured_quad_packet::record_size;

u32 step_seed(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

s32 saturate16(s64 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : (s32)v; }
s32 mac_row(const gte_matrix& m, u32 r, const s32 v[3]) {
    return (s32)(((s64)m.at_rc(r, 0) * v[0] + (s64)m.at_rc(r, 1) * v[1] + (s64)m.at_rc(r, 2) * v[2]) >> 12);
}

s16 ramp_position(s16 frame, const colour_keys& ramp) {
    return (s16)((frame < 0 ? frame + ramp.last_frame() : frame) * 128);
}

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
    const gte_matrix place(ctx, g.placement()), local(ctx, g.local_matrix());
    const s32 lt[3] = {(s16)local.t(0), (s16)local.t(1), (s16)local.t(2)};
    for (u32 r = 0; r < 3; ++r) s.set_centre(r, (place.t(r) + mac_row(place, r, lt)) * 16);
    // Combined rotation (placement x local, each element saturated), then the drift.
    s16 c[9];
    for (u32 col = 0; col < 3; ++col) {
        const s32 v[3] = {local.at_rc(0, col), local.at_rc(1, col), local.at_rc(2, col)};
        for (u32 r = 0; r < 3; ++r) c[3 * r + col] = (s16)saturate16(mac_row(place, r, v));
    }
    const s32 drift[3] = {p.drift(0), p.drift(1), p.drift(2)};
    for (u32 r = 0; r < 3; ++r) {
        const s64 sum = (s64)c[3 * r] * drift[0] + (s64)c[3 * r + 1] * drift[1] + (s64)c[3 * r + 2] * drift[2];
        s.set_drift(r, (s16)saturate16(sum >> 12));
    }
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
    const u32 ot = view.ot_entry(), entries = view.ot_count(), shift = view.depth_shift() & 31;
    const u32 bias = (u32)(s32)p.depth_bias();

    call<view_matrix_compose>(ctx, view.rotation(), s.matrix());
    const gte_matrix scratch = composed_view_matrix(ctx);
    for (u32 i = 0; i < 5; ++i) gte_write_control(ctx, (int)i, scratch.rotation_word(i));
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_tr0 + (int)i, (u32)scratch.t(i));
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
    u32 second_word = frame.corner1();
    u32 colour = gte_read_data(ctx, gte_rgb2) & 0xffffff;
    if (p.blending() < 0) {
        colour |= 0x2cu << 24;
    } else {
        colour |= 0x2eu << 24;
        second_word = (second_word & 0xff9fffff) | (u32)p.blending() << 21;
    }
    const u32 projection = view.projection();
    u32 factor = p.size() != 0 ? projection * p.size() : (projection * frame.width()) >> 1;
    if (f & bits::shrink_with_progress) factor = progress > full_size ? 0 : ((full_size - progress) * factor) >> 12;

    u32 write = packet_write_ptr(ctx);
    const auto texture_words = [&](u32 at) {
        const gpu_flat_textured_quad_packet q(ctx, at);
        q.set_uv0(frame.corner0());
        q.set_uv1(second_word);
        q.set_uv2(frame.corner2());
        q.set_uv3(frame.corner3());
    };
    // One projected particle into the packet at `write`; true when drawn.
    const auto quad = [&](u32 sxy, u32 sz) {
        charge(ctx, 30);
        const u32 slot = (sz >> shift) + bias;
        if (slot < lowest_slot || slot >= entries) return false;
        const s32 half = (s32)guest_udiv(factor, sz).quot;
        const gpu_flat_textured_quad_packet q(ctx, write);
        q.set_command(colour);
        const u32 at = ot + 4 * slot;
        q.set_tag(guest_read32(ctx, at) | 0x09000000);
        guest_write32(ctx, at, write & 0xffffff);
        const s32 x = (s16)(sxy & 0xffff), y = (s16)(sxy >> 16);
        q.set_xy0(screen_xy(x - half, y - half));
        q.set_xy1(screen_xy(x + half, y - half));
        q.set_xy2(screen_xy(x - half, y + half));
        q.set_xy3(screen_xy(x + half, y + half));
        write += packet_bytes;
        return true;
    };
    const auto load = [&](int slot, u32 i) {
        const puff_particle e = table_entry<puff_particle>(ctx, g.elements(), i);
        gte_write_data(ctx, gte_vxy0 + 2 * slot, (u32)(u16)e.offset(0) | (u32)(u16)e.offset(1) << 16);
        gte_write_data(ctx, gte_vz0 + 2 * slot, (u32)(u16)e.offset(2));
    };

    const u32 n = g.capacity();
    u32 i = 0;
    bool full = false;
    for (; i + 3 <= n; i += 3) {
        if (!(write + 3 * packet_bytes < packet_limit(ctx))) {
            full = true;
            break;
        }
        for (u32 k = 0; k < 3; ++k) load((int)k, i + k);
        gte_command(ctx, gte_rtpt);
        for (u32 k = 0; k < 3; ++k) texture_words(write + packet_bytes * k);
        u32 sxy[3], sz[3];
        for (int k = 0; k < 3; ++k) {
            sxy[k] = gte_read_data(ctx, gte_sxy0 + k);
            sz[k] = gte_read_data(ctx, gte_sz1 + k) & 0xffff;
        }
        for (int k = 0; k < 3; ++k) quad(sxy[k], sz[k]);
        packet_write_ptr.set(ctx, write);
    }
    for (; i < n && !full; ++i) {
        load(0, i);
        gte_command(ctx, gte_rtps);
        if (!(write + packet_bytes < packet_limit(ctx))) break;
        texture_words(write);
        if (quad(gte_read_data(ctx, gte_sxy0 + 2), gte_read_data(ctx, gte_sz1 + 2) & 0xffff))
            packet_write_ptr.set(ctx, write);
    }
    for (u32 k = 0; k < 3; ++k) gte_write_control(ctx, gte_rfc + (int)k, (u32)(s32)view.far_colour(k));
}
