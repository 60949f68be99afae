// The colour-ramp sprite emitter without spin: a particle type whose groups
// burst particles at random intervals; each flies under a constant
// acceleration, walks a colour ramp and dies after a random life, in the
// world or in the emitter's own space. Drawn as camera-facing textured quads
// whose texture frame follows the particle's age.
#include "game/kernel/display.h"
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/main/effects/particle_maths.h"
#include "game/main/effects/object_extensions.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/colour_keys.h"
#include "game/records/gpu_packet.h"
#include "game/records/mesh_primitive.h"
#include "game/records/ramp_particle.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = ramp_particle_bits;

using namespace particle_maths;

// The texture frame record a particle of `age` shows: the animation entry of
// its fifteenth of life, entry 0 from age 4096 on. 0 when the entry names no
// loaded frame (the game would read a record at address 0).
u32 frame_for_age(guest_context& ctx, u32 age) {
    const u32 i = (age * 15) >> 12;
    const s16 number = (s16)ramp_animation_table(ctx, i < ramp_animation_steps ? i : 0);
    if (number < 0 || (u32)number >= texture_frame_count) return 0;
    return texture_frame_table(ctx, (u32)number);
}

}  // namespace

GUEST_FUNCTION(0x8008dab8, ramp_particles_init, (particle_group g) -> void) {
    charge(ctx, 30);
    const ramp_state s(ctx, g.state());
    ramp_emitter_start(ctx, g, s, ramp_params(ctx, g.params()));
    s.set_animation(0);
}

GUEST_FUNCTION(0x8008db74, ramp_particles_update, (particle_group g) -> void) {
    charge(ctx, 40);
    const u32 f = g.flags();
    const ramp_state s(ctx, g.state());
    const ramp_params p(ctx, g.params());

    const s32 step = s.animation();
    p.set_texture_frame(ramp_animation_table(ctx, (u32)step));
    s.set_animation((s16)(step + 1 == (s32)ramp_animation_steps ? 1 : step + 1));

    const auto unchanged = [](const ramp_particle&) {};
    const u32 n = ramp_age_pass<ramp_particle>(ctx, g, p, s.live(), false, unchanged);
    if (f & particle_group_bits::ending) {
        ramp_emitter_end(ctx, g, s, n);
        return;
    }
    // The offset spread on every axis, then the velocity's.
    const auto motion = [&](s32 o[3], s32 v[3]) {
        for (u32 k = 0; k < 3; ++k) o[k] = spread(ctx, p.spread(k));
        for (u32 k = 0; k < 3; ++k) v[k] = p.velocity(k) + spread(ctx, p.velocity_spread(k));
    };
    ramp_emitter_burst<ramp_particle>(ctx, g, s, p, f, n, 70, motion, unchanged);
}

GUEST_FUNCTION(0x8008e5c0, ramp_particles_draw, (particle_group g, render_view view) -> void) {
    charge(ctx, 80);
    const ramp_params p(ctx, g.params());
    const ramp_state s(ctx, g.state());
    const u32 f = g.flags();
    const u32 colours = s.colour_table();
    const u32 n = s.live();
    s32 budget = sprite_near_budget;
    sprite_packets out(ctx, view);

    // Into view space, built in the scratch matrix.
    view_load(ctx, g, view, (f & bits::local_space) != 0);

    // The size factor. With no size of its own the game reads the size byte of
    // a record at address 0; the first particle's texture frame stands in.
    const u32 projection = view.projection();
    u32 size = projection * p.size();
    if (p.size() == 0 && n != 0) {
        const u32 first = frame_for_age(ctx, table_entry<ramp_particle>(ctx, g.elements(), 0).age());
        size = first == 0 ? 0 : (u32)((s32)(projection * texture_frame(ctx, first).width()) >> 1);
    }

    const auto element = [&](u32 i) { return table_entry<ramp_particle>(ctx, g.elements(), i); };
    // The texture frame of the particles from i on, by the age of particle i;
    // false when that frame is not loaded (they are left out).
    const auto choose_frame = [&](u32 i) {
        const u32 age = element(i).age();
        const u32 frame_at = frame_for_age(ctx, age);
        if (frame_at == 0) {
            log_printf("ramp particles %08x: no texture frame for age %u\n", g.at, age);
            return false;
        }
        out.set_frame(texture_frame(ctx, frame_at), p.blending());
        return true;
    };
    // One projected particle into the next packet; true when drawn. Near
    // particles are rationed, in groups of three only with the flag lifting it.
    const auto quad = [&](u32 i, u32 sxy, u32 sz, bool of_three) {
        charge(ctx, 40);
        const ramp_particle e = element(i);
        const u32 slot = out.slot_of(sz, 0);
        if (!out.drawn_at(slot)) return false;
        const bool near_exempt = of_three && (f & bits::no_near_limit) != 0;
        if (slot < sprite_near_slot && --budget < 0 && !near_exempt) return false;
        u32 h = guest_udiv(size, sz).quot;
        const u32 colour = cued_colour(ctx, colours, e, (f & bits::fade_with_age) ? slot + e.age() : 0, out.command);
        const gpu_flat_textured_quad_packet q = out.link(slot);
        q.set_command(colour);
        if (f & bits::shrink_with_age) h = ((ramp_age_end - e.age()) * h) >> 12;
        const s32 hh = (s32)h;
        sprite_packets::upright(q, (s16)(sxy & 0xffff), (s16)(sxy >> 16), 2 * hh, hh);
        out.next();
        return true;
    };
    sprite_walk(out, n, choose_frame, [&](int slot, u32 i) { load_position(ctx, slot, element(i)); }, quad);
    for (u32 k = 0; k < 3; ++k) gte_write_control(ctx, gte_rfc + (int)k, (u32)(s32)view.far_colour(k));
}
