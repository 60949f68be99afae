// Level 1's hooks: the resource sets of the area entered or left, the first
// visit's opening cutscene, the music after a silence, the zone routines and
// the work buffers.
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/resource_set.h"

namespace {

constexpr u32 first_visit_flag = 10, opening_item = 145;
constexpr s16 music_track_request = 1, silence_frames = 450;
constexpr u32 stream_playing_bits = 0x20 | 0x40;
// Both ends of the range are included, so 70 to 77 covers eight zone kinds.
constexpr u32 first_zone_kind = 70, last_zone_kind = 77, inner_zone_kind = 78, outer_zone_kind = 51;

// Word `area` of a switch names a case target; a known one names its set, and
// the hook runs it in place. Any other target is called and ends the hook.
template <class F>
void area_switch(guest_context& ctx, s32 area, u32 table, u32 tovak1_area_case::*which, F&& run) {
    // The unsigned cast lets one comparison reject negative areas too: -1 becomes 0xffffffff,
    // which is beyond the count.
    if ((u32)area >= tovak1_area_count) return;
    // Table entries are 4-byte words, so area 3 reads the word 12 bytes in.
    const u32 target = guest_read32(ctx, tovak1_image.address(table) + 4 * (u32)area);
    for (const tovak1_area_case& c : tovak1_area_cases) {
        // The member pointer selects which case address to compare, so one list of areas serves
        // both the load and the release hook.
        if (tovak1_image.address(c.*which) == target) {
            run(resource_set(ctx, tovak1_image.address(c.set)));
            return;
        }
    }
    // The target must be in pc before the call, since that is where the guest call takes its
    // address from.
    ctx.pc = target;
    call_guest_at_pc(ctx);
}

// Gives the address of the position for the zone search rather than a copy of the coordinates.
u32 player_position(guest_context& ctx) { return game_object(ctx, player_object(ctx)).position_x_address(); }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak1, 0x17e4, area_resource_set_load, () -> void) {
    charge(ctx, 12);
    area_switch(ctx, game_progress(ctx).start_area(), tovak1_load_switch, &tovak1_area_case::load,
                [&](const resource_set& s) { call<resource_set_load>(ctx, s); });
}

// Works from the current area, whereas area_resource_set_load works from the start area; the two
// can differ, so the fields must not be swapped.
GUEST_OVERLAY_FUNCTION(tovak1, 0x189c, area_resource_set_release, () -> void) {
    charge(ctx, 12);
    area_switch(ctx, game_progress(ctx).area(), tovak1_release_switch, &tovak1_area_case::release,
                [&](const resource_set& s) { call<resource_set_release>(ctx, s); });
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x1954, level_first_visit, () -> void) {
    charge(ctx, 14);
    // Any value other than 1 counts as a first visit. Storing 1 inside the branch keeps the
    // cutscene and the item from coming again while the flag holds.
    if (level_state_table(ctx, first_visit_flag) != 1) {
        call<cutscene_start>(ctx, tovak1_image.address(tovak1_opening_cutscene), 0);
        level_state_table.set(ctx, first_visit_flag, 1);
        call<item_acquire>(ctx, opening_item);
    }
    // Outside the first-visit branch, so music is requested on later visits too, and the full
    // countdown is set for music_silence_watch.
    game_flow(ctx).set_music_request(music_track_request);
    tovak1_music_countdown.set(ctx, silence_frames);
}

// Counts calls that find the stream silent. Starting from 450, the 450th silent call in a row
// brings the count to 0 and requests the music; either playing bit refills the count.
GUEST_OVERLAY_FUNCTION(tovak1, 0x19c0, music_silence_watch, () -> void) {
    charge(ctx, 10);
    if (stream_state(ctx) & stream_playing_bits) {
        tovak1_music_countdown.set(ctx, silence_frames);
        return;
    }
    const s16 left = (s16)(tovak1_music_countdown(ctx) - 1);
    tovak1_music_countdown.set(ctx, left);
    if (left <= 0) {
        game_flow(ctx).set_music_request(music_track_request);
        // The refill spaces the requests out: if the stream stays silent, the next one comes
        // another 450 calls later, not on the next call.
        tovak1_music_countdown.set(ctx, silence_frames);
    }
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x1a54, player_zone_kind_find, () -> void) {
    charge(ctx, 10);
    // Cleared first so that a player in none of the zones leaves 0 instead of an old result. Kinds
    // are tried in rising order, so where zones overlap the lowest kind wins.
    tovak1_zone_kind_found.set(ctx, 0);
    for (u32 k = first_zone_kind; k <= last_zone_kind; ++k) {
        charge(ctx, 6);
        if (call<zone_find_at_point>(ctx, player_position(ctx), k) != 0) {
            tovak1_zone_kind_found.set(ctx, k);
            return;
        }
    }
}

// Does no search of its own: it returns what player_zone_kind_find last stored, so that must have
// run for the answer to be current.
GUEST_OVERLAY_FUNCTION(tovak1, 0x1ab8, player_zone_kind_get, () -> u32) {
    charge(ctx, 3);
    return tovak1_zone_kind_found(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x1ac8, actor_zone_choice_update, () -> void) {
    charge(ctx, 24);
    const actor_record actor(ctx, game_object(ctx, current_object(ctx)).actor());
    const u32 toggle = tovak1_choice_toggle(ctx);
    // The inner zone is tried first and so wins where the two overlap. There the toggle picks one
    // of two 8-byte entries, with 1 giving the address 8 bytes in.
    if (call<zone_find_at_point>(ctx, player_position(ctx), inner_zone_kind) != 0)
        actor.set_zone_choice(tovak1_image.address(tovak1_zone_choices) + 8 * toggle);
    else if (call<zone_find_at_point>(ctx, player_position(ctx), outer_zone_kind) != 0)
        actor.set_zone_choice(tovak1_image.address(tovak1_inner_choice));
    else
        actor.set_zone_choice(0);
    // Drawn on each call, whichever zone the player is in, and it advances the same seed that
    // heading_change_pick uses.
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    // Six bits must all be 0, which is one chance in 64. The choice above has already been made,
    // so a flip shows from the next call on. A seed of 0 steps to 12345, whose upper half is 0,
    // and so flips it.
    if (((seed >> 16) & 0x3f) == 0) tovak1_choice_toggle.set(ctx, toggle ^ 1);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x1bb8, level_buffers_alloc_hook, () -> void) {
    charge(ctx, 4);
    call<level_buffers_alloc>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x1bd8, level_buffers_free_hook, () -> void) {
    charge(ctx, 4);
    call<level_buffers_free>(ctx);
}
