// The small handlers' bodies.
#include "game/declarations/overlays/small_handlers/small_handlers_decl.h"

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/records/ambient_emitter.h"
#include "game/records/game_object.h"
#include "game/records/held_sound_block.h"
#include "game/records/interact_point.h"
#include "game/records/model_points_block.h"
#include "game/records/world_render_params.h"
#include "runtime/core/log.h"

using namespace small_handlers;

namespace {

u32 private_block(guest_context& ctx) { return game_object(ctx, current_object(ctx)).private_block(); }

// Until the trigger has fired, a frame per test.
void wait_trigger(guest_context& ctx, u32 trigger) {
    while (call<event_condition_test>(ctx, trigger) == 0) call<task_yield>(ctx);
}

}  // namespace

// One bit of the world flags selects both the emitter's value and the reverb depth, so the two
// change together.
GUEST_OVERLAY_FUNCTION(tovak2a, 0xce0, sound_environment_apply, () -> void) {
    charge(ctx, 20);
    const bool is_quiet = (world_render_params(ctx).world_flags() & quiet) != 0;
    // Emitter 0's handle; without an emitter array there is no sound to set.
    const u32 emitters = ambient_emitters(ctx);
    if (emitters != 0)
        call<sound_handle_value_set>(ctx, ambient_emitter(ctx, emitters).handle(), 1u,
                                     is_quiet ? quiet_value : open_value);
    else
        log_printf("tovak2a sound environment: no ambient emitters; only the reverb is set\n");
    // Outside the emitter test, so the reverb follows the flag even where the level has no
    // emitters.
    call<reverb_depth_set>(ctx, is_quiet ? quiet_reverb : open_reverb);
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0xd50, sound_environment_exit, () -> void) {
    charge(ctx, 8);
    // The stream is stopped before the level buffers are freed; keep this order when adding steps.
    call<stream_stop>(ctx, 0u);
    call<level_buffers_free_alt>(ctx);
}

// The slot's state marks the progress and is raised after each message is sent. A script entered
// with state 1 goes straight to the second trigger and does not repeat the first message; with
// state 2 it returns at once. The messages' results are not looked at, so an object that returns 0
// does not hold the script up.
GUEST_OVERLAY_FUNCTION(tovak2a, 0x1890, trigger_message_script, (level_event_slot slot) -> void) {
    charge(ctx, 16);
    switch (slot.state()) {
        case 0:
            wait_trigger(ctx, first_trigger);
            call<object_send_message>(ctx, first_object, 0u, 0u);
            slot.set_state(1);
            [[fallthrough]];
        case 1:
            wait_trigger(ctx, second_trigger);
            call<object_send_message>(ctx, second_object, 0u, 0u);
            slot.set_state(2);
            return;
        default: return;
    }
}

// No time-out: an object that never answers keeps the script waiting.
GUEST_OVERLAY_FUNCTION(tovak2a, 0x1be8, message_retry_script, (level_event_slot slot) -> void) {
    charge(ctx, 12);
    (void)slot;
    while (call<object_send_message>(ctx, retry_object, 1u, 0u) == 0) call<task_yield>(ctx);
    // Reached once the object has returned nonzero to message 1, which is sent again after each
    // yield until then.
    call<stream_request>(ctx, 1u, 1u, 0u);
}

// The layout tells how many points the block holds in that image, so one body serves images with
// different counts. The mesh chain is released first, then the points are unregistered from the
// last to the first; a count of 0 skips the loop.
void model_points_release_in(guest_context& ctx, const model_points_layout& l) {
    const model_points_block block(ctx, private_block(ctx));
    call<mesh_instance_release_chain>(ctx, block.mesh());
    for (u32 k = l.points; k-- > 0;) {
        charge(ctx, 4);
        call<interact_point_unregister>(ctx, block.point(k));
    }
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0x132b4, model_points_release, () -> void) {
    charge(ctx, 12);
    model_points_release_in(ctx, model_points_in_tovak2a);
}
GUEST_OVERLAY_FUNCTION(tovak3c, 0xa0d8, model_points_release_tovak3c, () -> void) {
    charge(ctx, 12);
    model_points_release_in(ctx, model_points_in_tovak3c);
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0x134c8, activation_query,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    return activation_query_in(ctx, entity, object, message, argument);
}

// Message 0 is the query, and other messages return 0. With object 0 the flags come from the
// entity record, so the question can be answered without an object. The result is the masked bit
// in its place, so callers should test for nonzero, not compare with 1.
u32 activation_query_in(guest_context& ctx, const entity_record& entity, u32 object, u32 message, u32 argument) {
    charge(ctx, 8);
    (void)argument;
    if (message != 0) return 0;
    const u32 flags = object != 0 ? game_object(ctx, object).flags_a() : entity.flags();
    return flags & activation_bit;
}

// The sound handle at private +20: stopped when one plays (-1 none).
GUEST_OVERLAY_FUNCTION(tovak2b, 0xe9c8, held_sound_release_tovak2b, () -> void) {
    charge(ctx, 8);
    const held_sound_block block(ctx, private_block(ctx));
    // The handle is passed on as stored, with no test for -1 at this point.
    held_sound_stop(ctx, block.sound());
}
