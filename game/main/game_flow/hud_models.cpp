// Render views of the HUD's and the inventory's models: their own
// projection, camera, background and light, apart from the world's view.
#include "game/kernel/draw_lists.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/gte_matrix.h"
#include "game/records/render_view.h"
#include "runtime/core/events.h"

GUEST_FUNCTION(0x80038570, hud_model_create, (hud_model_descriptor d, hud_model_handles handles) -> u32) {
    charge(ctx, 40);
    const u32 view_address = call<view_create>(ctx, d.view_argument(), (u32)(s32)d.ot_order(), 1);
    render_view view(ctx, view_address);
    view.set_projection(d.projection());
    call<view_set_depth_shift>(ctx, view.at, (u32)(s32)d.depth_shift());
    // The camera starts as the identity; a caller that wants another turn
    // writes it afterwards.
    gte_matrix camera(ctx, d.camera_matrix());
    view.set_camera_matrix(camera.at);
    camera.set_rotation_word(0, 4096);
    camera.set_rotation_word(1, 0);
    camera.set_rotation_word(2, 4096);
    camera.set_rotation_word(3, 0);
    camera.set_m(8, 4096);
    for (u32 k = 0; k < 3; ++k) camera.set_t(k, 0);
    guest_write32(ctx, view.back_colour_address(0), d.back_colour_rg());  // red and green as one word
    view.set_back_colour(2, (s16)d.back_colour_b());
    handles.set_light_node(call<direction_node_create>(ctx, 0, d.light_direction_address(0), d.light_colour_address(0), 0));
    handles.set_light_item(call<view_item_create>(ctx, handles.light_node(), view.at, 0));
    return view.at;
}

// The light's item goes before its node, both before the view.
GUEST_FUNCTION(0x80038674, hud_model_destroy, (u32 view, hud_model_handles handles) -> void) {
    charge(ctx, 20);
    const u32 home = ctx.sp();  // the view argument's home slot in the caller's frame
    guest_write32(ctx, home, view);
    call<view_item_destroy>(ctx, handles.light_item_address(), view);
    call<draw_node_free>(ctx, handles.light_node_address(), 1);
    call<view_destroy>(ctx, home);
}
