// Level 1's event scripts: each waits on level conditions, wakes objects by
// id, hands out and retires the goal items, pushes hint cues, watches
// interaction points and starts the level's cutscenes. The stage counter in
// the slot says where a restarted script resumes; each stage runs on into the
// next.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/overlays/keyframe_track/keyframe_track_decl.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level1/script_waits.h"
#include "game/records/game_flow_record.h"
#include "game/records/interact_point.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

namespace {

// With this value the switch of a table-staged script falls to its default case and returns, so a
// counter past the table ends the script without effects.
constexpr s32 no_stage = -1;

// The counter is 16 bits wide in the slot, hence the cast. Scripts call this after a stage's
// effects: a script restarted in the middle of a stage repeats that stage from its start, messages
// and items included, while one restarted after the advance does not.
void stage_advance(const level_event_slot& slot) { slot.set_state((u16)(slot.state() + 1)); }
void message_send(guest_context& ctx, s32 id, u32 message) { call<object_send_message>(ctx, id, message, 0u); }
// The same call as message_send, for callers that need the answer; they take zero as no.
u32 message_reply(guest_context& ctx, s32 id, u32 message) { return call<object_send_message>(ctx, id, message, 0u); }
void cue_push(guest_context& ctx, u32 n) { call<message_cue_push>(ctx, 0u, n); }
void scene_start(guest_context& ctx, u32 definition) { call<cutscene_start>(ctx, tovak1_image.address(definition), 0u); }
void item_give(guest_context& ctx, u32 item) { call<item_acquire>(ctx, item); }
void item_retire(guest_context& ctx, u32 item) { call<item_remove>(ctx, item); }
s32 item_held(guest_context& ctx, u32 item) { return call<item_query>(ctx, item); }
void frame_wait(guest_context& ctx) { call<task_yield>(ctx); }
// The flags are read again on each call, so a polling loop sees a use that happened while the
// script had given up the frame.
bool point_used(guest_context& ctx, u32 point) {
    return (interact_point(ctx, tovak1_image.address(point)).flags() & interact_bits::used) != 0;
}
// At least one frame, then until no requested cutscene is waiting to play.
void wait_scene_played(guest_context& ctx) {
    // The yield stands before the first test, so this costs a frame even when the pending bit is
    // already clear.
    do {
        frame_wait(ctx);
    } while (game_progress(ctx).flags() & progress_bits::cutscene_pending);
}

// The stage a staged script starts at: the label its table names for the
// counter. -1 when the counter is past the table or the word is no label
// (the table's code was then run from the image).
template <std::size_t N>
s32 stage_from_table(guest_context& ctx, const level_event_slot& slot, u32 table, const u32 (&labels)[N],
                     const char* name) {
    const u32 counter = slot.state();
    // The bound has to be checked before the read: N comes from the label list, so the image table
    // must hold as many words as there are labels.
    if (counter >= N) return no_stage;
    // Table entries are four bytes wide: counter 2 reads the word at table + 8.
    const u32 word = guest_read32(ctx, tovak1_image.address(table + 4 * counter));
    // The result is the position of the matching label, not the counter itself, and the first
    // match wins if two labels are equal. The switch cases therefore follow the order of the label
    // list.
    for (u32 i = 0; i < N; ++i)
        if (word == tovak1_image.address(labels[i])) return (s32)i;
    log_printf("tovak1 %s: stage word %08x of counter %u is no stage label\n", name, word, counter);
    // The image code gets the slot in a0, as the script's own argument. Once it comes back,
    // no_stage keeps the caller from running one of its own stages on top.
    ctx.a0() = slot.at;
    ctx.pc = word;
    call_guest_at_pc(ctx);
    return no_stage;
}

// Object 1988 answers message 1 with its keyframe track; 0 when it is not
// there, and then there is no track to set.
void track_flags_refresh(guest_context& ctx) {
    const u32 track = message_reply(ctx, 1988, 1);
    // The reply is used as the address of a record, so zero has to stop here. The caller simply
    // goes on; the last stage of the track script asks again a frame later.
    if (track == 0) {
        log_printf("tovak1 track script: object 1988 gave no keyframe track; flags not set\n");
        return;
    }
    call<track_frame_seek_tovak1>(ctx, keyframe_track_record(ctx, track), 0u, 0x500u, 0x2000u);
}

}  // namespace

// A full run takes the counter from 0 to 3, and from 3 on the script returns at once. A restart at
// 1 skips condition 51 and cue 85 and goes straight to waiting for condition 3.
GUEST_OVERLAY_FUNCTION(tovak1, 0x2e68, script_hint_wake_scene, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    switch (slot.state()) {
        case 0:
            wait_condition(ctx, 51);
            cue_push(ctx, 85);
            stage_advance(slot);
            [[fallthrough]];
        case 1:
            wait_condition(ctx, 3);
            message_send(ctx, 1472, 1);
            message_send(ctx, 1474, 1);
            message_send(ctx, 1673, 2);
            stage_advance(slot);
            [[fallthrough]];
        case 2:
            wait_condition(ctx, 2);
            scene_start(ctx, tovak1_scenes::hint_wake);
            stage_advance(slot);
            return;
        default: return;
    }
}

// Counter 0 means the introduction is still due, 1 that only the point is left, and 2 that the
// script is finished.
GUEST_OVERLAY_FUNCTION(tovak1, 0x2f8c, script_combine_item_point, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    if (slot.state() >= 2) return;
    if (slot.state() == 0) {
        cue_push(ctx, 90);
        game_flow(ctx).set_music_request(4);
        stage_advance(slot);
    }
    // This stands outside the counter 0 branch so that a restart at stage 1 places the point again
    // before the loop polls its used bit.
    call<interact_point_place>(ctx, interact_point(ctx, tovak1_image.address(tovak1_combine_point)), 3116u, 5u,
                               1000u, 0x1010u);
    // Once item 5 has been seen, the item checks stop and the loop only watches the point. The
    // latch is a local, so a restarted script finds it out again from the item query.
    bool item_5_seen = false;
    while (!point_used(ctx, tovak1_combine_point)) {
        charge(ctx, 20);
        if (!item_5_seen) {
            if (item_held(ctx, 5) == 1) {
                item_5_seen = true;
            } else if (item_held(ctx, 4) == 1 && item_held(ctx, 3) == 1) {
                // One each of items 4 and 3 is used up here, after pickup 69 is applied. The latch
                // stays clear: it is the query for item 5 on a later pass that sets it.
                call<pickup_apply>(ctx, 69u);
                call<item_use>(ctx, 4u, 1, 0u, 0u);
                call<item_use>(ctx, 3u, 1, 0u, 0u);
                item_retire(ctx, 148);
            } else if (call<event_condition_test>(ctx, 17u) != 0) {
                // The two 91s are separate numbers, an item in the test and a cue in the push.
                // Holding item 91 or item 4 suppresses the cue but not the two items given below.
                if (item_held(ctx, 91) != 1 && item_held(ctx, 4) != 1) cue_push(ctx, 91);
                item_give(ctx, 148);
                item_give(ctx, 151);
            }
        }
        frame_wait(ctx);
    }
    // The point goes before the scene is requested. The advance to 2 comes last, so a restart
    // before it would place the point and wait for a use again.
    call<interact_point_unregister>(ctx, interact_point(ctx, tovak1_image.address(tovak1_combine_point)));
    scene_start(ctx, tovak1_scenes::combined);
    item_retire(ctx, 151);
    stage_advance(slot);
}

// Each stage wakes objects and the next waits for them, so the advance between the two decides
// whether a restart sends the messages again. A restart at stage 1, for instance, only waits for
// 5274 and 5290 and does not message them a second time.
GUEST_OVERLAY_FUNCTION(tovak1, 0x316c, script_wave_sequence, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    switch (stage_from_table(ctx, slot, tovak1_wave_stages, tovak1_wave_labels, "wave script")) {
        case 0:
            cue_push(ctx, 92);
            cue_push(ctx, 93);
            cue_push(ctx, 94);
            item_give(ctx, 149);
            wait_condition(ctx, 60);
            message_send(ctx, 4155, 1);
            message_send(ctx, 5281, 1);
            message_send(ctx, 5280, 1);
            message_send(ctx, 5274, 0);
            message_send(ctx, 5290, 0);
            stage_advance(slot);
            [[fallthrough]];
        case 1:
            // The waits run one after the other: 5290 is not asked until 5274 holds, and costs no
            // frame if it holds by then.
            wait_entity(ctx, 5274);
            wait_entity(ctx, 5290);
            stage_advance(slot);
            [[fallthrough]];
        case 2:
            wait_condition(ctx, 64);
            message_send(ctx, 5080, 0);
            stage_advance(slot);
            [[fallthrough]];
        case 3:
            wait_entity(ctx, 5080);
            message_send(ctx, 5275, 0);
            // Stage 5 waits for these same two entities to stop being busy before it starts the
            // scene.
            call<entity_cond_start>(ctx, 4307);
            call<entity_cond_start>(ctx, 4308);
            stage_advance(slot);
            [[fallthrough]];
        case 4:
            wait_entity(ctx, 5275);
            stage_advance(slot);
            [[fallthrough]];
        case 5:
            // Message 0 is sent again each frame until 4873 gives a non-zero reply; only then does
            // 4155 get its message 2.
            wait_reply(ctx, 4873, 0);
            message_send(ctx, 4155, 2);
            wait_reply(ctx, 5273, 0);
            wait_reply(ctx, 4194, 0);
            wait_entity(ctx, 4303);
            wait_entity(ctx, 4300);
            wait_entity(ctx, 4297);
            wait_not_busy(ctx, 4307);
            wait_not_busy(ctx, 4308);
            // Item 3 is queried only now, after the waits, so what counts is whether it is held
            // when the scene starts. Any answer other than 1 picks waves_without.
            scene_start(ctx, item_held(ctx, 3) == 1 ? tovak1_scenes::waves_with : tovak1_scenes::waves_without);
            item_retire(ctx, 149);
            stage_advance(slot);
            return;
        default: return;
    }
}

// Stages 0 to 3 run once each and lead into the watch below. Stage 4 is the watch itself, so a
// restart there goes straight to the loop.
GUEST_OVERLAY_FUNCTION(tovak1, 0x34cc, script_switch_sequence, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    switch (stage_from_table(ctx, slot, tovak1_switch_stages, tovak1_switch_labels, "switch script")) {
        case 0:
            wait_condition(ctx, 25);
            message_send(ctx, 6232, 1);
            message_send(ctx, 7167, 1);
            message_send(ctx, 6980, 1);
            item_give(ctx, 150);
            stage_advance(slot);
            [[fallthrough]];
        case 1:
            wait_entity(ctx, 7167);
            wait_entity(ctx, 6980);
            scene_start(ctx, tovak1_scenes::switches);
            stage_advance(slot);
            [[fallthrough]];
        case 2:
            wait_condition(ctx, 90);
            message_send(ctx, 7287, 1);
            stage_advance(slot);
            [[fallthrough]];
        case 3:
            wait_condition(ctx, 18);
            message_send(ctx, 7011, 1);
            stage_advance(slot);
            [[fallthrough]];
        case 4: break;
        default: return;
    }
    // The watch: one pass a frame until object 7272 answers.
    constexpr s32 switches[] = {6999, 7001, 7000};
    for (;;) {
        charge(ctx, 30);
        // The reply of 6232 comes first and hides the exit: while it is non-zero, 7272 is not
        // asked, so the script can end only on a pass where 6232 answers zero.
        if (message_reply(ctx, 6232, 0) != 0) {
            if (message_reply(ctx, 7458, 0) != 0) {
                scene_start(ctx, tovak1_scenes::switch_on);
                wait_scene_played(ctx);
                // The three switches get message 3 only after the scene has played, because
                // wait_scene_played holds the script until the pending bit is clear.
                for (s32 id : switches) message_send(ctx, id, 3);
            }
        } else if (message_reply(ctx, 7272, 0) != 0) {
            scene_start(ctx, tovak1_scenes::switch_exit);
            item_retire(ctx, 150);
            stage_advance(slot);
            return;
        } else if (message_reply(ctx, 7458, 0) != 0) {
            scene_start(ctx, tovak1_scenes::switch_off);
            wait_scene_played(ctx);
        } else {
            bool answered = false;
            // The switches are asked in the order 6999, 7001, 7000 and the first non-zero reply
            // ends the round. If 6999 answers, the other two are not sent message 1 on that pass.
            for (s32 id : switches)
                if (message_reply(ctx, id, 1) != 0) {
                    answered = true;
                    break;
                }
            if (answered) {
                // 7458 gets its message before the scene is requested. The branch above plays the
                // same scene without it, since there 7458 has already answered.
                message_send(ctx, 7458, 1);
                scene_start(ctx, tovak1_scenes::switch_off);
                wait_scene_played(ctx);
            }
        }
        // Every pass that does not return ends here. Without this yield a pass with no scene would
        // start the next one in the same frame and hold up the other tasks.
        frame_wait(ctx);
    }
}

// The slot's counter is neither read nor moved, so a restart begins at the top: it retires item
// 145 and gives item 152 again before waiting.
GUEST_OVERLAY_FUNCTION(tovak1, 0x37f0, script_item_swap_scene, (level_event_slot slot) -> void) {
    charge(ctx, 12);
    (void)slot;
    item_retire(ctx, 145);
    item_give(ctx, 152);
    wait_condition(ctx, 11);
    scene_start(ctx, tovak1_scenes::item_swap);
}

// This also ignores the counter and repeats both waits after a restart. Item 152, which
// script_item_swap_scene gives, is retired here.
GUEST_OVERLAY_FUNCTION(tovak1, 0x3844, script_release_scene, (level_event_slot slot) -> void) {
    charge(ctx, 12);
    (void)slot;
    wait_reply(ctx, 8774, 1);
    wait_entity(ctx, 9261);
    call<stream_request>(ctx, 1u, 1u, 0u);
    item_retire(ctx, 152);
    scene_start(ctx, tovak1_scenes::release);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x38c8, script_track_sequence, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    switch (stage_from_table(ctx, slot, tovak1_track_stages, tovak1_track_labels, "track script")) {
        case 0: {
            // The countdown lives in the image's memory, not in a local. The loop yields, reads,
            // then stores one less, and stops on reading 0: the reads go 89, 88 and so on to 0,
            // which makes 90 frames. The last store wraps below zero, and a restart in stage 0
            // sets 89 again.
            tovak1_track_delay.set(ctx, 89);
            u32 left;
            do {
                frame_wait(ctx);
                left = tovak1_track_delay(ctx);
                tovak1_track_delay.set(ctx, left - 1);
            } while (left != 0);
            cue_push(ctx, 86);
            item_give(ctx, 146);
            stage_advance(slot);
        }
            [[fallthrough]];
        case 1:
            wait_condition(ctx, 19);
            message_send(ctx, 11892, 1);
            // The track is refreshed after 11892 has its message and before the scene is
            // requested; from stage 5 on it is refreshed every frame.
            track_flags_refresh(ctx);
            scene_start(ctx, tovak1_scenes::track);
            stage_advance(slot);
            [[fallthrough]];
        case 2:
            wait_reply(ctx, 11847, 0);
            stage_advance(slot);
            [[fallthrough]];
        case 3:
            // wait_reply may return without yielding, so this puts at least one frame before cue
            // 87 in either case.
            frame_wait(ctx);
            cue_push(ctx, 87);
            item_retire(ctx, 146);
            stage_advance(slot);
            [[fallthrough]];
        case 4:
            wait_condition(ctx, 16);
            message_send(ctx, 11914, 4);
            message_send(ctx, 11915, 4);
            call<help_hint_show>(ctx, 7u);
            cue_push(ctx, 88);
            stage_advance(slot);
            [[fallthrough]];
        case 5:
            // This stage has no exit and does not advance: the task keeps refreshing the track,
            // and a restart with the counter at 5 comes back to this loop.
            for (;;) {
                charge(ctx, 12);
                track_flags_refresh(ctx);
                frame_wait(ctx);
            }
        default: return;
    }
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x3ae8, script_cond_scene, (level_event_slot slot) -> void) {
    charge(ctx, 8);
    (void)slot;
    wait_condition(ctx, 1);
    scene_start(ctx, tovak1_scenes::cond);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x3b2c, script_cond_cue, (level_event_slot slot) -> void) {
    charge(ctx, 8);
    if (slot.state() != 0) return;
    wait_condition(ctx, 20);
    // Here the counter moves before the effect, so a restart from this point on does not push cue
    // 89 a second time.
    stage_advance(slot);
    cue_push(ctx, 89);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x3b90, script_scene_point, (level_event_slot slot) -> void) {
    charge(ctx, 12);
    switch (slot.state()) {
        case 0:
            wait_condition(ctx, 15);
            scene_start(ctx, tovak1_scenes::point_found);
            item_give(ctx, 147);
            stage_advance(slot);
            [[fallthrough]];
        case 1:
            // Both ways into this stage pass through here, so the point is placed a frame later at
            // the earliest, whether the scene was just requested or the script restarted at 1.
            frame_wait(ctx);
            call<interact_point_place>(ctx, interact_point(ctx, tovak1_image.address(tovak1_scene_point)), 13184u,
                                       6u, 800u, 0x1000u);
            while (!point_used(ctx, tovak1_scene_point)) frame_wait(ctx);
            scene_start(ctx, tovak1_scenes::point_used);
            item_retire(ctx, 147);
            // The point stays registered until its use has been seen, as the loop above reads the
            // used bit from this same record.
            call<interact_point_unregister>(ctx, interact_point(ctx, tovak1_image.address(tovak1_scene_point)));
            stage_advance(slot);
            return;
        default: return;
    }
}

// The second pair, 13670 and 12378, is messaged only when both entities of the first pair hold
// their condition. A restart at stage 1 waits for them without waking them again.
GUEST_OVERLAY_FUNCTION(tovak1, 0x3cb4, script_pair_wake, (level_event_slot slot) -> void) {
    charge(ctx, 12);
    switch (slot.state()) {
        case 0:
            wait_condition(ctx, 80);
            message_send(ctx, 12938, 1);
            message_send(ctx, 13217, 1);
            stage_advance(slot);
            [[fallthrough]];
        case 1:
            wait_entity(ctx, 12938);
            wait_entity(ctx, 13217);
            message_send(ctx, 13670, 2);
            message_send(ctx, 12378, 2);
            stage_advance(slot);
            return;
        default: return;
    }
}
