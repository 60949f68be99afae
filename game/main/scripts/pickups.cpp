// Pickups: what each of the 70 pickup kinds gives the player, and the kind a
// placed pickup turns into for the player's current inventory.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/hud_element.h"
#include "game/records/weapon_definition.h"

namespace {
constexpr s16 pickup_message = 845;
// The kind goes to the message queue with the name: items and weapons use the first, while
// ammunition, health and anything with a HUD notice use the second.
constexpr s16 kind_item = 42, kind_supply = 45;
constexpr s16 notice_element = 1;
constexpr s16 notice_frames = 60;
constexpr u32 no_notice_event = 0x1;  // character event bit: no HUD notice this frame

// Adds to one ammunition counter and holds it at the weapon's maximum. A kind
// without a counter (address 0) gets nothing.
void add_ammunition(guest_context& ctx, u32 kind, u32 which, s16 amount, u16 fallback, s16 maximum) {
    const u32 counter = call<ammo_counter_ptr>(ctx, kind, which);
    if (counter == 0) return;
    // An amount of 0 in the pickup table means the weapon's own default quantity.
    const u16 add = amount != 0 ? (u16)amount : fallback;
    guest_store<u16>(ctx, counter, (u16)(guest_load<u16>(ctx, counter) + add));
    // The sum is stored first and then cut back: 95 plus 10 with a maximum of 100 ends at 100.
    if (guest_load<s16>(ctx, counter) >= maximum) guest_store<s16>(ctx, counter, maximum);
}

namespace substitute_case {
// Replace when the item is owned (query not -1).
constexpr u32 owned_4 = 0x80099bb0, owned_41 = 0x80099be8, owned_68 = 0x80099c20, owned_66 = 0x80099c58,
              owned_67 = 0x80099c90;
// Replace when the item is not available (query not 1).
constexpr u32 missing_3 = 0x80099cc8, missing_23 = 0x80099d00, missing_24 = 0x80099d38, missing_25 = 0x80099d70,
              missing_26 = 0x80099da8;
// Table value for a pickup that is never replaced.
constexpr u32 keep = 0x80099ddc;
}  // namespace substitute_case

// One row per known case. The address serves purely as a key to compare with the guest's case
// table.
struct substitution {
    u32 where;
    // The item_query answer that leaves the pickup as it is; any other answer selects the
    // replacement.
    s32 keep_when;
    u32 replacement;
};
constexpr substitution substitutions[] = {
    {substitute_case::owned_4, -1, 4},    {substitute_case::owned_41, -1, 41},  {substitute_case::owned_68, -1, 68},
    {substitute_case::owned_66, -1, 66},  {substitute_case::owned_67, -1, 67},  {substitute_case::missing_3, 1, 3},
    {substitute_case::missing_23, 1, 23}, {substitute_case::missing_24, 1, 24}, {substitute_case::missing_25, 1, 25},
    {substitute_case::missing_26, 1, 26},
};
}  // namespace

// The kind bits are tested in the order ammunition, weapon, health, and the first match wins;
// without one, the entry is an inventory item. The message and sound at the end follow in all
// cases, even when nothing was added.
GUEST_FUNCTION(0x80099804, pickup_apply, (u32 pickup) -> void) {
    const pickup_entry e = pickup_table(ctx, pickup);
    const u32 flags = e.flags();
    s16 kind = kind_item;
    if (flags & pickup_bits::ammunition) {
        const s32 n = e.what();
        kind = kind_supply;
        // Ammunition is added only if the count for item 4 * n is not negative.
        if (weapon_inventory(ctx).item_count((u32)(4 * n)) >= 0) {
            const weapon_definition w = weapon_table(ctx, (u32)e.weapon());
            const weapon_pickup_defaults defaults(ctx, w.at);
            // The two bits are independent, so one pickup can fill both counters, each with its
            // own default and maximum.
            if (flags & pickup_bits::to_ammo)
                add_ammunition(ctx, (u32)n, 0, e.amount(), defaults.ammo(), (s16)w.full_ammunition());
            if (flags & pickup_bits::to_loaded)
                add_ammunition(ctx, (u32)n, 1, e.amount(), defaults.loaded(), (s16)w.full_loaded());
        }
    } else if (flags & pickup_bits::weapon) {
        call<player_give_weapon>(ctx, (u32)e.weapon(), 0u);
    } else if (flags & pickup_bits::health) {
        const weapon_inventory_record inv = weapon_inventory(ctx);
        const s32 health = inv.health() + e.amount();
        // Only the upper end is limited; surplus health is lost.
        inv.set_health(health > health_max ? health_max : health);
        kind = kind_supply;
    } else if (e.what() >= 0) {
        // A negative item number gives nothing and falls through to the message.
        call<item_add>(ctx, (u32)e.what(), (s32)e.amount());
    }
    if (flags & pickup_bits::hud_notice) {
        kind = kind_supply;
        const character_record ch(ctx, game_object(ctx, player_object(ctx)).character());
        if ((ch.events() & no_notice_event) == 0) {
            call<hud_element_open>(ctx, notice_element);
            // The element must be opened first, since its data is reached through the current HUD
            // element.
            const hud_element element(ctx, current_hud_element(ctx));
            hud_fade(ctx, element.data()).set_countdown(notice_frames);
        }
    }
    const u32 name = e.name_text() > 0 ? (u32)e.name_text() : pickup_name_texts(ctx, pickup);
    call<message_queue_push>(ctx, pickup_message, kind, name);
    // Sound 0 in the table stands for the default pickup sound.
    call<sound_play>(ctx, e.sound() != 0 ? e.sound() : pickup_default_sound, 0u, 0u, 0u, 0);
}

// Looks up the pickup's case address, finds its row and asks item_query about the pickup's item.
// In an "owned" case -1 keeps the pickup and any other answer replaces it; in a "missing" case 1
// keeps it and 0 or -1 replaces it.
GUEST_FUNCTION(0x80099b74, pickup_class_substitute, (u32 pickup) -> u32) {
    const u32 i = pickup & 0xff;
    // Unsigned arithmetic makes 0 and 1 wrap to huge values, so this single test passes only 2 to
    // 68, which become table indices 0 to 66.
    if (i - 2 > 66) return i;
    const u32 where = pickup_substitute_cases(ctx, i - 2);
    if (where == substitute_case::keep) return i;
    for (const substitution& s : substitutions) {
        if (s.where != where) continue;
        const s32 answer = call<item_query>(ctx, (u32)pickup_table(ctx, i).what());
        return answer != s.keep_when ? s.replacement : i;
    }
    // An entry of no known case block runs as guest code.
    return call_address(ctx, where, pickup);
}
