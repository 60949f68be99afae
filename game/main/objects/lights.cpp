// Scene lights: any number of point lights hang in draw list 5; each frame
// the two enabled ones nearest the camera (or of higher priority) become the
// two scene lights of the world render view.
#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/camera_state.h"
#include "game/records/point_light.h"
#include "game/records/render_view.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 scene_light_kind = 1;  // non-directional, default direction
constexpr u32 light_item_type = 2;
constexpr u32 slot_count = 2;

// lights_init's frame: the black colour the scene lights start with.
struct init_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_SUBRECORD(light_colour, zero_colour, 16);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x80058748, lights_init, () -> void) {
    charge(ctx, 12);
    guest_frame_of<init_frame> frame(ctx);
    const light_colour zero_colour = frame->zero_colour();
    zero_colour.set_red_green(0);  // as the three halfwords in order
    zero_colour.set_blue(0);
    for (u32 slot = 0; slot < slot_count; ++slot) {
        charge(ctx, 10);
        const u32 light = call<direction_node_create>(ctx, scene_light_kind, default_light_direction.address, zero_colour.at, 0u);
        scene_lights.set(ctx, slot, light);
        if (light != 0) scene_light_items.set(ctx, slot, call<view_item_create>(ctx, light, main_view(ctx), light_item_type));
    }
}

// The view items are the view's; they go with it.
GUEST_FUNCTION(0x800587e0, lights_shutdown, () -> void) {
    charge(ctx, 6);
    for (u32 slot = 0; slot < slot_count; ++slot) {
        charge(ctx, 6);
        call<draw_node_free>(ctx, scene_lights.address_of(slot), 0u);
        scene_light_items.set(ctx, slot, 0);
    }
}

GUEST_FUNCTION(0x80058838, light_point_create, (u32 anchor, light_colour colour, u32 radius, s32 priority) -> u32) {
    charge(ctx, 20);
    const u32 node = call<heap_alloc>(ctx, point_light::record_size, point_light_tag);
    if (node == 0) return 0;
    call<draw_list_add>(ctx, point_light_list_id, node, anchor, 0u);
    const point_light l(ctx, node);
    l.set_colour_rg(colour.red_green());
    l.set_colour(2, colour.blue());
    l.set_radius(radius);
    l.set_priority(priority);
    return node;
}

GUEST_FUNCTION(0x800588d0, lights_frame_begin, (u32) -> void) {
    charge(ctx, 16);
    for (u32 slot = 0; slot < slot_count; ++slot) {
        nearest_light_dist2.set(ctx, slot, light_slot_empty);
        nearest_lights.set(ctx, slot, 0);
    }
    for (u32 slot = 0; slot < slot_count; ++slot) {
        const u32 item = scene_light_items(ctx, slot);
        if (item != 0) view_item(ctx, item).set_flags(view_item(ctx, item).flags() | view_item_hidden);
    }
    nearest_light_slot.set(ctx, 0);
}

// The replace slot always holds the farther of the two lights, so a light is
// compared with that one only; a higher priority wins over distance.
GUEST_FUNCTION(0x80058930, light_point_consider, (point_light l) -> void) {
    charge(ctx, 12);
    if (l.disabled()) return;

    s32 reference[3];
    const u32 camera = call<camera_find>(ctx, view_camera_state.address);
    charge(ctx, 30);
    if (camera != 0) {
        for (u32 k = 0; k < 3; ++k) reference[k] = camera_state(ctx, camera).look_source(k);
    } else {
        const gte_matrix view_transform(ctx, render_view(ctx, main_view(ctx)).camera_matrix());
        for (u32 k = 0; k < 3; ++k) reference[k] = view_transform.t(k);
    }
    const gte_matrix anchor(ctx, l.anchor());
    u32 d2 = 0;
    for (u32 k = 0; k < 3; ++k) {
        const u32 d = (u32)(reference[k] - anchor.t(k));
        d2 += d * d;
    }

    const u32 k = nearest_light_slot(ctx) & 1, other = 1 - k;
    const u32 held = nearest_lights(ctx, k);
    const bool outranks = held != 0 && point_light(ctx, held).priority() < l.priority();
    if (d2 < nearest_light_dist2(ctx, k) || outranks) {
        nearest_light_dist2.set(ctx, k, d2);
        nearest_lights.set(ctx, k, l.at);
        if (d2 < nearest_light_dist2(ctx, other)) nearest_light_slot.set(ctx, other);
    }
}

// A slot whose scene light or view item could not be made is passed over.
GUEST_FUNCTION(0x80058ab4, lights_frame_apply, (u32) -> void) {
    charge(ctx, 8);
    for (u32 slot = 0; slot < slot_count; ++slot) {
        charge(ctx, 6);
        const u32 chosen = nearest_lights(ctx, slot);
        if (chosen == 0) continue;
        const u32 light = scene_lights(ctx, slot), item_at = scene_light_items(ctx, slot);
        if (light == 0 || item_at == 0) continue;
        charge(ctx, 30);
        const point_light l(ctx, chosen);
        const struct light_node s(ctx, light);
        for (u32 c = 0; c < 3; ++c) s.set_colour(c, l.colour(c));
        const view_item item(ctx, item_at);
        item.set_flags(item.flags() & ~view_item_hidden);
        call<attenuation_cone_init>(ctx, light, l.anchor(), 0u, (u32)(s32)(s16)l.radius(), 0u);
        const render_view view(ctx, main_view(ctx));
        const u32 j = item.light_index();
        view.set_light_red(j, l.colour(0));
        view.set_light_green(j, l.colour(1));
        view.set_light_blue(j, l.colour(2));
    }
}
