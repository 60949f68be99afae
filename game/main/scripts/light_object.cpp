// The light object: a point light at the object's place, coloured by its
// entity, and optionally a glow sprite model drawn with it.
#include "game/kernel/draw_lists.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/records/draw_list.h"
#include "game/records/game_object.h"
#include "game/records/light_object_record.h"
#include "game/records/world_material.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
constexpr u16 with_glow_model = 0x1;
constexpr u32 glow_item_flags = 16;
constexpr u32 glow_node_flags = 2;
}  // namespace

GUEST_FUNCTION(0x8009aaa0, light_object_create, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const light_object p(ctx, o.private_block());
    const light_object_params l(ctx, o.entity() + light_object_params::entity_offset);
    p.set_params(l.at);
    const short_vector colour(ctx, light_colour_scratch);
    for (u32 i = 0; i < 3; ++i) colour.set_v(i, (s16)(l.colour(i) << 5));
    p.set_light(call<light_point_create>(ctx, o.placement().at, colour.at, l.radius(), 1));
    if ((l.flags() & with_glow_model) == 0) return;
    l.set_colour_pad(0);
    p.set_model(call<model_node_create>(ctx, light_glow_model, o.placement().at, glow_node_flags));
    p.set_view_item(call<view_item_create>(ctx, p.model(), main_view(ctx), glow_item_flags));
    const model_node node(ctx, p.model());
    const u32 material = guest_read32(ctx, texture_slot_table(ctx) + 4 * light_glow_model);
    const s32 width = world_material(ctx, material).width();
    // A material of width 0 divides as the console does, without a trap.
    node.set_scale(guest_sdiv((s32)((u32)l.size() << 13), width).quot);
    node.set_colour(l.colour_word());
}

GUEST_FUNCTION(0x8009abb4, light_object_release, () -> void) {
    charge(ctx, 14);
    const light_object p(ctx, game_object(ctx, current_object(ctx)).private_block());
    if (p.light() != 0) call<draw_node_free>(ctx, p.light_address(), 1u);
    if (p.model() != 0) {
        // The model node is freed without visiting view items: its glow item
        // leaves the view first, or the view would keep drawing freed memory.
        if (p.view_item() != 0) call<view_item_destroy>(ctx, p.view_item_address(), main_view(ctx));
        call<draw_node_free>(ctx, p.model_address(), 1u);
    }
}
