// Level 3d's scene routines, level start, altitude ambience and event scripts.
#include "game/overlays/level_3b_3g/tovak3d.h"

#include <algorithm>

#include "game/kernel/render_views.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/records/ambient_emitter.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_object.h"
#include "runtime/core/log.h"

using namespace tovak3d_ids;

namespace {

u32 at(u32 offset) { return tovak3d_image.address(offset); }

// The running cutscene's record; the routines run only while it exists, so
// without one they do nothing.
bool scene_record(guest_context& ctx, const char* who, u32& out) {
    // The output is written even on failure, where it is 0, so callers must test the result before
    // building a record from it.
    out = cutscene_current(ctx);
    if (out == 0) log_printf("tovak3d %s: no cutscene record\n", who);
    return out != 0;
}

// The bind runs before the record is looked up, so it happens even when there is no record. It
// must also precede the read of actors(0), which becomes the focus.
void bind_first_actor(guest_context& ctx, const char* who, bool reset_counter) {
    call<actor_slot_bind>(ctx, 0u, first_actor, 0u);
    u32 r;
    if (!scene_record(ctx, who, r)) return;
    const cutscene_record record(ctx, r);
    // Zero parks the countdown, because tovak3d_scene_frame ignores any signal that is not
    // negative.
    if (reset_counter) record.set_signal(0);
    record.set_focus(record.actors(0));
}

// Scene start and scene end both go through here, each with its own shift and fog pair, so a
// setting added for scenes needs a level value to put back.
void world_view_setting(guest_context& ctx, u32 shift, const s32 (&fog)[2]) {
    const render_view view(ctx, main_view(ctx));
    call<view_set_depth_shift>(ctx, view, shift);
    call<view_set_fog_range>(ctx, view, fog[0], fog[1]);
}

void focus_player(guest_context& ctx) {
    u32 r;
    if (!scene_record(ctx, "focus on the player", r)) return;
    cutscene_record(ctx, r).set_focus(player_object(ctx));
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3d, 0x820, tovak3d_scene_bind_1722, () -> void) {
    charge(ctx, 12);
    bind_first_actor(ctx, "scene bind", false);
}

GUEST_OVERLAY_FUNCTION(tovak3d, 0x860, tovak3d_scene_start_view, () -> void) {
    charge(ctx, 20);
    bind_first_actor(ctx, "scene start", true);
    world_view_setting(ctx, scene_shift, scene_fog);
}

// The record's signal is a countdown that runs only while negative. Started at -1, the first call
// binds the second actor and stores -2, the 14th stores -15, and the 15th sets the look point and
// returns the signal to 0. A start of -5 would skip the bind, as both steps test for an exact
// value.
GUEST_OVERLAY_FUNCTION(tovak3d, 0x8c0, tovak3d_scene_frame, () -> void) {
    charge(ctx, 30);
    u32 r;
    if (!scene_record(ctx, "scene frame", r)) return;
    const cutscene_record record(ctx, r);
    const s32 c = record.signal();
    if (c >= 0) return;
    if (c == look_counter) {
        const u32 actor = record.actors(0);
        if (actor != 0) {
            // The look-at channel in 16.16: the actor's low halves, y raised.
            const game_object o(ctx, actor);
            const cutscene_channel look = record.channel(1);
            // Only the low 16 bits of the position are kept, with their sign, and the shift is
            // done unsigned so that negative values are well defined. An x of -2 becomes
            // 0xFFFE0000, and a y of 500 becomes 300 in 16.16 after the rise.
            look.set_value(0, (s32)((u32)(s16)o.position_x() << 16));
            look.set_value(1, (s32)((u32)(s16)(o.position_y() - look_rise) << 16));
            look.set_value(2, (s32)((u32)(s16)o.position_z() << 16));
            record.set_bits(look_set);
        } else {
            // Once per countdown: the counter goes back to 0 below.
            log_printf("tovak3d scene frame: no object in actor slot 0; the look point is left\n");
        }
        // Placed outside the actor test so that the countdown ends even when slot 0 is empty;
        // otherwise the signal would stay at -15 and the log line would repeat on each call.
        record.set_signal(0);
        return;
    }
    if (c == bind_counter) call<actor_slot_bind>(ctx, 0u, second_actor, 0u);
    cutscene_record(ctx, r).set_signal(c - 1);
}

GUEST_OVERLAY_FUNCTION(tovak3d, 0x970, tovak3d_scene_end_view, () -> void) {
    charge(ctx, 20);
    u32 r;
    // The record test comes first and keeps has() from running on a null record. The second actor
    // gets its message only if the scene was skipped.
    if (scene_record(ctx, "scene end", r) && cutscene_record(ctx, r).has(cutscene_bits::skipped))
        call<object_send_message>(ctx, second_actor, 0u, 0u);
    // Runs with or without a record, so the level's view settings come back however the scene
    // ended.
    world_view_setting(ctx, level_shift, level_fog);
}

GUEST_OVERLAY_FUNCTION(tovak3d, 0x9d4, cutscene_focus_player, () -> void) {
    charge(ctx, 6);
    focus_player(ctx);
}
// Level 6a's entry shares focus_player with level 3d, so a change to that helper affects both
// levels.
GUEST_OVERLAY_FUNCTION(tovak6a, 0x670, cutscene_focus_player_tovak6a, () -> void) {
    charge(ctx, 6);
    focus_player(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak3d, 0xa0c, tovak3d_level_start, () -> void) {
    charge(ctx, 20);
    // Anything but 1 counts as not yet shown. The buffer allocation below stays outside the test
    // because it is needed on each start.
    if (level_state_table(ctx, opening_shown) != 1) {
        call<cutscene_start>(ctx, at(tovak3d_data::opening_scene), 0u);
        call<item_acquire>(ctx, opening_item);
        level_state_table.set(ctx, opening_shown, 1);
    }
    call<level_buffers_alloc_tovak3d>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak3d, 0xa68, tovak3d_altitude_ambience, () -> void) {
    charge(ctx, 24);
    const u32 player = player_object(ctx), emitters = ambient_emitters(ctx);
    if (player == 0 || emitters == 0) return;
    const s32 y = game_object(ctx, player).position_y();
    const u32 h = ambient_emitter(ctx, emitters).handle();
    if (y < 0) {
        // Negative y is height. At y = -1000 the value is 7680 + 500 = 8180 and the volume is 16,
        // as the shift rounds -15.6 down to -16. The volume reaches its cap of 60 at y = -3777.
        call<sound_handle_value_set>(ctx, h, 1u, (u32)(7680 - (y >> 1)));
        call<sound_volume_set>(ctx, h, 1u, (s16)std::min<s32>(-(y >> 6), 60));
    } else {
        // Only the value is reset here; the volume keeps whatever the last negative y gave it.
        call<sound_handle_value_set>(ctx, h, 1u, 0u);
    }
}

GUEST_OVERLAY_FUNCTION(tovak3d, 0xb44, tovak3d_flag_scene, (level_event_slot slot) -> void) {
    charge(ctx, 12);
    (void)slot;
    while (level_state_table(ctx, scene_flag) != 1) call<task_yield>(ctx);
    call<cutscene_start>(ctx, at(tovak3d_data::flag_scene), 0u);
    // First step of an item chain: 171 is swapped for 173 here, and tovak3d_event_object_1579
    // later swaps 173 for 174 and finally removes that.
    call<item_remove>(ctx, flag_item);
    call<item_acquire>(ctx, third_item);
}

// The slot's state records how far the script has got. State 0 waits for the object's answer and
// swaps the items, then falls into state 1, which waits for the flag. A run entered with state 1
// goes straight to the second wait and does not repeat the swap.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xbbc, tovak3d_event_object_1579, (level_event_slot slot) -> void) {
    charge(ctx, 16);
    switch (slot.state()) {
        case 0: {
            while (call<object_send_message>(ctx, answering, 1u, 0u) == 0) call<task_yield>(ctx);
            // Cleared before the second wait, so that a 1 left from earlier cannot start the scene
            // at once.
            level_state_table.set(ctx, object_flag, 0);
            const u32 player = player_object(ctx);
            if (player != 0) {
                const game_object p(ctx, player);
                p.set_flags_d(p.flags_d() & ~player_flag);
            }
            call<item_remove>(ctx, third_item);
            call<item_acquire>(ctx, fourth_item);
            // Stored only after the flag and item changes, so state 1 means that they are all
            // done.
            slot.set_state(1);
            [[fallthrough]];
        }
        case 1:
            while (level_state_table(ctx, object_flag) != 1) call<task_yield>(ctx);
            call<cutscene_start>(ctx, at(tovak3d_data::object_1579_scene), 0u);
            call<item_remove>(ctx, fourth_item);
            return;
        default: return;
    }
}
