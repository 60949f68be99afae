// Level 3b's scene routines, level start, music and reverb, hint handler,
// event scripts and the routine that takes an object out of collisions.
// The scripts run as guest tasks: a script with steps keeps its step in the
// slot's state (a resumed script goes on at the saved step; a state past the
// last step ends it at once). No wait has a time-out.
#include "game/overlays/level_3b_3g/tovak3b.h"

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/level_2a/level_2a_internal.h"
#include "game/records/actor_requests_record.h"
#include "game/records/audio_options.h"
#include "game/records/collision_body.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "runtime/core/log.h"

using namespace tovak3b_ids;

namespace {

u32 at(u32 offset) { return tovak3b_image.address(offset); }

// One line of a message table: the receiving object's id and the message code, so {1565, 2} sends
// message 2 to object 1565.
struct message_row {
    s32 id;
    u32 message;
};
// The array length is deduced from the table, so a row can be added or dropped without a count or
// end marker. Rows go out in table order with argument 0, and the replies are ignored.
template <std::size_t N>
void send_all(guest_context& ctx, const message_row (&rows)[N]) {
    for (const message_row& r : rows) call<object_send_message>(ctx, r.id, r.message, 0u);
}

constexpr message_row prepare_messages[] = {{1565, 2}, {1716, 2}, {1576, 3}, {1570, 3}, {1577, 3},
                                            {1566, 2}, {1572, 2}, {1571, 2}, {61, 2},   {63, 2}};
// Beyond the objects of the prepare table, this one also reaches 1795, 1796 and 1808. Objects
// 1576, 1570 and 1577 run one code ahead of their neighbours here (4 against 3), as they do in the
// prepare table (3 against 2).
constexpr message_row finish_messages[] = {{1565, 3}, {1716, 3}, {1576, 4}, {1570, 4}, {1577, 4},
                                           {1566, 3}, {1572, 3}, {1571, 3}, {1795, 3}, {1796, 3},
                                           {61, 3},   {63, 3},   {1808, 1}};
// Most objects go back to their prepare code 2, but 1576, 1570 and 1577 get 5 instead of 3, so
// sending the prepare table again would not do the same.
constexpr message_row restore_messages[] = {{1565, 2}, {1716, 2}, {1576, 5}, {1570, 5}, {1577, 5},
                                            {1566, 2}, {1572, 2}, {1571, 2}, {1795, 2}, {1796, 2},
                                            {61, 2},   {63, 2},   {1617, 1}, {1746, 1}};
constexpr s32 finish_place[3] = {16915, 5142, -16633};
// Angles count 4096 to a full turn, so 2048 is half a turn.
constexpr s16 finish_yaw = 2048;
constexpr u32 motion_angles_set = 0x4;  // motion commands: take the new angles
constexpr u32 reverb_on = 0x40000000;   // player flags D
constexpr u32 reverb_deep = 127, reverb_none = 0;

// Whether the running cutscene's record has the skip flag; no record counts as not.
bool scene_skipped(guest_context& ctx, const char* who) {
    const u32 record = cutscene_current(ctx);
    // With no record there are no flags to read, so callers take the unskipped path and leave out
    // their skip-only work.
    if (record == 0) {
        log_printf("tovak3b %s: no cutscene record\n", who);
        return false;
    }
    return cutscene_record(ctx, record).has(cutscene_bits::skipped);
}

// The condition is tested before the first yield, so one that already holds costs no wait. It is
// evaluated again after each yield, and any side effects it has are repeated with it.
template <class Holds>
void wait_until(guest_context& ctx, Holds holds) {
    while (!holds()) call<task_yield>(ctx);
}
// Any non-zero reply counts as yes. Used inside wait_until, this sends the message again on every
// poll, so the receiver's handler runs each time.
bool answers(guest_context& ctx, s32 id, u32 message) { return call<object_send_message>(ctx, id, message, 0u) != 0; }

// Squares and sum of s16 differences wrap in 32 bits as the game's code does.
s32 squared_distance(const s16 (&a)[3], const s16 (&b)[3]) {
    u32 sum = 0;
    for (int i = 0; i < 3; ++i) {
        // Unsigned arithmetic keeps the wrap well defined and still squares negative differences
        // correctly: -300 becomes 0xfffffed4, whose square modulo 2^32 is 90000.
        const u32 d = (u32)((s32)a[i] - (s32)b[i]);
        sum += d * d;
    }
    return (s32)sum;
}

// The vector above the callee's 16 home bytes.
struct place_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, place, 16);
    using guest_record::guest_record;
};

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3b, 0x578, tovak3b_scene_prepare, () -> void) {
    charge(ctx, 40);
    send_all(ctx, prepare_messages);
    call<actor_slot_bind_zero>(ctx, 0u, at(tovak3b_data::slot_0_place));
    call<object_face_point>(ctx, face_point_request(ctx, at(tovak3b_data::face_point)));
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x64c, tovak3b_scene_finish, () -> void) {
    charge(ctx, 60);
    // Only a skipped scene needs its end state forced: the messages, the player's place and the
    // facing. Everything after this block runs whether or not the scene was skipped.
    if (scene_skipped(ctx, "scene finish")) {
        send_all(ctx, finish_messages);
        const u32 player = player_object(ctx);
        if (player == 0) {
            log_printf("tovak3b scene finish: no player to place\n");
        } else {
            {
                // object_set_position takes the vector as a guest record, so the three constants
                // have to be copied into a guest stack frame first.
                guest_frame_of<place_frame> frame(ctx);
                const long_vector place = frame->place();
                for (int i = 0; i < 3; ++i) place.set_v(i, finish_place[i]);
                call<object_set_position>(ctx, game_object(ctx, player), place, 1u);
            }
            const u32 motion = game_object(ctx, player).motion();
            // A player without a motion record keeps the new position, and only the turn is left
            // out.
            if (motion != 0) {
                const motion_record m(ctx, motion);
                m.set_angle(0, 0);
                m.set_angle(1, finish_yaw);
                m.set_angle(2, 0);
                // The command bit is added to those already pending, so commands set earlier are
                // not lost.
                m.set_commands(m.commands() | motion_angles_set);
            }
        }
    }
    // Object 1808 is looked up after the skip messages, which include one for it, and is deleted
    // only if the lookup finds it live.
    const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, finish_removed, 0u);
    if (r.live) call<object_post_delete>(ctx, game_object(ctx, r.found), 1u);
    level_state_table.set(ctx, finish_done, 1);
    game_flow(ctx).set_music_request(track_a);
    // Track 19 has just been requested, so clearing the alternation makes tovak3b_music_and_reverb
    // ask for track 20 next. The pause of 150 equals the shortest one that routine draws.
    tovak3b_music_alternate.set(ctx, 0);
    tovak3b_music_pause.set(ctx, 150);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x814, tovak3b_pickup_scene_end, () -> void) {
    charge(ctx, 16);
    call<pickup_apply>(ctx, pickup_scene_pickup);
    // The pickup is applied in both cases; object 1717 gets its message only when the scene was
    // skipped.
    if (scene_skipped(ctx, "pickup scene end")) call<object_send_message>(ctx, 1717, 1u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x860, tovak3b_scene_restore, () -> void) {
    charge(ctx, 40);
    send_all(ctx, restore_messages);
    // Takes back the mark that tovak3b_scene_finish sets.
    level_state_table.set(ctx, finish_done, 0);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x95c, tovak3b_level_start, () -> void) {
    charge(ctx, 24);
    call<item_state_routine>(ctx, opening_item);
    // The table byte keeps the opening scene from starting again on a later level start, while the
    // item calls around it run every time.
    if (level_state_table(ctx, opening_shown) != 1) {
        call<cutscene_start>(ctx, at(tovak3b_data::opening_scene), 0u);
        level_state_table.set(ctx, opening_shown, 1);
    }
    call<item_acquire>(ctx, second_item);
    call<item_acquire>(ctx, opening_item);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x9c0, tovak3b_music_and_reverb, () -> void) {
    charge(ctx, 40);
    // While either stream is busy the pause is drawn anew on each call, so the countdown really
    // begins only once both are quiet.
    bool rearm = (stream_state(ctx) & (stream_bits::voice_clip | stream_bits::music_track)) != 0;
    if (!rearm) {
        // The test uses the value from before the decrement: a pause of 150 passes 150 quiet calls
        // and the request goes out on the 151st.
        const s32 t = tovak3b_music_pause(ctx);
        tovak3b_music_pause.set(ctx, t - 1);
        if (t <= 0) {
            const bool alternate = tovak3b_music_alternate(ctx) != 0;
            game_flow(ctx).set_music_request(alternate ? track_a : track_b);
            tovak3b_music_alternate.set(ctx, alternate ? 0 : 1);
            rearm = true;
        }
    }
    // The draw gives 5 to 14 steps of 30 frames, that is 150 to 420. A random value of 17 gives 7
    // + 5 = 12 steps, or 360 frames.
    if (rearm) tovak3b_music_pause.set(ctx, (s32)((game_random_next(ctx) % 10 + 5) * 30));
    const u32 player = player_object(ctx);
    const bool deep = player != 0 && (game_object(ctx, player).flags_d() & reverb_on) != 0;
    call<reverb_depth_set>(ctx, deep ? reverb_deep : reverb_none);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0xb20, tovak3b_proximity_hint, (help_state_record state, help_hint entry, u32 phase) -> void) {
    charge(ctx, 30);
    // A non-zero phase handles only the time limit: the hint goes after 150 frames, however near
    // the player still is.
    if (phase != 0) {
        if (state.shown_frames() >= hint_frames) call<help_hint_dismiss>(ctx, state, 1u);
        return;
    }
    const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, hint_object, 4u);
    const u32 player = player_object(ctx);
    if (!r.live || player == 0) return;
    const game_object o(ctx, r.found), p(ctx, player);
    const s16 a[3] = {o.centre(0), o.centre(1), o.centre(2)}, b[3] = {p.centre(0), p.centre(1), p.centre(2)};
    // The limit is 512 * 512 - 1, so the centres must be less than 512 units apart. An offset of
    // (300, 0, 400) gives 250000 and shows the hint; (512, 0, 0) gives 262144 and does not.
    if (squared_distance(a, b) <= hint_range_squared) call<help_hint_show>(ctx, (u32)entry.index());
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0xc2c, tovak3b_event_object_1621, (level_event_slot slot) -> void) {
    charge(ctx, 16);
    if (slot.state() != 0) return;
    wait_until(ctx, [&] { return answers(ctx, 1621, 0u); });
    // The state is advanced before the scene starts, so a script resumed from here on ends at once
    // and does not start the scene twice.
    slot.set_state((u16)(slot.state() + 1));
    call<cutscene_start>(ctx, at(tovak3b_data::object_1621_scene), 0u);
    call<item_remove>(ctx, third_item);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0xca8, tovak3b_event_condition_1, (level_event_slot slot) -> void) {
    charge(ctx, 16);
    if (slot.state() != 0) return;
    wait_until(ctx, [&] { return call<event_condition_test>(ctx, 1u) != 0; });
    slot.set_state((u16)(slot.state() + 1));
    call<cutscene_start>(ctx, at(tovak3b_data::condition_1_scene), 0u);
    // Item 166 is exchanged for 167, the item that tovak3b_event_object_1621 takes away.
    call<item_remove>(ctx, opening_item);
    call<item_acquire>(ctx, third_item);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0xed0, tovak3b_event_object_1746, (level_event_slot slot) -> void) {
    charge(ctx, 16);
    if (slot.state() != 0) return;
    wait_until(ctx, [&] { return answers(ctx, 1746, 5u); });
    slot.set_state((u16)(slot.state() + 1));
    call<cutscene_start>(ctx, at(tovak3b_data::object_1746_scene), 0u);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0xf44, tovak3b_message_cue_steps, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    auto step = [&] { slot.set_state((u16)(slot.state() + 1)); };
    switch (slot.state()) {
        case 0:
            call<message_cue_push>(ctx, 0u, 122u);
            // Each step pushes its cue before advancing the state. A script resumed in state 1
            // therefore goes straight to its wait without pushing cue 122 again.
            step();
            [[fallthrough]];
        case 1:
            wait_until(ctx, [&] { return call<event_condition_test>(ctx, 3u) != 0; });
            call<message_cue_push>(ctx, 0u, 123u);
            step();
            [[fallthrough]];
        case 2:
            wait_until(ctx, [&] {
                // One non-zero test is enough, and the later items are not tested once an earlier
                // one has answered.
                return call<item_trigger_test>(ctx, 46u) != 0 || call<item_trigger_test>(ctx, 45u) != 0 ||
                       call<item_trigger_test>(ctx, 44u) != 0;
            });
            call<message_cue_push>(ctx, 0u, 124u);
            step();
            return;
        default: return;
    }
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x1040, tovak3b_pickup_respawner, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    struct pickup {
        s32 entity;
        u32 item;
    };
    constexpr pickup pickups[] = {{1671, 46}, {1672, 45}};
    constexpr u32 killed_mark = 0x40, marks = 0x41, spawned = 0x1;
    const u32 found_at = at(tovak3b_data::respawn_found);
    // Nothing in this loop changes the slot's state, so the script runs until the state is made
    // non-zero from outside.
    while (slot.state() == 0) {
        for (const pickup& p : pickups) {
            charge(ctx, 12);
            const u32 e = call<object_lookup>(ctx, (u32)p.entity, 0u, found_at);
            // A result is read as an entity record only if the lookup left kind 0 in the shared
            // word. The word must be read before the next lookup reuses it.
            if (e == 0 || guest_read32(ctx, found_at) != 0) continue;
            const entity_record record(ctx, e);
            // Both conditions are needed: the entity carries the killed mark, and the query for
            // its item answers -1.
            if ((record.flags_b() & killed_mark) == 0 || call<item_query>(ctx, p.item) != -1) continue;
            record.set_flags(record.flags() & ~spawned);
            // Clearing 0x40 along with 0x1 also makes the test above fail on the next pass, so
            // each killed mark leads to one reset.
            record.set_flags_b(record.flags_b() & ~marks);
            object_manager_flags.set(ctx, object_manager_flags(ctx) | 1u);
        }
        call<task_yield>(ctx);
    }
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x11b8, tovak3b_collision_off, () -> void) {
    charge(ctx, 12);
    const u32 body_at = game_object(ctx, current_object(ctx)).collision_body();
    if (body_at == 0) {
        log_printf("tovak3b collision off: the object has no collision body\n");
        return;
    }
    const collision_body body(ctx, body_at);
    for (u32 k = 0; k < body.prim_count(); ++k) {
        charge(ctx, 4);
        const collision_prim prim(ctx, body.prims() + collision_prim_size * k);
        // The bit is added to each primitive so that its other flags survive.
        prim.set_flags((u16)(prim.flags() | prim_bits::disabled));
    }
    // Marked once the primitives have changed, because the summary was made from their earlier
    // flags.
    body.set_summary((u16)(body.summary() | summary_stale));
}
