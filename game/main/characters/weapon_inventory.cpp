// The player's weapons: given, equipped, holstered, taken out again, and
// the held weapon's model kept in line with the current weapon.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/part_set.h"
#include "game/records/player_private_fields.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 weapon_offset = 128;  // givers may mark a weapon number by adding 128
constexpr u32 action_holster = 44, action_weapon_change = 45;
constexpr u32 part_playing = 0x80000, part_ending = 0x10000;
constexpr u32 cutscene_silent_weapons = 0x4000;

void weapon_sound(guest_context& ctx, u32 sound) {
    call<sound_play>(ctx, sound, 0, 0, 0, 0);
}

// A running cutscene record, or 0.
u32 running_cutscene(guest_context& ctx) { return cutscene_current(ctx); }

// False when no cutscene runs, so weapon sounds are silent only if a running one carries the flag.
bool cutscene_silences(guest_context& ctx) {
    const u32 c = running_cutscene(ctx);
    return c != 0 && (cutscene_record(ctx, c).flags() & cutscene_silent_weapons);
}
}  // namespace

// Makes a weapon, or none, the current one and clears away what belonged to the old one: the
// weapon action, part animations and status flags. The display is told last. While the player
// climbs, nothing changes at all. The held model is not touched here; player_weapon_sync notices
// the new number.
GUEST_FUNCTION(0x8005386c, player_equip_weapon, (u32 weapon) -> void) {
    u32 w = weapon;
    charge(ctx, 60);
    const game_object player(ctx, player_object(ctx));
    if (player.at == 0 || player.character() == 0) {
        log_printf("player_equip_weapon: no player character\n");
        return;
    }
    const character_record rec(ctx, player.character());
    if (rec.state() & character_state::climbing) return;
    // no_weapon is the highest number accepted, so one comparison covers the range. A bad number
    // empties the hands and does not keep the old weapon.
    if (w > no_weapon) {
        log_printf("player_equip_weapon: weapon %u out of range, none taken\n", w);
        w = no_weapon;
    }
    weapon_inventory(ctx).set_current_weapon((s32)w);
    rec.set_weapon_action_id(0);
    rec.set_action_flag_mask(action_flag_mask_reset);
    if (player.part_set() != 0) {
        const part_set set(ctx, player.part_set());
        const u32 n = set.part_count();
        for (u32 i = 0; i < n; ++i) {
            const anim_part part = table_entry<anim_part>(ctx, set.first_part(), i);
            charge(ctx, 8);
            // Parts playing animations 26 to 31 are stopped outright, unless they are already
            // ending.
            if ((part.flags() & (part_playing | part_ending)) == part_playing && part.anim_id() >= 26 &&
                part.anim_id() <= 31) {
                // The player need not be the current object when a weapon is changed, so it is
                // made current around the stop; the pop must follow to restore the caller's
                // object.
                call<current_object_push>(ctx, player.at);
                call<part_anim_stop>(ctx, part.at);
                call<current_object_pop>(ctx);
            }
        }
        for (u32 i = 0; i < n; ++i) {
            const anim_part part = table_entry<anim_part>(ctx, set.first_part(), i);
            // The flags are read again, since the first pass may have changed them.
            if ((part.flags() & (part_playing | part_ending)) != part_playing) continue;
            // Part 0 is let go only for animations 50 and 51, so another movement playing there
            // goes on. Further parts are ended whatever they play.
            if (part.anim_id() == 50 || part.anim_id() == 51 || i != 0) part.set_flags(part.flags() | part_ending);
        }
    }
    call<status_flags_clear_all>(ctx, 0);
    call<weapon_hud_select>(ctx, w);
}

// Marks a weapon as owned with the ammunition it comes with; equips it when
// forced or when the hands are empty and nothing is waiting to come out.
GUEST_FUNCTION(0x800539e0, player_give_weapon, (u32 weapon, u32 force) -> u32) {
    u32 w = weapon;
    charge(ctx, 40);
    // A marked 131 becomes 3. The range check comes after this, so it sees the plain number.
    if (w >= weapon_offset) w -= weapon_offset;
    if (w > no_weapon) {
        log_printf("player_give_weapon: weapon %u out of range, refused\n", w);
        return 0;
    }
    const weapon_inventory_record inv = weapon_inventory(ctx);
    if (w != no_weapon) {
        const weapon_definition def = weapon_table(ctx, w);
        const s32 item = def.item();
        // The item number is used as an index into the counts, so it must be checked before the
        // first write.
        if (item < 0 || item > (s32)last_item) {
            log_printf("player_give_weapon: weapon %u names item %d, refused\n", w, item);
            return 0;
        }
        // The count is set, not raised: a weapon given twice is still owned once. The two counters
        // below are likewise overwritten with the definition's values, and a counter address of 0
        // means there is none to fill.
        inv.set_count_of((u32)item, 1);
        const u32 ammo = call<ammo_counter_ptr>(ctx, (u32)item, 0);
        if (ammo != 0) guest_write16(ctx, ammo, def.ammo_given());
        const u32 rounds = call<ammo_counter_ptr>(ctx, (u32)item, 1);
        if (rounds != 0) guest_write16(ctx, rounds, def.rounds_given());
    }
    // Has to come after the count is written, as the mask is to show the new weapon as owned.
    call<weapon_owned_mask_update>(ctx);
    // A pending weapon holds back even a forced equip. The return value is 0 on success and
    // refusal alike, so it tells the caller nothing.
    if ((force != 0 || inv.current_weapon() == (s32)no_weapon) && inv.pending_weapon() == no_weapon)
        call<player_equip_weapon>(ctx, w);
    return 0;
}

// Returns 0 only when the hands are already empty. With animation it just requests the holster
// action and leaves the inventory as it is.
GUEST_FUNCTION(0x8001eca0, player_holster_weapon, (u32 animate) -> u32) {
    charge(ctx, 20);
    const weapon_inventory_record inv = weapon_inventory(ctx);
    const s32 held = inv.current_weapon();
    if (held == (s32)no_weapon) {
        return 0;
    }
    if (animate != 0) {
        call<character_request_action>(ctx, player_object(ctx), action_holster);
        return 1;
    }
    // Remembered before the hands are emptied, so that player_apply_weapon_choice can take the
    // same weapon out again.
    inv.set_pending_weapon((u16)held);
    call<player_equip_weapon>(ctx, no_weapon);
    if (!cutscene_silences(ctx)) weapon_sound(ctx, holster_sound);
    return 1;
}

// Brings out the pending weapon, either through the change action or at once. Returns 0 when none
// is waiting.
GUEST_FUNCTION(0x8001ed5c, player_apply_weapon_choice, (u32 animate) -> u32) {
    charge(ctx, 24);
    const weapon_inventory_record inv = weapon_inventory(ctx);
    u32 c = inv.pending_weapon();
    if (c > no_weapon) {
        log_printf("player_apply_weapon_choice: weapon choice %u out of range, none\n", c);
        c = no_weapon;
        // The bad choice is also cleared in the inventory; left there, it would be reported again
        // and keep player_give_weapon from equipping.
        inv.set_pending_weapon((u16)no_weapon);
    }
    if (c == no_weapon) {
        return 0;
    }
    const u32 player = player_object(ctx);
    const bool climbing = player != 0 && game_object(ctx, player).character() != 0 &&
                          (character_record(ctx, game_object(ctx, player).character()).state() &
                           character_state::climbing);
    if (animate != 0 && !climbing) {
        call<character_request_action>(ctx, player, action_weapon_change);
        return 1;
    }
    call<player_equip_weapon>(ctx, c);
    // Cleared only on the direct path. On the animated path the choice must stay until the action
    // has used it.
    inv.set_pending_weapon((u16)no_weapon);
    if (running_cutscene(ctx) != 0) {
        if (!cutscene_silences(ctx)) weapon_sound(ctx, draw_sound);
    } else {
        weapon_sound(ctx, holster_sound);
    }
    return 1;
}

// Compares the current weapon with the one the model was built for and attaches a new model only
// when they differ, so repeated calls cost little. The synced number is written each time, changed
// or not.
GUEST_FUNCTION(0x8001d5bc, player_weapon_sync, () -> void) {

    const game_object o(ctx, current_object(ctx));
    charge(ctx, 12);
    if (o.private_block() == 0) return;
    const player_private p(ctx, o.private_block());
    const u32 w = (u32)weapon_inventory(ctx).current_weapon();
    p.set_synced_weapon(w);
    if (w != p.built_weapon()) call<player_weapon_attach>(ctx);
}
