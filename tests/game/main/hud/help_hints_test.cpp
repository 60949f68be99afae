/*
 * Drives the help hint routines against hints whose state lives in guest memory: reset, the
 * per-frame update, show, dismiss, cancel, save and load. Each test builds a fresh machine, sets
 * table records and state fields directly, calls a routine and reads the fields back. In the
 * session-based tests every record gets a handler that logs its calls and may call show or dismiss
 * from inside the update, so the logged order reveals which hints were probed and when probing
 * stopped.
 */
#include <gtest/gtest.h>

#include "tests/game/main/hud/hud_fixture.h"
#include "tests/support/guest_stub.h"

namespace {
// Hint n's handler sits at handlers + 16 * n, so hint 4 is called at 0x80181040 and each watch
// knows its hint.
constexpr u32 handlers = 0x80181000;

// Hints whose handlers show themselves when `wanted` says so and dismiss
// themselves (marked) when `read` says so; every call is logged.
struct hint_session : hud_machine {
    // Both arrays are read when a handler runs, so a test can change them between frames. They are
    // indexed by hint number, which limits the table to 16 records here.
    bool wanted[16] = {};
    bool read[16] = {};
    struct handler_call {
        u32 hint, mode;
        bool operator==(const handler_call&) const = default;
    };
    std::vector<handler_call> handler_calls;

    // Level 3 and area 1 are what the records are matched against; key 3 with area -1 makes every
    // hint eligible until a test narrows it. The reset comes last and numbers the records, which
    // the handlers rely on when they pass index() to show.
    hint_session() {
        game_progress(ctx).set_level(3);
        game_progress(ctx).set_area(1);
        for (u32 n = 0; n < help_hint_count; ++n) {
            const help_hint hint = help_hint_table(ctx, n);
            hint.set_key(3);
            hint.set_area(-1);
            hint.set_handler(handlers + 16 * n);
            // The callback captures this, so a session must stay at one address while its watches
            // are in use.
            log.watch(handlers + 16 * n, 0, [this, n](guest_context& c) {
                EXPECT_EQ(c.a0(), help_state.address);
                EXPECT_EQ(c.a1(), help_hint_table(c, n).at);
                EXPECT_EQ(help_state(c).hint_record(), c.a1());
                handler_calls.push_back({n, c.a2()});
                // Show runs in the middle of the update's own probing loop, so the update has to
                // notice a new current hint after each handler returns.
                if (c.a2() == hint_mode::probe && wanted[n]) call<help_hint_show>(c, help_hint_table(c, n).index());
                if (c.a2() == hint_mode::showing && read[n]) call<help_hint_dismiss>(c, c.a0(), 1);
            });
        }
        call<help_hints_reset>(ctx);
    }
    void frame() { call<help_hints_update>(ctx); }
};
}  // namespace

TEST(help_hints, reset_numbers_the_hints_and_clears_their_low_bits) {
    hud_machine h;
    // All low bits are set beforehand, so the cleared ones stand out: 0xabff becomes 0xabe0, which
    // means the low five bits go and the upper eleven stay.
    for (u32 n = 0; n < help_hint_count; ++n) help_hint_table(h.ctx, n).set_flags(0xabff);
    // A record directly behind the table acts as a sentinel; a loop running one too far would
    // change its flags or its index.
    const help_hint past(h.ctx, help_hint_table.address + help_hint::record_size * help_hint_count);
    past.set_flags(0xabff);
    past.set_index(99);
    help_state(h.ctx).set_help_flags(0x20);
    help_state(h.ctx).set_current_hint(4);
    help_state(h.ctx).set_shown_frames(9);
    help_state(h.ctx).set_hint_page(2);
    call<help_hints_reset>(h.ctx);
    for (u32 n = 0; n < help_hint_count; ++n) {
        EXPECT_EQ(help_hint_table(h.ctx, n).flags(), 0xabe0);
        EXPECT_EQ(help_hint_table(h.ctx, n).index(), n);
    }
    EXPECT_EQ(help_state(h.ctx).help_flags(), 0);
    EXPECT_EQ(help_state(h.ctx).current_hint(), 0);
    EXPECT_EQ(help_state(h.ctx).shown_frames(), 0);
    EXPECT_EQ(help_state(h.ctx).hint_page(), 2);  // left alone
    EXPECT_EQ(past.flags(), 0xabff);               // the table ends at 16
    EXPECT_EQ(past.index(), 99);
}

TEST(help_hints, probing_follows_level_area_read_mark_and_handler) {
    // The session is at level 3, area 1. Area -1 passes there, while 0 does not and so is no
    // wildcard. Of the flags, 0x10 alone blocks probing; 0x0f has no effect on it.
    struct probe_case {
        u8 key;
        s8 area;
        u16 flags;
        bool handler, probed;
    } cases[] = {
        {3, -1, 0, true, true},  {3, 1, 0, true, true},     {3, 2, 0, true, false},  {3, 0, 0, true, false},
        {4, -1, 0, true, false}, {3, -1, 0x10, true, false}, {3, -1, 0x0f, true, true},
        {3, -1, 0, false, false},
    };
    for (const auto& c : cases) {
        hint_session h;
        // Key 9 does not match level 3, so hint 6 is the only candidate and the call count can
        // only be 0 or 1.
        for (u32 n = 0; n < help_hint_count; ++n) help_hint_table(h.ctx, n).set_key(9);
        const help_hint hint = help_hint_table(h.ctx, 6);
        hint.set_key(c.key);
        hint.set_area(c.area);
        hint.set_flags(c.flags);
        if (!c.handler) hint.set_handler(0);
        h.frame();
        EXPECT_EQ(h.handler_calls.size(), c.probed ? 1u : 0u) << (int)c.key << " " << (int)c.area;
        // Probing ends on the last record looked at.
        EXPECT_EQ(help_state(h.ctx).hint_record(), help_hint_table(h.ctx, 15).at);
    }
}

TEST(help_hints, one_hint_at_a_time_lowest_first_and_hint_0_never) {
    hint_session h;
    // Hint 0 asks as well but is never probed, because number 0 in current_hint stands for no
    // hint.
    h.wanted[0] = h.wanted[4] = h.wanted[9] = true;
    h.frame();
    EXPECT_EQ(help_state(h.ctx).current_hint(), 4);
    EXPECT_EQ(h.handler_calls.front(), (hint_session::handler_call{1, hint_mode::probe}));
    EXPECT_EQ(h.handler_calls.back(), (hint_session::handler_call{4, hint_mode::probe}));  // probing stopped
    h.handler_calls.clear();
    // The frame that brought the hint up did not count, so two more frames give 2. While a hint is
    // current only its own handler runs, and hint 9 is not probed.
    h.frame();
    h.frame();
    EXPECT_EQ(help_state(h.ctx).shown_frames(), 2);
    EXPECT_EQ(h.handler_calls, (std::vector<hint_session::handler_call>{{4, 1}, {4, 1}}));

    // While the game is locked the time stands still but the handler runs.
    game_flow(h.ctx).set_world_mode(1);
    h.frame();
    EXPECT_EQ(help_state(h.ctx).shown_frames(), 2);
    EXPECT_EQ(h.handler_calls.size(), 3u);
    game_flow(h.ctx).set_world_mode(0);

    // Read: marked, and the next hint comes up on a later frame.
    h.read[4] = true;
    // The dismissal happens inside the showing call, and this frame does no probing afterwards.
    // Hint 9 therefore has to wait for the next one, where hint 4 still asks but is passed over as
    // read.
    h.frame();
    EXPECT_EQ(help_state(h.ctx).current_hint(), 0);
    EXPECT_TRUE(help_hint_table(h.ctx, 4).flags() & help_hint::read);
    h.frame();
    EXPECT_EQ(help_state(h.ctx).current_hint(), 9);
    EXPECT_EQ(help_state(h.ctx).shown_frames(), 0);
}

TEST(help_hints, show_refuses_read_hints_and_a_second_hint_and_cancel_leaves_it_unread) {
    hint_session h;
    help_hint_table(h.ctx, 3).set_flags(help_hint::read);
    call<help_hint_show>(h.ctx, 3);
    EXPECT_EQ(help_state(h.ctx).current_hint(), 0);
    // Reset leaves the page alone, so a stale 5 is planted to prove that a successful show starts
    // at page 0.
    help_state(h.ctx).set_hint_page(5);
    call<help_hint_show>(h.ctx, 7);
    // Refused because 7 is already current; the first hint keeps its place.
    call<help_hint_show>(h.ctx, 8);
    EXPECT_EQ(help_state(h.ctx).current_hint(), 7);
    EXPECT_EQ(help_state(h.ctx).hint_page(), 0);
    h.frame();
    // Cancel clears the current hint without the read mark, unlike a dismiss with 1, so later
    // probing can bring the hint up again.
    call<help_hint_cancel>(h.ctx);
    EXPECT_EQ(help_state(h.ctx).current_hint(), 0);
    EXPECT_FALSE(help_hint_table(h.ctx, 7).flags() & help_hint::read);
    h.wanted[7] = true;
    h.frame();
    EXPECT_EQ(help_state(h.ctx).current_hint(), 7);  // shown again
}

TEST(help_hints, save_block_bytes_and_round_trip) {
    hint_session h;
    const u32 block = 0x80167000;
    // The largest low byte is 15 * 7 = 105, so no product spills into the high byte 0x33, which
    // the save block does not carry.
    for (u32 n = 0; n < help_hint_count; ++n) help_hint_table(h.ctx, n).set_flags((u16)(0x3300 | (n * 7)));
    const help_state_record s = help_state(h.ctx);
    s.set_help_flags(0x21);
    s.set_current_hint(5);
    s.set_shown_frames(77);
    s.set_hint_page(2);
    // Clearing the block first means that bytes the save leaves untouched read as 0 in the last
    // check below.
    for (u32 i = 0; i < help_save_block::record_size; i += 4) guest_write32(h.ctx, block + i, 0);
    call<help_state_save>(h.ctx, block);
    // Halfwords are stored low byte first, so the 77 shown frames appear as 77, 0. The hint bytes
    // follow at offset 20, one per record, and end at 35.
    const u8 head[20] = {'H', 'E', 'L', 'P', 1, 0, 0x14, 1, 16, 0, 0, 0, 0x21, 0, 5, 0, 77, 0, 2, 0};
    for (u32 i = 0; i < 20; ++i) EXPECT_EQ(guest_read8(h.ctx, block + i), head[i]) << i;
    for (u32 n = 0; n < 16; ++n) EXPECT_EQ(guest_read8(h.ctx, block + 20 + n), (u8)(n * 7));
    for (u32 i = 36; i < help_save_block::record_size; ++i) EXPECT_EQ(guest_read8(h.ctx, block + i), 0) << i;

    call<help_hints_reset>(h.ctx);
    // With every low bit set, a load that merely ORed the saved byte in would show up: hint 3 must
    // go from 0x44ff to 0x4415.
    for (u32 n = 0; n < help_hint_count; ++n) help_hint_table(h.ctx, n).set_flags(0x44ff);  // the low byte is replaced
    call<help_state_load>(h.ctx, block);
    EXPECT_EQ(s.help_flags(), 0x21);
    EXPECT_EQ(s.current_hint(), 5);
    EXPECT_EQ(s.shown_frames(), 77);
    EXPECT_EQ(s.hint_page(), 2);
    for (u32 n = 0; n < help_hint_count; ++n) EXPECT_EQ(help_hint_table(h.ctx, n).flags(), 0x4400 | (n * 7));
    h.frame();  // the same hint carries on
    EXPECT_EQ(h.handler_calls.back(), (hint_session::handler_call{5, hint_mode::showing}));
    EXPECT_EQ(s.shown_frames(), 78);
}

TEST(help_hints, loaded_hint_past_the_table_is_none) {
    // 15 is the last valid number. 16 and 0xffff would index beyond the table on the next update,
    // so the load turns them into 0.
    for (u16 saved : {15, 16, 0xffff}) {
        hint_session h;
        const help_save_block block(h.ctx, 0x80167000);
        block.set_current_hint(saved);
        call<help_state_load>(h.ctx, block);
        EXPECT_EQ(help_state(h.ctx).current_hint(), saved == 15 ? 15 : 0);
        h.frame();
        for (const auto& c : h.handler_calls) EXPECT_LT(c.hint, 16u);
    }
}

TEST(help_hints, page_entry_runs_as_the_games_code) {
    hud_machine h;
    // sh a1, 6(a0); jr ra; nop: what a hint page entry leaves for its handler.
    place_words(help_hint_page_entry, {0xa4850006, 0x03e00008, 0x00000000});
    // The state address goes in a0 and the page in a1, so the placed store writes 2 to the
    // halfword at offset 6 of the state, which is hint_page.
    call_address(h.ctx, help_hint_page_entry, help_state.address, 2);
    EXPECT_EQ(help_state(h.ctx).hint_page(), 2);
}
