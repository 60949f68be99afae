// Cheat switches: bits of the play-modifier word that the damage and firing
// code read, and the handlers that the game's data points at.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Handles cheats by changing bits of the shared play-modifier word, then applying side effects
// such as pickups, ammunition, a glow or messages. The toggle flips one bit and can undo itself,
// while the other two handlers only set their bit and play the on sound each time they run.
constexpr u32 bit_counter_kept = 2, bit_damage_times_four = 5;
// These two are masks, unlike the bit numbers above, which are shifted before use: bit 5 stands
// for mask 0x20.
constexpr u32 weapons_given = 0x08, items_announced = 0x10;
constexpr u32 counter_refill_pickup = 9;
constexpr u32 extension_damage_glow = 4;
constexpr u32 announce_text = 850, announce_parameter = 42;
constexpr u16 announced_stamp = 4096;

void play(guest_context& ctx, u32 sound) { call<sound_play>(ctx, sound, 0u, 0u, 0u, 0u); }
}  // namespace

GUEST_FUNCTION(0x8001c704, cheat_switch_toggle, (cheat_entry entry) -> void) {
    charge(ctx, 24);
    const u32 k = entry.bit_number();
    const u32 flags = play_modifier_flags(ctx) ^ guest_sll(1, k);
    play_modifier_flags.set(ctx, flags);
    // Read from the flipped word, so `on` is the new state and picks the sound and the effects
    // below.
    const bool on = (guest_srl(flags, k) & 1) != 0;
    play(ctx, on ? cheat_on_sound : cheat_off_sound);
    // The refill happens only on switching on with the counter at zero or below; switching off
    // takes nothing back.
    if (k == bit_counter_kept && weapon_inventory(ctx).armour() <= 0 && on)
        call<pickup_apply>(ctx, counter_refill_pickup);
    if (k == bit_damage_times_four) {
        // Without a player object only the modifier bit changes, and the glow is left alone.
        if (const u32 player = player_object(ctx); player != 0) {
            const u32 ext = game_object(ctx, player).extension();
            if (on) call<object_extensions_enable>(ctx, ext, extension_damage_glow);
            else call<object_extensions_disable>(ctx, ext, extension_damage_glow);
        }
    }
}

// Every weapon, with full ammunition and loaded shots.
GUEST_FUNCTION(0x8001c810, cheat_give_weapons, (u32) -> void) {
    charge(ctx, 20);
    play_modifier_flags.set(ctx, play_modifier_flags(ctx) | weapons_given);
    play(ctx, cheat_on_sound);
    // Each pair is an item and the pickup that grants it.
    static constexpr struct { u32 item, pickup; } weapons[] = {{1, 3}, {18, 23}, {17, 24}, {16, 25}, {15, 26}};
    for (const auto& w : weapons) {
        charge(ctx, 30);
        // An answer of -1 leads to the pickup being applied. This comes before the counter writes,
        // so the full amounts are what remains, for weapons already held as well.
        if ((s32)call<item_query>(ctx, w.item) == -1) call<pickup_apply>(ctx, w.pickup);
        const weapon_definition e = weapon_table(ctx, item_definitions(ctx, w.item).weapon());
        // ammo_counter_ptr gives the address of a bare halfword counter.
        guest_write16(ctx, call<ammo_counter_ptr>(ctx, w.item, 0u), e.full_ammunition());
        // ammo_counter_ptr gives the address of a bare halfword counter.
        guest_write16(ctx, call<ammo_counter_ptr>(ctx, w.item, 1u), e.full_loaded());
    }
}

GUEST_FUNCTION(0x8001caf0, cheat_items_announce, (u32) -> void) {
    charge(ctx, 20);
    play(ctx, cheat_on_sound);
    play_modifier_flags.set(ctx, play_modifier_flags(ctx) | items_announced);
    for (u32 item : {0u, 1u, 15u, 16u, 17u, 18u}) {
        charge(ctx, 16);
        item_state s = item_states(ctx, item);
        // The stamp marks an item as announced, so running this again queues no second message
        // while the stamp stays at 4096 or more.
        if (s.stamp() >= announced_stamp) continue;
        s.set_stamp(announced_stamp);
        // message_value is the address of a bare halfword.
        const u32 value = guest_read16(ctx, item_definitions(ctx, item).message_value());
        call<message_queue_push>(ctx, announce_text, announce_parameter, value);
    }
}
