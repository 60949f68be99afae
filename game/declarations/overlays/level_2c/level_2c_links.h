// What level 2c's classes share: how they name other objects (an entity word
// combined with the current area as (area << 11) | word, and the level's
// entity table walked for the records whose word names an object), and their
// one mesh on the object's placement in the world view, with or without an
// interaction point.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/world/level_entities.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "game/records/entity_table.h"
#include "game/records/game_object.h"
#include "game/records/map_data.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_points_block.h"
#include "runtime/core/log.h"

inline u32 area_link_id(guest_context& ctx, u32 value) { return ((u32)game_progress(ctx).area() << 11) | value; }


// `each` for every record of the level's entity table, in order, until it
// answers false.
template <class F>
void level_entities_each(guest_context& ctx, F each) {
    const entity_table t = level_entity_table(ctx);
    if (t.at == 0) return;
    for (u32 k = 0; k < t.count(); ++k) {
        charge(ctx, 8);
        if (!each(table_entry<entity_record>(ctx, t.records(), k))) return;
    }
}

// A mesh of the tovak2c asset at `asset` on the object's placement, attached
// to the world view; 0 (logged) when none could be made.
inline u32 tovak2c_object_mesh(guest_context& ctx, const game_object& o, u32 asset, const char* who) {
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak2c_image.address(asset), o.placement().at);
    if (mesh == 0) {
        log_printf("%s: no mesh instance\n", who);
        return 0;
    }
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    return mesh;
}

// The usable classes (link switch, link panel): that mesh at private +0 and
// one interaction point on it at private +4, registered when the mesh exists.
inline void tovak2c_usable_mesh_make(guest_context& ctx, const game_object& o, u32 asset, const char* who) {
    const model_points_block b(ctx, o.private_block());
    const u32 mesh = tovak2c_object_mesh(ctx, o, asset, who);
    b.set_mesh(mesh);
    if (mesh != 0) call<interact_point_attach>(ctx, b.point(0), mesh, 0u);
}
inline void tovak2c_usable_mesh_release(guest_context& ctx, const game_object& o) {
    const model_points_block b(ctx, o.private_block());
    call<mesh_instance_release_chain>(ctx, b.mesh());
    call<interact_point_unregister>(ctx, b.point(0));
}
// 4 once the point has been used, else 0.
inline u32 tovak2c_usable_point_used(guest_context& ctx, const game_object& o) {
    return model_points_block(ctx, o.private_block()).point(0).flags() & interact_bits::used;
}
