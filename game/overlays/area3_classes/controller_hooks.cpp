// The character-controller hooks' set-up, update and release.
#include "game/declarations/overlays/area3_classes/controller_hooks_decl.h"

#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/controller_hooks_block.h"
#include "game/records/motion_record.h"

using namespace controller_hooks;

namespace {
// Gives an object an interact point and a held sound for as long as it lives. Set-up marks the
// collision body and the motion record, resets the sound field and opens the point; update applies
// a profile, keeps the sound going at the object's position and polls the point; release stops the
// sound and closes the point. The three share only the object's private block, which holds the
// sound field and the controller, and they find it through the current object, so that must be set
// before any of them runs.
controller_hooks_block block_of(guest_context& ctx) {
    return controller_hooks_block(ctx, game_object(ctx, current_object(ctx)).private_block());
}
}  // namespace

// Writes the surface flags of the first two collision primitives without looking at the count, so
// the body must have at least two. The result is the hold bits after the still bit is added, or 0
// when there is no motion record; set-up passes it on in v0.
u16 controller_body_mark(guest_context& ctx, const game_object& o) {
    const collision_body body(ctx, o.collision_body());
    collision_prim(ctx, body.prims()).set_surface_flags(prim_surface);
    collision_prim(ctx, body.prims() + collision_prim::record_size).set_surface_flags(prim_surface);
    if (o.motion() == 0) return 0;  // the game's code would write at +156 of address 0
    const motion_record m(ctx, o.motion());
    m.set_hold_bits((u16)(m.hold_bits() | motion_still));
    return m.hold_bits();
}

void controller_hooks_setup(guest_context& ctx) {
    charge(ctx, 28);
    const game_object o(ctx, current_object(ctx));
    const controller_hooks_block b(ctx, o.private_block());
    const u16 hold = controller_body_mark(ctx, o);
    // The sound field has to hold -1 before the first update, because update and release both hand
    // this field to the held-sound calls.
    b.set_sound(-1);
    // The controller entry reads more than its block: the registers the
    // game's set-up leaves behind.
    ctx.a1() = prim_surface;
    // These registers are inputs of the call below, so nothing that could change them may come
    // between. v1 holds the same bits as the -1 just stored in the sound field.
    ctx.a2() = o.at;
    ctx.a3() = o.motion();
    ctx.v0() = hold;
    ctx.r[reg_v1] = 0xffffffffu;
    call<variant_point_open>(ctx, interact_point(ctx, b.controller()));
}

void controller_hooks_update(guest_context& ctx) {
    charge(ctx, 24);
    call<variant_profile_apply>(ctx, profile[0], profile[1], profile[2], profile[3], profile[4]);
    const game_object o(ctx, current_object(ctx));
    const controller_hooks_block b(ctx, o.private_block());
    // Runs on every update with the same field, so the block remembers the sound between calls.
    held_sound_start(ctx, b.sound(), sound, o.position_address(0));
    call<variant_point_poll>(ctx, interact_point(ctx, b.controller()));
}

void controller_hooks_release(guest_context& ctx) {
    charge(ctx, 16);
    const controller_hooks_block b = block_of(ctx);
    held_sound_stop(ctx, b.sound());
    call<variant_point_close>(ctx, interact_point(ctx, b.controller()));
}

#define QEL_CONTROLLER_HOOKS_ROW_BODIES(ov, first)                                                               \
    GUEST_OVERLAY_FUNCTION(ov, first, controller_hooks_setup_##ov, () -> void) { controller_hooks_setup(ctx); } \
    GUEST_OVERLAY_FUNCTION(ov, first + update_at, controller_hooks_update_##ov, () -> void) {                   \
        controller_hooks_update(ctx);                                                                           \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, controller_hooks_release_##ov, () -> void) {                 \
        controller_hooks_release(ctx);                                                                          \
    }
// Each image gives only the offset of its set-up; update and release sit at fixed distances from
// it.
QEL_CONTROLLER_HOOKS_IMAGES(QEL_CONTROLLER_HOOKS_ROW_BODIES)
#undef QEL_CONTROLLER_HOOKS_ROW_BODIES
