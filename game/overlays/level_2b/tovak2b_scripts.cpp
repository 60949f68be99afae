// Level 2b's event scripts. Each runs as a guest task; the two with a slot
// keep their step in the slot's state (a resumed script goes on at the saved
// step; a state past the last step ends it at once). A wait polls once a
// frame; a condition that already holds costs no frame. No wait has a
// time-out.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/overlays/level_2b/level_2b.h"
#include "game/records/game_flow_record.h"

using namespace tovak2b_data;

namespace {

// Step 0 of the objective script sends message 0 to each of these, in this order.
constexpr s32 released_group[8] = {176, 183, 190, 197, 204, 205, 212, 219};
constexpr s32 first_kills[3] = {149, 151, 154};
constexpr s32 gate_object = 2750, master_panel = 2324;
constexpr u32 gate_trigger = 15;
constexpr s16 objective_music = (s16)0x800b;   // track 11, at once
constexpr u32 reverb = 32;
// The objective script hands out item 155 and takes it back two steps later; the trigger fifty
// script swaps 154 for 156.
constexpr u32 found_item = 155, taken_item = 154, given_item = 156;

u32 at(u32 offset) { return tovak2b_image.address(offset); }
bool trigger(guest_context& ctx, u32 n) { return call<event_condition_test>(ctx, n) != 0; }
bool killed(guest_context& ctx, s32 id) { return call<event_object_test>(ctx, id) != 0; }
// This is a real message, not a plain query. A wait built on it sends the message again on every
// poll until the object gives a nonzero answer.
bool answers(guest_context& ctx, s32 id, u32 message) { return call<object_send_message>(ctx, id, message, 0u) != 0; }
void send(guest_context& ctx, s32 id, u32 message) { call<object_send_message>(ctx, id, message, 0u); }
void cue(guest_context& ctx, u32 n) { call<message_cue_push>(ctx, 0u, n); }
// Takes an offset into the level's image and turns it into an address for the request.
void request(guest_context& ctx, u32 scene) { call<cutscene_request_start>(ctx, at(scene)); }

template <class Holds>
void wait_until(guest_context& ctx, Holds holds) {
    while (!holds()) call<task_yield>(ctx);
}
void wait_killed(guest_context& ctx, s32 id) {
    wait_until(ctx, [&] { return killed(ctx, id); });
}

}  // namespace

// Has no slot, so nothing of its progress is kept and each start begins at the top of the loop.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xc0c, tovak2b_pair_answer_script, () -> void) {
    charge(ctx, 20);
    for (;;) {
        charge(ctx, 12);
        // Object 131 is asked only when 125 gives no answer. One answer from either is enough to
        // send both messages and end the script.
        if (answers(ctx, 125, 1) || answers(ctx, 131, 1)) {
            send(ctx, 132, 0);
            send(ctx, 141, 0);
            return;
        }
        // Tested after the answers, so an answer in the same pass wins over the two kills. With
        // both dead no answer is awaited any more, and the script ends without sending anything.
        if (killed(ctx, 125) && killed(ctx, 131)) return;
        call<task_yield>(ctx);
    }
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xd20, tovak2b_objective_script, (level_event_slot slot) -> void) {
    charge(ctx, 30);
    // Each step calls this once its work is done, then falls through to the next case, so a fresh
    // run and a resumed one share the same code.
    const auto next = [&] { slot.set_state((u16)(slot.state() + 1)); };
    switch (slot.state()) {
        case 0:
            wait_until(ctx, [&] { return trigger(ctx, 32); });
            for (s32 id : released_group) send(ctx, id, 0);
            send(ctx, 815, 3);
            call<level_toggle_store>(ctx, 0u, 1u);
            call<level_toggle_store>(ctx, 1u, 1u);
            // From here on a resumed script enters at step 1 and does not repeat the messages and
            // toggles above.
            next();
            game_flow(ctx).set_music_request(objective_music);
            call<reverb_depth_set>(ctx, reverb);
            [[fallthrough]];
        case 1:
            // The waits stand in a row but the kills may come in any order: if 154 dies first, its
            // wait passes at once when its turn comes.
            for (s32 id : first_kills) wait_killed(ctx, id);
            send(ctx, 41, 2);
            send(ctx, 163, 0);
            next();
            [[fallthrough]];
        case 2:
            wait_killed(ctx, 163);
            wait_killed(ctx, 1168);
            // Object 41 gets message 1 once a frame until it answers; this polling starts only
            // after both kills above.
            wait_until(ctx, [&] { return answers(ctx, 41, 1); });
            send(ctx, 807, 2);
            send(ctx, 808, 2);
            call<cutscene_start>(ctx, at(objective_scene), 0u);
            cue(ctx, 114);
            // Held from here until object 167 answers in step 4, where it is removed again.
            call<item_acquire>(ctx, found_item);
            game_flow(ctx).set_music_request(objective_music);
            next();
            [[fallthrough]];
        case 3:
            wait_until(ctx, [&] { return trigger(ctx, 33); });
            cue(ctx, 115);
            next();
            [[fallthrough]];
        case 4:
            wait_until(ctx, [&] { return answers(ctx, 167, 1); });
            call<item_remove>(ctx, found_item);
            send(ctx, 809, 2);
            send(ctx, 810, 2);
            // Leaves the state at 5, which has no case, so a later start of this script returns at
            // once.
            next();
            return;
        default: return;
    }
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0x11b4, tovak2b_trigger_fifty_script, (level_event_slot slot) -> void) {
    charge(ctx, 30);
    switch (slot.state()) {
        case 0: {
            // Once per run of the step: a restored script plays it again.
            bool played = false;
            // The gate's state alone ends this loop. Trigger 50 only adds a scene and a cue on the
            // way, so if the gate test already holds on entry, neither is played.
            while (call<event_object_state_test>(ctx, gate_object, gate_trigger) == 0) {
                // The played flag is tested first: once the scene has been asked for, the trigger
                // is not tested again in this loop.
                if (!played && trigger(ctx, 50)) {
                    request(ctx, trigger_scene);
                    played = true;
                    cue(ctx, 118);
                }
                call<task_yield>(ctx);
            }
            slot.set_state(1);
            [[fallthrough]];
        }
        case 1:
            send(ctx, gate_object, 2);
            send(ctx, master_panel, 1);
            // Tests the byte before the first yield, so a byte already set costs no frame;
            // otherwise it is read again once a frame until something else sets it.
            if (level_state_table(ctx, awaited_byte) == 0)
                do call<task_yield>(ctx);
                while (level_state_table(ctx, awaited_byte) == 0);
            call<item_remove>(ctx, taken_item);
            call<item_acquire>(ctx, given_item);
            slot.set_state(2);
            [[fallthrough]];
        case 2:
            // The same trigger as in step 0, tested afresh: if it still holds here, the final
            // scene follows without a wait.
            wait_until(ctx, [&] { return trigger(ctx, 50); });
            request(ctx, final_scene);
            // The state stays at 2, so a script resumed after this waits for trigger 50 and
            // requests the final scene again.
            return;
        default: return;
    }
}
