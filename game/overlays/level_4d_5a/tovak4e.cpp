// Level 4e: the set-up routines of its script head and its timed sequence
// script.
#include <iterator>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_4d_5a/level_4d_5a.h"
#include "game/declarations/overlays/level_4d_5a/level_4d_5a_internal.h"
#include "game/declarations/overlays/level_4d_5a/view_values.h"
#include "game/records/actor_requests_record.h"
#include "game/records/area_entry.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/game_progress.h"
#include "game/records/level_entry.h"
#include "runtime/core/log.h"

using namespace level_4d_5a;

namespace {

namespace ids {
// Types spawned by both slot set-ups: first_type into slot 1 and second_type into slot 4, at
// different places in the two routines.
constexpr u16 first_type = 68, second_type = 67;
constexpr u32 bound_slot_object = 3;
constexpr u32 flags_operation = 2;
constexpr s16 music = 38;
constexpr u32 gift_mark = 1, gift_item = 195;
// Argument sent with message 0 to objects 3 and 7 by the alternative slot set-up; the sequence
// later sends the same two objects message 0 with 53.
constexpr u32 no_object = 0x7ffffffd;
constexpr u16 event_list_skip = 0x20;
// The sequence's objects marked for its run, and its message groups.
constexpr s32 marked[9] = {19, 3, 7, 20, 27, 28, 29, 30, 31};
// The eight objects that get message 2 during the sequence, handed to entity_cond_prepare near its
// end.
constexpr s32 released[8] = {15, 25, 26, 14, 22, 23, 24, 13};
// Handed to entity_cond_start as the sequence's last step, after the marks are cleared.
constexpr s32 started[4] = {41, 42, 43, 44};
// Yields between the early steps. Four waits use it, so with the later 149 and 59 the sequence
// spans 4 * 29 + 149 + 59 = 324 yields.
constexpr u32 beat = 29;
}  // namespace ids

u32 at(u32 offset) { return tovak4e_image.address(offset); }

// Sets or clears bit 0 of flags C of each marked object; an id that names no
// live object is passed over.
void mark_sequence_objects(guest_context& ctx, bool on) {
    for (s32 id : ids::marked) {
        guest_frame_of<lookup_frame> frame(ctx);
        frame->set_kind(0);
        // The kind word is zeroed before the lookup and tested after it: the returned address
        // counts as an object only when the kind comes back as 1.
        const u32 o = call<object_lookup>(ctx, (u32)id, 0u, frame->kind_address());
        if (frame->kind() != 1) {
            log_printf("tovak4e sequence: object %d is not live\n", id);
            continue;
        }
        const game_object v(ctx, o);
        v.set_flags_c(on ? v.flags_c() | 0x1 : v.flags_c() & ~0x1u);
    }
}

// Suspends the calling script task by yielding n times; 0 returns at once. It must run inside a
// task that can yield.
void wait_frames(guest_context& ctx, u32 n) {
    for (u32 i = 0; i < n; ++i) call<task_yield>(ctx);
}

// Plays a sound with 0 where the sequence's held sound passes the address of its handle word, so
// nothing started here can be stopped by handle later.
void play(guest_context& ctx, u32 definition) { call<sound_play>(ctx, at(definition), 0u, 0u, 0u, 0); }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4e, 0x488, tovak4e_slot_setup, () -> void) {
    // Fills slots 0 to 4: slot 0 through the zero bind, 1 and 4 with spawned objects, 2 and 3 with
    // ids 18 and 16.
    call<actor_slot_bind_zero>(ctx, 0u, at(tovak4e_data::slot_scene_block));
    call<object_spawn_to_slot>(ctx, 1u, ids::first_type, (u8)0, (s16)2643, (s16)588, (s16)-4482, (u16)512);
    call<object_spawn_to_slot>(ctx, 4u, ids::second_type, (u8)0, (s16)4074, (s16)-1092, (s16)3857, (u16)2512);
    call<object_face_point>(ctx, face_point_request(ctx, at(tovak4e_data::slot_face)));
    call<actor_slot_bind>(ctx, 2u, 18, 0u);
    call<actor_slot_bind>(ctx, 3u, 16, 0u);
    // The slots live in the running cutscene's record; without one there is
    // no slot to read.
    if (cutscene_current(ctx) == 0) {
        log_printf("tovak4e slot set-up: no cutscene record\n");
        return;
    }
    // Read after the binds above, because slot 3 is the one id 16 was bound to. The address must
    // be tested for 0 before the entity is taken from it.
    const u32 o = cutscene_record(ctx, cutscene_current(ctx)).actors(ids::bound_slot_object);
    if (o == 0) {
        log_printf("tovak4e slot set-up: slot 3 is empty\n");
        return;
    }
    call<state_flags_command_ext>(ctx, game_object(ctx, o).entity(), o, ids::flags_operation, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak4e, 0x554, tovak4e_view_setup, () -> void) {
    const game_progress_record p = game_progress(ctx);
    const level_entry level = level_table(ctx, (u32)p.level());
    // Area records lie record_size apart from the level's base, so the current area's number
    // scales straight into its address.
    const area_entry area(ctx, level.areas() + area_entry::record_size * (u32)p.area());
    const u32 list = area.event_slots();
    // An area without an event list counts as a first record with the bit clear.
    u16 first_flags = 0;
    if (list == 0)
        log_printf("tovak4e view set-up: the area has no event list\n");
    else
        first_flags = level_event_slot(ctx, list).flags();
    // A set bit 0x20 suppresses the call: flags 0x21 skip it, while 0x01, or the 0 used for a
    // missing list, let it run.
    if (!(first_flags & ids::event_list_skip)) call<event_state_set>(ctx, 0u, 0u);
    call<scene_point_apply>(ctx, at(tovak4e_data::view_point));
    call<object_face_point>(ctx, face_point_request(ctx, at(tovak4e_data::view_face)));
    // Objects 18 and 16 are the two that tovak4e_slot_setup binds to slots 2 and 3.
    call<object_send_message>(ctx, 18, 3u, 0u);
    call<object_send_message>(ctx, 16, 3u, 0u);
    set_view_values(ctx, ids::music);
}

GUEST_OVERLAY_FUNCTION(tovak4e, 0x64c, tovak4e_slot_setup_alt, () -> void) {
    // Uses slots 5 and 6 for ids 17 and 19 where the other set-up uses 2 and 3 for ids 18 and 16;
    // slots 0, 2 and 3 are not touched here.
    call<actor_slot_bind>(ctx, 6u, 19, at(tovak4e_data::alt_bind_place));
    call<actor_slot_bind>(ctx, 5u, 17, 0u);
    call<object_spawn_to_slot>(ctx, 1u, ids::first_type, (u8)0, (s16)3864, (s16)-1092, (s16)-2962, (u16)3512);
    call<object_spawn_to_slot>(ctx, 4u, ids::second_type, (u8)0, (s16)3404, (s16)-1092, (s16)3138, (u16)2512);
    call<object_face_point>(ctx, face_point_request(ctx, at(tovak4e_data::alt_face)));
    call<object_send_message>(ctx, 3, 0u, ids::no_object);
    call<object_send_message>(ctx, 7, 0u, ids::no_object);
}

GUEST_OVERLAY_FUNCTION(tovak4e, 0x714, letterbox_call_tovak4e, () -> void) { call<letterbox_aux>(ctx, 1u); }

GUEST_OVERLAY_FUNCTION(tovak4e, 0x734, tovak4e_gift_once, () -> void) {
    // The level's mark makes this a one-time gift: once it is 1, neither the scene nor the item is
    // given again.
    if (level_state_table(ctx, ids::gift_mark) == 1) return;
    call<cutscene_start>(ctx, at(tovak4e_data::gift_scene), 0u);
    call<item_acquire>(ctx, ids::gift_item);
    // Without this write, the next call would start the scene and hand out the item a second time.
    level_state_table.set(ctx, ids::gift_mark, 1);
}

GUEST_OVERLAY_FUNCTION(tovak4e, 0x78c, tovak4e_sequence_script, (level_event_slot) -> void) {
    using tovak4e_data::sounds;
    // Bit 0 of flags C stays set on the marked objects across all the waits below, until the
    // matching call near the end clears it.
    mark_sequence_objects(ctx, true);
    call<object_send_message>(ctx, 15, 2u, 0u);
    call<object_send_message>(ctx, 26, 2u, 0u);
    play(ctx, sounds[0]);
    wait_frames(ctx, ids::beat);
    call<object_send_message>(ctx, 25, 2u, 0u);
    play(ctx, sounds[0]);
    wait_frames(ctx, ids::beat);
    for (s32 id : {14, 22, 23, 24}) call<object_send_message>(ctx, id, 2u, 0u);
    play(ctx, sounds[1]);
    wait_frames(ctx, ids::beat);
    call<object_send_message>(ctx, 13, 2u, 0u);
    // Played into its word whatever the word holds (the sequence runs once).
    const held_sound held(ctx, at(tovak4e_data::sequence_sound));
    // The handle word's address goes into the call and the returned handle is stored in that word,
    // which is where held_sound_stop finds it one beat later.
    held.set_handle(call<sound_play>(ctx, at(sounds[2]), 0u, 0u, held.at, 0));
    wait_frames(ctx, ids::beat);
    call<object_send_message>(ctx, 19, 0u, 0u);
    call<object_send_message>(ctx, 21, 0u, 0u);
    play(ctx, sounds[3]);
    // Stopped after the next sound has been started, so there is no yield between the two.
    held_sound_stop(ctx, held);
    wait_frames(ctx, 149);
    // Object 19 gets message 0 three times: together with object 21, again 149 yields later, and
    // once more after another 59.
    call<object_send_message>(ctx, 19, 0u, 0u);
    wait_frames(ctx, 59);
    call<object_send_message>(ctx, 19, 0u, 0u);
    for (s32 id : ids::released) call<entity_cond_prepare>(ctx, id);
    call<object_send_message>(ctx, 3, 0u, 53u);
    call<object_send_message>(ctx, 7, 0u, 53u);
    // Cleared before the last group is started, with no yield in between.
    mark_sequence_objects(ctx, false);
    for (s32 id : ids::started) call<entity_cond_start>(ctx, id);
}
