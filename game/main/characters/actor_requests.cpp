// Sounds and animation requests of the current actor: a sound played once or
// held (one held sound per actor, a new one replaces the old), and a request on
// the primary or secondary animation channel whose completion actor_update
// reports.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/part_set.h"
#include "runtime/core/events.h"

namespace {
constexpr u8 anim_channel_primary = 0x1, anim_channel_secondary = 0x2;
}  // namespace

GUEST_FUNCTION(0x80012e00, actor_play_sound, (u32 sound, u32 positional, u32 held) -> void) {
    charge(ctx, 24);
    const game_object o(ctx, current_object(ctx));
    const actor_record a(ctx, o.actor());
    const u32 pos = positional != 0 ? o.position_address(0) : 0u;
    if (held != 0) {
        held_sound_stop(ctx, a.held_sound());
        // With an owner word the sound keeps following the object.
        held_sound_start(ctx, a.held_sound(), sound, pos);
    } else {
        call<sound_play>(ctx, sound, 0u, pos, 0u, 0u);
    }
}

GUEST_FUNCTION(0x80012ec0, actor_stop_sound, () -> void) {
    charge(ctx, 10);
    const game_object o(ctx, current_object(ctx));
    held_sound_stop(ctx, actor_record(ctx, o.actor()).held_sound());
}

// The part's play state is cleared so that an earlier finished play of the
// same id is not taken for the end of this one.
GUEST_FUNCTION(0x80012f14, actor_request_anim, (u32 anim_id, u32 primary_flag) -> void) {
    const s16 id = (s16)anim_id;
    const bool primary = primary_flag != 0;

    charge(ctx, 24);
    const game_object o(ctx, current_object(ctx));
    const actor_record a(ctx, o.actor());
    const part_set set(ctx, o.part_set());
    const u32 k = primary ? 0 : 1;
    if (primary) {
        a.set_primary_request(id);
        o.set_flags_e(o.flags_e() & ~actor_flag_e::primary_done);
    } else {
        a.set_secondary_request(id);
        o.set_flags_e(o.flags_e() & ~actor_flag_e::secondary_done);
    }
    anim_part(ctx, set.first_part() + anim_part_size * k).set_play_state(0);
    o.set_anim_request(k, (u16)id);
    o.set_anim_request_flags(o.anim_request_flags() | (primary ? anim_channel_primary : anim_channel_secondary));
}
