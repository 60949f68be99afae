// Level 4d: the set-up routines of its script head, the area hooks it shares
// with other levels, and its three event scripts.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_4d_5a/level_4d_5a.h"
#include "game/declarations/overlays/level_4d_5a/level_4d_5a_internal.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_progress.h"
#include "game/records/resource_set.h"
#include "runtime/core/log.h"

using namespace level_4d_5a;

namespace {

namespace ids {
// The cast is needed because 0x8022 does not fit a positive s16; it becomes -32734.
constexpr s16 music_a = 36, music_b = 37, music_c = (s16)0x8022;
constexpr u32 owner_none = 0, owner_a = 1, owner_b = 2;
constexpr u32 message_cue_flags = 9, message_cue = 131;
constexpr u32 first_item = 189, second_item = 194;
constexpr s32 signal_object = 2205;
constexpr u32 forever = 0x7fffffff;
}  // namespace ids

// This word lives in the overlay image, so scripts A and B share it: it records which of them last
// requested music, or 0 for neither.
u32 music_owner(guest_context& ctx) { return guest_read32(ctx, tovak4d_image.address(tovak4d_data::music_owner)); }
void set_music_owner(guest_context& ctx, u32 v) { guest_write32(ctx, tovak4d_image.address(tovak4d_data::music_owner), v); }

void music_back(guest_context& ctx) { call<stream_request>(ctx, 1u, 1u, 0u); }

// The resource set chosen by an area word: 0 the first, 1 the second, none else.
template <class Service>
void resource_set_by(guest_context& ctx, u32 which) {
    // The index is unsigned, so a negative area arrives as a huge number and is turned away here
    // too, before it can index the two-entry table.
    if (which > 1) return;
    call<Service>(ctx, resource_set(ctx, tovak4d_image.address(tovak4d_data::resource_sets[which])));
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4d, 0x444, tovak4d_default_setup, () -> void) { call<actor_slot_bind_zero>(ctx, 0u, 0u); }

GUEST_OVERLAY_FUNCTION(tovak4d, 0x468, tovak4d_block_setup, () -> void) {
    // The four words are copied from the image into a stack frame, and the call gets the address
    // of that copy.
    guest_frame_of<block_frame> frame(ctx);
    for (u32 i = 0; i < 4; ++i)
        frame->set_word(i, guest_read32(ctx, tovak4d_image.address(tovak4d_data::scene_block + 4 * i)));
    call<actor_slot_bind_zero>(ctx, 0u, frame->block());
}

GUEST_OVERLAY_FUNCTION(tovak4d, 0x4bc, letterbox_call_tovak4d, () -> void) { call<letterbox_aux>(ctx, 1u); }

GUEST_OVERLAY_FUNCTION(tovak4d, 0x4dc, area_resources_load_tovak4d, () -> void) {
    // Loading goes by the start area, while the release below goes by the current area.
    resource_set_by<resource_set_load>(ctx, (u32)game_progress(ctx).start_area());
}

GUEST_OVERLAY_FUNCTION(tovak4d, 0x530, area_resources_release_tovak4d, () -> void) {
    resource_set_by<resource_set_release>(ctx, (u32)game_progress(ctx).area());
}

// The slot's state is the point to resume from: each case does its work, advances the state and
// falls into the next, so entering with state 1 begins by waiting for object 32. Stages 0 to 2
// play through objects 32 and 48, and the last waits for objects 33 and 35, which script B starts.
GUEST_OVERLAY_FUNCTION(tovak4d, 0x584, tovak4d_script_a, (level_event_slot slot) -> void) {
    // Runs on each entry, whatever the state, so a script resumed at stage 2 finds no owner and
    // leaves the music alone.
    set_music_owner(ctx, ids::owner_none);
    switch (slot.state()) {
    case 0:
        wait_condition(ctx, 1);
        call<object_send_message>(ctx, 32, 0u, 0u);
        game_flow(ctx).set_music_request(ids::music_a);
        set_music_owner(ctx, ids::owner_a);
        advance(slot);
        [[fallthrough]];
    case 1:
        wait_object(ctx, 32);
        call<object_send_message>(ctx, 48, 0u, 0u);
        advance(slot);
        [[fallthrough]];
    case 2:
        wait_object(ctx, 48);
        // Gives back only music that script A itself requested.
        if (music_owner(ctx) == ids::owner_a) {
            music_back(ctx);
            set_music_owner(ctx, ids::owner_none);
        }
        advance(slot);
        [[fallthrough]];
    case 3:
        wait_object(ctx, 33);
        wait_object(ctx, 35);
        call<event_state_set>(ctx, 2u, 0u);
        // By now the owner may be script B, which has no step of its own for giving the music
        // back, so any owner is accepted here.
        if (music_owner(ctx) != ids::owner_none) {
            music_back(ctx);
            set_music_owner(ctx, ids::owner_none);
        }
        advance(slot);
        return;
    default:
        return;
    }
}

GUEST_OVERLAY_FUNCTION(tovak4d, 0x740, tovak4d_script_b, (level_event_slot slot) -> void) {
    switch (slot.state()) {
    case 0:
        wait_condition(ctx, 2);
        call<object_send_message>(ctx, 33, 0u, 0u);
        // If script A still holds the music, B sends its message but requests nothing, so A's
        // track plays on and the owner stays A.
        if (music_owner(ctx) == ids::owner_none) {
            game_flow(ctx).set_music_request(ids::music_b);
            set_music_owner(ctx, ids::owner_b);
        }
        advance(slot);
        [[fallthrough]];
    case 1:
        // Object 35 is started only after 33 has finished; script A's last stage waits for both.
        wait_object(ctx, 33);
        call<object_send_message>(ctx, 35, 0u, 0u);
        advance(slot);
        return;
    default:
        return;
    }
}

// The counter does not pick the case directly: a table in the image maps it to a stage, and a
// negative result means the table's word matched no entry. Counters of 5 and above mean the script
// is finished.
GUEST_OVERLAY_FUNCTION(tovak4d, 0x8bc, tovak4d_script_c, (level_event_slot slot) -> void) {
    const u32 counter = slot.state();
    if (counter >= 5) return;
    const int stage = stage_of(ctx, tovak4d_image, tovak4d_data::script_c_cases, counter, tovak4d_data::script_c_stage);
    if (stage < 0) {
        log_printf("tovak4d script C: case word of stage %u names no stage entry\n", counter);
        return;
    }
    switch (stage) {
    case 0:
        wait_condition(ctx, 3);
        // The last argument is the largest signed 32-bit value.
        call<object_send_message>(ctx, 28, 0u, ids::forever);
        call<object_send_message>(ctx, 56, 0u, ids::forever);
        game_flow(ctx).set_music_request(ids::music_c);
        advance(slot);
        [[fallthrough]];
    case 1:
        // The six messages below go out together, once object 54 is done.
        wait_object(ctx, 54);
        call<object_send_message>(ctx, 66, 1u, 0u);
        call<object_send_message>(ctx, 55, 0u, 0u);
        call<object_send_message>(ctx, 67, 1u, 0u);
        call<object_send_message>(ctx, 79, 0u, 0u);
        call<object_send_message>(ctx, 16, 0u, 0u);
        call<object_send_message>(ctx, 62, 0u, 0x3c00u);
        advance(slot);
        [[fallthrough]];
    case 2:
        wait_condition(ctx, 4);
        call<task_yield>(ctx);
        call<cutscene_start>(ctx, tovak4d_image.address(tovak4d_data::first_scene), 0u);
        // The first item is exchanged for the second right after the scene starts; the last stage
        // removes the second, so the player keeps neither.
        call<item_remove>(ctx, ids::first_item);
        call<item_acquire>(ctx, ids::second_item);
        advance(slot);
        [[fallthrough]];
    case 3:
        // Sending the message is itself the test: it is sent again until the object answers with
        // something other than 0, and only then is the cue pushed.
        wait_for(ctx, [&] { return call<object_send_message>(ctx, ids::signal_object, 0u, 0u) != 0; });
        call<message_cue_push>(ctx, ids::message_cue_flags, ids::message_cue);
        advance(slot);
        [[fallthrough]];
    // Takes the last stage, whether reached by falling through from stage 3 or by resuming there.
    default:
        call<task_yield>(ctx);
        call<object_send_message>(ctx, 22, 1u, ids::forever);
        wait_object(ctx, 22);
        call<cutscene_start>(ctx, tovak4d_image.address(tovak4d_data::second_scene), 0u);
        call<item_remove>(ctx, ids::second_item);
        // Moves the counter past the last stage, from 4 to 5, so the check at the top turns later
        // calls away.
        advance(slot);
        return;
    }
}
