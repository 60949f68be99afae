/*
 * Runs the cheat switch routines on a guest machine and checks what they leave in guest memory and
 * which game routines they call. Each test builds a fresh cheat_machine, seeds the records the
 * routine reads, calls it, then looks at the modifier flag word and at the arguments kept by the
 * call recorder. The recorder adds up over a whole test, so the expected counts cover all calls
 * made so far, not just the last one.
 */
#include <gtest/gtest.h>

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
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 entry_at = 0x80100000, player_at = 0x80101000, ext_at = 0x80102000, counters_at = 0x80103000;

struct cheat_machine {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder rec;
    cheat_machine() {
        for (u32 a : {sound_play::address, pickup_apply::address, object_extensions_enable::address,
                      object_extensions_disable::address, message_queue_push::address})
            rec.watch(a);
    }
    // The entry record is rewritten on each call, so one guest address serves every bit number.
    // The flag word is returned as it stands after the switch.
    u32 toggle(u16 bit) {
        cheat_entry(ctx, entry_at).set_bit_number(bit);
        call<cheat_switch_toggle>(ctx, entry_at);
        return play_modifier_flags(ctx);
    }
};
}  // namespace

TEST(cheat_switches, toggle_flips_one_bit_with_its_sound) {
    cheat_machine t;
    // Bit 8 is set beforehand to show that a switch leaves the other bits alone: 0x100 becomes
    // 0x101, then 0x100 again.
    play_modifier_flags.set(t.ctx, 0x100);
    EXPECT_EQ(t.toggle(0), 0x101u);
    EXPECT_EQ(t.toggle(0), 0x100u);
    // 33 & 31 is 1, so bit 1 flips and 0x100 becomes 0x102.
    EXPECT_EQ(t.toggle(33), 0x102u);  // the low five bits
    const auto s = t.rec.to(sound_play::address);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].a0, cheat_on_sound);
    EXPECT_EQ(s[1].a0, cheat_off_sound);
    EXPECT_EQ(s[2].a0, cheat_on_sound);
    EXPECT_TRUE(t.rec.to(pickup_apply::address).empty());
}

TEST(cheat_switches, counter_refill_and_the_damage_extension) {
    {
        cheat_machine t;
        weapon_inventory(t.ctx).set_armour(0);
        t.toggle(2);  // on with an empty counter: refilled
        t.toggle(2);  // off: nothing
        weapon_inventory(t.ctx).set_armour(5);
        t.toggle(2);  // on, counter not empty
        const auto p = t.rec.to(pickup_apply::address);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].a0, 9u);
    }
    {
        cheat_machine t;
        // The flag itself still turns on here, which is why the next toggle, made with a player in
        // place, is the one that turns it off.
        t.toggle(5);  // on without a player: no extension change
        EXPECT_TRUE(t.rec.to(object_extensions_enable::address).empty());
        player_object.set(t.ctx, player_at);
        game_object(t.ctx, player_at).set_extension(ext_at);
        t.toggle(5);  // off
        t.toggle(5);  // on
        const auto on = t.rec.to(object_extensions_enable::address), off = t.rec.to(object_extensions_disable::address);
        ASSERT_EQ(off.size(), 1u);
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(off[0].a0, ext_at);
        EXPECT_EQ(off[0].a1, 4u);
        EXPECT_EQ(on[0].a0, ext_at);
    }
}

TEST(cheat_switches, give_weapons_refills_owned_and_gives_missing) {
    cheat_machine t;
    const u32 items[] = {1, 18, 17, 16, 15};
    for (u32 i = 0; i < 5; ++i) {
        // Items 1, 18, 17, 16, 15 map to weapons 2 to 6, so mixing up the two numbers would fetch
        // the wrong full counts.
        item_definitions(t.ctx, items[i]).set_weapon(i + 2);
        weapon_table(t.ctx, i + 2).set_full_ammunition((u16)(100 + i));
        weapon_table(t.ctx, i + 2).set_full_loaded((u16)(10 + i));
    }
    // Owned: all but item 17.
    t.rec.watch(item_query::address, 0, [](guest_context& c) { c.v0() = c.a0() == 17 ? (u32)-1 : 1; });
    // Each item gets eight bytes of counters, ammunition at index 0 and the loaded count at index
    // 1: item 18 ends with 101 at counters_at + 144 and 11 at + 146.
    t.rec.watch(ammo_counter_ptr::address, 0, [](guest_context& c) { c.v0() = counters_at + 8 * c.a0() + 2 * c.a1(); });
    call<cheat_give_weapons>(t.ctx, 0u);
    EXPECT_EQ(play_modifier_flags(t.ctx), 0x8u);
    const auto p = t.rec.to(pickup_apply::address);
    // Only item 17, which the query reports as -1, goes through a pickup. The loop below still
    // expects its counters to be filled like the others.
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].a0, 24u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(guest_read16(t.ctx, counters_at + 8 * items[i]), 100 + i) << items[i];
        EXPECT_EQ(guest_read16(t.ctx, counters_at + 8 * items[i] + 2), 10 + i) << items[i];
    }
    EXPECT_EQ(t.rec.to(sound_play::address)[0].a0, cheat_on_sound);
}

TEST(cheat_switches, announce_pushes_each_message_once) {
    cheat_machine t;
    const u32 items[] = {0, 1, 15, 16, 17, 18};
    for (u32 i = 0; i < 6; ++i) {
        const u32 value_at = 0x80104000 + 4 * i;
        guest_write16(t.ctx, value_at, 500 + i);
        item_definitions(t.ctx, items[i]).set_message_value(value_at);
    }
    item_states(t.ctx, 16).set_stamp(4096);
    // One below the 4096 that marks item 16 as done, so item 0 is still announced.
    item_states(t.ctx, 0).set_stamp(4095);
    call<cheat_items_announce>(t.ctx, 0u);
    // By now each stamp is 4096, so this call pushes nothing. It still plays a sound, and the flag
    // stays set instead of flipping back.
    call<cheat_items_announce>(t.ctx, 0u);
    const auto msgs = t.rec.to(message_queue_push::address);
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[0].a0, 850u);
    EXPECT_EQ(msgs[0].a1, 42u);
    EXPECT_EQ(msgs[0].a2, 500u);
    EXPECT_EQ(msgs[2].a2, 502u);
    EXPECT_EQ(msgs[3].a2, 504u);  // item 16 passed over
    for (u32 item : items) EXPECT_EQ(item_states(t.ctx, item).stamp(), 4096) << item;
    EXPECT_EQ(play_modifier_flags(t.ctx), 0x10u);
    EXPECT_EQ(t.rec.to(sound_play::address).size(), 2u);
}
