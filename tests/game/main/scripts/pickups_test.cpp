/*
 * Exercises pickup_apply and pickup_class_substitute on a simulated machine. Each case builds a
 * fresh fixture, writes one pickup table entry, calls the routine with that entry's index, and
 * then compares guest memory and the recorded calls with the expected results. The fixture answers
 * the ammunition counter lookup with fixed addresses, so a test can preset a counter and read it
 * back. Messages, sounds, item grants and weapon grants are recorded, and the tests check their
 * arguments.
 */
#include <gtest/gtest.h>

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
#include "tests/game/main/call_recorder.h"

namespace {
// The two halfword counters that the stubbed lookup hands out; they lie at separate addresses so
// an update to the wrong one shows.
constexpr u32 ammo_counter = 0x80160000, loaded_counter = 0x80160010;
constexpr u32 notice = 0x80160100;

// Links player, character and HUD records before a test runs, because pickup_apply takes a pickup
// index and has to reach these through globals. Tests alter only what their case needs.
struct pickups : game_machine {
    call_recorder rec;
    game_object player{ctx, 0x80150000};
    character_record character{ctx, 0x80150400};
    hud_element element{ctx, 0x80150800};
    pickups() {
        player.set_character(character.at);
        player_object.set(ctx, player.at);
        element.set_data(notice);
        // The second argument picks the counter: 0 answers with the ammunition counter, other
        // values with the loaded one.
        rec.watch(ammo_counter_ptr::address, 0, [](guest_context& c) {
            c.v0() = c.a1() == 0 ? ammo_counter : loaded_counter;
        });
        // Opening has to leave current_hud_element pointing at the prepared element, since that is
        // how the value written to notice is reached.
        rec.watch(hud_element_open::address, 0, [this](guest_context& c) { current_hud_element.set(c, element.at); });
        rec.watch_all({player_give_weapon::address, item_add::address, message_queue_push::address,
                       sound_play::address});
        // Weapon 2 bounds ammunition kind 5.
        const weapon_definition w = weapon_table(ctx, 2);
        // The two defaults and the two maxima all differ, so a result shows which one was used: 12
        // and 100 for ammunition, 3 and 8 for loaded.
        weapon_pickup_defaults(ctx, w.at).set_ammo(12);
        weapon_pickup_defaults(ctx, w.at).set_loaded(3);
        w.set_full_ammunition(100);
        w.set_full_loaded(8);
    }
    // Fills one table entry, with the weapon fixed at 2 so that the defaults and maxima set in the
    // constructor apply. The handle is returned for tests that set further fields, such as name
    // text and sound.
    pickup_entry entry(u32 index, u32 flags, s32 what, s16 amount) {
        const pickup_entry e = pickup_table(ctx, index);
        e.set_flags(flags);
        e.set_what(what);
        e.set_amount(amount);
        e.set_weapon(2);
        return e;
    }
    u16 counter(u32 at) { return guest_read16(ctx, at); }
};
}  // namespace

// Flag 0x4 selects the ammunition counter and 0x8 the loaded one, each in combination with 0x2.
// With 95 added to 10 the sum 105 is held at 100, and 3 added to a loaded count of 7 gives 10,
// held at 8. A counter that starts at 150 ends at 100, so the limit applies to the result and not
// just to the amount added.
TEST(pickups, ammunition_adds_amount_or_default_and_holds_the_maximum) {
    struct {
        u32 flags;
        s16 amount;
        u16 ammo_before, loaded_before;
        u16 ammo_after, loaded_after;
    } cases[] = {
        {0x6, 5, 10, 0, 15, 0},     // to the ammunition counter
        {0x6, 0, 10, 0, 22, 0},     // amount 0: the weapon's default
        {0xa, 0, 10, 1, 10, 4},     // to the loaded counter, its own default
        {0xe, 4, 10, 1, 14, 5},     // both counters, the same amount
        {0x6, 95, 10, 0, 100, 0},   // held at the maximum
        {0x6, 1, 150, 0, 100, 0},   // already above: set down
        {0xa, 3, 0, 7, 0, 8},
    };
    for (auto c : cases) {
        // A new machine for each row keeps counters and recorded calls from carrying over, which
        // the single-message check below depends on.
        pickups p;
        p.entry(7, c.flags, 5, c.amount);
        guest_write16(p.ctx, ammo_counter, c.ammo_before);
        guest_write16(p.ctx, loaded_counter, c.loaded_before);
        call<pickup_apply>(p.ctx, 7u);
        EXPECT_EQ(p.counter(ammo_counter), c.ammo_after) << c.flags << " " << c.amount;
        EXPECT_EQ(p.counter(loaded_counter), c.loaded_after) << c.flags << " " << c.amount;
        ASSERT_EQ(p.rec.to(message_queue_push::address).size(), 1u);
        // Ammunition pickups are announced with 45 as the second message argument, whichever
        // counter changed.
        EXPECT_EQ(p.rec.to(message_queue_push::address)[0].a1, 45u);
    }
}

TEST(pickups, ammunition_for_a_kind_not_owned_or_without_a_counter_adds_nothing) {
    {
        pickups p;
        p.entry(7, 0x6, 5, 5);
        // A count of -1 in slot 20, four times kind 5, means the kind is not owned. The counter
        // lookup must then be skipped altogether, while the message and the sound still go out.
        weapon_inventory(p.ctx).set_item_count(4 * 5, -1);
        guest_write16(p.ctx, ammo_counter, 10);
        call<pickup_apply>(p.ctx, 7u);
        EXPECT_EQ(p.counter(ammo_counter), 10);
        EXPECT_TRUE(p.rec.to(ammo_counter_ptr::address).empty());
        EXPECT_EQ(p.rec.to(message_queue_push::address).at(0).a1, 45u);
        EXPECT_EQ(p.rec.to(sound_play::address).size(), 1u);
    }
    // A kind with no counter: the counter lookup answers 0 and nothing is written at 0.
    pickups q;
    // Replaces the fixture's handler, so the lookup now answers 0.
    q.rec.watch(ammo_counter_ptr::address, 0);
    q.entry(7, 0x6, 30, 5);
    // A known word at guest address 0 reveals a store made through the null counter address.
    guest_write32(q.ctx, 0, 0x11223344);
    call<pickup_apply>(q.ctx, 7u);
    EXPECT_EQ(guest_read32(q.ctx, 0), 0x11223344u);
}

// Flag 0x1 gives a weapon, 0x10 changes health, and no flags means an item named by the what
// field. Health is capped at 1000, so 990 + 50 ends at 1000, but a negative amount may take it
// below zero: 100 - 300 gives -200. Health is announced with 45, weapons and items with 42, even
// when what is -1 and nothing is added.
TEST(pickups, weapon_health_and_item_pickups) {
    struct {
        u32 flags;
        s32 what;
        s16 amount;
        s32 health_before, health_after;
        u32 weapon_calls, item_calls;
        u32 kind;
    } cases[] = {
        {0x1, 0, 0, 500, 500, 1, 0, 42},
        {0x10, 0, 50, 990, 1000, 0, 0, 45},
        {0x10, 0, 50, 900, 950, 0, 0, 45},
        {0x10, 0, -300, 100, -200, 0, 0, 45},  // no lower bound
        {0x0, 9, 2, 500, 500, 0, 1, 42},
        {0x0, -1, 2, 500, 500, 0, 0, 42},      // no item
    };
    for (auto c : cases) {
        pickups p;
        p.entry(3, c.flags, c.what, c.amount);
        weapon_inventory(p.ctx).set_health(c.health_before);
        call<pickup_apply>(p.ctx, 3u);
        EXPECT_EQ(weapon_inventory(p.ctx).health(), c.health_after) << c.flags;
        EXPECT_EQ(p.rec.to(player_give_weapon::address).size(), c.weapon_calls) << c.flags;
        EXPECT_EQ(p.rec.to(item_add::address).size(), c.item_calls) << c.flags;
        EXPECT_EQ(p.rec.to(message_queue_push::address).at(0).a1, c.kind) << c.flags;
        if (c.weapon_calls) {
            // The weapon comes from the entry's weapon field, not from what, which is 0 in this
            // row.
            EXPECT_EQ(p.rec.to(player_give_weapon::address)[0].a0, 2u);
        }
        if (c.item_calls) {
            // An item pickup passes what as the first argument and the amount as the second.
            EXPECT_EQ(p.rec.to(item_add::address)[0].a0, 9u);
            EXPECT_EQ(p.rec.to(item_add::address)[0].a1, 2u);
        }
    }
}

TEST(pickups, notice_flag_opens_the_hud_element_unless_the_frame_says_not_to) {
    for (bool suppressed : {false, true}) {
        pickups p;
        p.entry(3, 0x20, 9, 1);
        // Bit 0x1 of the character's events suppresses the notice. The other case sets 0x2 rather
        // than 0, which shows that a different event bit does not.
        p.character.set_events(suppressed ? 0x1 : 0x2);
        call<pickup_apply>(p.ctx, 3u);
        EXPECT_EQ(p.rec.to(hud_element_open::address).size(), suppressed ? 0u : 1u);
        // A shown notice gets 60 in its first halfword; a suppressed one keeps the zero of fresh
        // memory.
        EXPECT_EQ(guest_read16(p.ctx, notice), suppressed ? 0 : 60);
        EXPECT_EQ(p.rec.to(message_queue_push::address).at(0).a1, 45u);
        EXPECT_EQ(p.rec.to(item_add::address).size(), 1u);  // still an item pickup
    }
}

// A positive name text is sent as it is, while 0 and negative values fall back to the per-pickup
// table, here 600 for pickup 11. A sound of 0 falls back to 0x800d2e14. With what at -1 no item is
// added, so message and sound can be checked alone.
TEST(pickups, message_names_and_sounds) {
    struct {
        s16 name;
        u32 sound;
        u32 name_sent, sound_sent;
    } cases[] = {{77, 0x123, 77, 0x123}, {0, 0, 600, 0x800d2e14}, {-5, 9, 600, 9}};
    for (auto c : cases) {
        pickups p;
        const pickup_entry e = p.entry(11, 0x0, -1, 0);
        e.set_name_text(c.name);
        e.set_sound(c.sound);
        pickup_name_texts.set(p.ctx, 11, 600);
        call<pickup_apply>(p.ctx, 11u);
        const auto m = p.rec.to(message_queue_push::address).at(0);
        EXPECT_EQ(m.a0, 845u);
        EXPECT_EQ(m.a2, c.name_sent);
        const auto s = p.rec.to(sound_play::address).at(0);
        EXPECT_EQ(s.a0, c.sound_sent);
        // The OR is zero only when all three remaining arguments are zero.
        EXPECT_EQ(s.a1 | s.a2 | s.a3, 0u);
        EXPECT_EQ(p.rec.order().back(), sound_play::address);  // the message first
    }
}

// The class selects a case block through a table, and the block decides which query answers cause
// a replacement. The first five blocks replace unless the answer is -1, the next five unless it is
// 1, and the last leaves the class alone without a query. Block 5 with answer 0 gives 3, but with
// answer 1 the class stays 30.
TEST(pickups, substitution_by_case_block_and_query) {
    constexpr u32 blocks[] = {0x80099bb0, 0x80099be8, 0x80099c20, 0x80099c58, 0x80099c90, 0x80099cc8,
                              0x80099d00, 0x80099d38, 0x80099d70, 0x80099da8, 0x80099ddc};
    constexpr u32 replacements[] = {4, 41, 68, 66, 67, 3, 23, 24, 25, 26};
    for (u32 b = 0; b < 11; ++b)
        for (s32 answer : {-1, 0, 1}) {
            pickups p;
            p.rec.watch(item_query::address, (u32)answer);
            // The case table starts at class 2, so class 30 uses entry 28.
            pickup_substitute_cases.set(p.ctx, 30 - 2, blocks[b]);
            pickup_table(p.ctx, 30).set_what(17);
            // The extra 0x100 must be dropped: the argument is 0x11e, yet an unchanged class is
            // expected back as 30.
            const u32 got = call<pickup_class_substitute>(p.ctx, 0x100u | 30u);
            u32 want = 30;
            if (b < 5 && answer != -1) want = replacements[b];
            if (b >= 5 && b < 10 && answer != 1) want = replacements[b];
            EXPECT_EQ(got, want) << b << " " << answer;
            EXPECT_EQ(p.rec.to(item_query::address).size(), b < 10 ? 1u : 0u);
            if (b < 10) {
                // The query is made with the what field of the pickup's table entry, not with the
                // class number.
                EXPECT_EQ(p.rec.to(item_query::address)[0].a0, 17u);
            }
        }
    // Outside 2..68: unchanged, no query.
    for (u32 i : {0u, 1u, 69u, 200u, 255u}) {
        pickups p;
        p.rec.watch(item_query::address, 1);
        EXPECT_EQ(call<pickup_class_substitute>(p.ctx, i), i);
        EXPECT_TRUE(p.rec.calls.empty() || p.rec.to(item_query::address).empty());
    }
}
