// Level 5a's two event scripts.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_4d_5a/level_4d_5a.h"
#include "game/declarations/overlays/level_4d_5a/level_4d_5a_internal.h"
#include "game/records/game_flow_record.h"
#include "game/records/interact_point.h"
#include "runtime/core/log.h"

using namespace level_4d_5a;
using namespace tovak5a_data;

namespace {

namespace ids {
// The lookup flags are passed together as one mask; lookout_script uses them for every search for
// the lookout.
constexpr u32 lookout_lookup = lookup_flags::dying_counts | lookup_flags::create | lookup_flags::create_again;  // 28
constexpr u32 active = 33, arrived = 34;  // object states the script tests
constexpr s32 lookout = 2132;
constexpr s32 countdown_frames = 210;
// Read as s16, the pattern 0x802e is negative, -32722; the explicit cast keeps that narrowing
// intentional.
constexpr s16 exit_music = (s16)0x802e;
constexpr u32 exit_mark = 30, gate_mark = 23, gate_open = 27;
// The exit's interaction point: its number, kind, range and flags.
constexpr u32 exit_number = 423, exit_kind = 82, exit_range = 800, exit_flags = 16;
}  // namespace ids

// The script and scene tables hold offsets into the image, while the calls take addresses, so each
// offset passes through here first.
u32 at(u32 offset) { return tovak5a_image.address(offset); }

// Sends message 0 with argument 0 unless the caller gives others. The scripts only compare the
// reply with 0, and which result ends a wait differs from object to object.
u32 answer(guest_context& ctx, s32 id, u32 message = 0, u32 argument = 0) {
    return call<object_send_message>(ctx, id, message, argument);
}
bool state_clear(guest_context& ctx, s32 id) { return call<event_object_state_test>(ctx, id, ids::active) == 0; }

// Finds the lookout (made from its level record when needed) and starts one
// of its scripts when there is one.
void lookout_script(guest_context& ctx, u32 script) {
    guest_frame_of<lookup_frame> frame(ctx);
    // Cleared before the lookup because the kind is what tells whether an object was found: still
    // 0 afterwards means none, and no script is started. A leftover value here could start a
    // script on an object that was not found.
    frame->set_kind(0);
    const u32 o = call<object_lookup>(ctx, (u32)ids::lookout, ids::lookout_lookup, frame->kind_address());
    if (frame->kind() != 0) call<actor_script_start>(ctx, o, at(script));
}

}  // namespace

// The slot's counter picks the entry case through the image's case table, and each case falls
// through to the next, so one run carries on from its entry stage to the end. Every stage calls
// advance after its last effect; a run that enters at a stored stage therefore skips finished
// stages but repeats the current one from its top, cues included. Counters of 8 and above return
// at once.
GUEST_OVERLAY_FUNCTION(tovak5a, 0x2920, tovak5a_script_a, (level_event_slot slot) -> void) {
    const u32 counter = slot.state();
    if (counter >= 8) return;
    const int stage = stage_of(ctx, tovak5a_image, script_a_cases, counter, script_a_stage);
    // A negative stage means the case word matched no known entry; returning before any advance
    // leaves the counter as it was.
    if (stage < 0) {
        log_printf("tovak5a script A: case word of stage %u names no stage entry\n", counter);
        return;
    }
    switch (stage) {
    case 0:
        wait_for(ctx, [&] { return answer(ctx, 2166) == 0 && state_clear(ctx, 2181); });
        advance(slot);
        [[fallthrough]];
    case 1:
        wait_for(ctx, [&] { return answer(ctx, 2173) == 0 && call<event_object_test>(ctx, 2143) != 0; });
        advance(slot);
        [[fallthrough]];
    case 2:
        call<task_yield>(ctx);
        call<message_cue_push>(ctx, 0u, 137u);
        lookout_script(ctx, lookout_scripts[0]);
        // All four conditions must hold in the same check. The && stops at the first that fails,
        // so the three state tests are not made until 2165 answers 0.
        wait_for(ctx, [&] {
            return answer(ctx, 2165) == 0 && state_clear(ctx, 2137) && state_clear(ctx, 2138) && state_clear(ctx, 2139);
        });
        advance(slot);
        [[fallthrough]];
    case 3:
        call<task_yield>(ctx);
        lookout_script(ctx, lookout_scripts[1]);
        wait_for(ctx, [&] { return call<event_object_state_test>(ctx, ids::lookout, ids::arrived) != 0; });
        // Stored before the advance because stage 4 takes its starting count from the slot, not
        // from the constant.
        slot.set_value((u32)ids::countdown_frames);
        advance(slot);
        [[fallthrough]];
    case 4: {
        call<message_cue_push>(ctx, 0u, 138u);
        // The count lives in the slot, so entering this stage again continues from the frames
        // left. The first decrement comes before any yield: 210 becomes 209, and the loop yields
        // 209 times before reaching 0. The signed cast matters for a stored 0, which becomes -1
        // and skips the loop.
        s32 left = (s32)slot.value() - 1;
        slot.set_value((u32)left);
        while (left > 0) {
            call<task_yield>(ctx);
            left = (s32)slot.value() - 1;
            slot.set_value((u32)left);
        }
        call<object_send_message>(ctx, 2178, 6u, 4u);
        call<object_send_message>(ctx, 2178, 3u, 0u);
        advance(slot);
    }
        [[fallthrough]];
    case 5:
        wait_condition(ctx, 35);
        game_flow(ctx).set_music_request(ids::exit_music);
        advance(slot);
        [[fallthrough]];
    case 6:
        wait_condition(ctx, 28);
        call<message_cue_push>(ctx, 9u, 139u);
        advance(slot);
        [[fallthrough]];
    default: {
        const interact_point exit(ctx, at(exit_point));
        // Placed in the same stage as the wait for its used flag, so a run entering directly here
        // still has a point to wait on.
        call<interact_point_place>(ctx, exit, ids::exit_number, ids::exit_kind, ids::exit_range, ids::exit_flags);
        wait_for(ctx, [&] { return (exit.flags() & interact_bits::used) != 0; });
        call<interact_point_unregister>(ctx, exit);
        call<cutscene_start>(ctx, at(exit_scene), 0u);
        level_state_table.set(ctx, ids::exit_mark, 1);
        advance(slot);
        return;
    }
    }
}

// Built like script A, with the stage table consulted only for counters 0 to 5; a higher counter
// keeps stage 0 instead of returning.
GUEST_OVERLAY_FUNCTION(tovak5a, 0x2d20, tovak5a_script_b, (level_event_slot slot) -> void) {
    const u32 counter = slot.state();
    // A finished script started again replays every stage.
    int stage = 0;
    if (counter < 6) {
        stage = stage_of(ctx, tovak5a_image, script_b_cases, counter, script_b_stage);
        if (stage < 0) {
            log_printf("tovak5a script B: case word of stage %u names no stage entry\n", counter);
            return;
        }
    }
    switch (stage) {
    case 0:
        // The reply is dropped; sending message 0 is the purpose. Stage 3 sends it again before
        // its own wait.
        answer(ctx, 4136);
        wait_condition(ctx, 13);
        call<entity_cond_start>(ctx, 4149);
        call<object_send_message>(ctx, 4451, 0u, 0u);
        advance(slot);
        [[fallthrough]];
    case 1:
        wait_for(ctx, [&] { return answer(ctx, 4265) != 0; });
        for (s32 id : {4129, 4130, 4131}) call<entity_cond_prepare>(ctx, id);
        call<object_send_message>(ctx, 4451, 2u, 0u);
        call<entity_cond_prepare>(ctx, 4149);
        advance(slot);
        [[fallthrough]];
    case 2:
        wait_for(ctx, [&] { return answer(ctx, 4263) != 0; });
        // A separate wait, unlike the joined conditions of script A: 4264 is not asked until 4263
        // has answered, and 4263 need not still answer nonzero by then.
        wait_for(ctx, [&] { return answer(ctx, 4264) != 0; });
        call<message_cue_push>(ctx, 0u, 134u);
        // Item 197 is exchanged for 198 here, and stage 3 exchanges 198 for 199, so the order of
        // the stages matters.
        call<item_remove>(ctx, 197u);
        call<item_acquire>(ctx, 198u);
        call<object_send_message>(ctx, 4440, 0u, 0u);
        call<object_send_message>(ctx, 4441, 0u, 0u);
        call<entity_cond_start>(ctx, 4152);
        advance(slot);
        [[fallthrough]];
    case 3:
        answer(ctx, 4136);
        wait_for(ctx, [&] { return answer(ctx, 4605) != 0; });
        call<object_send_message>(ctx, 4136, 1u, 0u);
        wait_object(ctx, 4152);
        call<message_cue_push>(ctx, 0u, 135u);
        call<item_remove>(ctx, 198u);
        call<item_acquire>(ctx, 199u);
        for (s32 id : {4404, 4440, 4441}) call<object_send_message>(ctx, id, 2u, 0u);
        for (s32 id : {8209, 8210, 8211}) call<entity_cond_prepare>(ctx, id);
        level_state_table.set(ctx, ids::gate_mark, 1);
        advance(slot);
        [[fallthrough]];
    case 4:
        // Only the exact value 1 ends this wait. Neither script writes this entry; stage 3 sets a
        // different one, gate_mark.
        wait_for(ctx, [&] { return level_state_table(ctx, ids::gate_open) == 1; });
        call<object_send_message>(ctx, 4266, 2u, 0u);
        // The one query in these scripts that passes a nonzero argument, 20.
        wait_for(ctx, [&] { return answer(ctx, 4428, 0, 20) != 0; });
        call<cutscene_start>(ctx, at(script_b_scenes[0]), 0u);
        call<item_remove>(ctx, 202u);
        call<item_remove>(ctx, 196u);
        advance(slot);
        [[fallthrough]];
    default:
        call<entity_cond_prepare>(ctx, 4132);
        call<entity_cond_prepare>(ctx, 4133);
        wait_condition(ctx, 26);
        call<cutscene_start>(ctx, at(script_b_scenes[1]), 0u);
        advance(slot);
        return;
    }
}
