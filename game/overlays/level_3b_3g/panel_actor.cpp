// Level 3e's panel actor: creation, frame update and release.
#include "game/overlays/level_3b_3g/panel_actor.h"

#include "game/library/maths.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area3_classes/controller_hooks_decl.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/panel_actor_block.h"
#include "game/records/skeleton_record.h"

using namespace panel_actor;

namespace {

// The two edge vectors of a panel, on the guest stack for the cross product.
struct edge_frame : guest_record {
    // 40 bytes: two vectors of 12 bytes each, at 16 and 28.
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, u, 16);
    GUEST_SUBRECORD(long_vector, v, 28);
    using guest_record::guest_record;
};

panel_actor_block block_of(guest_context& ctx) {
    return panel_actor_block(ctx, game_object(ctx, current_object(ctx)).private_block());
}

}  // namespace

// The controller is opened last, when all four panels and their normals are in the block.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x89c0, panel_actor_create, () -> void) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    controller_body_mark(ctx, o);
    const panel_actor_block b(ctx, o.private_block());
    // The model's vertex array: the skeleton's word +40, 8-byte entries.
    const u32 vertices = skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()).model_header();
    guest_frame_of<edge_frame> frame(ctx);
    for (u32 k = 0; k < panel_actor_block::panel_count; ++k) {
        charge(ctx, 40);
        const captured_panel p = b.panel(k);
        const short_vector to[4] = {p.a(), p.b(), p.c(), p.d()};
        for (u32 c = 0; c < 4; ++c) {
            // Corner 225 lies 225 * 8 = 1800 bytes into the array. The last panel names vertex 227
            // for both C and D, so it is a triangle stored as four corners.
            const short_vector from(ctx, vertices + vertex_stride * corners[k][c]);
            for (u32 i = 0; i < 3; ++i) to[c].set_v(i, from.v(i));
        }
        const long_vector u = frame->u(), v = frame->v();
        for (u32 i = 0; i < 3; ++i) {
            // Both edges start at corner B, and D plays no part, so the triangle's repeated corner
            // does not matter. The subtraction is done in words, because two halfwords can differ
            // by up to 65535.
            u.set_v(i, (s32)p.a().v(i) - (s32)p.b().v(i));
            v.set_v(i, (s32)p.c().v(i) - (s32)p.b().v(i));
        }
        // The order u, v decides which side the normal points to; swapping them would turn it
        // round. The raw product is then normalized in place.
        call<vector_cross_product_raw>(ctx, u, v, p.normal());
        call<vector_normalize>(ctx, p.normal(), p.normal());
    }
    call<variant_point_open>(ctx, interact_point(ctx, b.controller()));
}

// Polls the controller before the profile call; all five table entries go along each frame, the
// last of them 0.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x9300, panel_actor_update, () -> void) {
    charge(ctx, 16);
    call<variant_point_poll>(ctx, interact_point(ctx, block_of(ctx).controller()));
    call<variant_profile_apply>(ctx, profile[0], profile[1], profile[2], profile[3], profile[4]);
}

// Closes the same controller record that creation opened.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x9344, panel_actor_release, () -> void) {
    charge(ctx, 8);
    call<variant_point_close>(ctx, interact_point(ctx, block_of(ctx).controller()));
}
