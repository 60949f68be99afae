// The item point: an interaction point where the player is asked to use an
// inventory item, named by its entity. Activating it opens the inventory
// screen; the item chosen there is judged by the point's callback (guest
// code). Messages switch it off and on, each switch announced to the linked
// entities.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/group_objects.h"

namespace {
// The shared activation bits have other meanings here: the on bit marks the point as switched off,
// so the general handler's switch_on would turn it off.
constexpr u32 used = activation_bits::disabled;  // flags A: the item was used here
constexpr u32 off = activation_bits::on;         // flags A: switched off
constexpr u32 mesh_vertex_size = 8;
}  // namespace

GUEST_FUNCTION(0x8009b734, item_point_create, () -> void) {
    const game_object o(ctx, current_object(ctx));
    const entity_record n(ctx, o.entity());
    const item_point_entity ne(ctx, o.entity());
    const item_point_private p(ctx, o.private_block());
    const interact_point point = p.point();
    s32 r = ne.radius();
    // A radius of 0 or less in the entity selects the default.
    if (r <= 0) r = item_point_default_radius;
    call<interact_point_register>(ctx, point, interact_bits::opens_inventory, o.placement().at, item_point_callback::address, r);
    // The variant decides only the visuals: 0 builds a mesh with two shards and a face effect, 1
    // puts an effect on a quad, and others show nothing extra.
    switch (n.variant()) {
    case 0: {
        const u32 m = call<mesh_instance_from_asset>(ctx, item_point_mesh_asset, o.placement().at);
        // The handle is kept in the private block because item_point_release frees the mesh and
        // shards from there.
        p.set_mesh(m);
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, m), render_view(ctx, main_view(ctx)), 0);
        p.set_shards(0, call<mesh_instance_spawn_shard>(ctx, mesh_instance(ctx, m), 0u, item_point_shard_keys, 0u));
        p.set_shards(1, call<mesh_instance_spawn_shard>(ctx, mesh_instance(ctx, m), 1u, item_point_shard_keys, 0u));
        call<mesh_face_effect_spawn>(ctx, p.at, mesh_instance(ctx, m), 2u);
        break;
    }
    case 1: {
        u32 corner[4];
        // Corners are picked by index from a table of 8-byte vertices, so index 3 lies 24 bytes
        // past the first.
        for (u32 i = 0; i < 4; ++i)
            corner[i] = item_point_quad_vertices + mesh_vertex_size * item_point_quad_corners(ctx, i);
        call<face_effect_spawn>(ctx, point, corner[0], corner[1], corner[2], corner[3]);
        break;
    }
    default: break;
    }
    // The prompt is found in two steps, from the item to its pickup and from the pickup to its
    // name text. A text of 0 or less falls back to the separate name table.
    const u32 k = item_definitions(ctx, ne.item()).pickup();
    const s16 own = pickup_table(ctx, k).name_text();
    point.set_prompt(own > 0 ? own : (s16)pickup_name_texts(ctx, k));
    // The new interaction point takes over the state already in the object's flags, since messages
    // change the point's flags only when they arrive.
    if (o.flags_a() & used) point.set_flags(point.flags() | interact_bits::prompt_a);
    if (o.flags_a() & off) point.set_flags(point.flags() | interact_bits::disabled);
}

// Dispatches on the message number itself, without a jump table. Message 0 returns the raw used
// bit, not 1; the others return 0 even when they act.
GUEST_FUNCTION(0x8009b5b8, item_point_message, (u32 entity, u32 object, u32 message, u32 argument) -> u32) {
    (void)argument;
    const entity_record n(ctx, entity);
    const u32 word = object != 0 ? game_object(ctx, object).flags_a_address() : n.flags_address();
    const u32 flags = guest_load<u32>(ctx, word);
    auto point_flags = [&](bool set) {
        // Without a live object there is no interaction point, so only the entity's flags word
        // changes.
        if (object == 0) return;
        const interact_point point = item_point_private(ctx, game_object(ctx, object).private_block()).point();
        point.set_flags(set ? point.flags() | interact_bits::disabled : point.flags() & ~interact_bits::disabled);
    };
    switch (message) {
    case 0: return flags & used;
    case 1:
        guest_store<u32>(ctx, word, flags | off);
        point_flags(true);
        // The flags word and the point are already updated when the linked entities hear of it.
        // Event 0 goes out on every message 1, even if the point was off before.
        call<event_broadcast>(ctx, 0u, entity);
        return 0;
    case 2:
        guest_store<u32>(ctx, word, flags & ~off);
        point_flags(false);
        // Switching back on is announced only when the item was used here, judged by the flags
        // read on entry.
        if (flags & used) call<event_broadcast>(ctx, 1u, entity);
        return 0;
    default: return 0;
    }
}

GUEST_FUNCTION(0x8009b968, item_point_release, () -> void) {
    const item_point_private p(ctx, game_object(ctx, current_object(ctx)).private_block());
    call<interact_point_unregister>(ctx, p.point());
    // Variants other than 0 store no mesh or shards, so zero handles are skipped; this relies on
    // those fields being 0 until create fills them.
    if (p.mesh() != 0) call<mesh_instance_release_chain>(ctx, p.mesh());
    for (u32 i = 0; i < 2; ++i)
        if (p.shards(i) != 0) call<mesh_instance_release_chain>(ctx, p.shards(i));
}
