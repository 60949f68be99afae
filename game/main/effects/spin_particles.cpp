// The colour-ramp sprite emitter with spin: a particle type whose groups burst
// particles at random intervals; each flies under drag and a constant
// acceleration, walks a colour ramp, turns at its own spin and dies after a
// random life. Drawn as camera-facing textured quads.
#include "game/kernel/display.h"
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/main/effects/particle_maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/colour_keys.h"
#include "game/records/gpu_packet.h"
#include "game/records/spin_particle.h"
#include "game/records/texture_frame.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

namespace bits = spin_particle_bits;

using namespace particle_maths;

}  // namespace

GUEST_FUNCTION(0x8008ab44, spin_particles_init, (particle_group g) -> void) {
    charge(ctx, 30);
    ramp_emitter_start(ctx, g, spin_state(ctx, g.state()), spin_params(ctx, g.params()));
}

GUEST_FUNCTION(0x8008abfc, spin_particles_update, (particle_group g) -> void) {
    charge(ctx, 40);
    u32 f = g.flags();
    const spin_state s(ctx, g.state());
    const spin_params p(ctx, g.params());
    const auto turn = [](const spin_particle& e) { e.set_angle((u16)(e.angle() + e.spin())); };
    const u32 n = ramp_age_pass<spin_particle>(ctx, g, p, s.live(), (f & bits::drag) != 0, turn);
    if (f & particle_group_bits::ending) {
        if (!(f & bits::keep_group)) {
            ramp_emitter_end(ctx, g, s, n);
            return;
        }
        f = (f & ~particle_group_bits::ending) | bits::no_bursts;
        g.set_flags((g.flags() & ~particle_group_bits::ending) | bits::no_bursts);
    }
    // The offset exactly, on the segment to it, or spread on every axis; then
    // the velocity's spread.
    const auto motion = [&](s32 o[3], s32 v[3]) {
        if (f & bits::fixed_offset) {
            for (u32 k = 0; k < 3; ++k) o[k] = p.offset(k);
        } else if (f & bits::segment_offset) {
            const s32 r = (s32)((step_seed(ctx) >> 16) & 0xfff);
            for (u32 k = 0; k < 3; ++k) o[k] = (p.offset(k) * r) >> 12;
        } else {
            for (u32 k = 0; k < 3; ++k) o[k] = spread(ctx, p.offset(k));
        }
        for (u32 k = 0; k < 3; ++k) v[k] = p.velocity(k) + spread(ctx, p.spread(k));
    };
    // A random angle, and a spin of 2^k either way.
    const auto start_turning = [&](const spin_particle& e) {
        e.set_angle((u16)((step_seed(ctx) >> 16) & 0xfff));
        e.set_spin((s16)((s32)(((step_seed(ctx) >> 16) & 2) - 1) << (p.spin_shift() & 31)));
    };
    ramp_emitter_burst<spin_particle>(ctx, g, s, p, f, n, 80, motion, start_turning);
}

GUEST_FUNCTION(0x8008b8a0, spin_particles_draw, (particle_group g, render_view view) -> void) {
    charge(ctx, 80);
    const spin_params p(ctx, g.params());
    const spin_state s(ctx, g.state());
    const u32 f = g.flags();
    const u32 number = p.texture_frame();
    // A number beyond the table or a frame not loaded: the game would read a
    // record at address 0; the sprites are left out instead.
    if (number >= texture_frame_count || texture_frame_table(ctx, number) == 0) {
        log_printf("spin particles %08x: no texture frame %u\n", g.at, number);
        return;
    }
    const texture_frame frame(ctx, texture_frame_table(ctx, number));
    const u32 colours = s.colour_table();
    s32 budget = sprite_near_budget;
    sprite_packets out(ctx, view);

    // Into view space, built in the scratch matrix.
    view_load(ctx, g, view, (f & bits::local_space) != 0);

    out.set_frame(frame, p.blending());
    const u32 projection = view.projection();
    const u32 size = p.size() != 0 ? projection * p.size() : (projection * frame.width()) >> 1;

    const auto element = [&](u32 i) { return table_entry<spin_particle>(ctx, g.elements(), i); };
    // One projected particle into the next packet; true when drawn.
    const auto quad = [&](u32 i, u32 sxy, u32 sz, bool) {
        charge(ctx, 40);
        const spin_particle e = element(i);
        const u32 slot = out.slot_of(sz, (u32)(s32)p.depth_bias());
        if (!out.drawn_at(slot)) return false;
        if (slot < sprite_near_slot && --budget < 0 && !(f & bits::no_near_limit)) return false;
        u32 h = guest_udiv(size, sz).quot;
        const u32 colour = cued_colour(ctx, colours, e, (f & bits::fade_with_age) ? slot + e.age() : 0, out.command);
        const gpu_flat_textured_quad_packet q = out.link(slot);
        if (f & bits::shrink_with_age)
            h = ((ramp_age_end - e.age()) * h) >> 12;
        else if (f & bits::grow_with_age)
            h = (((u32)(e.age() >> 1) + 2048) * h) >> 12;
        const s32 sx = (s16)(sxy & 0xffff), sy = (s16)(sxy >> 16), hh = (s32)h;
        if (!(f & bits::turned)) {
            sprite_packets::upright(q, sx, sy, 2 * hh, hh);
        } else {
            const u32 a = e.angle() & 0xfff;
            const s32 sn = table_sine(ctx, a) * hh, cs = table_cosine(ctx, a) * hh;
            q.set_xy0(screen_xy(sx + (sn >> 11), sy - (cs >> 12)));
            q.set_xy1(screen_xy(sx + (cs >> 11), sy + (sn >> 12)));
            q.set_xy2(screen_xy(sx - (cs >> 11), sy - (sn >> 12)));
            q.set_xy3(screen_xy(sx - (sn >> 11), sy + (cs >> 12)));
        }
        q.set_command(colour);
        out.next();
        return true;
    };
    const auto every_frame = [](u32) { return true; };
    sprite_walk(out, s.live(), every_frame, [&](int slot, u32 i) { load_position(ctx, slot, element(i)); }, quad);
    for (u32 k = 0; k < 3; ++k) gte_write_control(ctx, gte_rfc + (int)k, (u32)(s32)view.far_colour(k));
}
