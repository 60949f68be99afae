// Level 2a's event scripts. Each runs as the task of one level event slot:
// its step is the slot's state (a resumed script goes on at the saved step;
// a state past the last step ends it at once), escort A's countdown is the
// slot's value. A step polls once a frame and, when its condition holds,
// acts and goes straight on to the next step. No wait has a time-out.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_2a/level_2a.h"
#include "game/declarations/overlays/level_2a/level_2a_internal.h"
#include "game/records/escort_route_entry.h"
#include "game/records/game_flow_record.h"
#include "runtime/core/log.h"

namespace {

constexpr s32 escort_a = 53, escort_b = 54;
constexpr s32 guards[3] = {81, 51, 50};       // killed before the end
constexpr s32 finale_targets[4] = {2146, 2147, 2148, 2161};
constexpr u32 objective_item = 153;
constexpr s32 countdown_frames = 240;
constexpr u32 arrival_trigger = 30;           // the object trigger of an escort that has arrived
constexpr s16 alarm_music = 9;
constexpr u32 cue_shown = 9, cue_plain = 0;   // message_cue_push flags
// Escort A's states that the failures lead to, and the final state.
constexpr u16 escort_b_alone = 9, escort_a_done = 12, escort_b_done = 5;

u32 at(u32 offset) { return tovak2a_image.address(offset); }
bool trigger(guest_context& ctx, u32 n) { return call<event_condition_test>(ctx, n) != 0; }
bool killed(guest_context& ctx, s32 id) { return call<event_object_test>(ctx, id) != 0; }
bool lost(guest_context& ctx, s32 id) { return call<escort_lost_test>(ctx, id) != 0; }
bool arrived(guest_context& ctx, s32 id) { return call<event_object_state_test>(ctx, id, arrival_trigger) != 0; }
bool failing(guest_context& ctx, s32 id) { return killed(ctx, id) || lost(ctx, id); }
void cue(guest_context& ctx, u32 flags, u32 n) { call<message_cue_push>(ctx, flags, n); }
void scene(guest_context& ctx, u32 definition) { call<cutscene_start>(ctx, at(definition), 0u); }
u32 reply(guest_context& ctx, s32 id, u32 message) { return call<object_send_message>(ctx, id, message, 0u); }

// Each frame: the condition, then (when it does not hold) the failure test;
// a frame passes when neither holds. True when the condition held.
template <class Holds, class Fails>
bool wait_unless(guest_context& ctx, Holds holds, Fails fails) {
    for (;;) {
        if (holds()) return true;
        if (fails()) return false;
        call<task_yield>(ctx);
    }
}
template <class Holds>
void wait_until(guest_context& ctx, Holds holds) {
    while (!holds()) call<task_yield>(ctx);
}

// The four kill waits and the trigger-30 wait of the end, failing on the
// escort's death in all four and on its loss in the last.
bool wait_for_the_end(guest_context& ctx, s32 escort) {
    for (s32 id : guards)
        if (!wait_unless(ctx, [&] { return killed(ctx, id); }, [&] { return killed(ctx, escort); })) return false;
    return wait_unless(ctx, [&] { return trigger(ctx, arrival_trigger); }, [&] { return failing(ctx, escort); });
}

// Escort A, only as a live object: its sub-script restarted and its route opened.
void escort_a_route(guest_context& ctx, u32 n) {
    const u32 o = call<object_lookup>(ctx, (u32)escort_a, 2u, 0u);
    if (o == 0) return;
    call<actor_script_start>(ctx, o, at(tovak2a_data::escort_a_route_script));
    escort_route_open(ctx, at(tovak2a_data::escort_a_route), tovak2a_data::route_entries, n);
}

// Escort B, live or as its entity record: its route opened, and its
// sub-script restarted first when it is live.
void escort_b_route(guest_context& ctx, u32 n) {
    const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, escort_b, 0u);
    if (r.found == 0) return;
    if (r.live) call<actor_script_start>(ctx, r.found, at(tovak2a_data::escort_b_route_script));
    escort_route_open(ctx, at(tovak2a_data::escort_b_route), tovak2a_data::route_entries, n);
}

}  // namespace

void escort_route_open(guest_context& ctx, u32 table, u32 entries, u32 n) {
    if (n + 2 >= entries) {
        log_printf("tovak2a escort route: entry %u lies past the table of %u entries; route unchanged\n", n + 2,
                   entries);
        return;
    }
    for (u32 k = n; k >= 1; --k) table_entry<escort_route_entry>(ctx, table, k).set_mark(0);
    table_entry<escort_route_entry>(ctx, table, n + 1).set_mark(-1);
    const escort_route_entry next = table_entry<escort_route_entry>(ctx, table, n + 2);
    const escort_route_entry head = table_entry<escort_route_entry>(ctx, table, 0);
    head.set_target(next.target());
    head.set_target_extra(next.target_extra());
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0xe14, tovak2a_escort_a_script, (level_event_slot slot) -> void) {
    charge(ctx, 30);
    const auto a_fails = [&] { return failing(ctx, escort_a); };
    const auto a_dies = [&] { return killed(ctx, escort_a); };
    const auto b_fails = [&] { return failing(ctx, escort_b); };
    // Escort A failed: the mission goes on with escort B alone.
    const auto failure_a = [&] { slot.set_state(escort_b_alone); };
    // Escort B failed after that: the mission ends.
    const auto failure_b = [&] {
        slot.set_state(escort_a_done);
        cue(ctx, cue_plain, 111);
        call<item_remove_failed>(ctx, objective_item);
    };
    const auto route_step = [&](u32 condition, auto fails, u32 route, u16 next) {
        if (!wait_unless(ctx, [&] { return trigger(ctx, condition); }, fails)) return failure_a();
        escort_a_route(ctx, route);
        slot.set_state(next);
    };
    for (;;) {
        charge(ctx, 10);
        switch (slot.state()) {
            case 0:
                if (!wait_unless(ctx, [&] { return trigger(ctx, 14); }, a_fails)) {
                    failure_a();
                    continue;
                }
                cue(ctx, cue_shown, 95);
                escort_a_route(ctx, 3);
                slot.set_value((u32)countdown_frames);
                slot.set_state(1);
                continue;
            case 1:
                if (!wait_unless(
                        ctx,
                        [&] {
                            slot.set_value(slot.value() - 1);
                            return (s32)slot.value() <= 0;
                        },
                        a_fails)) {
                    failure_a();
                    continue;
                }
                cue(ctx, cue_shown, 96);
                slot.set_state(2);
                continue;
            case 2:
                if (!wait_unless(ctx, [&] { return trigger(ctx, 9); }, a_fails)) {
                    failure_a();
                    continue;
                }
                cue(ctx, cue_shown, 100);
                escort_a_route(ctx, 5);
                slot.set_state(3);
                continue;
            case 3: route_step(10, a_dies, 8, 4); continue;
            case 4: route_step(11, a_dies, 14, 5); continue;
            case 5: route_step(12, a_dies, 18, 6); continue;
            case 6:
                if (!wait_unless(ctx, [&] { return arrived(ctx, escort_a); }, a_dies)) {
                    failure_a();
                    continue;
                }
                slot.set_state(7);
                continue;
            case 7:
                if (!wait_unless(ctx, [&] { return arrived(ctx, escort_b) || killed(ctx, escort_b); }, a_dies)) {
                    failure_a();
                    continue;
                }
                slot.set_state(8);
                continue;
            case 8:
                if (!wait_for_the_end(ctx, escort_a)) {
                    failure_a();
                    continue;
                }
                scene(ctx, failing(ctx, escort_b) ? tovak2a_data::ending_one_scene : tovak2a_data::ending_both_scene);
                call<item_remove>(ctx, objective_item);
                slot.set_state(escort_a_done);
                return;
            case 9:
                if (!wait_unless(ctx, [&] { return arrived(ctx, escort_b); }, b_fails)) return failure_b();
                slot.set_state(10);
                continue;
            case 10:
                if (!wait_for_the_end(ctx, escort_b)) return failure_b();
                scene(ctx, tovak2a_data::ending_one_scene);
                call<item_remove>(ctx, objective_item);
                slot.set_state(escort_a_done);
                return;
            case 11: return failure_b();
            default: return;
        }
    }
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0x14e4, tovak2a_escort_b_script, (level_event_slot slot) -> void) {
    charge(ctx, 30);
    const auto b_dies = [&] { return killed(ctx, escort_b); };
    const auto b_fails = [&] { return failing(ctx, escort_b); };
    // Each step: its trigger, failing on `fails`: ending E (state 5).
    const auto step = [&](u32 condition, auto fails) {
        if (wait_unless(ctx, [&] { return trigger(ctx, condition); }, fails)) return true;
        slot.set_state(escort_b_done);
        return false;
    };
    for (;;) {
        charge(ctx, 10);
        switch (slot.state()) {
            case 0:
                if (!step(14, b_dies)) return;
                escort_b_route(ctx, 3);
                slot.set_state(1);
                continue;
            case 1:
                if (!step(9, b_fails)) return;
                cue(ctx, cue_shown, 108);
                escort_b_route(ctx, 6);
                slot.set_state(2);
                continue;
            case 2:
                if (!step(10, b_fails)) return;
                cue(ctx, cue_shown, 107);
                // Not while escort A lies killed (and is not merely lost).
                if (!killed(ctx, escort_a) || lost(ctx, escort_a)) cue(ctx, cue_shown, 98);
                escort_b_route(ctx, 10);
                slot.set_state(3);
                continue;
            case 3:
                if (!step(11, b_dies)) return;
                escort_b_route(ctx, 14);
                slot.set_state(4);
                continue;
            case 4:
                if (!step(12, b_dies)) return;
                escort_b_route(ctx, 18);
                slot.set_state(escort_b_done);
                return;
            default: return;
        }
    }
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0x193c, tovak2a_alarm_script, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    (void)slot;
    wait_until(ctx, [&] { return trigger(ctx, 1) || trigger(ctx, 36); });
    call<object_send_message>(ctx, 2088, 2u, 0u);
    call<object_send_message>(ctx, 2161, 0u, 0u);
    game_flow(ctx).set_music_request(alarm_music);
    if (call<event_object_test>(ctx, 2171) != 0) return;
    call<object_send_message>(ctx, 2159, 1u, 0u);
    call<entity_cond_prepare>(ctx, 2171);
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0x19d4, tovak2a_finale_script, (level_event_slot slot) -> void) {
    charge(ctx, 30);
    const auto all_killed = [&] {
        for (s32 id : finale_targets)
            if (!killed(ctx, id)) return false;
        return true;
    };
    switch (slot.state()) {
        case 0:
            wait_until(ctx, [&] { return trigger(ctx, 31); });
            call<event_state_set>(ctx, 0u, 0u);
            slot.set_state(1);
            [[fallthrough]];
        case 1:
            wait_until(ctx, [&] { return reply(ctx, 2274, 0) != 0; });
            slot.set_state(2);
            [[fallthrough]];
        case 2:
            if (all_killed() && reply(ctx, 2088, 1) != 0) {
                scene(ctx, tovak2a_data::finale_scene);
                return;
            }
            cue(ctx, cue_shown, 113);
            slot.set_state(3);
            [[fallthrough]];
        case 3:
            for (s32 id : finale_targets) wait_until(ctx, [&] { return killed(ctx, id); });
            wait_until(ctx, [&] { return reply(ctx, 2088, 1) != 0; });
            scene(ctx, tovak2a_data::finale_scene);
            slot.set_state(4);
            return;
        default: return;
    }
}
