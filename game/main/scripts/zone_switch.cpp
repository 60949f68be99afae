// The zone extension switch: objects whose class takes extension kind 1 have
// it on while inside the switch's zone and off outside, except objects the
// player carries while the player's character holds the exempt state.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/extension_block.h"
#include "game/records/game_object.h"
#include "runtime/core/events.h"

namespace {
// Setup stores the zone reference in the first private word of the current object, and update
// reads it back from there, so setup has to run on the same object before the first update.
constexpr u32 zone_type_mask = 0x10;
constexpr u32 zone_flag_switch = 0x1000;
constexpr u32 kind_1 = 0x1;
}  // namespace

GUEST_FUNCTION(0x80099114, zone_extension_switch_setup, () -> void) {
    charge(ctx, 8);
    const game_object o(ctx, current_object(ctx));
    guest_write32(ctx, o.private_block(), call<level_ref_find>(ctx, zone_type_mask, (s32)zone_flag_switch, 0u));
}

GUEST_FUNCTION(0x8009914c, zone_extension_switch_update, () -> void) {
    charge(ctx, 10);
    const game_object self(ctx, current_object(ctx));
    const u32 target = guest_read32(ctx, self.private_block());
    const u32 player = player_object(ctx);
    // The list closes on its own head, which is not an object: the walk starts after the head and
    // ends when it gets back to the head's address.
    for (u32 at = object_list(ctx).next(); at != object_list.address; at = game_object(ctx, at).next()) {
        charge(ctx, 16);
        const game_object x(ctx, at);
        if ((class_descriptor(ctx, x.class_desc()).extension_mask() & kind_1) == 0) continue;
        const extension_block ext(ctx, x.extension());
        const bool on = (ext.active() & kind_1) != 0;
        bool should = call<zone_contains_point>(ctx, x.position_address(), target) != 0;
        // The test for player != 0 matters when there is no player: an object without a parent
        // would otherwise match 0 == 0, and a character would be read through address 0.
        if (should && x.parent() == player && player != 0) {
            const game_object p(ctx, player);
            if ((character_record(ctx, p.character()).state() & character_state_carried_exempt) != 0) should = false;
        }
        // Enable and disable are called only on a change, so an object that stays inside or
        // outside gets neither call on later updates.
        if (should && !on) call<object_extensions_enable>(ctx, ext.at, kind_1);
        else if (!should && on) call<object_extensions_disable>(ctx, ext.at, kind_1);
    }
}
