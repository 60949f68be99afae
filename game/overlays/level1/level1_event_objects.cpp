// Level 1's event objects: the particle emitter with its looping sound (also
// carried by `ti`) and the toggle switch worked through an interaction point.
#include "game/main/characters/characters.h"
#include "game/main/effects/effects.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/objects/objects.h"
#include "game/main/sound/sound.h"
#include "game/overlays/level1/level1.h"
#include "game/overlays/level1/level1_copies.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/level1_event_blocks.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"

// The interaction point's mesh registration (the game's own code).
GUEST_IMPORT(0x80056d28, interact_point_add_mesh, (interact_point point, u32 mesh, u32 flags) -> void);

namespace {

constexpr u32 activated = 0x10;  // flags A of a live object, else the entity's flags
constexpr u32 switch_click = 0x800d34c0;  // sound definition (executable data)

void emitter_init(guest_context& ctx, const emitter_layout& layout) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const emitter_private p(ctx, o.private_block());
    p.set_group(call<particle_group_create>(ctx, layout.image.address(layout.particle_template), o.placement().at, 0));
    p.set_shape_kind(2);
    p.set_shape_half(0, 2);
    p.set_shape_half(1, 0);
    p.set_shape_12(0);
    p.set_shape_extent(1600);
    p.set_shape_radius_squared(130 * 130);
    p.set_shape_20(0, 0);
    p.set_shape_20(1, 0);
    p.set_shape_height(800);
    p.set_shape_28(0);
    const collision_prim prim = p.prim();
    prim.set_face(p.shape_address());
    prim.set_transform(o.placement().at);
    prim.set_group(0);
    prim.set_mesh(0);
    prim.set_flags(16);
    prim.set_surface_flags(0);
    prim.set_list_entry(0);
    prim.set_sphere_mesh_record(0);
    prim.set_model_parts(0);
    const collision_body body = p.body();
    body.set_lag_state(0);
    body.set_prims(prim.at);
    body.set_prim_count(1);
    body.set_summary(16);
    o.set_collision_body(body.at);
    p.set_sound(-1);
}

void emitter_destroy(guest_context& ctx) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const emitter_private p(ctx, o.private_block());
    if (p.group() != 0) call<particle_group_destroy>(ctx, p.group());
    o.set_collision_body(0);
    if (p.sound() != -1) {
        call<sound_stop>(ctx, p.sound(), 1);
        p.set_sound(-1);
    }
}

// The sound system writes -1 into the owner word when the sound ends, so the
// sound starts again on the next update.
void emitter_update(guest_context& ctx) {
    charge(ctx, 10);
    const game_object o(ctx, current_object(ctx));
    const emitter_private p(ctx, o.private_block());
    if (p.sound() != -1) return;
    p.set_sound(call<sound_play>(ctx, emitter_sound, 0, o.position_x_address(), p.sound_address(), 0));
}

}  // namespace

#define QEL_EMITTER_ROWS(ov, init, destroy, update, particles)                                    \
    GUEST_OVERLAY_FUNCTION(ov, init, emitter_init_##ov, () -> void) { emitter_init(ctx, emitter_in_##ov); } \
    GUEST_OVERLAY_FUNCTION(ov, destroy, emitter_destroy_##ov, () -> void) { emitter_destroy(ctx); }  \
    GUEST_OVERLAY_FUNCTION(ov, update, emitter_update_##ov, () -> void) { emitter_update(ctx); }
QEL_EMITTER_IMAGES(QEL_EMITTER_ROWS)
#undef QEL_EMITTER_ROWS

// ---- The collision marker ---------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak1, 0x10e34, collision_marker_init, () -> void) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const collision_body body(ctx, o.collision_body());
    const u32 n = body.prim_count();
    body.set_summary(body.summary() | 0x8000);
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 6);
        const collision_prim p(ctx, body.prims() + collision_prim::record_size * i);
        p.set_flags(p.flags() | 0x108);
    }
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 6);
        const collision_prim p(ctx, body.prims() + collision_prim::record_size * i);
        p.set_surface_flags(p.group() == 4 ? 0x0808c000u : 0x0008c000u);
    }
    const view_item colour(ctx, model_instance(ctx, o.model_instance()).view_item());
    colour.set_flags(colour.flags() | 0x80);
}

// ---- The toggle switch ------------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak1, 0x118bc, toggle_switch_init, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const toggle_switch_private p(ctx, o.private_block());
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak1_image.address(tovak1_switch_mesh), o.placement().at);
    p.set_mesh(mesh);
    call<mesh_instance_attach>(ctx, mesh, main_view(ctx), 0);
    mesh_instance(ctx, mesh).set_depth_bias(0);
    call<interact_point_add_mesh>(ctx, p.point(), mesh, 0);
    call<event_broadcast>(ctx, (o.flags_a() & activated) ? 1 : 0, o.entity());
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x11968, toggle_switch_update, () -> void) {
    charge(ctx, 12);
    const game_object o(ctx, current_object(ctx));
    const toggle_switch_private p(ctx, o.private_block());
    if ((p.point().flags() & interact_bits::used) == 0) return;
    if (o.flags_a() & activated) {
        call<event_broadcast>(ctx, 0, o.entity());
        o.set_flags_a(o.flags_a() & ~activated);
    } else {
        call<event_broadcast>(ctx, 1, o.entity());
        o.set_flags_a(o.flags_a() | activated);
    }
    call<sound_play>(ctx, switch_click, 0, 0, 0, 0);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x11a24, toggle_switch_destroy, () -> void) {
    charge(ctx, 10);
    const toggle_switch_private p(ctx, game_object(ctx, current_object(ctx)).private_block());
    if (p.mesh() != 0) call<mesh_instance_release_chain>(ctx, p.mesh());
    call<interact_point_unregister>(ctx, p.point());
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x11a70, toggle_switch_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    const game_object o(ctx, object);
    if (message == 0) {
        if (object == 0) return 0;
        return toggle_switch_private(ctx, o.private_block()).point().flags() & interact_bits::used;
    }
    if (message != 1) return 0;
    if (object != 0)
        o.set_flags_a(o.flags_a() & ~activated);
    else
        entity.set_flags(entity.flags() & ~activated);
    call<event_broadcast>(ctx, 1, entity.at);
    return 0;
}
