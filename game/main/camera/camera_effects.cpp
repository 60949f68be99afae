// Camera effects: shake, a damped vertical bounce and a roll, applied to the
// view transform once a frame after the cameras have written it.
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/gte_matrix.h"
#include "game/records/render_view.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {

// The matrix the effects move: the main camera's view, or the world view's
// while the scope view holds it; 0 when there is none.
u32 effects_target(guest_context& ctx) {
    const u32 cam = call<camera_find>(ctx, view_camera_state.address);
    if (cam != 0) return camera_state(ctx, cam).owner() + 12;
    if (scope_state(ctx).mode() != 0) return render_view(ctx, main_view(ctx)).camera_matrix();
    return 0;
}

s32 random_draw(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (s32)((seed >> 16) & 0x7fff);
}

}  // namespace

GUEST_FUNCTION(0x8001acfc, camera_effects_init, () -> void) {
    charge(ctx, 6);
    call<mem_fill>(ctx, camera_effects.address, 0, camera_effects_record::record_size);
}

GUEST_FUNCTION(0x8001ad28, camera_shake_start, (u32 on, s32 amplitude, s32 frames) -> void) {
    charge(ctx, 8);
    camera_effects_record e = camera_effects(ctx);
    e.set_shake_on(on);
    if (on == 0) return;
    e.set_shake_amplitude((s16)amplitude);
    e.set_shake_frames((s16)frames);
}

GUEST_FUNCTION(0x8001ad58, camera_effects_update, () -> void) {
    charge(ctx, 30);
    const u32 target = effects_target(ctx);
    if (target == 0) return;
    gte_matrix M(ctx, target);
    camera_effects_record e = camera_effects(ctx);
    if (e.shake_on() != 0) {
        if (e.shake_frames() == 0) {
            e.set_shake_on(0);
        } else {
            // An amplitude of 0 divides as the processor does (the draw is
            // the remainder) instead of trapping.
            const s32 a = e.shake_amplitude(), h = a >> 1;
            for (u32 axis = 0; axis < 3; ++axis) {
                charge(ctx, 12);
                M.set_t(axis, M.t(axis) + guest_sdiv(random_draw(ctx), a).rem - h);
            }
            if (e.shake_frames() != -1) e.set_shake_frames((s16)(e.shake_frames() - 1));
        }
    }
    if (e.bounce_on() != 0) {
        const s32 s = table_sine(ctx, (u32)e.bounce_phase());
        M.set_t(1, M.t(1) + ((s32)((u32)(s32)e.bounce_amplitude() * (u32)s) >> 12));
        e.set_bounce_phase((s16)((e.bounce_phase() + 400) & 0xfff));
        e.set_bounce_amplitude((s16)(e.bounce_amplitude() - e.bounce_decay()));
        if (e.bounce_amplitude() <= 0) e.set_bounce_on(0);
    }
    if (e.roll() != 0) {
        const gte_matrix rz(ctx, roll_scratch);
        for (u32 i = 0; i < 5; ++i) rz.set_rotation_word(i, 0);
        for (u32 i = 0; i < 3; ++i) rz.set_rc(i, i, 4096);
        call<matrix_apply_rotation_z>(ctx, (u32)(s32)e.roll(), rz.at);
        call<matrix_multiply>(ctx, M.at, rz.at);
    }
}
