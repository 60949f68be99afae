// Level 2a's level, cutscene, item and hint hooks.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_2a/level_2a.h"
#include "game/declarations/overlays/level_2a/level_2a_internal.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/records/actor_record.h"
#include "game/records/actor_requests_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "runtime/core/log.h"

namespace {

// Keeps the opening and its two items to a single run: tovak2a_level_start tests this byte and
// sets it.
constexpr u32 opening_played = 18;   // level_state_table byte: 1 once the opening has started
constexpr u32 opening_item = 153, second_item = 154;
constexpr u32 consumed_item = 30;
constexpr s16 mission_music = 8;
constexpr s32 escort_a = 53, escort_b = 54;
constexpr u32 mission_pickups[2] = {9, 22};
constexpr u32 ending_pickup = 16;
constexpr u32 hint_frames = 180;     // the hint leaves after more frames than this on screen
constexpr u32 keeper_slot = 4;       // the slot of object 804
constexpr s32 keeper_id = 804;

u32 at(u32 offset) { return tovak2a_image.address(offset); }

// The live escort, or 0 when the lookup found none or only its entity record.
u32 live_escort(guest_context& ctx, s32 id) {
    // The lookup can also return an entity record without a live object. Passing that on as an
    // object would make escort_release read the wrong kind of record, so it becomes 0 here.
    const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, id, 0u);
    return r.live ? r.found : 0;
}

// A live escort leaves its held sub-script, and its entity's state word is cleared.
void escort_release(guest_context& ctx, u32 object, u32 held_script) {
    if (object == 0) return;
    const game_object o(ctx, object);
    // Only the held sub-script is left; an escort running another script keeps it. The state word
    // below is cleared in both cases.
    if (actor_record(ctx, o.actor()).script() == at(held_script)) call<actor_script_return>(ctx, object);
    entity_record(ctx, o.entity()).set_state_a(0);
}

// Both ending end hooks: the pickup, the slot releases of a skipped scene,
// and the keeper spawned with its script.
template <std::size_t N>
void ending_end(guest_context& ctx, const u32 (&released)[N]) {
    // The pickup is applied whether or not the scene was skipped; only the slot work depends on
    // the skipped bit.
    call<pickup_apply>(ctx, ending_pickup);
    // The slots live in the running cutscene's record; without one the scene
    // counts as not skipped.
    const u32 record = cutscene_current(ctx);
    if (record == 0) log_printf("tovak2a ending end: no cutscene record\n");
    if (record != 0 && cutscene_record(ctx, record).has(cutscene_bits::skipped)) {
        const u32 keeper = cutscene_record(ctx, record).actors(keeper_slot);
        // An empty slot reads as 0 and is passed over, since the entity is read through the
        // object.
        if (keeper != 0) {
            const u32 entity = game_object(ctx, keeper).entity();
            // Command 2 follows only when command 0 returns zero.
            if (call<state_flags_command_ext>(ctx, entity, keeper, 0u, 0u) == 0)
                call<state_flags_command_ext>(ctx, entity, keeper, 2u, 0u);
        }
        // Each ending passes its own slots. The keeper's slot, 4, is in neither list, so its
        // object is not cleared here.
        for (u32 slot : released) call<actor_slot_clear>(ctx, slot);
    }
    // The template has to be filled before the spawn call, which takes its object from it. The
    // spawn may return 0, and then there is nothing to give the script to.
    call<spawn_template_set>(ctx, (u16)41, (u8)0, (s16)-11400, (s16)6600, (s16)-100, (u16)3072);
    const u32 spawned = call<object_spawn_from_template>(ctx, 0u);
    if (spawned != 0) call<actor_script_call>(ctx, spawned, at(tovak2a_data::keeper_script));
}

}  // namespace

// The first escort is looked up before the pickups are applied and the second after them. Each
// lookup may give 0, which escort_release ignores, so one missing escort does not keep the other
// from being released.
GUEST_OVERLAY_FUNCTION(tovak2a, 0x88c, tovak2a_mission_start, () -> void) {
    charge(ctx, 40);
    const u32 first = live_escort(ctx, escort_a);
    for (u32 pickup : mission_pickups) call<pickup_apply>(ctx, pickup);
    escort_release(ctx, first, tovak2a_data::escort_a_held_script);
    escort_release(ctx, live_escort(ctx, escort_b), tovak2a_data::escort_b_held_script);
    tovak2a_hint_enabled.set(ctx, 1);
    game_flow(ctx).set_music_request(mission_music);
}

// Prepares both escorts, then fills cutscene slots 0, 4, 1 and 3. Slots 1 and 3 take the spawned
// objects, and they are the ones tovak2a_ending_one_end clears after a skip; slot 4 holds the
// keeper, object 804.
GUEST_OVERLAY_FUNCTION(tovak2a, 0x948, tovak2a_ending_one_setup, () -> void) {
    charge(ctx, 40);
    call<entity_cond_prepare>(ctx, escort_a);
    call<entity_cond_prepare>(ctx, escort_b);
    call<actor_slot_bind_zero>(ctx, 0u, at(tovak2a_place_spawn));
    call<actor_slot_bind>(ctx, keeper_slot, keeper_id, 0u);
    call<object_spawn_to_slot>(ctx, 1u, (u16)27, (u8)1, (s16)-13209, (s16)6606, (s16)2295, (u16)512);
    call<object_spawn_to_slot>(ctx, 3u, (u16)41, (u8)0, (s16)-18007, (s16)3606, (s16)215, (u16)2048);
    call<object_face_point>(ctx, face_point_request(ctx, at(tovak2a_face_spawn)));
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0x9f4, tovak2a_ending_one_end, () -> void) {
    charge(ctx, 40);
    ending_end(ctx, {1u, 3u});
}

// Differs from the first ending's hook only in also clearing slot 2 when the scene was skipped.
GUEST_OVERLAY_FUNCTION(tovak2a, 0xb9c, tovak2a_ending_two_end, () -> void) {
    charge(ctx, 40);
    ending_end(ctx, {1u, 2u, 3u});
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0xc74, tovak2a_level_start, () -> void) {
    charge(ctx, 30);
    // The buffers and the item routine are needed at every start, so they come before the test
    // that returns early once the opening has played.
    call<level_buffers_alloc_alt>(ctx);
    call<item_state_routine>(ctx, opening_item);
    if (level_state_table(ctx, opening_played) == 1) return;
    call<cutscene_start>(ctx, at(tovak2a_data::opening_scene), 0u);
    // The byte is set as soon as the opening is requested, not when it ends, so a later start that
    // still finds it at 1 neither replays the scene nor gives the items again.
    level_state_table.set(ctx, opening_played, 1);
    call<item_acquire>(ctx, opening_item);
    call<item_acquire>(ctx, second_item);
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0xd78, tovak2a_item30_consume, () -> void) {
    charge(ctx, 12);
    // Nothing is used unless the query answers exactly 1, so the hook does nothing when the item
    // is not held.
    if (call<item_query>(ctx, consumed_item) == 1) call<item_use>(ctx, consumed_item, 1, 0u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0xdb4, tovak2a_hint_handler, (help_state_record state, help_hint entry, u32 mode) -> void) {
    charge(ctx, 12);
    // Mode 0 offers the hint, and only while hints are enabled. Any other mode just checks its
    // time on screen: at 180 frames it stays, at 181 it is dismissed.
    if (mode == 0) {
        if (tovak2a_hint_enabled(ctx) != 0) call<help_hint_show>(ctx, entry.index());
    } else if (state.shown_frames() > hint_frames) {
        call<help_hint_dismiss>(ctx, state, 1u);
    }
}
