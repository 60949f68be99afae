// Level 6b's script head and its two event scripts (one task_yield per
// failed try; no wait has a time-out).
#include <iterator>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level_4d_5a/level_4d_5a_internal.h"
#include "game/overlays/level_6/tovak6b_head.h"
#include "game/records/cutscene_record.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_progress.h"
#include "game/records/long_vector.h"
#include "game/records/resource_set.h"
#include "game/records/short_vector.h"

using namespace tovak6b_data;
using level_4d_5a::advance;
using level_4d_5a::wait_for;

namespace {

constexpr s32 woken_first = 161, woken_last = 165;
constexpr s16 music_first = 52, music_late = 53;
constexpr s32 late_area = 2;
// Counted in calls made while the stream is busy, not in all calls: idle calls leave the countdown
// where it is.
constexpr s32 cycle_period = 150;
constexpr u32 stream_busy = stream_bits::voice_clip | stream_bits::music_track;
constexpr u32 gift_byte = 127, item_208_byte = 2;  // level_state_table
constexpr u32 gift_first = 206, gift_second = 207, item_208 = 208;
constexpr s32 awaited = 117, told[2] = {9, 10}, near_object = 116, answered = 131;
constexpr u32 told_message = 2, answered_message = 7;
// 2000 squared (2000 * 2000 = 4000000), so the limit can be compared without a square root.
constexpr u32 near_distance_squared = 4000000;

u32 at(u32 offset) { return tovak6b_image.address(offset); }
// Sends message 0 and takes any non-zero reply as yes. Used as a wait test, it sends the message
// again on each try.
bool answers(guest_context& ctx, s32 id) { return call<object_send_message>(ctx, id, 0u, 0u) != 0; }

// One coordinate of a random blast point.
s32 random_coordinate(guest_context& ctx, u32 axis) {
    // Each call draws its own record, so x, y and z of one blast can come from three different
    // points. Draws of 16, 3 and 30 pick records 1, 3 and 0.
    const u32 k = game_random_next(ctx) % blast_point_count;
    return short_vector(ctx, at(blast_points + short_vector::record_size * k)).v(axis);
}

struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + 4;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// Game progress 0, 1 and 2 name the image's three sets; other values none.
template <class Service>
void resource_by_progress(guest_context& ctx, s32 value) {
    // The value is signed, so both ends are tested: -1 or 3 calls nothing, and the table is not
    // read out of range.
    if (value >= 0 && value < (s32)std::size(resource_sets))
        call<Service>(ctx, resource_set(ctx, at(resource_sets[value])));
}

}  // namespace

// The blast is spawned whatever the mode; the camera part needs mode 1 and a current cutscene, and
// leaves the blast as it is when either is missing.
GUEST_OVERLAY_FUNCTION(tovak6b, 0x508, level6b_random_blast, (u32 mode) -> void) {
    charge(ctx, 40);
    guest_frame_of<point_frame> frame(ctx);
    const long_vector p = frame->point();
    for (u32 axis = 0; axis < 3; ++axis) p.set_v(axis, random_coordinate(ctx, axis));
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, at(blast_explosion)), p.at);
    if (mode != 1) return;
    const u32 r = cutscene_current(ctx);
    if (r == 0) return;
    // The camera goes to the blast: its point in 16.16.
    const cutscene_record record(ctx, r);
    const cutscene_channel camera = record.channel(1);
    record.set_focus(0);
    // The shift is done unsigned so that a negative coordinate keeps its bit pattern: -100 becomes
    // 0xFF9C0000, which is -100 * 65536.
    camera.set_value(0, (s32)((u32)p.x() << 16));
    camera.set_value(1, (s32)((u32)p.y() << 16));
    record.set_bits(cutscene_bits::place_camera);
    camera.set_value(2, (s32)((u32)p.z() << 16));
}

GUEST_OVERLAY_FUNCTION(tovak6b, 0x6a4, level6b_wake_objects, () -> void) {
    // Both ends are included, and the replies are dropped, so an object that does not answer holds
    // nothing up.
    for (s32 id = woken_first; id <= woken_last; ++id) call<object_send_message>(ctx, id, 0u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak6b, 0x70c, level6b_music_cycle_stop, () -> void) {
    tovak6b_music_cycle_on.set(ctx, 0);
    // Refilling the countdown here means that a cycle turned on later must first see 150 busy
    // calls before it asks for a track.
    tovak6b_music_cycle_countdown.set(ctx, cycle_period);
}

GUEST_OVERLAY_FUNCTION(tovak6b, 0x724, level6b_music_cycle_update, () -> void) {
    const s32 countdown = tovak6b_music_cycle_countdown(ctx);
    // Busy calls only count down, even with the cycle off, and stop at 0. The first idle call
    // after that makes the request and refills the countdown; a track that ends after 100 busy
    // calls leaves 50, and idle calls then request nothing.
    if (stream_state(ctx) & stream_busy) {
        if (countdown > 0) tovak6b_music_cycle_countdown.set(ctx, countdown - 1);
        return;
    }
    if (tovak6b_music_cycle_on(ctx) != 1 || countdown != 0) return;
    game_flow(ctx).set_music_request(game_progress(ctx).area() == late_area ? music_late : music_first);
    tovak6b_music_cycle_countdown.set(ctx, cycle_period);
}

GUEST_OVERLAY_FUNCTION(tovak6b, 0x7a8, level6b_gift_items_206_207, () -> void) {
    // Runs on every call, before the once-only test, so a repeated call still reaches it.
    call<item_state_routine>(ctx, gift_first);
    if (level_state_table(ctx, gift_byte) == 1) return;
    call<cutscene_start>(ctx, at(gift_scene), 0u);
    call<item_acquire>(ctx, gift_first);
    call<item_acquire>(ctx, gift_second);
    // Set last, after both items are given; from then on the test above returns before the scene
    // and the items.
    level_state_table.set(ctx, gift_byte, 1);
}

GUEST_OVERLAY_FUNCTION(tovak6b, 0x810, level6b_resources_load, () -> void) {
    resource_by_progress<resource_set_load>(ctx, game_progress(ctx).start_area());
}

GUEST_OVERLAY_FUNCTION(tovak6b, 0x894, level6b_resources_release, () -> void) {
    // Picks the set by the current area, where the load picks it by the start area.
    resource_by_progress<resource_set_release>(ctx, game_progress(ctx).area());
}

GUEST_OVERLAY_FUNCTION(tovak6b, 0x918, level6b_script_wait_117, (level_event_slot slot) -> void) {
    (void)slot;
    // Nothing is sent to objects 9 and 10 until object 117 gives a non-zero reply.
    wait_for(ctx, [&] { return answers(ctx, awaited); });
    for (s32 id : told) call<object_send_message>(ctx, id, told_message, 0u);
}

// Step 1 is saved once item 208 is given; a restored script at any other
// step asks for it again.
GUEST_OVERLAY_FUNCTION(tovak6b, 0xa20, level6b_script_item_208, (level_event_slot slot) -> void) {
    if (slot.state() != 1) {
        wait_for(ctx, [&] { return call<object_near_player_test>(ctx, near_object, near_distance_squared) != 0; });
        call<item_acquire>(ctx, item_208);
        advance(slot);
    }
    // Both paths meet here, a fresh script and one restored at step 1. The script only reads this
    // byte, so it stays here until something else sets it.
    wait_for(ctx, [&] { return level_state_table(ctx, item_208_byte) != 0; });
    call<cutscene_request_start>(ctx, at(item_208_scene));
    // Takes back item 206, the first of the two gift items; items 207 and 208 are left alone.
    call<item_remove>(ctx, gift_first);
    call<object_send_message>(ctx, answered, answered_message, 0u);
}
