// Level 3a's entry routine, event scripts and condition routine. The
// objective script runs as the task of its level event slot and keeps its
// step in the slot's state: a resumed script goes on at the saved step, and a
// state past the last step (the chain done, then started again) runs it from
// step 0. A step polls once a frame and, when its condition holds, acts and
// goes straight on to the next step. No wait has a time-out.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/animation/entity_status.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/overlays/level_3a/level_3a.h"
#include "game/records/entity_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/interact_point.h"

using namespace tovak3a_data;

namespace {

// saved_group_table bytes: the opening shown, the cart used, the goals delivered.
constexpr u32 opening_shown = 125, cart_used = 126, goals_delivered = 127;
// Each of these items is held for one stretch of the level: cart_item is given with the cart
// scene, pair_item while objects 133 and 134 are the goal, delivery_item until both carts arrive,
// target_item until object 1755 is killed.
constexpr u32 opening_item = 160, cart_item = 162, pair_item = 163, delivery_item = 164, target_item = 165;
constexpr s16 level_music = 17;
constexpr u32 delivery_trigger = 8;
constexpr s32 near_distance_squared = 1600 * 1600;
// States 0 to 4 name the step to run next. 5 is one past the last step, so a script started again
// with it meets the reset at the top and begins at step 0.
constexpr u16 last_step = 4, finished = 5;

u32 at(u32 offset) { return tovak3a_image.address(offset); }
bool trigger(guest_context& ctx, u32 n) { return call<event_condition_test>(ctx, n) != 0; }
bool killed(guest_context& ctx, s32 id) { return call<event_object_test>(ctx, id) != 0; }
// Just the value 1 counts as set; another nonzero byte in the table reads as false.
bool flag(guest_context& ctx, u32 byte) { return level_state_table(ctx, byte) == 1; }
u32 reply(guest_context& ctx, s32 id) { return call<object_send_message>(ctx, id, 0u, 0u); }
void scene(guest_context& ctx, u32 definition) { call<cutscene_start>(ctx, at(definition), 0u); }

// Tests before it yields, so a condition that already holds costs no frame and several such waits
// can pass in the same frame.
template <class Holds>
void wait_until(guest_context& ctx, Holds holds) {
    while (!holds()) call<task_yield>(ctx);
}
// The waits that yield once before their first test.
template <class Holds>
void wait_after_yield(guest_context& ctx, Holds holds) {
    // At least one frame passes here. Callers test the condition themselves first and skip the
    // wait when it already holds.
    do call<task_yield>(ctx);
    while (!holds());
}

}  // namespace

// Runs on each entry to the level. The item routine and the music request are repeated every time,
// while the opening item and scene are guarded by byte 125 and come once.
GUEST_OVERLAY_FUNCTION(tovak3a, 0xb3c, tovak3a_level_entry, () -> void) {
    charge(ctx, 20);
    call<item_state_routine>(ctx, opening_item);
    game_flow(ctx).set_music_request(level_music);
    if (flag(ctx, opening_shown)) return;
    call<item_acquire>(ctx, opening_item);
    scene(ctx, opening_scene);
    level_state_table.set(ctx, opening_shown, 1);
}

// Each step saves the next state after its own acts and before falling through, so a script
// resumed at state n does not repeat the scenes, items and messages of the steps before n.
GUEST_OVERLAY_FUNCTION(tovak3a, 0xc18, tovak3a_objective_script, (level_event_slot slot) -> void) {
    charge(ctx, 30);
    if (slot.state() > last_step) slot.set_state(0);
    switch (slot.state()) {
        case 0:
            wait_until(ctx, [&] { return trigger(ctx, 1); });
            // One frame passes between the trigger and the acts, even when the trigger held on the
            // first test.
            call<task_yield>(ctx);
            for (u32 toggle : {3u, 4u, 5u}) call<event_state_set>(ctx, toggle, 0u);
            scene(ctx, cart_scene);
            call<item_acquire>(ctx, cart_item);
            slot.set_state(1);
            [[fallthrough]];
        case 1:
            // The two kills are awaited in turn, and 136 is not tested again once its wait has
            // passed.
            wait_until(ctx, [&] { return killed(ctx, 136); });
            wait_until(ctx, [&] { return killed(ctx, 138); });
            // The carts script removes delivery_item right after it sets this byte. Giving the
            // item once the byte is set would leave it with no removal to come.
            if (!flag(ctx, goals_delivered)) {
                call<item_acquire>(ctx, delivery_item);
                if (!flag(ctx, cart_used)) scene(ctx, delivery_scene);
            }
            slot.set_state(2);
            [[fallthrough]];
        case 2:
            // A cart used before this step lets the script go on in the same frame; otherwise it
            // yields until byte 126 becomes 1.
            if (!flag(ctx, cart_used)) wait_after_yield(ctx, [&] { return flag(ctx, cart_used); });
            call<message_cue_push>(ctx, 0u, 120u);
            slot.set_state(3);
            [[fallthrough]];
        case 3:
            if (!flag(ctx, goals_delivered)) wait_after_yield(ctx, [&] { return flag(ctx, goals_delivered); });
            // The message and item are skipped when both objects are already dead; one survivor is
            // enough to give them.
            if (!killed(ctx, 133) || !killed(ctx, 134)) {
                call<message_cue_push>(ctx, 0u, 121u);
                call<item_acquire>(ctx, pair_item);
            }
            slot.set_state(4);
            [[fallthrough]];
        // After the reset at the top, state 4 is the one value that lands here.
        default:
            wait_until(ctx, [&] { return killed(ctx, 133); });
            wait_until(ctx, [&] { return killed(ctx, 134); });
            // Runs whether or not step 3 gave the item.
            call<item_remove>(ctx, pair_item);
            wait_until(ctx, [&] { return killed(ctx, 1755); });
            // Both tests must hold in the same frame, and the distance to 1714 is tested just in
            // frames where 1559 gives a nonzero reply.
            wait_until(ctx, [&] {
                return reply(ctx, 1559) != 0 && call<object_near_player_test>(ctx, 1714, (u32)near_distance_squared) != 0;
            });
            scene(ctx, final_scene);
            slot.set_state(finished);
            return;
    }
}

// Runs beside the objective script and sets the byte that its step 3 waits for. Both objects must
// pass the state test in the same frame.
GUEST_OVERLAY_FUNCTION(tovak3a, 0xffc, tovak3a_carts_delivered_script, () -> void) {
    charge(ctx, 20);
    wait_until(ctx, [&] {
        return call<event_object_state_test>(ctx, 1665, delivery_trigger) != 0 &&
               call<event_object_state_test>(ctx, 1666, delivery_trigger) != 0;
    });
    scene(ctx, delivered_scene);
    level_state_table.set(ctx, goals_delivered, 1);
    call<item_remove>(ctx, delivery_item);
}

// Gives target_item for as long as object 1755 lives, the same object whose death the last
// objective step awaits.
GUEST_OVERLAY_FUNCTION(tovak3a, 0x1074, tovak3a_trigger_two_script, () -> void) {
    charge(ctx, 20);
    wait_until(ctx, [&] { return trigger(ctx, 2); });
    call<task_yield>(ctx);
    call<item_acquire>(ctx, target_item);
    scene(ctx, trigger_two_scene);
    wait_until(ctx, [&] { return killed(ctx, 1755); });
    call<item_remove>(ctx, target_item);
}

// Places the use point with object 1563, waits for its used bit, takes the point out of use and
// then sends message 6 to the same object.
GUEST_OVERLAY_FUNCTION(tovak3a, 0x10f4, tovak3a_use_point_script, () -> void) {
    charge(ctx, 20);
    const interact_point point(ctx, at(use_point));
    call<interact_point_place>(ctx, point, 1563u, 48u, 400u, 16u);
    const auto used = [&] { return (point.flags() & interact_bits::used) != 0; };
    if (!used()) wait_after_yield(ctx, used);
    call<interact_point_unregister>(ctx, point);
    call<object_send_message>(ctx, 1563, 6u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x1190, tovak3a_switch_cutscene_script, () -> void) {
    charge(ctx, 10);
    wait_until(ctx, [&] { return reply(ctx, 1560) != 0; });
    scene(ctx, switch_scene);
}

// Answers at once without yielding: the first of the three that is not killed gives 0, and 1 needs
// all three.
GUEST_OVERLAY_FUNCTION(tovak3a, 0x11dc, tovak3a_trio_killed_test, () -> u32) {
    charge(ctx, 20);
    for (s32 id : {126, 127, 128})
        if (!entity_killed(ctx, id)) return 0;
    return 1;
}
