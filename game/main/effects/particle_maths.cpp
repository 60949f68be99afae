/*
 * Steps the game's random seed and combines a group's placement with its local matrix, in world
 * space for placing new particles and in view space for drawing them. Rotations are fixed point
 * with 4096 as one. The view transform stays in the scratch matrix and the coprocessor's
 * registers, so it must be loaded before the particles that rely on it are projected.
 */
#include "game/main/effects/particle_maths.h"
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "runtime/core/gte.h"

namespace particle_maths {

u32 step_seed(guest_context& ctx) {
    // The product wraps at 32 bits. Seed 1 gives 0x41c67ea6, from which draw() takes bits 16 to
    // 30, or 16838.
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

void emitter_frame(guest_context& ctx, particle_group g, s16 rotation[9], s32 origin[3]) {
    const gte_matrix place(ctx, g.placement()), local(ctx, g.local_matrix());
    s16 pr[9], lr[9];
    rotation_of(place, pr);
    rotation_of(local, lr);
    multiply(pr, lr, rotation);
    const s32 lt[3] = {(s16)local.t(0), (s16)local.t(1), (s16)local.t(2)};
    // Only the placement turns the local translation. With no turn, 5 placed at 100 gives 105
    // units, stored as 1680.
    for (u32 r = 0; r < 3; ++r) origin[r] = (mac_row(pr, r, lt) + place.t(r)) << 4;
}

void view_load(guest_context& ctx, particle_group g, render_view view, bool local_space) {
    const gte_matrix camera = view.rotation();
    s16 vr[9], rot[9];
    rotation_of(camera, vr);
    s32 tr[3];
    if (!local_space) {
        for (u32 i = 0; i < 9; ++i) rot[i] = vr[i];
        const s32 minus[3] = {(s16)-(s16)camera.t(0), (s16)-(s16)camera.t(1), (s16)-(s16)camera.t(2)};
        for (u32 r = 0; r < 3; ++r) tr[r] = mac_row(vr, r, minus);
    } else {
        const gte_matrix place(ctx, g.placement()), local(ctx, g.local_matrix());
        s16 pr[9], lr[9], sm[9];
        rotation_of(place, pr);
        rotation_of(local, lr);
        multiply(vr, pr, sm);
        // The cut to 16 bits comes after the subtraction, so a placement at 40000 and a camera at
        // 39900 still give 100.
        const s32 d[3] = {(s16)(place.t(0) - camera.t(0)), (s16)(place.t(1) - camera.t(1)),
                          (s16)(place.t(2) - camera.t(2))};
        multiply(sm, lr, rot);
        const s32 lt[3] = {(s16)local.t(0), (s16)local.t(1), (s16)local.t(2)};
        for (u32 r = 0; r < 3; ++r) tr[r] = mac_row(vr, r, d) + mac_row(sm, r, lt);
    }
    const gte_matrix scratch = composed_view_matrix(ctx);
    for (u32 i = 0; i < 9; ++i) scratch.set_m(i, rot[i]);
    for (u32 i = 0; i < 3; ++i) scratch.set_t(i, tr[i]);
    gte_set_rotation(ctx, scratch);
    gte_set_translation(ctx, scratch);
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_rfc + (int)i, (u32)(s32)effect_far_colour(ctx, i));
}

}  // namespace particle_maths
