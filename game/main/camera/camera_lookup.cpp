// Finding a camera of an owner, and the fixed points a mode uses.
#include "game/declarations/main/camera/camera.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"

// The first active camera of the owner, visiting the list from its head
// backwards: of two active cameras the one inserted last wins.
GUEST_FUNCTION(0x80016f98, camera_find, (u32 owner) -> u32) {
    charge(ctx, 8);
    u32 node = call<process_next_of_kind>(ctx, process_list, process_kind::camera);
    while (node != 0) {
        charge(ctx, 8);
        camera_state c(ctx, node);
        if (c.has_mode(mode_bits::active) && c.owner() == owner) break;
        node = call<process_next_of_kind>(ctx, node, process_kind::camera);
    }
    return node;
}

// Each point is taken only where the mode uses it; a new fixed eye restarts
// the dolly's smoothed yaw.
GUEST_FUNCTION(0x80016f04, camera_set_fixed_points, (camera_state c, u32 look, u32 eye) -> void) {
    charge(ctx, 20);
    if (look != 0 && c.has_mode(mode_bits::fixed_look_at))
        for (u32 i = 0; i < 3; ++i) c.set_fixed_look_at(i, short_vector(ctx, look).v(i));
    if (eye != 0 && c.has_mode(mode_bits::fixed_eye)) {
        for (u32 i = 0; i < 3; ++i) c.set_fixed_eye(i, short_vector(ctx, eye).v(i));
        c.set_dolly_yaw(-1);
    }
}
