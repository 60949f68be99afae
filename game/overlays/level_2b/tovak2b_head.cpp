// Level 2b's level hooks.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_2b/level_2b.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/records/game_flow_record.h"
#include "game/records/item_definition.h"
#include "game/records/resource_set.h"

using namespace tovak2b_data;

namespace {

constexpr u32 marked_item = 29;
constexpr u8 item_mark = 0x4;      // byte 1 of its state word
// Both are written to the same request field, so the later of the two hooks to run decides the
// request that stands.
constexpr s16 start_music = 10, hook_music = 12;
constexpr u32 opening_cue = 112;
constexpr s32 refreshed_object = 41;

// The set of area `area` (0 or 1); any other area has none.
u32 set_of(s32 area) { return (u32)area < 2 ? tovak2b_image.address(resource_sets[area]) : 0; }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2b, 0xa44, tovak2b_resources_load, () -> void) {
    charge(ctx, 12);
    // Loading goes by the start area, while the release below goes by the current area. A negative
    // area becomes a huge unsigned number in set_of and so gets no set, like area 2 or above.
    const u32 set = set_of(game_progress(ctx).start_area());
    if (set != 0) call<resource_set_load>(ctx, resource_set(ctx, set));
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xa98, tovak2b_resources_release, () -> void) {
    charge(ctx, 12);
    const u32 set = set_of(game_progress(ctx).area());
    if (set != 0) call<resource_set_release>(ctx, resource_set(ctx, set));
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xaec, tovak2b_first_visit_flags, () -> void) {
    charge(ctx, 12);
    // The mark shares its byte with the switches. The table is therefore filled only while the
    // mark is clear, and later calls leave alone what the player has changed since.
    if ((level_state_table(ctx, switch_byte) & first_visit_marked) != 0) return;
    // Replaces the whole byte, switches and mark together. The guard above holds on the next call
    // only if this value contains the first_visit_marked bit.
    level_state_table.set(ctx, switch_byte, first_visit_switches);
    for (u32 k = 0; k < power_bytes; ++k) level_state_table.set(ctx, first_power_byte + k, 1);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xb24, tovak2b_item29_mark, () -> void) {
    charge(ctx, 10);
    // Any answer other than exactly 1 leaves the item unmarked.
    if (call<item_query>(ctx, marked_item) != 1) return;
    const item_state s = item_states(ctx, marked_item);
    // Adds the one bit and keeps the others, so running the hook again changes nothing.
    s.set_flags((u8)(s.flags() | item_mark));
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xb64, tovak2b_level_start, () -> void) {
    charge(ctx, 12);
    // Paired with level_buffers_free_hook_tovak2b, which gives these buffers back.
    call<level_buffers_alloc_tovak2b>(ctx);
    game_flow(ctx).set_music_request(start_music);
    call<message_cue_push>(ctx, 0u, opening_cue);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xb9c, level_refresh_hook, () -> void) {
    charge(ctx, 4);
    call<object_refresh>(ctx, refreshed_object);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xbbc, level_buffers_free_hook_tovak2b, () -> void) {
    charge(ctx, 4);
    call<level_buffers_free_tovak2b>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xbdc, level_music_hook, () -> void) {
    charge(ctx, 3);
    game_flow(ctx).set_music_request(hook_music);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xbec, tovak2b_stream_stop, () -> void) {
    charge(ctx, 4);
    call<stream_stop>(ctx, 0u);
}
