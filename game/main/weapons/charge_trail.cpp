// The charged shot's trail: a particle type that ages and moves its particles
// (in sixteenths of a unit) and spawns new ones spread along the shot's step,
// from the emitter point to the group's placement, each with a random offset,
// velocity and life.
#include "game/library/clib.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/weapons/charge_gun.h"
#include "game/records/charge_trail_particle.h"
#include "game/records/gte_matrix.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {

constexpr u32 no_spawn = 0x200000;
constexpr u16 age_end = 4096;
constexpr s32 spawn_steps = 6;

s32 random_next(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (s32)((seed >> 16) & 0x7fff);
}

// centre +- spread with a fresh random value; a spread of 0 gives the centre.
s32 spread_value(guest_context& ctx, s32 centre, s16 spread) {
    return centre + guest_sdiv(random_next(ctx), 2 * spread + 1).rem - spread;
}

}  // namespace

GUEST_FUNCTION(0x80079548, charge_trail_particles_update, (particle_group group) -> void) {
    charge(ctx, 60);
    const u32 flags = group.flags();
    const charge_trail_data data(ctx, group.state());
    const charge_trail_params params(ctx, group.params());
    const u32 array = group.elements();
    constexpr u32 size = charge_trail_particle::record_size;

    // Ageing: a dead particle takes the last live one's place and is aged in
    // the next step.
    u32 live = data.live();
    const u32 steps = live;
    u32 walk = array, tail = array + size * (live - 1);
    for (u32 step = 0; step < steps; ++step) {
        const charge_trail_particle p(ctx, walk);
        const u16 age = (u16)(p.age() + p.age_step());
        p.set_age(age);
        if (age < age_end) {
            for (u32 i = 0; i < 3; ++i) p.set_position(i, p.position(i) + p.velocity(i));
            p.set_value((s16)(p.value() + p.value_step()));
            walk += size;
            continue;
        }
        if (step + 1 != steps) {
            call<mem_copy>(ctx, walk, tail, size);
            tail -= size;
        }
        --live;
    }

    s32 k = (s32)group.capacity() - (s32)live;
    if (k > (s32)params.per_frame()) k = params.per_frame();
    if (k > 0 && !(flags & no_spawn)) {
        const short_vector e(ctx, group.owner());
        const gte_matrix place(ctx, group.placement());
        s32 b[3];
        for (u32 i = 0; i < 3; ++i) b[i] = e.v(i) * 16;
        for (s32 n = 0; n < k; ++n) {
            const charge_trail_particle p(ctx, array + size * (live + (u32)n));
            for (u32 i = 0; i < 3; ++i) b[i] += guest_sdiv((place.t(i) - e.v(i)) * 16, spawn_steps).quot;
            for (u32 i = 0; i < 3; ++i) p.set_position(i, spread_value(ctx, b[i], params.spread(i)));
            for (u32 i = 0; i < 3; ++i)
                p.set_velocity(i, spread_value(ctx, params.velocity(i), params.velocity_spread(i)));
            const s32 life = params.life_min() +
                             guest_sdiv(random_next(ctx), params.life_max() - params.life_min() + 1).rem;
            p.set_age(0);
            p.set_age_step((u16)guest_sdiv(age_end, life).quot);
            p.set_value(data.value_start());
            p.set_value_step((s16)guest_sdiv(data.value_end() - data.value_start(), life).quot);
        }
        live += (u32)k;
    }
    data.set_live((u16)live);
}
