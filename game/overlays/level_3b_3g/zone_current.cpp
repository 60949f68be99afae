// Level 3e's zone current: creation, release, frame update and messages.
#include "game/overlays/level_3b_3g/zone_current.h"

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/zone.h"
#include "game/records/zone_current_block.h"
#include "runtime/core/log.h"

using namespace zone_current;

namespace {

// Wraps the object's private block, where the zone, the on flag and the sound live between calls.
// The four routines below share state only through it.
zone_current_block block_of(guest_context& ctx, u32 object) {
    return zone_current_block(ctx, game_object(ctx, object).private_block());
}

bool pushed_kind(u8 motion_type) { return motion_type == 2 || motion_type == 3 || motion_type == 5; }

}  // namespace

// Keeps whatever the zone search returns. A result of 0 is stored too, and the update reads it as
// nothing to push in. The current starts switched off until message_on arrives.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x8700, zone_current_create_tovak3e, () -> void) {
    charge(ctx, 14);
    const zone_current_block b = block_of(ctx, current_object(ctx));
    b.set_zone(call<level_ref_find>(ctx, zone_type_mask, (s32)zone_flag, 0u));
    b.set_on(0);
    b.set_sound(-1);
}

GUEST_OVERLAY_FUNCTION(tovak3e, 0x8748, zone_current_release_tovak3e, () -> void) {
    charge(ctx, 10);
    held_sound_stop(ctx, block_of(ctx, current_object(ctx)).sound());
}

GUEST_OVERLAY_FUNCTION(tovak3e, 0x8798, zone_current_update_tovak3e, () -> void) {
    charge(ctx, 30);
    const zone_current_block b = block_of(ctx, current_object(ctx));
    // message_off only clears the flag, so the sound is stopped here, on the next update, and the
    // stop call repeats on each update while the flag stays 0.
    if (b.on() == 0) {
        held_sound_stop(ctx, b.sound());
        return;
    }
    // A current whose entity has no such zone linked has nothing to push in.
    if (b.zone() == 0) return;
    const zone z(ctx, b.zone());
    // Elements 6 and 8 are the first and last of the third row (2 * 3 + 0 and 2 * 3 + 2). Element
    // 7 is left out and the push gets 0 for y, so it stays horizontal. An element of 4096 gives
    // 4096 * 133 = 544768.
    const s32 vx = z.rotation(6) * push_factor, vz = z.rotation(8) * push_factor;
    // The list is circular and its head is no object, so coming back to the head ends the walk. A
    // zero link ends it too.
    const u32 sentinel = object_list(ctx).at;
    u32 walked = 0;
    for (u32 at = object_list(ctx).next(); at != sentinel && at != 0; at = game_object(ctx, at).next()) {
        charge(ctx, 12);
        // The count rises before the test, so 4096 objects are handled and the 4097th ends the
        // walk. The break leaves only the loop, and the sound call below still runs.
        if (++walked > object_walk_limit) {
            log_printf("zone current: the live list does not come back to its head\n");
            break;
        }
        const game_object x(ctx, at);
        if (!pushed_kind(class_descriptor(ctx, x.class_desc()).motion_type())) continue;
        if (call<zone_contains_point>(ctx, x.position_address(0), z) != 0) call<object_push>(ctx, x, vx, 0, vz, 1u, 1);
    }
    held_sound_start(ctx, b.sound(), tovak3e_image.address(sound), z.centre_address(0));
}

// Only a query can return 1; switching returns 0, as an unknown message does. The zero test must
// precede block_of, which reads through the object's address. A switch takes effect at the next
// update.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x8938, zone_current_message_tovak3e,
                       (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 12);
    (void)entity;
    if (object == 0) return 0;
    const zone_current_block b = block_of(ctx, object);
    switch (message) {
        case message_on: b.set_on(1); return 0;
        case message_off: b.set_on(0); return 0;
        case message_query: return b.on() != 0 ? 1 : 0;
        default: return 0;
    }
}
