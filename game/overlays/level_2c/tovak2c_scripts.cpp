// Level 2c's event scripts and the task of its patrolling character. Each
// runs as a guest task; the scripts with stages keep theirs in the slot's
// state (a resumed script goes on at the saved stage; a state past the last
// one ends it at once). A wait polls once a frame; a condition that already
// holds costs no frame. No wait has a time-out.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level_2c/level_2c.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/track_record.h"

using namespace tovak2c_data;

namespace {

u32 at(u32 offset) { return tovak2c_image.address(offset); }
bool trigger(guest_context& ctx, u32 n) { return call<event_condition_test>(ctx, n) != 0; }
bool killed(guest_context& ctx, s32 id) { return call<event_object_test>(ctx, id) != 0; }
// Hands back the receiver's answer. Only the last stage of the exit script uses it, as the
// condition it polls on.
u32 send(guest_context& ctx, s32 id, u32 message, u32 argument = 0) {
    return call<object_send_message>(ctx, id, message, argument);
}

template <class Holds>
void wait_until(guest_context& ctx, Holds holds) {
    while (!holds()) call<task_yield>(ctx);
}
// Called for one id after another, this waits for a whole group. The kills may come in any order,
// since an object already killed when its turn comes passes without a yield.
void wait_killed(guest_context& ctx, s32 id) {
    wait_until(ctx, [&] { return killed(ctx, id); });
}

// The trio script.
constexpr s32 trio[3] = {278, 281, 284};
constexpr s32 trio_object = 2345;
// The exit script.
constexpr u32 exit_stages = 5;
constexpr u32 toggle_trigger = 35, release_trigger = 47;
constexpr s32 released[8] = {319, 341, 326, 348, 327, 355, 334, 362};
constexpr s32 gate_object = 783, exit_object = 706;
constexpr u32 near_distance = 1000000, exit_cue = 119;
constexpr u32 exit_zone = 803, exit_zone_group = 4;
// The objective script.
constexpr u32 objective_trigger = 6;
constexpr s32 first_pair[2] = {4468, 4485};
// Starts with the two objects of first_pair, so stage 1 waits for the pair that stage 0 messaged
// and for two more.
constexpr s32 first_kills[4] = {4468, 4485, 4486, 4487};
constexpr s32 point_owner = 5209;
constexpr u32 point_kind = 29, point_range = 800, point_flags = 8, point_used = 0x4;
constexpr s32 second_kills[2] = {4490, 4896};
constexpr s32 woken_object = 4119, last_object = 5015;
// Each later stage takes away the item the stage before gave: 156 is swapped for 158, then 158 for
// 159.
constexpr u32 items[3] = {156, 158, 159};
// The killed notifier: killed entity, notified object.
constexpr s32 notified[2][2] = {{4466, 4106}, {4465, 4107}};
constexpr u32 notify_argument = 0x4000c000;
// The message pair script.
constexpr u32 pair_trigger = 7;
constexpr s32 pair_objects[2] = {2723, 2726};

}  // namespace

// The state is counted up at the end but never tested, so a second run would go through the three
// waits and send the message again.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x1a7c, tovak2c_trio_script, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    for (s32 id : trio) wait_killed(ctx, id);
    send(ctx, trio_object, 0);
    slot.set_state((u16)(slot.state() + 1));
}

// Each stage saves the next number before falling through to the next wait. A script resumed
// during that wait therefore does not repeat the messages and toggles of the stages already done.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x1b10, tovak2c_exit_script, (level_event_slot slot) -> void) {
    charge(ctx, 30);
    // The image's jump table is not read: the stage is range-checked here.
    if (slot.state() >= exit_stages) return;
    const auto next = [&] { slot.set_state((u16)(slot.state() + 1)); };
    // The default label is the body of stage 4, not an end case. Without the range check above, a
    // finished script in state 5 would start the cutscene again.
    switch (slot.state()) {
        case 0:
            wait_until(ctx, [&] { return level_state_table(ctx, exit_byte) == 1; });
            next();
            [[fallthrough]];
        case 1:
            wait_until(ctx, [&] { return trigger(ctx, toggle_trigger); });
            call<event_state_set>(ctx, 1u, 0u);
            next();
            [[fallthrough]];
        case 2:
            wait_until(ctx, [&] { return trigger(ctx, release_trigger); });
            // Everything this stage sends and stores happens without a yield in this function, and
            // the stage number moves on only afterwards. A resume finds the stage either still
            // waiting for its trigger or done.
            for (s32 id : released) send(ctx, id, 0);
            send(ctx, gate_object, 3);
            call<level_toggle_store>(ctx, 1u, 1u);
            call<level_toggle_store>(ctx, 2u, 1u);
            next();
            [[fallthrough]];
        case 3:
            wait_until(ctx, [&] { return call<object_near_player_test>(ctx, exit_object, near_distance) != 0; });
            call<message_cue_push>(ctx, 0u, exit_cue);
            next();
            [[fallthrough]];
        default: {
            // The condition has an effect of its own: message 2 goes to the exit object again on
            // each frame until it answers with something other than 0.
            wait_until(ctx, [&] { return send(ctx, exit_object, 2) != 0; });
            const u32 zone = call<zone_find_by_id>(ctx, exit_zone, exit_zone_group, 0u);
            const game_object player(ctx, player_object(ctx));
            // The zone is put in the player's character record before the cutscene starts, so it
            // is already there for anything the cutscene reads from that record.
            character_record(ctx, player.character()).set_cutscene_zone(zone);
            call<cutscene_start>(ctx, zone_cutscene, 0u);
            call<screen_fade_start>(ctx, zone_cutscene_fade);
            // Written directly instead of through next(). From state 4 both give 5, the value the
            // range check turns away.
            slot.set_state(exit_stages);
            return;
        }
    }
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1df4, trigger_message_pair_script, (level_event_slot) -> void) {
    charge(ctx, 12);
    wait_until(ctx, [&] { return trigger(ctx, pair_trigger); });
    for (s32 id : pair_objects) send(ctx, id, 0);
}

// Four stages with the same save-then-fall-through pattern as the exit script. Here the default
// label is a real end case, so state 4 and above return without a separate range check.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x1e44, tovak2c_objective_script, (level_event_slot slot) -> void) {
    charge(ctx, 30);
    const auto next = [&] { slot.set_state((u16)(slot.state() + 1)); };
    switch (slot.state()) {
        case 0:
            wait_until(ctx, [&] { return trigger(ctx, objective_trigger); });
            for (s32 id : first_pair) send(ctx, id, 0);
            next();
            [[fallthrough]];
        case 1:
            for (s32 id : first_kills) wait_killed(ctx, id);
            call<cutscene_start>(ctx, at(objective_scenes[0]), 0u);
            // The item swap comes before next(), so stage 2, which removes items[1], is only
            // entered once that item has been given.
            call<item_remove>(ctx, items[0]);
            call<item_acquire>(ctx, items[1]);
            next();
            [[fallthrough]];
        case 2: {
            // The point's record lies in the level image, not in a local, so its flags can be
            // polled across frames. A script resumed in this stage places the point again before
            // waiting.
            const interact_point point(ctx, at(use_point));
            call<interact_point_place>(ctx, point, (u32)point_owner, point_kind, point_range, point_flags);
            wait_until(ctx, [&] { return (point.flags() & point_used) != 0; });
            // Unregistered as soon as its use is seen, before the cutscene, so the point is not
            // left registered while the scene and the item swap run.
            call<interact_point_unregister>(ctx, point);
            call<cutscene_start>(ctx, at(objective_scenes[1]), 0u);
            call<item_remove>(ctx, items[1]);
            call<item_acquire>(ctx, items[2]);
            send(ctx, woken_object, 4);
            next();
            [[fallthrough]];
        }
        case 3:
            for (s32 id : second_kills) wait_killed(ctx, id);
            send(ctx, last_object, 0);
            // Moves the state to 4, which the default label ends at once.
            next();
            return;
        default: return;
    }
}

// A single pass and no wait: after one yield each pair is tested once. If 4466 is killed by then,
// 4106 is told; an entity killed later is not reported by this run.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x20a4, tovak2c_killed_notify_script, (level_event_slot) -> void) {
    charge(ctx, 12);
    call<task_yield>(ctx);
    for (const auto& n : notified)
        if (killed(ctx, n[0])) send(ctx, n[1], 1, notify_argument);
}

// ---- The patrol task ------------------------------------------------------------

namespace {

// Set in the block's flags for the length of the patrol and removed again at its end. The loop
// itself watches only the separate abort bit.
constexpr u32 patrol_bits = scripted_character_bits::abort_on_hit | scripted_character_bits::abort_on_target;
constexpr u32 abort_bit = scripted_character_bits::abort;
constexpr u32 walk_nudge = 0x200;
constexpr u32 turned = scripted_character::mark_b, arrived = scripted_character::mark_a;
constexpr s16 anim_turn = 7, anim_walk = 3, anim_stop = 9;
constexpr int pause_frames = 30;

}  // namespace

// Walks between two points until the abort bit appears: turn to the point, follow the track to it,
// stop for up to 30 frames, take the other point. The bit is tested again after each request and
// each wait, so an abort skips the rest of the leg and goes straight to the clean-up after the
// loop.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x2104, tovak2c_patrol_task, (u32 argument) -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const scripted_character_block block(ctx, o.private_block());
    const motion_record motion(ctx, o.motion());
    const auto aborted = [&] { return (block.flags() & abort_bit) != 0; };
    const auto request = [&](s16 anim) { scripted_character_request(ctx, o, anim); };
    const auto clear_e = [&](u32 bits) { o.set_flags_e(o.flags_e() & ~bits); };

    // Parts 1 and 2 start over.
    const u32 first = part_set(ctx, o.part_set()).first_part();
    // Part records lie one after another from the first; k starts at 1, so part 0 keeps its
    // previous id.
    for (u32 k = 1; k <= 2; ++k) anim_part(ctx, first + anim_part::record_size * k).set_previous_id(0xffff);
    const u32 points = at(patrol_points);
    u32 i = call<actor_point_index>(ctx, points, 2u);
    block.set_flags(block.flags() | patrol_bits);
    while (!aborted()) {
        charge(ctx, 20);
        // Wraps the index over the two points: after point 1 the following index is 2, which
        // becomes 0. A start index above 1 from actor_point_index is also brought to 0 here,
        // before it is used to form an address.
        if (i > 1) i = 0;
        const track_point point(ctx, points + track_point::record_size * i);
        for (u32 k = 0; k < 3; ++k) motion.set_walk_target(k, point.pos(k));
        request(anim_turn);
        // A mark left over from the leg before would end the wait below after one frame, so it is
        // cleared before waiting.
        clear_e(turned);
        if (aborted()) break;
        do {
            // Put in again on every frame of the turn, before the yield, and no longer added once
            // the turned mark or an abort ends the loop.
            motion.set_commands(motion.commands() | walk_nudge);
            call<task_yield>(ctx);
        } while ((o.flags_e() & turned) == 0 && !aborted());
        if (aborted()) break;
        // The track starts only after the turn has finished, and before the walk animation is
        // requested.
        call<object_track_start>(ctx, 0u, point, 1u);
        request(anim_walk);
        clear_e(arrived);
        if (aborted()) break;
        // Yields before the first test, so the walk lasts at least one frame even if the mark is
        // set at once.
        do call<task_yield>(ctx);
        while ((o.flags_e() & arrived) == 0 && !aborted());
        if (aborted()) break;
        request(anim_stop);
        const u32 following = i + 1;
        for (int f = 0; f < pause_frames && !aborted(); ++f) call<task_yield>(ctx);
        if (aborted()) break;
        i = following;
    }
    // Only the two patrol bits are removed. The abort bit stays as it was for whatever reads the
    // block next.
    block.set_flags(block.flags() & ~patrol_bits);
    // Both ways out of the loop, the loop test and the breaks, end here: the scripted character
    // task's address goes to task_exit with this task's own argument.
    call<task_exit>(ctx, scripted_character_task_tovak2c::address(), argument);
}
