// Resource sets (two archive entries and a sound bank loaded and released as
// one unit), the audio status word derived from the game state each frame,
// the sounds of surface materials, and the new-game and end-of-game steps of
// the player's inventory and resident sets.
#include "game/kernel/archive.h"
#include "game/library/clib.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "runtime/core/events.h"

namespace {

constexpr u32 surface_rate_limit_above = 18;  // sounds playing before surface sounds are limited
constexpr u32 first_floor_fallback = 5;       // materials 5..7 of the current object's floor
constexpr s32 new_game_health = 1000;
constexpr u16 new_game_asset_bank = 2;
constexpr u32 empty_asset_bank = 2;            // a bank without files: selecting it unloads the player's
// Progress flags that, while loading or in a session, set the status bit 0x2.
constexpr u32 progress_audio_flags = 0x2 | progress_bits::inventory_open;

u32 surface_material(u32 polygon_flags) { return (polygon_flags >> 20) & 7; }

void archive_read_and_process(guest_context& ctx, u32 entry) {
    call<archive_load>(ctx, entry);
    call<archive_entry_process>(ctx, entry);
}

// Sets or clears `bit` of the audio status word.
void audio_bit(guest_context& ctx, u32 bit, bool on) {
    const game_options_record options = game_options(ctx);
    options.set_audio_flags(on ? options.audio_flags() | bit : options.audio_flags() & ~bit);
}

// surface_sound_play's frame: the hit position for sound_play, above the
// slots of its outgoing arguments.
struct sound_frame : guest_record {
    static constexpr u32 record_size = 24 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, position, 24);
    using guest_record::guest_record;
};

}  // namespace

GUEST_FUNCTION(0x8004c1e4, resource_set_load, (resource_set set) -> void) {
    charge(ctx, 20);
    call<sound_bank_register>(ctx, set.at);
    archive_read_and_process(ctx, set.entry_a());
    archive_read_and_process(ctx, set.entry_b());
    call<archive_entry_release>(ctx, set.entry_a());
    call<archive_entry_release>(ctx, set.entry_b());
    if (set.sound_list() != 0) call<sound_list_register>(ctx, set.sound_list());
}

GUEST_FUNCTION(0x8004c1a8, resource_set_release, (resource_set set) -> void) {
    charge(ctx, 10);
    call<sound_bank_release>(ctx, set.at);
    if (set.sound_list() != 0) call<sound_list_unregister>(ctx, set.sound_list());
}

GUEST_FUNCTION(0x8004c268, audio_flags_update, () -> void) {
    charge(ctx, 40);
    audio_bit(ctx, audio_music_off, demo(ctx).state() != demo_states::none);
    // The pause latch pauses and resumes the music once per change.
    if (game_flow(ctx).world_mode() == 1) {
        if (music_pause_latch(ctx) == 0) call<music_pause>(ctx);
        music_pause_latch.set(ctx, 1);
        audio_bit(ctx, audio_bits::pause_menu, true);
    } else {
        if (music_pause_latch(ctx) == 1) call<music_resume>(ctx);
        music_pause_latch.set(ctx, 0);
        audio_bit(ctx, audio_bits::pause_menu, false);
    }
    const s32 state = game_flow(ctx).previous_state();
    audio_bit(ctx, audio_bits::loading_or_session,
              (state == game_state::level_load || state == game_state::session) &&
                  (game_progress(ctx).flags() & progress_audio_flags) != 0);
    audio_bit(ctx, audio_bits::option_bit0, (game_options(ctx).flags() & 1) != 0);
    call<sound_update>(ctx);
}

GUEST_FUNCTION(0x8004c3dc, surface_sound_play, (s16 kind, collision_result hit) -> void) {
    charge(ctx, 30);
    guest_frame_of<sound_frame> frame(ctx);
    const long_vector position = frame->position();
    position.set_x(hit.point(0));
    position.set_y(hit.point(1));
    position.set_z(hit.point(2));
    const u32 sound = surface_sounds(ctx, (u32)(4 * (s32)kind) + surface_material(hit.flags()));

    // With many sounds playing, at most one surface sound every three frames.
    const u32 frame_count = game_progress(ctx).session_frames();
    if (sounds_playing(ctx) > surface_rate_limit_above && !(surface_sound_frame(ctx) + 2 < frame_count)) return;
    surface_sound_frame.set(ctx, frame_count);
    call<sound_play>(ctx, sound, 0, position.at, 0, 0);
}

GUEST_FUNCTION(0x8004c4d0, surface_sound_play_current, (u32 kind) -> u32) {
    charge(ctx, 16);
    const game_object object(ctx, current_object(ctx));
    const u32 material = surface_material(ground_record(ctx, object.ground()).floor_flags());
    const u32 sound = material < first_floor_fallback ? floor_sounds(ctx, 4 * material + kind) : floor_sound_fallback;
    return call<sound_play>(ctx, sound, 0, 0, 0, 0);
}

GUEST_FUNCTION(0x800529dc, player_inventory_reset, () -> void) {
    charge(ctx, 20);
    const weapon_inventory_record inventory = weapon_inventory(ctx);
    call<mem_fill>(ctx, inventory.at, 0, weapon_inventory_record::record_size);
    inventory.set_health(new_game_health);
    inventory.set_asset_bank(new_game_asset_bank);
    inventory.set_armour(0);
    inventory.set_current_weapon(0);
    inventory.set_pending_weapon(no_weapon);
    call<items_reset>(ctx);
    call<resource_set_load>(ctx, resident_set_a);
    call<resource_set_load>(ctx, resident_set_b);
}

GUEST_FUNCTION(0x80052a4c, player_resources_release, () -> void) {
    charge(ctx, 10);
    call<resource_set_release>(ctx, resident_set_b);
    call<player_asset_bank_select>(ctx, empty_asset_bank);
    call<resource_set_release>(ctx, resident_set_a);
}
