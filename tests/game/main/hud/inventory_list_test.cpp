/*
 * Checks the list that the inventory pages share: moving and repeating the selection, scrolling,
 * text and model rows, the sliding highlight and the life of the model block. Most tests use
 * list_run, which writes the entries and selection to guest memory and calls the update once per
 * frame. The first update lays the list out, and later ones react to input. Positions come in
 * pairs, a target that jumps and a current value that follows, so the tests read targets to check
 * decisions and current values to check motion.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/kernel/heap.h"
#include "game/records/view_item.h"
#include "tests/game/main/hud/inventory_fixture.h"

namespace {
using im = inventory_machine;
// The update takes the selection by address and writes moves back to it, so it needs a halfword in
// guest memory.
constexpr u32 selection = 0x80167f00;

// A list of n entries laid out afresh, run with kind 2 (no rows).
struct list_run {
    im& m;
    u32 flags = 0;
    list_run(im& machine, u32 n, s16 sel = 0) : m(machine) {
        inventory_list_count.set(m.ctx, n);
        for (u32 i = 0; i < n; ++i) inventory_list_items.set(m.ctx, i, (u8)(100 + i));
        // This mark makes the next update place everything directly. Without it a second list on
        // the same machine would start from the first one's positions.
        m.screen().set_highlight_y_target(inventory_screen_record::layout_unset);
        guest_write16(m.ctx, selection, (u16)sel);
    }
    s16 sel() { return (s16)guest_read16(m.ctx, selection); }
    // Both direction records are released before one is set, so a frame never carries input over
    // from the last. Kind 0 draws model rows, 1 text rows and 2 none.
    void frame(u32 state = 0, u32 record = list_down_action, u32 kind = 2) {
        for (u32 r : {list_up_action, list_down_action}) input_action(m.ctx, r).set_state(0);
        input_action(m.ctx, record).set_state((u16)state);
        packet_write_ptr.set(m.ctx, im::packets);
        flags = call<inventory_list_update>(m.ctx, kind, 29u, selection);
    }
};

constexpr u32 held = input_action_held, pressed = input_action_pressed | input_action_held;

TEST(inventory_list, a_short_list_moves_its_highlight_and_never_scrolls) {
    im m;
    list_run l(m, 4);
    l.frame();
    EXPECT_EQ(m.screen().highlight_y(), 14);
    EXPECT_EQ(m.screen().list_last(), 3);
    EXPECT_EQ(m.screen().box(1), 47);  // set up: the box jumps to its target
    std::vector<s16> targets;
    for (u32 f = 0; f < 4; ++f) {
        l.frame(pressed);
        targets.push_back(m.screen().highlight_y_target());
        EXPECT_EQ(l.flags & (list_flags::before | list_flags::after), 0u);
    }
    // Rows are 29 apart and start at 14, so the steps are 43, 72 and 101. The fourth press finds
    // the last entry already selected and changes nothing.
    EXPECT_EQ(targets, (std::vector<s16>{43, 72, 101, 101}));
    EXPECT_EQ(l.sel(), 3);
}

TEST(inventory_list, a_long_list_scrolls_at_the_window_bottom) {
    im m;
    list_run l(m, 6);
    l.frame();
    for (u32 f = 0; f < 4; ++f) l.frame(pressed);
    EXPECT_EQ(l.sel(), 4);
    // The fifth row is the lowest place for the highlight: 14 + 4 * 29 = 130. One more step leaves
    // it there and scrolls the list by one row, 29.
    EXPECT_EQ(m.screen().highlight_y_target(), 130);
    EXPECT_EQ(m.screen().scroll_target(), 0);
    l.frame(pressed);
    EXPECT_EQ(l.sel(), 5);
    EXPECT_EQ(m.screen().highlight_y_target(), 130);
    EXPECT_EQ(m.screen().scroll_target(), 29);
    EXPECT_EQ(m.screen().top_y_target(), 0);
    // The last entry is selected, so there is more before the window and nothing after it.
    EXPECT_EQ(l.flags & (list_flags::before | list_flags::after), list_flags::before);
    // Back up to the top.
    for (u32 f = 0; f < 5; ++f) l.frame(pressed, list_up_action);
    EXPECT_EQ(l.sel(), 0);
    EXPECT_EQ(m.screen().highlight_y_target(), 14);
    EXPECT_EQ(l.flags & (list_flags::before | list_flags::after), list_flags::after);
    // The current values follow by half the distance, rounded up.
    for (u32 f = 0; f < 12; ++f) l.frame();
    EXPECT_EQ(m.screen().highlight_y(), 14);
    EXPECT_EQ(m.screen().scroll(), m.screen().scroll_target());
}

TEST(inventory_list, set_up_places_a_kept_selection) {
    im m;
    list_run l(m, 8, 6);
    l.frame();
    EXPECT_EQ(m.screen().highlight_y_target(), 130);
    EXPECT_EQ(m.screen().top_y_target(), 0);
    // Entry 6 lies at 6 * 29 = 174; less the 4 * 29 = 116 that the highlight covers itself, 58 is
    // left to scroll.
    EXPECT_EQ(m.screen().scroll_target(), 6 * 29 - 116);
    // The second list is shorter than the window, so the selection is placed without scrolling
    // although the first list had scrolled.
    list_run s(m, 3, 2);
    s.frame();
    EXPECT_EQ(m.screen().highlight_y_target(), 14 + 2 * 29);
}

// Holding down moves on frames 1, 8, 10, 12; a new press moves at once; the
// selection settles on the third frame after the last move.
TEST(inventory_list, holding_repeats_and_settles) {
    im m;
    list_run l(m, 20);
    l.frame();
    std::string moves, settled;
    s16 last = l.sel();
    for (u32 f = 1; f <= 12; ++f) {
        // Just the first frame carries the pressed bit; the later moves come from the repeat
        // alone.
        l.frame(f == 1 ? pressed : held);
        moves += l.sel() != last ? 'x' : '.';
        last = l.sel();
    }
    EXPECT_EQ(moves, "x......x.x.x");
    // Frame 12 was the last move, so these are the first to fourth idle frames after it. The flag
    // stays set once the list has settled.
    for (u32 f = 0; f < 4; ++f) {
        l.frame();
        settled += (l.flags & list_flags::settled) ? 's' : '.';
    }
    EXPECT_EQ(settled, "..ss");
    l.frame(pressed);
    EXPECT_EQ(l.sel(), last + 1);
    EXPECT_EQ(m.sounds.calls.back().a[0], move_sound);
}

TEST(inventory_list, an_input_claimed_elsewhere_is_left_alone) {
    im m;
    list_run l(m, 4);
    l.frame();
    // A latch that is already set marks the button as taken: the list must neither move nor
    // replace the mark with its own.
    input_action(m.ctx, list_down_action).set_latch(2);
    l.frame(pressed);
    EXPECT_EQ(l.sel(), 0);
    EXPECT_EQ(input_action(m.ctx, list_down_action).latch(), 2u);
}

// A time-stamped entry shows its pick-up time as h:mm:ss.
TEST(inventory_list, text_rows_write_the_pick_up_time) {
    struct row {
        u16 stamp;
        u8 flags;
        const char* text;
    };
    // frames = stamp << 7 | (flags >> 4) << 3, seconds = frames / 30
    const row rows[] = {{843, 0xc0, "1:00:00"}, {0, 0x00, "0:00:00"}, {14, 0x10, "0:01:00"}, {8437, 0x80, "10:00:00"}};
    for (const auto& r : rows) {
        im m;
        m.own(100, 0x800, 1);
        item_states(m.ctx, 100).set_stamp(r.stamp);
        item_states(m.ctx, 100).set_flags(r.flags);
        item_definitions(m.ctx, 100).set_name(3);
        // Name 3 is looked up at 3 * 4 = 12 bytes into the table, which leads to text 700.
        guest_write16(m.ctx, voice_name_table + 12, 700);
        text_table.set(m.ctx, 700, 0x80172300);
        list_run l(m, 1);
        l.frame(0, list_down_action, 1);
        std::string got;
        for (u32 i = 0; i < 11 && time_text(m.ctx, i); ++i) got += (char)time_text(m.ctx, i);
        EXPECT_EQ(got, r.text);
        EXPECT_EQ(row_text_args(m.ctx, 0), 0x80172300u);
        EXPECT_EQ(row_text_args(m.ctx, 1), time_text.address);
        ASSERT_FALSE(m.texts.empty());
        EXPECT_EQ(m.texts.back().font, row_font);
        EXPECT_EQ(m.texts.back().string, row_format);
        EXPECT_EQ(m.texts.back().view, im::inventory_layer);
    }
}

TEST(inventory_list, text_rows_show_the_status_text) {
    struct row {
        u8 flags;
        u32 text;
    };
    // Bit 0x2 wins over bit 0x1: flags 0x3 give text 629 just as 0x2 does, and 628 appears only
    // when 0x1 stands alone.
    for (const row r : {row{0x2, 629}, row{0x3, 629}, row{0x1, 628}, row{0x0, 630}}) {
        im m;
        m.own(100, 0x100, 1);
        item_states(m.ctx, 100).set_flags(r.flags);
        text_table.set(m.ctx, r.text, 0x80172400 + r.text);
        list_run l(m, 1);
        l.frame(0, list_down_action, 1);
        EXPECT_EQ(row_text_args(m.ctx, 1), 0x80172400u + r.text);
    }
}

TEST(inventory_list, highlight_follows_its_target_and_edits_the_script) {
    im m;
    m.open();
    const inventory_screen_record s = m.screen();
    // Each step covers half the remaining distance, rounded up. Box 1 goes 0, 50, 75 towards 100;
    // box 3 goes 0, 15, 22 towards 29, as half of 29 becomes 15 and half of the remaining 14 is 7.
    const s16 target[4] = {51, 100, 109, 29};
    for (u32 i = 0; i < 4; ++i) s.set_box(i, 0), s.set_box_target(i, target[i]);
    call<inventory_highlight_step>(m.ctx);
    EXPECT_EQ(s.box(1), 50);
    call<inventory_highlight_step>(m.ctx);
    EXPECT_EQ(s.box(1), 75);
    EXPECT_EQ(s.box(3), 22);
    const u32 hs = inventory_highlight_script;
    // The script gets positions derived from the box: 75 is its top, 75 + 22 = 97 its bottom and
    // 75 + 22 / 2 = 86 its middle.
    EXPECT_EQ(m.command(hs, 0).b(), 75);
    EXPECT_EQ(m.command(hs, 1).b(), 75);
    EXPECT_EQ(m.command(hs, 0).d(), 97);
    EXPECT_EQ(m.command(hs, 1).d(), 97);
    EXPECT_EQ(m.command(hs, 2).c(), 86);
    EXPECT_EQ(m.command(hs, 3).b(), 86);
    EXPECT_EQ(overlay_node(m.ctx, s.highlight_node()).flags() & 1, 0u);
    m.expect_open_blocks();
}

TEST(inventory_list, counts_draw_minus_one_as_zero) {
    for (s32 v : {-1, 0, 37}) {
        im m;
        // No case expects -5, so the check also fails if the drawer is never called.
        s32 seen = -5;
        // The seventh argument is the address of the format arguments, and the count is the first
        // word found there.
        stub_at<font_text_draw>([&](guest_context& c) { seen = (s32)guest_read32(c, guest_read32(c, c.sp() + 24)); });
        call<inventory_count_draw>(m.ctx, v, (s16)60);
        EXPECT_EQ(seen, v == -1 ? 0 : v);
        EXPECT_EQ(overlay_font(m.ctx, count_font).box_y(), 60);
    }
}

// Models are made per entry and freed for the entries they were made for,
// even when the list has changed since; without a block nothing is touched.
TEST(inventory_list, models_are_freed_by_the_count_they_were_made_for) {
    im m;
    m.own(20, 0x200, 1);
    m.own(21, 0x400, 1);
    item_definitions(m.ctx, 20).set_model(7);
    item_definitions(m.ctx, 20).set_model_values(0, -3);
    inventory_list_count.set(m.ctx, 2);
    inventory_list_items.set(m.ctx, 0, 20);
    inventory_list_items.set(m.ctx, 1, 21);
    // Word 36 of an instance points to a further block, and creation writes the item's model value
    // there. It must be in place before the models are made, since the instance addresses are
    // known in advance.
    for (u32 i = 0; i < 2; ++i) guest_write32(m.ctx, 0x80171000 + 0x40 * i + 36, 0x80173000 + 0x40 * i);
    EXPECT_EQ(call<inventory_models_create>(m.ctx), 1u);
    // Both entries share a single heap block, so one is expected however many models there are.
    m.live_blocks = 1;
    const inventory_model first(m.ctx, inventory_models(m.ctx));
    EXPECT_EQ(first.instance(), 0x80171000u);
    EXPECT_EQ(first.angle(1), 1024);
    EXPECT_EQ(first.matrix().m(4), 4096);
    EXPECT_EQ(m.entries.calls[0].a[0], 7u);
    EXPECT_EQ((s32)guest_read32(m.ctx, 0x80173000 + 36), -3);
    EXPECT_EQ(m.items_made.calls[0].a[1], im::inventory_layer);
    // Freeing by the current count would now run past the two records that were filled in; the
    // node count below shows that it stops at two.
    inventory_list_count.set(m.ctx, 5);  // rebuilt since
    call<inventory_models_free>(m.ctx);
    m.live_blocks = 0;
    EXPECT_EQ(m.nodes_freed.calls.size(), 2u);
    EXPECT_EQ(inventory_models(m.ctx), 0u);
    // From here every allocation fails. Creation reports 0, and drawing and freeing must cope with
    // a block address of 0, leaving the freed count at two.
    stub_at<heap_alloc>(0);
    EXPECT_EQ(call<inventory_models_create>(m.ctx), 0u);
    list_run l(m, 2);
    l.frame(0, list_down_action, 0);  // model rows without models
    call<inventory_models_free>(m.ctx);
    EXPECT_EQ(m.nodes_freed.calls.size(), 2u);
}

// The selected model turns by 64 a frame; the others come to rest at their
// angle (1024 for weapons).
TEST(inventory_list, models_turn_when_selected_and_rest_otherwise) {
    im m;
    m.own(20, 0x200, 1);
    m.own(21, 0x200, 1);
    render_view v(m.ctx, im::inventory_layer);
    v.rect().set_w(512);
    v.rect().set_h(240);
    v.rotation().set_m(0, 4096);
    v.rotation().set_m(4, 4096);
    v.set_projection(256);
    for (u32 id : {20u, 21u}) item_definitions(m.ctx, id).set_model_scale(4096);
    m.items_made.result = 0x80174000;
    list_run l(m, 2);
    inventory_list_items.set(m.ctx, 0, 20);
    inventory_list_items.set(m.ctx, 1, 21);
    call<inventory_models_create>(m.ctx);
    m.live_blocks = 1;
    // The records in the block are 48 bytes apart, so b is the second entry, the one not selected.
    const inventory_model a(m.ctx, inventory_models(m.ctx)), b(m.ctx, inventory_models(m.ctx) + 48);
    // 24 short of the rest angle is less than one turn step, so a single frame brings it to
    // exactly 1024 without overshooting.
    b.set_angle(1, 1000);
    l.frame(0, list_down_action, 0);
    // The selected model starts at the weapon angle and gains 64 per frame: 1024, 1088, 1152.
    EXPECT_EQ(a.angle(1), 1088);
    EXPECT_EQ(b.angle(1), 1024);
    l.frame(0, list_down_action, 0);
    EXPECT_EQ(a.angle(1), 1152);
    EXPECT_EQ(b.angle(1), 1024);
    EXPECT_EQ(a.matrix().t(2), 2048);
    call<inventory_models_free>(m.ctx);
    m.live_blocks = 0;
}
}  // namespace
