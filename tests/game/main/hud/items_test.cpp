/*
 * Runs the game's item routines on a fresh guest machine and checks what they leave in guest
 * memory. A typical test fills an item's definition and state records, runs a routine through
 * call<>, then reads the records back or looks at the recorded handler calls. The count in the
 * state record carries ownership as well as stock: -1 is not owned, 0 is owned but empty.
 * Definition flags change how adding, using, querying and the level end treat that count. The
 * later tests cover the ammunition counter lookup, the status line and a call straight into code
 * placed in memory.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "tests/game/main/hud/hud_fixture.h"

namespace {
constexpr u32 use_handler = 0x80182000;

struct item_machine : hud_machine {
    item_definition def(u32 id) const { return item_definitions(ctx, id); }
    item_state st(u32 id) const { return item_states(ctx, id); }
    // Sets the definition's flags and the state's count only; the state's own flags and stamp keep
    // their values. A count of -1 makes the item not owned, despite the name.
    void owned(u32 id, s8 count, u32 flags = 0) {
        def(id).set_flags(flags);
        st(id).set_count(count);
    }
};
}  // namespace

TEST(items, reset_gives_every_item_its_initial_count) {
    item_machine h;
    inventory_list_count.set(h.ctx, 9);
    for (u32 id = 0; id < item_count; ++id) {
        // 0xff is read back as the signed count -1, so all items but 7 start out not owned.
        h.def(id).set_initial_count((u8)(id == 7 ? 3 : 0xff));
        guest_write32(h.ctx, h.st(id).at, 0x12345678);
    }
    guest_write32(h.ctx, item_states.address + 4 * item_count, 0xcafef00d);  // past the table
    call<items_reset>(h.ctx);
    EXPECT_EQ(inventory_list_count(h.ctx), 0u);
    EXPECT_EQ(h.st(7).count(), 3);
    // The count is the low byte of the four-byte state word. 0x000000ff therefore means count -1
    // with the rest of the old 0x12345678 cleared too.
    for (u32 id : {0u, 8u, 210u}) EXPECT_EQ(guest_read32(h.ctx, h.st(id).at), 0x000000ffu) << id;
    EXPECT_EQ(guest_read32(h.ctx, item_states.address + 4 * item_count), 0xcafef00du);
}

TEST(items, level_end_keeps_weapons_lasting_items_and_carried_ones_once) {
    item_machine h;
    h.owned(1, 5, item_bits::weapon);
    h.owned(2, 5, item_bits::survives_level);
    h.owned(3, 5);
    h.owned(4, 5);
    // Bit 0x04 of the state flags carries an item over one level end and is used up by it: 0xa4
    // becomes 0xa0, and the second call takes the item.
    h.st(4).set_flags(0xa4);
    h.st(4).set_stamp(0x55);
    call<items_level_end>(h.ctx);
    EXPECT_EQ(h.st(1).count(), 5);
    EXPECT_EQ(h.st(2).count(), 5);
    EXPECT_EQ(h.st(3).count(), -1);
    EXPECT_EQ(h.st(4).count(), 5);
    EXPECT_EQ(h.st(4).flags(), 0xa0);
    call<items_level_end>(h.ctx);
    EXPECT_EQ(h.st(4).count(), -1);
    EXPECT_EQ(h.st(4).flags(), 0xa0);
    EXPECT_EQ(h.st(4).stamp(), 0x55);
}

TEST(items, add_counts_clamps_and_stamps) {
    // An item not owned counts up from 0, so -1 plus 3 gives 3, not 2. The maximum caps the sum (8
    // + 5 becomes 10) unless no_maximum is set, and then 100 + 30 = 130 wraps to -126 in the
    // signed byte.
    struct add_case {
        s8 count;
        s32 amount;
        u32 flags;
        s16 maximum;
        s8 want;
    } cases[] = {
        {-1, 3, 0, 99, 3},  {0, 3, 0, 99, 3},   {8, 5, 0, 10, 10},
        {8, 5, item_bits::no_maximum, 10, 13},   {100, 30, item_bits::no_maximum, 0, -126},  // wraps: not owned
        {4, -2, 0, 99, 2},
    };
    for (const auto& c : cases) {
        item_machine h;
        h.owned(12, c.count, c.flags);
        h.def(12).set_maximum(c.maximum);
        call<item_add>(h.ctx, 12, c.amount);
        EXPECT_EQ(h.st(12).count(), c.want) << (int)c.count << " + " << c.amount;
    }
    item_machine h;
    game_progress(h.ctx).set_game_frames(0x1234);
    h.owned(20, -1);
    h.st(20).set_flags(0x07);
    h.def(20).set_maximum(9);
    call<item_add>(h.ctx, 20, 1);
    // The expected stamp equals the frame count divided by 128, rounded down: 0x1234 is 4660,
    // which gives 36, or 0x24.
    EXPECT_EQ(h.st(20).stamp(), 0x24);
    // Bits 0x60 are added to the 0x07 already there. The weapon below gets neither these bits nor
    // a new stamp.
    EXPECT_EQ(h.st(20).flags(), 0x67);
    h.owned(21, 0, item_bits::weapon);
    h.def(21).set_maximum(9);
    h.st(21).set_stamp(4000);  // the weapon's tally
    call<item_add>(h.ctx, 21, 1);
    EXPECT_EQ(h.st(21).stamp(), 4000);
    EXPECT_EQ(h.st(21).flags(), 0);
}

TEST(items, use_lowers_the_count_then_runs_the_handler) {
    // In mode 1 the handler runs once per unit, and still once when units is 0 or negative; modes
    // 0 and 2 do not run it. Using more than is there ends at 0 with keeps_empty and at -1, not
    // owned, without it.
    struct use_case {
        s8 count;
        s32 units;
        u32 mode, flags;
        s8 want;
        u32 handler_calls;
    } cases[] = {
        {1, 2, 0, item_bits::keeps_empty, 0, 0},
        {1, 2, 0, 0, -1, 0},
        {5, 3, 1, 0, 2, 3},
        {5, 3, 2, 0, 2, 0},
        {5, 0, 1, 0, 5, 1},
        {5, -2, 1, 0, 7, 1},  // a negative amount: one call
    };
    for (const auto& c : cases) {
        item_machine h;
        std::vector<s8> seen;
        h.log.watch(use_handler, 0, [&](guest_context& x) { seen.push_back(item_states(x, 30).count()); });
        h.owned(30, c.count, c.flags);
        h.def(30).set_use_handler(use_handler);
        h.def(30).set_weapon(0x77);
        call<item_use>(h.ctx, 30, c.units, c.mode, 0xabc);
        EXPECT_EQ(h.st(30).count(), c.want) << (int)c.count << " - " << c.units;
        ASSERT_EQ(h.log.calls.size(), c.handler_calls);
        for (const auto& call : h.log.calls) {
            // The handler gets the definition's weapon value first and the caller's last argument
            // second.
            EXPECT_EQ(call.a0, 0x77u);
            EXPECT_EQ(call.a1, 0xabcu);
        }
        for (s8 v : seen) EXPECT_EQ(v, c.want);  // lowered before the handler runs
    }
}

TEST(items, use_handler_read_again_before_each_call) {
    item_machine h;
    h.owned(31, 5);
    h.def(31).set_use_handler(use_handler);
    // The handler clears its own entry during the first call. Three units are asked for, so a
    // pointer fetched once before the loop would give three calls instead of one.
    h.log.watch(use_handler, 0, [](guest_context& x) { item_definitions(x, 31).set_use_handler(0); });
    call<item_use>(h.ctx, 31, 3, 1, 0);
    EXPECT_EQ(h.log.calls.size(), 1u);
}

TEST(items, query_answers) {
    // The answers are -1 for not owned, 0 for empty and 1 for available. The second count belongs
    // to item 41 and matters only with paired set: counts of -1 and 0 then give 1, while 0 and 0
    // give 0.
    struct query_case {
        u32 flags;
        s8 a, b;
        s32 want;
    } cases[] = {
        {0, -1, 9, -1}, {0, 0, 9, 0}, {0, 4, 9, 1},
        {item_bits::never_owned, 4, 0, -1},
        {item_bits::paired, -1, -1, -1}, {item_bits::paired, 0, 0, 0}, {item_bits::paired, -1, 0, 1},
        {item_bits::paired, 0, -1, 1},   {item_bits::paired, 2, -1, 1}, {item_bits::paired, 2, 5, 1},
    };
    for (const auto& c : cases) {
        item_machine h;
        h.owned(40, c.a, c.flags);
        h.st(41).set_count(c.b);
        EXPECT_EQ(call<item_query>(h.ctx, 40), c.want) << std::hex << c.flags << std::dec << " " << (int)c.a << " "
                                                      << (int)c.b;
    }
}

TEST(items, ids_past_the_table_are_ignored) {
    item_machine h;
    const u32 after = item_states.address + 4 * item_count;
    // The low byte 5 would pass for an owned count if id 211 were read as a state, and the word
    // also shows any write past the table.
    guest_write32(h.ctx, after, 0x00000005);
    h.owned(210, -1, item_bits::paired);
    EXPECT_EQ(call<item_query>(h.ctx, 210), -1);  // its partner would be id 211: not owned
    // The last two ids are negative as signed numbers, so a signed test against the upper bound
    // alone would let them through.
    for (u32 id : {211u, 0xffffffffu, 0x80000000u}) {
        EXPECT_EQ(call<item_query>(h.ctx, id), -1);
        call<item_add>(h.ctx, id, 3);
        call<item_use>(h.ctx, id, 1, 1, 0);
        call<item_acquire>(h.ctx, id);
    }
    EXPECT_EQ(guest_read32(h.ctx, after), 0x00000005u);
    EXPECT_EQ(message_list(h.ctx).entry(0).text_id(), 0);  // nothing posted
}

TEST(items, acquire_gives_once_and_announces) {
    item_machine h;
    // Marks the entries with -1, so that a posted message and an untouched entry can be told
    // apart.
    for (u32 k = 0; k < message_list_record::entry_count; ++k) message_list(h.ctx).entry(k).set_text_id(-1);
    h.owned(50, -1);
    h.def(50).set_maximum(9);
    h.def(50).set_name(612);
    h.st(50).set_flags(0x07);
    call<item_acquire>(h.ctx, 50);
    EXPECT_EQ(h.st(50).count(), 1);
    // Of the three low bits only 0x04 is left, the bit that carries an item over a level end. The
    // mask leaves the higher bits unchecked.
    EXPECT_EQ(h.st(50).flags() & 0x07, 0x04);
    const message_entry m = message_list(h.ctx).entry(0);
    EXPECT_EQ(m.text_id(), pick_up_message);
    EXPECT_EQ(m.parameter(), pick_up_parameter);
    EXPECT_EQ(m.argument(), 612u);

    // Owned, even empty: nothing.
    h.owned(51, 0);
    call<item_acquire>(h.ctx, 51);
    EXPECT_EQ(h.st(51).count(), 0);
    EXPECT_EQ(message_list(h.ctx).entry(1).text_id(), -1);
}

TEST(items, ammunition_counters_from_the_table_cases) {
    item_machine h;
    // Case code as the compiler leaves it: load the address, then leave.
    const u32 cases = 0x80183000;
    const weapon_inventory_record inv = weapon_inventory(h.ctx);
    const u32 targets[] = {inv.ammo_24_address(), inv.ammo_28_address(), inv.ammo_30_address(),
                           inv.ammo_32_address(), inv.ammo_34_address(), ammo_scratch_counter.address};
    for (u32 i = 0; i < 6; ++i) {
        // lui v0, 0x800f; j end; addiu v0, v0, low (gp-relative for the last)
        const u32 low = i < 5 ? (targets[i] & 0xffff) : ((targets[i] - game_gp) & 0xffff);
        // addiu sign-extends its 16-bit value, so together with lui 0x800f it reaches 0x800e8000
        // to 0x800f7fff. The scratch counter is addressed from gp instead, which overwrites what
        // lui loaded.
        const u32 load = i < 5 ? (0x24420000u | low) : (0x27820000u | low);
        place_words(cases + 16 * i, {0x3c02800f, 0x08011f00, load, 0});
    }
    // The word after the jump is its delay slot and sets v0 to 0. The addiu behind it is not part
    // of this case, and taking it in would give an address instead of 0.
    place_words(cases + 16 * 6, {0x08011f00, 0x00001021, 0x24420000u | (targets[0] & 0xffff), 0});  // none; the next case follows
    for (u32 kind = 0; kind < 19; ++kind) ammo_counter_table.set(h.ctx, kind, cases + 16 * (kind % 7));
    for (u32 kind = 0; kind < 19; ++kind) {
        // Set to 9 before each lookup to show that the call clears the scratch counter even for
        // kinds that do not use it.
        ammo_scratch_counter.set(h.ctx, 9);
        const u32 want = kind % 7 < 6 ? targets[kind % 7] : 0;
        EXPECT_EQ(call<ammo_counter_ptr>(h.ctx, kind, 0), want) << kind;
        EXPECT_EQ(ammo_scratch_counter(h.ctx), 0);
    }
    EXPECT_EQ(call<ammo_counter_ptr>(h.ctx, 19, 0), 0u);
    EXPECT_EQ(call<ammo_counter_ptr>(h.ctx, 0xffffffff, 0), 0u);
    EXPECT_EQ(call<ammo_counter_ptr>(h.ctx, 1, 1), 0x800f38eeu);
    ammo_scratch_counter.set(h.ctx, 9);
    // With a second argument of 1 the table case does not decide: kind 3 gave ammo_32_address
    // above and gives the scratch counter here.
    EXPECT_EQ(call<ammo_counter_ptr>(h.ctx, 3, 1), ammo_scratch_counter.address);
    EXPECT_EQ(ammo_scratch_counter(h.ctx), 0);
}

TEST(items, status_line) {
    item_machine h;
    auto& draw = stub_at<font_text_draw_id>(0);
    call<status_text_draw>(h.ctx);
    ASSERT_EQ(draw.calls.size(), 1u);
    EXPECT_EQ(draw.calls[0].a[0], status_font);
    EXPECT_EQ(draw.calls[0].a[1], status_text);
    EXPECT_EQ(draw.calls[0].a[2], 0u);
    EXPECT_EQ(draw.calls[0].a[3], hud_machine::hud_layer);
    EXPECT_EQ(draw.calls[0].stack[0], 2u);
    EXPECT_EQ(draw.calls[0].stack[1], 0u);
    EXPECT_EQ(draw.calls[0].stack[2], 0u);
}

TEST(items, code_after_acquire_runs_as_the_games_code) {
    item_machine h;
    // addiu v0, zero, 7; jr ra; nop
    place_words(item_remove::address, {0x24020007, 0x03e00008, 0});
    // The 7 can only come from the words just placed, so it proves that the code in memory at this
    // address was run.
    EXPECT_EQ(call_address(h.ctx, item_remove::address), 7u);
}
