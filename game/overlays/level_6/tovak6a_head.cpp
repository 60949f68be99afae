// Level 6a's script head: the music cycle between tracks 48 and 49, the
// cutscene cast and its release, the end-of-cutscene restore, the inventory
// strip at the level start, the two item gifts and the area resource sets.
#include <iterator>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/level_3a/level_3a_objects.h"
#include "game/declarations/overlays/level_4d_5a/view_values.h"
#include "game/overlays/level_6/level_6.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/game_progress.h"
#include "game/records/item_definition.h"
#include "game/records/resource_set.h"
#include "game/records/save_record.h"
#include "game/records/weapon_inventory_record.h"
#include "runtime/core/log.h"

using namespace tovak6a_data;

namespace {

// Changes the level's music, cutscene actors, inventory and resource sets through separate
// routines that share little state. The music cycle links several of them: its on, countdown and
// toggle variables are set by the arm, cutscene-end and strip routines, and the update routine
// reads them to request the next track. Loading and releasing each choose one of four resource
// sets through a table in the level image, using the same set order on both sides.
constexpr s16 music_armed = 50, music_after_scene = 51, music_first = 48, music_second = 49;
// Counted in updates during which the stream is busy, not in updates overall.
constexpr s32 cycle_period = 150;
constexpr u32 stream_busy = 0x20 | 0x40;
constexpr s32 quiet_area = 4;  // the cycle does not run there
constexpr s32 cast[3] = {2249, 2250, 2252};  // cutscene slots 1-3
constexpr u32 skipped_bit = cutscene_bits::skipped;
constexpr s32 placed_on_skip = 8369, restored = 8383;
constexpr s32 skip_place[3] = {1709, 330, 44};
constexpr u32 strip_items = 211;
constexpr u32 strip_weapon = item_bits::weapon, strip_owned = 0x400;
constexpr s32 held_none = 6, health_after_strip = 1000;
constexpr u16 stripped_stamp = 4096;
constexpr u32 gift_byte = 2;  // level_state_table: item 203 given
constexpr u32 gift_203 = 203, gift_205 = 205;

u32 at(u32 offset) { return tovak6a_image.address(offset); }

// The running cutscene's record; 0 when none runs (its fields are then left alone).
u32 scene_record(guest_context& ctx) { return cutscene_current(ctx); }

void cycle_set(guest_context& ctx, s32 on, s32 countdown) {
    tovak6a_music_cycle_on.set(ctx, on);
    tovak6a_music_cycle_countdown.set(ctx, countdown);
}

// One case of a resource switch: set k of the image's four.
template <class Service>
void resource_case(guest_context& ctx, u32 k) {
    call<Service>(ctx, resource_set(ctx, at(resource_sets[k])));
}

// The switch of the load and release routines: a value below 5 takes the case
// its word of the image's table names. A word naming one of the four cases
// runs that case here; any other word is the image's own code, which runs in
// its place.
template <class Service>
void resource_switch(guest_context& ctx, u32 v, u32 table, const u32 (&cases)[4], const char* what) {
    // v is unsigned, so a negative area becomes a huge number and is turned away here along with 5
    // and above.
    if (v >= 5) return;
    // The table is read from the image at run time, so several values may name the same case: five
    // values share at most four sets.
    const u32 word = guest_read32(ctx, at(table + 4 * v));
    for (u32 k = 0; k < std::size(cases); ++k)
        if (word == at(cases[k])) return resource_case<Service>(ctx, k);
    log_printf("tovak6a %s: case word %08x of value %u names no known case; running the image's code\n", what,
               word, v);
    // The target address goes into the guest's program counter before the call, which starts from
    // there.
    ctx.pc = word;
    call_guest_at_pc(ctx);
}

// The position in this list is the index into resource_sets, so the order a to d must match the
// sets, here and in the release list.
constexpr u32 load_case[4] = {level6a_resources_load_a::offset, level6a_resources_load_b::offset,
                              level6a_resources_load_c::offset, level6a_resources_load_d::offset};
constexpr u32 release_case[4] = {level6a_resources_release_a::offset, level6a_resources_release_b::offset,
                                 level6a_resources_release_c::offset, level6a_resources_release_d::offset};

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6a, 0x5a0, level6a_music_cycle_arm, () -> void) {
    game_flow(ctx).set_music_request(music_armed);
    // Turns the cycle on with a full countdown, so the armed track has to keep the stream busy for
    // 150 updates before the update routine may replace it.
    cycle_set(ctx, 1, cycle_period);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0x5c8, level6a_cutscene_cast_bind, () -> void) {
    call<actor_slot_bind_zero>(ctx, 0u, 0u);
    call<actor_slot_bind>(ctx, 1u, cast[0], 0u);
    if (const u32 r = scene_record(ctx)) {
        const cutscene_record record(ctx, r);
        // The focus is copied from slot 1, so this must follow the binding of that slot. With no
        // cutscene record it is skipped, while the bindings are still requested.
        record.set_focus(record.actors(1));
    }
    call<actor_slot_bind>(ctx, 2u, cast[1], 0u);
    call<actor_slot_bind>(ctx, 3u, cast[2], 0u);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0x62c, level6a_cutscene_cast_release, () -> void) {
    if (const u32 r = scene_record(ctx)) {
        const cutscene_record record(ctx, r);
        // Clears slots 1 to 3 and leaves slot 0, which the bind routine fills by a different call.
        for (u32 slot = 1; slot <= 3; ++slot) record.set_actors(slot, 0);
    }
    // Runs for all three actors even when no cutscene record is left to clear.
    for (s32 id : cast) call<entity_cond_prepare>(ctx, id);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0x688, level6a_cutscene_end_restore, () -> void) {
    const u32 r = scene_record(ctx);
    // A skipped scene has not played its moves to the end, so the object and the player are put in
    // their places here; after a scene seen in full this part is passed over.
    if (r != 0 && cutscene_record(ctx, r).has(skipped_bit)) {
        call<object_send_message>(ctx, placed_on_skip, 3u, 0u);
        if (const u32 player = player_object(ctx)) {
            // The position is built in a guest stack frame because object_set_position takes a
            // guest vector.
            guest_frame_of<level_3a::place_frame> frame(ctx);
            for (u32 i = 0; i < 3; ++i) frame->place().set_v(i, skip_place[i]);
            call<object_set_position>(ctx, game_object(ctx, player), frame->place(), 1u);
        } else {
            log_printf("tovak6a cutscene end: no player object to place\n");
        }
    }
    call<object_send_message>(ctx, restored, 1u, 0u);
    game_flow(ctx).set_music_request(music_after_scene);
    // The cycle stays off from here until the arm routine turns it on again, so the track just
    // requested is not replaced by it.
    cycle_set(ctx, 0, cycle_period);
    level_4d_5a::set_view_values(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xcb8, level6a_inventory_strip, () -> void) {
    // The save's level is looked at only in start mode 1. A continued game keeps its items,
    // weapon, armour and health, and just the music cycle is reset.
    const bool continued = start_mode(ctx) == 1 && current_save(ctx).level() >= 0;
    if (!continued) {
        for (u32 i = 0; i < strip_items; ++i) {
            const u32 flags = item_definitions(ctx, i).flags();
            const item_state state = item_states(ctx, i);
            // The weapon flag is tested first, so an item with both flags also has its stamp reset
            // and its two ammunition counters cleared.
            if (flags & strip_weapon) {
                state.set_count(-1);
                state.set_stamp(stripped_stamp);
                guest_write16(ctx, call<ammo_counter_ptr>(ctx, i, 0u), 0);
                guest_write16(ctx, call<ammo_counter_ptr>(ctx, i, 1u), 0);
            } else if (flags & strip_owned) {
                state.set_count(-1);
            }
        }
        const weapon_inventory_record inventory = weapon_inventory(ctx);
        inventory.set_current_weapon(held_none);
        // Called after the loop, when the weapon counts have already been set to -1.
        call<weapon_owned_mask_update>(ctx);
        inventory.set_armour(0);
        inventory.set_health(health_after_strip);
    }
    cycle_set(ctx, 0, cycle_period);
    // Starting at 1 makes track 49 the first one the cycle requests, then 48, then 49 again.
    tovak6a_music_cycle_toggle.set(ctx, 1);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xdf4, level6a_music_cycle_update, () -> void) {
    // Leaves before the countdown too, so the cycle stands still in this area and resumes where it
    // was.
    if (game_progress(ctx).area() == quiet_area) return;
    const s32 countdown = tovak6a_music_cycle_countdown(ctx);
    if (stream_state(ctx) & stream_busy) {
        // The countdown falls while a track is streaming and stops at 0. A track that streams for
        // fewer than 150 updates leaves it above 0, and the cycle then waits for more streaming.
        if (countdown > 0) tovak6a_music_cycle_countdown.set(ctx, countdown - 1);
        return;
    }
    // Reached with the stream idle. The countdown must have run out, which keeps the cycle from
    // asking again in the updates between a request and the moment the stream becomes busy.
    if (tovak6a_music_cycle_on(ctx) != 1 || countdown != 0) return;
    const bool second = tovak6a_music_cycle_toggle(ctx) != 0;
    game_flow(ctx).set_music_request(second ? music_second : music_first);
    tovak6a_music_cycle_toggle.set(ctx, second ? 0 : 1);
    // A full countdown closes the test above again until the new track has streamed for 150
    // updates.
    tovak6a_music_cycle_countdown.set(ctx, cycle_period);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xe9c, level6a_gift_item_203, () -> void) {
    // Runs on every call, even when the item has been given before.
    call<item_state_routine>(ctx, gift_203);
    if (level_state_table(ctx, gift_byte) == 1) return;
    call<item_acquire>(ctx, gift_203);
    call<cutscene_start>(ctx, at(gift_203_scene), 0u);
    // Marks the gift as given, so later calls return before the item and the scene.
    level_state_table.set(ctx, gift_byte, 1);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xefc, level6a_gift_item_205, () -> void) {
    // Unlike the gift of item 203, this one keeps no mark, so each call requests the stream,
    // starts the scene and acquires the item again.
    call<stream_request>(ctx, 1u, 1u, 0u);
    call<cutscene_start>(ctx, at(gift_205_scene), 0u);
    call<item_acquire>(ctx, gift_205);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xf3c, level6a_resources_load, () -> void) {
    // Loading goes by the start area, while the release routine below goes by the current area.
    resource_switch<resource_set_load>(ctx, (u32)game_progress(ctx).start_area(), load_cases, load_case,
                                       "resources load");
}
// These four run the same cases that resource_switch takes directly; their offsets are what it
// compares the table's words with.
GUEST_OVERLAY_FUNCTION(tovak6a, 0xf74, level6a_resources_load_a, () -> void) { resource_case<resource_set_load>(ctx, 0); }
GUEST_OVERLAY_FUNCTION(tovak6a, 0xf88, level6a_resources_load_b, () -> void) { resource_case<resource_set_load>(ctx, 1); }
GUEST_OVERLAY_FUNCTION(tovak6a, 0xf9c, level6a_resources_load_c, () -> void) { resource_case<resource_set_load>(ctx, 2); }
GUEST_OVERLAY_FUNCTION(tovak6a, 0xfb0, level6a_resources_load_d, () -> void) { resource_case<resource_set_load>(ctx, 3); }

GUEST_OVERLAY_FUNCTION(tovak6a, 0xfcc, level6a_resources_release, () -> void) {
    resource_switch<resource_set_release>(ctx, (u32)game_progress(ctx).area(), release_cases, release_case,
                                          "resources release");
}
// Each release case names the same set as the load case with the same letter.
GUEST_OVERLAY_FUNCTION(tovak6a, 0x1004, level6a_resources_release_a, () -> void) { resource_case<resource_set_release>(ctx, 0); }
GUEST_OVERLAY_FUNCTION(tovak6a, 0x1018, level6a_resources_release_b, () -> void) { resource_case<resource_set_release>(ctx, 1); }
GUEST_OVERLAY_FUNCTION(tovak6a, 0x102c, level6a_resources_release_c, () -> void) { resource_case<resource_set_release>(ctx, 2); }
GUEST_OVERLAY_FUNCTION(tovak6a, 0x1040, level6a_resources_release_d, () -> void) { resource_case<resource_set_release>(ctx, 3); }
