/*
 * Plays the inventory screen from opening to closing and checks both the screen and the game state
 * around it: pause flags, the hero, button claims, sounds and heap blocks. Most tests grant items,
 * open the screen, feed it input frames and read the record, the scripts and the recorded calls.
 * Others call the list, page and item-use functions directly to reach single rules. Opening
 * allocates nodes and closing frees them, so tests set live_blocks to 0 after a close and refresh
 * it when they end with the screen open.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/records/interact_point.h"
#include "tests/game/main/hud/inventory_fixture.h"
#include "game/kernel/render_start.h"

namespace {
using im = inventory_machine;

TEST(inventory_screen, opens_paused_and_closes_on_the_inventory_action) {
    im m;
    m.open();
    EXPECT_TRUE(m.is_open());
    EXPECT_EQ(game_progress(m.ctx).flags() & 0x11, 0x11u);
    EXPECT_EQ(hud_flags(m.ctx) & 0x80, 0x80u);
    EXPECT_EQ(game_flow(m.ctx).flags() & 0x10, 0x10u);
    EXPECT_EQ(game_flow(m.ctx).world_mode(), 1);
    EXPECT_EQ(render_view(m.ctx, im::inventory_layer).flags() & 1, 0u);
    // The hero's block carries a bit that is set while the screen is open and must be cleared
    // again on closing.
    EXPECT_EQ(guest_read16(m.ctx, im::hero_block + 264) & 0x40, 0x40);
    EXPECT_EQ(m.list_nodes().size(), 7u);
    // The list runs from the highlight node at the front to the base node at the back, with the
    // five page nodes between them.
    EXPECT_EQ(m.list_nodes().front(), m.screen().highlight_node());
    EXPECT_EQ(m.list_nodes().back(), m.screen().base_node());
    EXPECT_EQ(m.screen().pending_part(), -1);
    call<inventory_screen_open>(m.ctx);  // already open: nothing
    EXPECT_EQ(m.list_nodes().size(), 7u);
    const input_action history = m.direct(history_action);
    // The history gets four different times, so the checks after closing show that every slot was
    // overwritten with -1000, as well as the release time.
    for (u32 i = 0; i < 4; ++i) history.set_press_frames(i, 50 + (s32)i);
    history.set_release_frame(60);
    m.press(m.bound(binding_inventory));
    EXPECT_FALSE(m.is_open());
    EXPECT_EQ(hud_flags(m.ctx) & 0x80, 0u);
    EXPECT_EQ(game_flow(m.ctx).world_mode(), 0);
    EXPECT_EQ(game_flow(m.ctx).flags() & 0x10, 0u);
    EXPECT_EQ(render_view(m.ctx, im::inventory_layer).flags() & 1, 1u);
    EXPECT_EQ(guest_read16(m.ctx, im::hero_block + 264) & 0x40, 0);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(history.press_frames(i), -1000);
    EXPECT_EQ(history.release_frame(), -1000);
    // The press that closed the screen stays claimed, so that other code reading the same button
    // can tell it has been used.
    EXPECT_EQ(m.bound(binding_inventory).latch(), inventory_claim);
    ASSERT_FALSE(m.sounds.calls.empty());
    EXPECT_EQ(m.sounds.calls.back().a[0], select_sound);
    EXPECT_TRUE(m.list_nodes().empty());
    // The node field is cleared along with the block; the second close below relies on finding
    // nothing left to free.
    EXPECT_EQ(m.screen().base_node(), 0u);
    m.live_blocks = 0;
    call<inventory_screen_close>(m.ctx);  // a second close changes nothing
    EXPECT_FALSE(m.is_open());
}

TEST(inventory_screen, back_closes_except_in_pan_mode) {
    for (bool pan : {false, true}) {
        im m;
        // The page is set before opening, because opening enters the page stored in the record.
        m.screen().set_page(4);
        m.open();
        // Pan mode is set by hand here. Back then has to end that mode first and leave the screen
        // open.
        if (pan) m.screen().set_flags(inventory_bits::pan | inventory_bits::locked);
        m.press(m.bound(binding_back));
        EXPECT_EQ(m.is_open(), pan) << pan;
        if (pan) { EXPECT_EQ(m.screen().flags() & inventory_bits::pan, 0) << "the inset page leaves pan mode"; }
        if (m.is_open()) call<inventory_screen_close>(m.ctx);
        m.live_blocks = 0;
    }
}

// Holding a page button: a move on the first frame, 5 frames later, then
// every 3 frames; the page stops at 0 and 4.
TEST(inventory_screen, page_switching_repeats_while_held) {
    im m;
    m.open();
    m.frame();  // nothing held: the repeat starts afresh
    // Of the five page nodes only the current page's is shown, page 0's included.
    const auto shown = [&] {
        // Lists the visible page nodes as digits, so "0" means that page 0 alone is shown and a
        // second digit would reveal a page that was left visible.
        std::string out;
        for (u32 p = 0; p < 5; ++p)
            if (!(overlay_node(m.ctx, m.screen().page_node(p)).flags() & overlay_node::hidden)) out += (char)('0' + p);
        return out;
    };
    EXPECT_EQ(shown(), "0");
    std::string pages;
    for (u32 f = 0; f < 12; ++f) {
        m.frame({m.direct(page_right_action)}, f == 0);
        pages += (char)('0' + m.screen().page());
        EXPECT_EQ(shown(), std::string(1, (char)('0' + m.screen().page()))) << f;
    }
    // The moves fall on frames 0, 5, 8 and 11, counted from 0: five frames on page 1, three on
    // page 2, three on page 3, then page 4.
    EXPECT_EQ(pages, "111112223334");
    EXPECT_EQ(m.inset_show.calls.size(), 1u);
    // The button is still down, but page 4 is the last one and the number must not wrap or grow.
    m.frame({m.direct(page_right_action)});
    EXPECT_EQ(m.screen().page(), 4);
    // A frame without input ends the hold, so the next press counts as a new one.
    m.frame();
    m.frame({m.direct(page_left_action)}, true);
    EXPECT_EQ(m.screen().page(), 3);
    // The inset view is hidden once, on leaving page 4; the earlier pages never touched it.
    EXPECT_EQ(m.inset_hide.calls.size(), 1u);
    m.expect_open_blocks();
}

TEST(inventory_screen, a_page_button_claimed_elsewhere_does_not_switch) {
    im m;
    m.open();
    m.frame();
    // The value 3 stands for a claim by someone else, which blocks the switch even on a fresh
    // press.
    m.direct(page_right_action).set_latch(3);
    m.frame({m.direct(page_right_action)}, true);
    EXPECT_EQ(m.screen().page(), 0);
    m.expect_open_blocks();
}

TEST(inventory_screen, opening_at_an_item_point_locks_the_items_page) {
    im m;
    constexpr u32 point = 0x80167c00;
    interact_point(m.ctx, point).set_flags(0x2);
    current_interact_point.set(m.ctx, point);
    // Page 3 is stored as the last page, so arriving at page 1 shows that the item point overrides
    // it.
    m.screen().set_page(3);
    m.open();
    EXPECT_EQ(m.screen().page(), 1);
    for (u32 k = 0; k < 21; ++k)
        EXPECT_EQ(m.command(page_script_items, k).skipped(), k == 8 || k == 10 || k == 11 || k == 12) << k;
    m.frame();
    m.frame({m.direct(page_right_action)}, true);
    m.frame({m.direct(page_left_action)}, true);
    EXPECT_EQ(m.screen().page(), 1);
    m.press(m.bound(binding_inventory));
    m.live_blocks = 0;
    EXPECT_EQ(m.screen().flags() & inventory_bits::locked, 0);
    for (u32 k : {8u, 10u, 11u, 12u}) EXPECT_FALSE(m.command(page_script_items, k).skipped()) << k;
}

TEST(inventory_screen, lists_keep_id_order_for_weapons_and_pick_up_order_otherwise) {
    im m;
    // Items are granted out of order on purpose. Item 1 has count 0 and is still listed; item 7
    // has -1 and isn't.
    m.own(3, 0x200, 1);
    m.own(1, 0x200, 0);
    m.own(7, 0x200, -1);  // not owned
    m.own(10, 0x400, 1, 5);
    m.own(11, 0x400, 2, 3);
    // Its stamp of 1 would put item 12 first, so its absence shows that the 0x100000 flag keeps it
    // out.
    m.own(12, 0x400 | 0x100000, 1, 1);  // never owned
    auto list = [&] {
        std::vector<u32> out;
        for (u32 i = 0; i < inventory_list_count(m.ctx); ++i) out.push_back(inventory_list_items(m.ctx, i));
        return out;
    };
    EXPECT_EQ(call<inventory_list_build>(m.ctx, 0x200u), 2u);
    EXPECT_EQ(list(), (std::vector<u32>{1, 3}));
    EXPECT_EQ(call<inventory_list_build>(m.ctx, 0x400u), 2u);
    // Item 11 has stamp 3 and item 10 has stamp 5, so 11 comes first despite its higher id.
    EXPECT_EQ(list(), (std::vector<u32>{11, 10}));
    EXPECT_EQ(call<inventory_list_build>(m.ctx, 0x800u), 0u);
}

TEST(inventory_screen, page_entry_clamps_selections_and_finds_the_weapon_in_hand) {
    im m;
    m.own(3, 0x200, 1);
    m.own(5, 0x200, 1);
    // Item 5 is the second entry of the weapon list and carries the weapon in hand, so opening
    // must select index 1.
    item_definitions(m.ctx, 5).set_weapon(2);
    weapon_inventory(m.ctx).set_current_weapon(2);
    // Index 7 is past the end of a list of two and has to come down to 1. The voice list has no
    // entries at all, so its 2 becomes -1.
    m.screen().set_selection_items(7);
    m.screen().set_selection_voice(2);
    m.own(20, 0x400, 1);
    m.own(21, 0x400, 1);
    m.open();
    EXPECT_EQ(m.screen().selection_weapons(), 1);
    EXPECT_EQ(m.screen().page_count(0), 2);
    // Pages are left before the next is entered, so that the model block of one is freed before
    // the other makes its own.
    call<inventory_page_leave>(m.ctx, (s16)0);
    call<inventory_page_enter>(m.ctx, (s16)1);
    EXPECT_EQ(m.screen().selection_items(), 1);
    EXPECT_EQ(m.command(page_script_items, 16).a(), 608);
    call<inventory_page_leave>(m.ctx, (s16)1);
    call<inventory_page_enter>(m.ctx, (s16)2);
    EXPECT_EQ(m.screen().selection_voice(), -1);  // empty list: no selection
    call<inventory_page_enter>(m.ctx, (s16)5);  // out of range: nothing
    call<inventory_page_leave>(m.ctx, (s16)5);
    // Page 2 has no models, which leaves just the seven nodes.
    m.live_blocks = 7;
    // The pages were entered by direct calls, so the record is set to match before the close
    // leaves the current page.
    m.screen().set_page(2);
    call<inventory_screen_close>(m.ctx);
    m.live_blocks = 0;
}

TEST(inventory_screen, leaving_the_voice_page_stops_a_playing_recording) {
    for (u32 state : {0x20u, 0u}) {
        im m;
        stream_state.set(m.ctx, state);
        call<inventory_page_leave>(m.ctx, (s16)2);
        EXPECT_EQ(m.streams.calls.size(), state ? 1u : 0u);
        if (state) { EXPECT_EQ(m.streams.calls[0].a[0], 1u); }
    }
}

// A use handler that closes the screen, on an item whose flags also ask the
// items page to close: one close, every block freed once, and nothing of the
// freed highlight node written afterwards.
TEST(inventory_screen, a_use_that_closes_the_screen_closes_it_once) {
    im m;
    m.own(60, 0x400 | 0x400000 | 0x40000 | 0x2, 1);
    item_definitions(m.ctx, 60).set_use_handler(item_use_full_heal::address);
    // The use handler gets this number and not the list index. Full heal works on that item and
    // the one after it, here 60 and 61.
    item_definitions(m.ctx, 60).set_weapon(60);
    // Flags of 0 keep item 61 off the page, so item 60 is the one selected, while its partner is
    // still owned.
    m.own(61, 0, 1);
    m.screen().set_page(1);
    m.open();
    m.frame();
    m.press(m.bound(binding_confirm));
    EXPECT_FALSE(m.is_open());
    EXPECT_EQ(weapon_inventory(m.ctx).health(), 1000);
    EXPECT_EQ(item_states(m.ctx, 60).count(), 0);
    EXPECT_EQ(item_states(m.ctx, 61).count(), 0);
    EXPECT_EQ(inventory_models(m.ctx), 0u);
    m.live_blocks = 0;
}

TEST(inventory_screen, full_heal_needs_both_items) {
    struct row {
        s8 a, b;
        u32 message;
        bool healed;
    };
    // Both items must be there. With neither, message 612 appears; with just one of them, 613,
    // even if there are two of it.
    const row rows[] = {{1, 1, 0, true}, {0, 0, 612, false}, {0, 2, 613, false}, {2, 0, 613, false}};
    for (const auto& r : rows) {
        im m;
        m.open();
        weapon_inventory(m.ctx).set_health(200);
        // A leftover message shows whether the use writes the field: success must clear it to 0.
        m.screen().set_message_text(5);
        item_states(m.ctx, 30).set_count(r.a);
        item_states(m.ctx, 31).set_count(r.b);
        call<item_use_full_heal>(m.ctx, 30u, 0u);
        EXPECT_EQ(m.screen().message_text(), r.message) << (int)r.a << (int)r.b;
        EXPECT_EQ(weapon_inventory(m.ctx).health(), r.healed ? 1000 : 200);
        EXPECT_EQ(item_states(m.ctx, 30).count(), r.healed ? 0 : r.a);  // still owned at 0
        EXPECT_EQ(item_states(m.ctx, 31).count(), r.healed ? 0 : r.b);
        EXPECT_EQ(m.is_open(), !r.healed);
        if (m.is_open()) call<inventory_screen_close>(m.ctx);
        m.live_blocks = 0;
    }
}

// Parts 44 and 46: the first waits, the second combines both into
// object type 109 variant 1 at the player and asks the page to close.
TEST(inventory_screen, combining_two_parts_spawns_the_joined_item) {
    im m;
    // Two of each are owned, so a part that is used up drops to 1 and an untouched one stays at 2.
    for (u32 id : {44u, 45u, 46u}) m.own(id, 0x400 | 0x400000 | 0x10000000, 2);
    // The upper half is filled to show that the spawn gets the low 16 bits only: 0x12340100
    // becomes 0x0100.
    game_object(m.ctx, im::player).set_position(0, 0x12340100);
    game_object(m.ctx, im::player).set_position(1, -20);
    game_object(m.ctx, im::player).set_position(2, 300);
    const item_definition d44 = item_definitions(m.ctx, 44), d46 = item_definitions(m.ctx, 46);
    // The close request is already set, so the check below proves that choosing the first part
    // clears it and keeps the page open for the second.
    d44.set_flags(d44.flags() | 0x40000);
    m.screen().set_pending_part(-1);  // as opening leaves it
    call<item_combine_use>(m.ctx, 44u, d44.at);
    EXPECT_EQ(m.screen().pending_part(), 44);
    EXPECT_EQ(d44.flags() & 0x40000, 0u);
    // Restarting the settle count makes the page work out its hint again for the part now waiting.
    EXPECT_EQ(m.screen().settle(), 3);
    call<item_combine_use>(m.ctx, 46u, d46.at);
    EXPECT_EQ(m.screen().pending_part(), -1);
    EXPECT_EQ(d46.flags() & 0x40000, 0x40000u);
    EXPECT_EQ(item_states(m.ctx, 44).count(), 1);
    EXPECT_EQ(item_states(m.ctx, 46).count(), 1);
    ASSERT_EQ(m.spawn.calls.size(), 1u);
    EXPECT_EQ(m.spawn.calls[0].a[0], 109u);
    EXPECT_EQ(m.spawn.calls[0].a[1], 1u);
    EXPECT_EQ((s16)m.spawn.calls[0].a[2], 0x0100);
    EXPECT_EQ((s16)m.spawn.calls[0].a[3], -20);
    // The third coordinate is the fifth argument and so arrives on the stack.
    EXPECT_EQ(m.spawn.calls[0].stack[0], 300u);
    EXPECT_EQ(m.spawned.calls.size(), 1u);
    // The same part twice only clears the pending state.
    call<item_combine_use>(m.ctx, 45u, item_definitions(m.ctx, 45).at);
    call<item_combine_use>(m.ctx, 45u, item_definitions(m.ctx, 45).at);
    EXPECT_EQ(m.screen().pending_part(), -1);
    EXPECT_EQ(item_states(m.ctx, 45).count(), 2);
    EXPECT_EQ(m.spawn.calls.size(), 1u);
}

TEST(inventory_screen, items_page_hints_follow_the_pending_part) {
    im m;
    // The id doubles as the stamp, so part 44 is listed before part 46.
    for (u32 id : {44u, 46u}) m.own(id, 0x400 | 0x400000 | 0x10000000, 2, (u16)id);
    for (u32 id : {44u, 46u}) item_definitions(m.ctx, id).set_use_handler(item_combine_use::address);
    for (u32 id : {44u, 46u}) item_definitions(m.ctx, id).set_weapon(id);
    // Each text address contains its id, so an argument can be read back as a text number. The
    // parts use 620 for item 44 and 622 for item 46.
    for (u32 t = 620; t <= 622; ++t) text_table.set(m.ctx, t, 0x80172000 + t);
    m.screen().set_page(1);
    m.open();
    auto settle = [&] {
        // The hint changes only after the selection has been still for a few frames; four are
        // enough.
        for (u32 f = 0; f < 4; ++f) m.frame();
    };
    settle();
    const overlay_node node(m.ctx, m.screen().page_node(1));
    EXPECT_EQ(m.command(page_script_items, 16).a(), 617);
    EXPECT_EQ(node.text_args(0), 0x80172000u + 620);
    m.press(m.bound(binding_confirm));
    EXPECT_TRUE(m.is_open());
    EXPECT_EQ(m.screen().pending_part(), 44);
    settle();
    // The first argument now names the waiting part and the second the selected one. Both are item
    // 44 until the selection moves on.
    EXPECT_EQ(node.text_args(0), 0x80172000u + 620);
    EXPECT_EQ(node.text_args(1), 0x80172000u + 620);
    m.frame({m.direct(list_down_action)}, true);
    settle();
    // With a different part selected while one waits, the hint changes from 617 to 618.
    EXPECT_EQ(m.command(page_script_items, 16).a(), 618);
    EXPECT_EQ(node.text_args(1), 0x80172000u + 622);
    m.press(m.bound(binding_confirm));
    EXPECT_FALSE(m.is_open());
    EXPECT_EQ(m.spawn.calls.size(), 1u);
    m.live_blocks = 0;
}

// Zooming out from 80 reaches 144 in 32 steps with a tick each; zooming in
// comes back to 80 and stops.
TEST(inventory_screen, inset_zoom_runs_between_80_and_144) {
    im m;
    m.screen().set_page(4);
    m.open();
    m.screen().set_zoom(80);
    // The limit of 100 frames ends the loop if the zoom never gets there. The zoom has 64 to go
    // and takes 32 frames, so it moves 2 per frame.
    u32 frames = 0;
    while (m.screen().zoom() < 144 && frames < 100) m.frame({m.bound(inventory_binding_zoom_out)}), ++frames;
    EXPECT_EQ(frames, 32u);
    EXPECT_EQ(m.sounds.calls.size(), 32u);
    m.frame({m.bound(inventory_binding_zoom_out)});
    EXPECT_EQ(m.screen().zoom(), 144);
    // At the limit the button is still held, but without movement there is no further tick.
    EXPECT_EQ(m.sounds.calls.size(), 32u);
    for (u32 f = 0; f < 40; ++f) m.frame({m.bound(inventory_binding_zoom_in)});
    EXPECT_EQ(m.screen().zoom(), 80);
    // Only 32 of the 40 frames change the zoom, which adds 32 ticks to the earlier 32.
    EXPECT_EQ(m.sounds.calls.size(), 64u);
    EXPECT_EQ(identity_matrix_a(m.ctx).m(0), 4096);
    EXPECT_EQ(m.inset_rect.calls.back().a[2], 403u);
    EXPECT_EQ(m.premultiply.calls.back().a[1], im::inset_layer + 132);
    m.expect_open_blocks();
}

TEST(inventory_screen, pan_mode_moves_the_inset_centre) {
    im m;
    m.screen().set_page(4);
    m.open();
    m.press(m.bound(binding_confirm));
    EXPECT_EQ(m.screen().flags() & (inventory_bits::pan | inventory_bits::locked), 0x180);
    EXPECT_EQ(game_flow(m.ctx).flags() & 0x10, 0u);
    // Taken after the confirm press, so any sound of its own doesn't count towards the panning.
    const size_t before = m.sounds.calls.size();
    // Left and right cancel out, so the centre moves along the second axis alone, by 10. The whole
    // frame gives one sound, however many directions are held.
    m.frame({m.direct(page_left_action), m.direct(page_right_action), m.direct(list_up_action)});
    EXPECT_EQ(inset_map_centre(m.ctx, 0), 0u);
    EXPECT_EQ(inset_map_centre(m.ctx, 1), 10u);
    EXPECT_EQ(m.sounds.calls.size(), before + 1);
    // With nothing but opposite directions held there is no net movement, and so no sound.
    m.frame({m.direct(page_left_action), m.direct(page_right_action)});
    EXPECT_EQ(m.sounds.calls.size(), before + 1);
    m.expect_open_blocks();
}
}  // namespace

namespace {
// The weapons page's details: the upgrade line, its separator and the
// progress bar by upgrade counter and use argument.
TEST(inventory_screen, weapons_page_shows_the_upgrade_state) {
    constexpr u32 texts_at = 0x80175000, strings = 0x80176000;
    struct row {
        const char* name;
        u16 counter;
        u32 use_argument;
        std::vector<u32> texts;  // ids drawn, in order
        u32 separators;
        bool bar;
    };
    // The counter runs to 4096 for a finished upgrade, so 2048 is half way and shows the bar. A
    // use argument of 0 means that the weapon has no upgrade, whatever its counter says.
    const row rows[] = {
        {"in progress", 2048, 1, {301, 306, 308, 310, 312, 777}, 1, true},
        {"complete", 4096, 1, {301, 306, 308, 310, 312, 314, 316}, 2, false},
        {"no upgrade", 100, 0, {301, 306, 308, 310}, 1, false},
    };
    for (const auto& r : rows) {
        inventory_machine m;
        m.own(5, 0x200, 1, r.counter);
        const item_definition d = item_definitions(m.ctx, 5);
        d.set_weapon(r.use_argument);
        d.set_weapon_texts(texts_at);
        // The offset k is also the distance from id 300, so a drawn id tells which halfword of the
        // weapon's text table it came from.
        for (u32 k = 0; k <= 16; k += 2) guest_write16(m.ctx, texts_at + k, (u16)(300 + k));
        for (u32 id = 300; id <= 317; ++id) text_table.set(m.ctx, id, strings + id);
        text_table.set(m.ctx, 777, strings + 777);
        guest_write16(m.ctx, hint_layout_state + 28, 300);
        guest_write16(m.ctx, hint_layout_state + 30, 100);
        guest_write16(m.ctx, hint_layout_state + 34, 8);
        m.open();
        // Texts drawn during opening are dropped, so the ids below belong to a single frame.
        m.texts.clear();
        m.frame();
        std::vector<u32> ids;
        for (const auto& t : m.texts)
            if (t.view == im::world_layer) ids.push_back(t.string - strings);
        EXPECT_EQ(ids, r.texts) << r.name;
        EXPECT_EQ(m.command(page_script_weapons, 16).a(), 300) << r.name;
        EXPECT_FALSE(m.command(page_script_weapons, 14).skipped()) << r.name;
        const auto w = m.world_words();
        u32 separators = 0;
        for (const auto& p : w)
            if (p.size() == 4 && p[1] == 0x42284800) {
                ++separators;
                EXPECT_EQ(p[2], xy_word(208, 105)) << r.name;
                EXPECT_EQ(p[3], xy_word(300, 105)) << r.name;
            }
        EXPECT_EQ(separators, r.separators) << r.name;
        const bool bar = !w.empty() && w[0].size() == 8;
        EXPECT_EQ(bar, r.bar) << r.name;
        if (bar) {
            // The bar spans 208 to 352, which is 144 wide. A counter of 2048 out of 4096 fills 72
            // of that, so the shaded part ends at 208 + 72 = 280.
            EXPECT_EQ(w[0], (std::vector<u32>{0x38000080, xy_word(208, 110), 0x4080, xy_word(280, 110), 0x80,
                                              xy_word(208, 118), 0x4080, xy_word(280, 118)}));
            EXPECT_EQ(w[1], (std::vector<u32>{0x4860a810, xy_word(208, 110), xy_word(352, 110), xy_word(352, 118),
                                              0x55555555}));
        }
        m.expect_open_blocks();
    }
}

TEST(inventory_screen, confirming_a_weapon_equips_it_unless_the_hero_is_held) {
    for (bool held : {false, true}) {
        inventory_machine m;
        m.own(5, 0x200, 1, 100);
        item_definitions(m.ctx, 5).set_weapon(3);
        item_definitions(m.ctx, 5).set_weapon_texts(0x80175000);
        // This state bit marks the hero as held, and confirming must then change nothing about the
        // weapon.
        character_record(m.ctx, im::character).set_state(held ? 0x4000000 : 0);
        m.open();
        m.frame();
        m.press(m.bound(binding_confirm));
        EXPECT_EQ(m.equip.calls.size(), held ? 0u : 1u);
        // The call gets the weapon number 3 from the definition, not the item id 5.
        if (!held) { EXPECT_EQ(m.equip.calls[0].a[0], 3u); }
        EXPECT_EQ(m.is_open(), held);
        // The button is claimed in both cases, even when the weapon is refused and the screen
        // stays open.
        EXPECT_EQ(m.bound(binding_confirm).latch(), inventory_claim);
        if (m.is_open()) call<inventory_screen_close>(m.ctx);
        m.live_blocks = 0;
    }
}
}  // namespace
