// The area-4 images' shared trap body and mesh-chain release.
#include "game/overlays/area4/area4.h"

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/game_object.h"
#include "game/records/render_view.h"
#include "game/records/single_mesh_block.h"
#include "runtime/core/log.h"

// Small helpers for area-4 objects: one reports a data word reached as code, and the other two
// attach a mesh to the view and release one held in private data.
void image_data_word_trap(guest_context& ctx, const image_ref& image, u32 offset) {
    const u32 pc = image.address(offset);
    guest_invalid_instruction(ctx, pc, guest_read32(ctx, pc));
}

void held_mesh_chain_release(guest_context& ctx) {
    // Charged before the mesh test, so both paths cost the same here. Zeroing the word afterwards
    // makes a second release return early.
    charge(ctx, 10);
    const single_mesh_block b(ctx, game_object(ctx, current_object(ctx)).private_block());
    if (b.mesh() == 0) return;
    call<mesh_instance_release_chain>(ctx, b.mesh());
    b.set_mesh(0);
}

// The new handle is not stored here; the caller has to keep it to release it.
u32 area4_object_mesh(guest_context& ctx, const image_ref& image, const game_object& o, u32 asset, const char* who) {
    const u32 mesh = call<mesh_instance_from_asset>(ctx, image.address(asset), o.placement().at);
    if (mesh == 0) {
        log_printf("%s %08x: no mesh instance\n", who, o.at);
        return 0;
    }
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    return mesh;
}
