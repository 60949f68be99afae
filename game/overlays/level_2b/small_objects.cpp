// The small object handlers of levels 2b and 2d.
#include "game/declarations/overlays/level_2b/small_objects_decl.h"

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/model_points_block.h"
#include "game/records/object_event.h"
#include "game/records/single_mesh_block.h"
#include "game/records/sound_follow_block.h"
#include "runtime/core/log.h"

using namespace small_objects;

namespace {
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
}  // namespace

// Charges nothing itself: the shared body below makes the one charge of 14, so a charge here would
// count the release twice.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xe590, model_release_b, () -> void) {
    model_release_b_in(ctx);
}

// Works on the current object's private block, so it must run while that object is still the
// current one. The mesh word is cleared after the release, which lets a second call skip the mesh.
void model_release_b_in(guest_context& ctx) {
    charge(ctx, 14);
    const model_points_block b(ctx, current(ctx).private_block());
    if (b.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.mesh());
        b.set_mesh(0);
    }
    // Runs from the last point down to point 0; the test reads k before the decrement, so the
    // unsigned index never wraps inside the body. The points are unregistered even when there was
    // no mesh.
    for (u32 k = display_points; k-- > 0;) call<interact_point_unregister>(ctx, b.point(k));
}

// Message 0 marks a live object; message 1 kills it with a delete event of
// its own (flags B bit 1 only), or marks the entity killed when none lives.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xf2f4, event_post_with_sound_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 16);
    (void)argument;
    // Answers 1 with or without an object; only a live object has the bit set.
    if (message == 0) {
        if (object != 0) {
            const game_object o(ctx, object);
            o.set_flags_e(o.flags_e() | flags_e_bits::message_0);
        }
        return 1;
    }
    if (message != 1) return 0;
    if (object == 0) {
        entity.set_flags_b(entity.flags_b() | flags_b_bits::killed);
        return 1;
    }
    const game_object o(ctx, object);
    // Health and the killed bit are stored before the event is posted, so whoever handles the
    // event finds the object already killed.
    o.set_health(-1);
    o.set_flags_b(o.flags_b() | flags_b_bits::killed);
    // Only the type and the source are filled in here; the other fields of the scratch event keep
    // what they held.
    const object_event e = event_scratch(ctx);
    e.set_type(3);
    e.set_source(object);
    call<object_event_post>(ctx, e, o);
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xf388, event_post_with_sound_create, () -> void) {
    charge(ctx, 20);
    const game_object o = current(ctx);
    // -1 stands for no sound started, the value the update waits for. It is stored before the
    // collision body is looked at, so an object without a body can still get its sound.
    sound_follow_block(ctx, o.private_block()).set_sound(-1);
    if (o.collision_body() == 0) {
        log_printf("tovak2b sound object: no collision body to set\n");
        return;
    }
    const collision_body body(ctx, o.collision_body());
    for (u32 k = body.prim_count(); k-- > 0;) {
        charge(ctx, 8);
        const collision_prim p(ctx, body.prims() + collision_prim_size * k);
        p.set_surface_flags(body_surface);
        // The set bits go in first and the cleared bits come out last, so a bit named in both
        // masks ends up clear.
        p.set_flags((u16)((p.flags() | prim_set) & ~prim_cleared));
    }
    // The primitives' flags have just changed, so the body's summary is marked to match; its other
    // bits stay.
    body.set_summary((u16)(body.summary() | summary_stale));
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xf45c, event_post_with_sound_cleanup, () -> void) {
    charge(ctx, 8);
    const sound_follow_block b(ctx, current(ctx).private_block());
    held_sound_stop(ctx, b.sound());
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xf4ac, event_post_with_sound_update, () -> void) {
    charge(ctx, 10);
    const game_object o = current(ctx);
    const sound_follow_block b(ctx, o.private_block());
    // Starts the sound once: a handle other than -1 means a start has already been made. Losing
    // the track bit later does not stop the sound here; that is left to the cleanup.
    if ((o.flags_e() & flags_e_bits::track_active) == 0 || b.sound() != -1) return;
    // Hands over the address of the object's position, not a copy of its coordinates.
    held_sound_start(ctx, b.sound(), follow_sound, o.position_x_address());
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xf510, asset_quad_patch, (mesh_asset asset) -> void) {
    charge(ctx, 12);
    const mesh_geometry g(ctx, asset.geometry());
    if (g.face_count() == 0) {
        log_printf("tovak2b quad patch: the asset has no face\n");
        return;
    }
    // Only the first face is rewritten: its four corner indices and its frame.
    const mesh_source_face f(ctx, g.faces());
    for (u32 c = 0; c < 4; ++c) f.set_vertex_index(c, quad_corners[c]);
    f.set_frame((s32)quad_frame);
}

GUEST_OVERLAY_FUNCTION(tovak2d, 0x2888, object_mesh_create, () -> void) {
    charge(ctx, 12);
    const game_object o = current(ctx);
    const single_mesh_block b(ctx, o.private_block());
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak2d_image.address(object_mesh_asset), o.placement().at);
    // Stored even when it is 0, so the block never keeps an old value as its mesh.
    b.set_mesh(mesh);
    if (mesh == 0) {
        log_printf("tovak2d object mesh: no mesh instance\n");
        return;
    }
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
}
