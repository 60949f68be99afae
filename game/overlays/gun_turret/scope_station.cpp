// The scope station's routines: set-up with its mesh and interaction point,
// the per-frame update with its exit tests, entering the scope view, the
// messages and the release; and tovak2b's two set-ups that share the shape.
#include "game/overlays/gun_turret/scope_station.h"

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/object_lookup_frame.h"
#include "runtime/core/log.h"

using namespace scope_station;

namespace {

constexpr u32 object_walk_limit = 4096;  // a longer live list is broken

// The handlers get no object argument, so each looks up the object the engine is currently
// running. The two tovak2b set-ups use it too, although their objects hold a different private
// block.
game_object station(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
scope_station_block block_of(guest_context& ctx, const game_object& o) {
    return scope_station_block(ctx, o.private_block());
}

// A mesh from `asset` that follows the object, attached to the world view
// and, when `point` is not 0, the position source of that interaction point.
void model_setup(guest_context& ctx, const game_object& o, u32 asset, u32 mesh_slot, u32 point) {
    const u32 mesh = call<mesh_instance_from_asset>(ctx, asset, o.placement().at);
    // The slot is written before the null test, so a failed set-up leaves 0 in it, which is what
    // the release routine checks before freeing the mesh.
    guest_write32(ctx, mesh_slot, mesh);
    if (mesh == 0) {
        log_printf("scope station: no mesh instance; the object shows nothing and offers no point\n");
        return;
    }
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    if (point != 0) call<interact_point_attach>(ctx, interact_point(ctx, point), guest_read32(ctx, mesh_slot), 0u);
}

// The view target: by id (live objects only), else the first object of the
// live list whose entity type is 17.
u32 find_target(guest_context& ctx, const scope_station_block& p) {
    // An id of 0 means that no particular target was chosen. A non-zero id that fails the lookup
    // gives 0 and does not fall back to the list walk.
    if (p.target_id() != 0) {
        guest_frame_of<object_lookup_frame> frame(ctx);
        // The kind is cleared first and the result is taken only when the lookup reports kind 1,
        // so whatever the frame held before cannot pass for a match.
        frame->set_kind(0);
        const u32 found = call<object_lookup>(ctx, p.target_id(), 0u, frame->kind_address());
        return frame->kind() == 1 ? found : 0;
    }
    // The list is circular and its head acts as a node: the walk starts at the node after the head
    // and ends on coming back to it. An empty list, whose head links to itself, gives no target.
    const u32 sentinel = object_list.address;
    u32 walked = 0;
    for (u32 it = game_object(ctx, sentinel).next(); it != sentinel; it = game_object(ctx, it).next()) {
        // Exactly 4096 objects are examined. Reaching a 4097th ends the walk with no target, so a
        // damaged link cannot hang the frame.
        if (++walked > object_walk_limit) {
            log_printf("scope station: the object list does not close; no target\n");
            return 0;
        }
        if (entity_record(ctx, game_object(ctx, it).entity()).type() == target_type) return it;
    }
    return 0;
}

// The player asked to leave, walked away or died.
bool leaves(guest_context& ctx, const scope_station_block& p) {
    const input_action leave = bound_action(ctx, leave_binding);
    // The input counts only while its latch is free or already carries this station's owner code.
    // Taking the latch then marks the press as claimed by that code.
    if ((leave.latch() == 0 || leave.latch() == leave_owner) && (leave.state() & leave_event) != 0) {
        leave.set_latch(leave_owner);
        return true;
    }
    const game_object player(ctx, player_object(ctx));
    s32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        // All three axes count, height included, and squares are compared to avoid a root. A
        // player 40 units away along one axis gives 1600 and stays; 41 units gives 1681 and
        // leaves.
        const s32 d = p.saved_position(i) - player.position(i);
        sum += d * d;
    }
    if (sum >= leave_distance_squared) return true;
    return weapon_inventory(ctx).health() <= 0;
}

}  // namespace

// Sets the resting state: no flags, and a cool-down of -1, which means no countdown is running.
// The step count starts at 1, so the first step wraps it to 0.
void scope_station_create(guest_context& ctx, const scope_station_layout& l) {
    const scope_station_block p = block_of(ctx, station(ctx));
    p.set_step_count(1);
    p.set_flags(0);
    p.set_cool_down(-1);
    scope_station_model_setup(ctx, l);
    // With the id at 0, find_target walks the object list until something stores an id here.
    p.set_target_id(0);
}

void scope_station_model_setup(guest_context& ctx, const scope_station_layout& l) {
    const game_object o = station(ctx);
    const scope_station_block p = block_of(ctx, o);
    model_setup(ctx, o, l.image.address(l.model_asset), p.mesh_address(), p.point().at);
}

// The slot is zeroed after the mesh chain is released, so a second call skips the mesh. The
// interaction point is unregistered whether or not a mesh was made.
void scope_station_release(guest_context& ctx, const scope_station_layout&) {
    const scope_station_block p = block_of(ctx, station(ctx));
    if (p.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, p.mesh());
        p.set_mesh(0);
    }
    call<interact_point_unregister>(ctx, p.point());
}

// Runs once per update while the station is held or in use, and does nothing during cooling. The
// count alternates between 0 and 1, since reaching 2 wraps it to 0. The spent bit set here stays
// until the create handler clears the flags.
void scope_station_step(guest_context&, const scope_station_layout&, const scope_station_block& p) {
    if (p.flags() & station_bits::cooling) return;
    p.set_step_count(p.step_count() + 1);
    if (p.step_count() == 2) p.set_step_count(0);
    p.set_flags(p.flags() | station_bits::spent);
}

// Runs the countdown first, then one of two states: held, which takes precedence and skips the
// exit tests, or in use, which polls them. A station in neither state checks whether the player
// wants to use it.
void scope_station_update(guest_context& ctx, const scope_station_layout& l) {
    const scope_station_block p = block_of(ctx, station(ctx));
    if (p.cool_down() >= 0) {
        // Leaving stores 2. The next update lowers it to 1 and sets the cooling bit; the one after
        // reaches 0, clears the bit and puts back -1. The bit therefore outlasts just one update.
        p.set_cool_down(p.cool_down() - 1);
        p.set_flags(p.flags() | station_bits::cooling);
        if (p.cool_down() == 0) {
            p.set_flags(p.flags() & ~station_bits::cooling);
            p.set_cool_down(-1);
        }
    }
    const interact_point point = p.point();
    // The point is enabled again on every update and disabled only in the held branch, so it
    // reopens by itself on the first update after held is cleared.
    point.set_flags(point.flags() & ~interact_bits::disabled);
    if (p.flags() & station_bits::held) {
        scope_station_step(ctx, l, p);
        point.set_flags(point.flags() | interact_bits::disabled);
    } else if (p.flags() & station_bits::in_use) {
        scope_station_step(ctx, l, p);
        if (leaves(ctx, p)) {
            // Mode 0 with no target closes the view; the use check requires mode 0 before it opens
            // another.
            call<scope_view_set>(ctx, 0u, 0u);
            p.set_flags((p.flags() & ~(station_bits::in_use | station_bits::cooling)) | station_bits::spent);
            p.set_cool_down(cool_down_frames);
        }
    }
    // The flags are read afresh, so a station left a moment ago in this same update already goes
    // through the use check.
    if ((p.flags() & (station_bits::held | station_bits::in_use)) == 0) scope_station_use_check(ctx, l);
}

// Every condition, the target included, is tested before anything is written, so a refused use
// leaves the station and the player as they were.
void scope_station_use_check(guest_context& ctx, const scope_station_layout&) {
    const scope_station_block p = block_of(ctx, station(ctx));
    if (p.flags() & station_bits::busy) return;
    if (scope_state(ctx).mode() != 0) return;
    if ((p.point().flags() & interact_bits::used) == 0) return;
    const u32 target = find_target(ctx, p);
    if (target == 0) return;
    p.set_flags(p.flags() | station_bits::in_use);
    const game_object player(ctx, player_object(ctx));
    // This is the spot that leaves() measures the walking distance from.
    for (u32 i = 0; i < 3; ++i) p.set_saved_position(i, player.position(i));
    const station_motion_words motion(ctx, player.motion());
    // Seven words of the player's motion block are zeroed; the sequence passes over offsets 112
    // and 128.
    motion.set_word_100(0), motion.set_word_104(0), motion.set_word_108(0), motion.set_word_116(0);
    motion.set_word_120(0), motion.set_word_124(0), motion.set_word_132(0);
    call<scope_view_set>(ctx, (u32)scope_anchored, target);
    // Must follow the set call, so that the update works with the new mode and target.
    call<scope_view_update>(ctx);
}

// Works on the object passed in, not the current one, so other code can message a station at any
// time. Message 0 asks whether it is held, 1 ends the hold, 2 and 3 begin one. A refused hold also
// returns 0, so a sender has to ask with message 0 to learn the outcome.
u32 scope_station_message(guest_context& ctx, const scope_station_layout&, u32 object, s32 message) {
    if (object == 0) return 0;
    const scope_station_block p = block_of(ctx, game_object(ctx, object));
    const bool idle = (p.flags() & station_bits::busy) == 0;
    switch (message) {
        case 0:
            return (p.flags() & station_bits::held) ? 1 : 0;
        case 1:
            // The in-use bit is kept, so this message does not end a view the player has open.
            p.set_flags((p.flags() & ~(station_bits::held | station_bits::cooling | station_bits::marked)) |
                        station_bits::spent);
            return 0;
        case 2:
            if (idle) p.set_flags(p.flags() | station_bits::held);
            return 0;
        case 3:
            if (idle) p.set_flags(p.flags() | station_bits::held | station_bits::marked);
            return 0;
        default:
            return 0;
    }
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_SCOPE_STATION_ROW_BODIES(ov, first, asset)                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first, scope_station_create_##ov, () -> void) {                                    \
        scope_station_create(ctx, scope_station_in_##ov);                                                         \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, scope_station_release_##ov, () -> void) {                      \
        scope_station_release(ctx, scope_station_in_##ov);                                                        \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, first + update_at, scope_station_update_##ov, () -> void) {                        \
        scope_station_update(ctx, scope_station_in_##ov);                                                         \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, first + step_at, scope_station_step_##ov, (scope_station_block block) -> void) {   \
        scope_station_step(ctx, scope_station_in_##ov, block);                                                    \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, first + use_check_at, scope_station_use_check_##ov, () -> void) {                  \
        scope_station_use_check(ctx, scope_station_in_##ov);                                                      \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, first + model_setup_at, scope_station_model_setup_##ov, () -> void) {              \
        scope_station_model_setup(ctx, scope_station_in_##ov);                                                    \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, scope_station_message_##ov,                                    \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {                \
        (void)entity, (void)argument;                                                                             \
        return scope_station_message(ctx, scope_station_in_##ov, object, message);                                \
    }
// Each row's offset is the image's create handler plus a fixed distance: for tovak1, release lies
// at 0x1d618 + 0x44 = 0x1d65c.
QEL_SCOPE_STATION_IMAGES(QEL_SCOPE_STATION_ROW_BODIES)
#undef QEL_SCOPE_STATION_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak2b, 0xe7cc, model_point_setup_2b, () -> void) {
    const game_object o = station(ctx);
    const model_point_block p(ctx, o.private_block());
    model_setup(ctx, o, tovak2b_image.address(model_point_asset_2b), p.mesh_address(), p.point().at);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xf578, model_setup_2b, () -> void) {
    const game_object o = station(ctx);
    // The 0 passed as the point makes the helper skip the interaction attach, so this object only
    // gets a mesh.
    model_setup(ctx, o, tovak2b_image.address(model_asset_2b), model_point_block(ctx, o.private_block()).mesh_address(),
                0);
}
