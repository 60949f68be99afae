// Level 4a's head routines and cutscene callbacks, and its two frame hooks:
// the music choice between tracks 25, 26 and 27 and the side triggers.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/declarations/overlays/level_2a/level_2a_internal.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/entity_table.h"
#include "game/records/game_object.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4a_state;

constexpr u32 opening_item = 180;
constexpr s16 cast_music = 28;
constexpr s32 refresh_final = 2259;
constexpr u32 refresh_final_message = 2;
// The ten actor slots of the 2269 cast, slot by slot.
constexpr s32 cast_2269[10] = {2269, 2156, 2258, 2090, 2071, 2080, 2064, 2263, 2385, 2387};
constexpr s32 pair_first = 2385, pair_second = 2387;

// Music: the object asked whether to play track 27, and the tracks.
constexpr s32 music_object = 2084;
constexpr u32 music_question = 1;
constexpr s16 track_main = 27, track_odd = 25, track_even = 26;
constexpr s32 quiet_frames = 60;
constexpr u32 stream_playing = 0x60;

constexpr u32 trigger_message = 2;

u32 at(u32 offset) { return tovak4a_image.address(offset); }
void set_state_byte(guest_context& ctx, u8 v) { level_state_table.set(ctx, state_byte, v); }

// The message an entity of the track machinery gets from the refresh, by its
// class; -1 none.
s32 refresh_message(u16 type) {
    switch (type) {
        case 39:
        case 115:
        case 116:
        case 133: return 0;
        case 37: return 6;
        default: return -1;
    }
}

// Squares and dot products of 16-bit differences wrap as the processor's
// 32-bit sums do.
u32 wrapped_square_sum(const s16 (&d)[3]) {
    u32 sum = 0;
    for (s16 v : d) sum += (u32)(s32)v * (u32)(s32)v;
    return sum;
}
s32 wrapped_dot(const s16 (&n)[3], const s16 (&d)[3]) {
    u32 sum = 0;
    for (u32 i = 0; i < 3; ++i) sum += (u32)(s32)n[i] * (u32)(s32)d[i];
    return (s32)sum;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4a, 0x3a8, tovak4a_give_180, () -> void) {
    charge(ctx, 4);
    call<item_acquire>(ctx, 180u);
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x40c, tovak4a_give_181, () -> void) {
    charge(ctx, 4);
    call<item_acquire>(ctx, 181u);
}

// Slot 1 gets object 6; the focus becomes the object of slot 0. Without a
// running cutscene record the focus is not written (the game would write
// into low memory).
GUEST_OVERLAY_FUNCTION(tovak4a, 0x3c8, tovak4a_scene_cast_6, () -> void) {
    charge(ctx, 12);
    call<actor_slot_bind_zero>(ctx, 0u, 0u);
    call<actor_slot_bind>(ctx, 1u, 6, 0u);
    const u32 record = cutscene_current(ctx);
    if (record == 0) {
        log_printf("tovak4a scene cast: no cutscene record; focus not set\n");
        return;
    }
    const cutscene_record r(ctx, record);
    r.set_focus(r.actors(0));
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x42c, tovak4a_scene_cast_2269, () -> void) {
    charge(ctx, 40);
    set_state_byte(ctx, (u8)(byte(ctx) & ~enabled));
    for (u32 slot = 0; slot < 10; ++slot) call<actor_slot_bind>(ctx, slot, cast_2269[slot], 0u);
    game_flow(ctx).set_music_request(cast_music);
    // Read again: the slot routines run object code that may change the byte.
    set_state_byte(ctx, (u8)(byte(ctx) | enabled));
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x514, tovak4a_track_refresh, () -> void) {
    charge(ctx, 20);
    const entity_table t(ctx, map_data(ctx, level_data_pointer(ctx)).object_defs());
    const u32 count = t.count();
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 8);
        const entity_record e = table_entry<entity_record>(ctx, t.records(), i);
        const s32 message = refresh_message(e.type());
        if (message >= 0) call<object_send_message>(ctx, e.id(), (u32)message, 0u);
    }
    call<object_send_message>(ctx, refresh_final, refresh_final_message, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x5f0, tovak4a_scene_cast_pair, () -> void) {
    charge(ctx, 8);
    call<actor_slot_bind>(ctx, 1u, pair_first, 0u);
    call<actor_slot_bind>(ctx, 2u, pair_second, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x628, tovak4a_message_pair, () -> u32) {
    charge(ctx, 8);
    call<object_send_message>(ctx, pair_first, 2u, 0u);
    return call<object_send_message>(ctx, pair_second, 2u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x660, tovak4a_state_reset, () -> void) {
    charge(ctx, 6);
    set_state_byte(ctx, after_reset);
    tovak4a_music_pause.set(ctx, 0);
    tovak4a_music_quiet.set(ctx, quiet_frames);
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x814, tovak4a_opening, () -> void) {
    charge(ctx, 10);
    call<item_state_routine>(ctx, opening_item);
    if (level_state_table(ctx, opening_played) == 1) return;
    call<cutscene_start>(ctx, at(tovak4a_data::opening_scene), 0u);
    level_state_table.set(ctx, opening_played, 1);
}

// Exactly one branch a frame: while a track plays, the quiet gap is set; then
// the gap counts down, then the pause; then the next track is chosen.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x684, tovak4a_music_select, () -> void) {
    charge(ctx, 20);
    const auto asks_main = [&] { return call<object_send_message>(ctx, music_object, music_question, 0u) != 0; };
    if ((stream_state(ctx) & stream_playing) != 0) {
        if (asks_main()) {
            tovak4a_music_quiet.set(ctx, 1);
            tovak4a_music_pause.set(ctx, 1);
        } else {
            tovak4a_music_quiet.set(ctx, quiet_frames);
        }
        return;
    }
    if (const s32 q = tovak4a_music_quiet(ctx); q != 0) return tovak4a_music_quiet.set(ctx, q - 1);
    if (const s32 w = tovak4a_music_pause(ctx); w != 0) return tovak4a_music_pause.set(ctx, w - 1);
    if (asks_main()) {
        game_flow(ctx).set_music_request(track_main);
        tovak4a_music_quiet.set(ctx, 0);
        tovak4a_music_pause.set(ctx, 0);
        return;
    }
    game_flow(ctx).set_music_request((game_random_next(ctx) & 1) != 0 ? track_odd : track_even);
    tovak4a_music_pause.set(ctx, (s32)(game_random_next(ctx) % 10 + 3) * 30);
}

// Message 2 to each listed object whose range the player is inside, on the
// side of its facing plane that its flag names (flag set: in front). The
// list is read only up to the side flags that follow it.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x874, tovak4a_side_triggers, () -> void) {
    charge(ctx, 10);
    for (u32 i = 0;; ++i) {
        if (i == tovak4a_data::trigger_capacity) {
            log_printf("tovak4a side triggers: the id list has no end before its side flags\n");
            return;
        }
        const s32 id = (s32)guest_read32(ctx, at(tovak4a_data::trigger_ids + 4 * i));
        if (id == 0) return;
        charge(ctx, 30);
        const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, id, lookup_flags::dying_counts);
        if (!r.live) continue;
        const game_object o(ctx, r.found), p(ctx, player_object(ctx));
        const s16 d[3] = {(s16)(p.position_x() - o.position_x()), (s16)(p.position_y() - o.position_y()),
                          (s16)(p.position_z() - o.position_z())};
        if (wrapped_square_sum(d) >= (u32)o.radius_squared()) continue;
        const s16 n[3] = {o.rotation(2), o.rotation(5), o.rotation(8)};
        const s32 dot = wrapped_dot(n, d);
        const bool in_front = guest_read32(ctx, at(tovak4a_data::trigger_sides + 4 * i)) != 0;
        if (in_front ? dot > 0 : dot < 0) call<object_send_message>(ctx, id, trigger_message, 0u);
    }
}
