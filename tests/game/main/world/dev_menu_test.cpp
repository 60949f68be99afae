/*
 * Drives the developer menu in a simulated guest machine and checks the records, draw packets and
 * calls it produces. dev_machine sets up the bindings, repeat delays, process list, heap, ordering
 * table and packet buffer, and records calls to the routines around the menu. The menu tests write
 * a definition with def, open it with dev_menu_open and then draw it or play frames. A frame is an
 * update followed by a draw, and the order matters because item handlers run only once a draw has
 * settled the menu. The later tests call the warp item, the switch item and the box drawing
 * directly.
 */
#include <gtest/gtest.h>

#include "game/records/font_record.h"
#include "game/kernel/debug_text.h"
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/format.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/dev_menu_record.h"
#include "game/records/gpu_packet.h"
#include "game/records/input_action.h"
#include "game/records/level_entry.h"
#include "game/records/process_node.h"
#include "game/records/render_view.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 bindings_at = 0x80100000, font_at = 0x80100100, view_at = 0x80101000, ot_at = 0x80101400;
constexpr u32 heap_at = 0x80140000, packets = 0x80160000, defs_at = 0x80110000;
constexpr u32 open_fn = 0x80170000, close_fn = 0x80170010, handler_fn = 0x80170020;
enum : u32 { up = 0, down = 1, pause_a = 4, back_a = 6 };

struct dev_machine {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder rec;
    u32 heap_next = heap_at;
    dev_machine() {
        input_bindings.set(ctx, bindings_at);
        binding_table(ctx, bindings_at).set_action(binding_pause, action_table(ctx, pause_a).at);
        binding_table(ctx, bindings_at).set_action(binding_back, action_table(ctx, back_a).at);
        font_record(ctx, font_at).set_line_height(12);
        // With these three values the wait goes 10, 6, then 3, because 6 - 4 = 2 is under the
        // minimum. The key repeat test counts on them.
        dev_initial_delay.set(ctx, 10);
        dev_minimum_delay.set(ctx, 3);
        dev_delay_step.set(ctx, 4);
        dev_cursor_speed.set(ctx, 6);
        call<process_list_init>(ctx, process_list, 0x7fffu);
        // Takes the place of both allocators: it returns the next address, clears the block and
        // advances by the size rounded up to 16, so 20 bytes take 32. Freed blocks are not reused,
        // so addresses stay distinct for the whole test. It captures this, so a dev_machine must
        // not be copied or moved.
        auto bump = [this](guest_context& c) {
            c.v0() = heap_next;
            for (u32 i = 0; i < c.a0(); i += 4) guest_write32(c, heap_next + i, 0);
            heap_next += (c.a0() + 15) & ~15u;
        };
        rec.watch(heap_alloc_zeroed::address, 0, bump);
        rec.watch(heap_alloc::address, 0, bump);
        render_view(ctx, view_at).set_ot_entry(ot_at);
        // 0xffffff is the end mark of a PlayStation drawing list, so entry 1 starts out as an
        // empty list.
        table_entry<prim_tag>(ctx, ot_at, 1).set_word(0x00ffffff);
        rec.watch(view_create::address, view_at);
        for (u32 a : {heap_free::address, view_destroy::address, view_gte_setup::address, view_draw::address,
                      text_printf::address, open_fn, close_fn, handler_fn})
            rec.watch(a);
        scratch_current_view.set(ctx, view_at);
        packet_write_ptr.set(ctx, packets);
        packet_limit.set(ctx, packets + 0x4000);
    }
    // A definition of `items` items in a 200 x 48 panel (4 lines of 12).
    u32 def(u32 n, u32 items, u32 start = 0, s16 x = -1, s16 y = -1, u32 background = 0) {
        dev_menu_def d(ctx, defs_at + 0x400 * n);
        const u32 list = d.at + 0x40;
        d.set_items(list);
        d.layout().set_x(x), d.layout().set_y(y), d.layout().set_w(200), d.layout().set_h(50);
        d.set_font(font_at);
        d.set_background(background);
        d.set_text_colour(0x808080);
        d.set_bar_colour(0x202020);
        d.set_on_open(open_fn);
        d.set_on_close(close_fn);
        for (u32 i = 0; i < items; ++i) {
            dev_menu_item it = table_entry<dev_menu_item>(ctx, list, i);
            it.set_label(0x80120000 + i);
            it.set_flags(i == start && start != 0 ? 1 : 0);
            it.set_handler(handler_fn);
        }
        // A label of 0 ends the list, and the item count follows from it, so the labels above must
        // not be 0.
        table_entry<dev_menu_item>(ctx, list, items).set_label(0);
        return d.at;
    }
    // Plays one frame with just the given actions held. With fresh set they also count as newly
    // pressed, so a test of key repeat passes false after the first frame. Update runs before
    // draw, so an update sees what the draw of the frame before left.
    void frame(std::initializer_list<u32> held, bool fresh = true) {
        for (u32 i = 0; i < 7; ++i) action_table(ctx, i).set_state(0);
        for (u32 i : held) action_table(ctx, i).set_state((u16)(input_action_held | (fresh ? input_action_pressed : 0)));
        call<process_list_update>(ctx, process_list);
        call<process_list_draw>(ctx, process_list);
    }
    u32 menus() {
        u32 n = 0;
        for (u32 p = call<process_find_kind>(ctx, process_list, 2u); p; p = call<process_find_kind>(ctx, p, 2u)) ++n;
        return n;
    }
};
}  // namespace

TEST(dev_menu, create_builds_node_panel_and_cursor) {
    dev_machine t;
    const u32 d = t.def(0, 3, 2);
    const u32 node_at = call<dev_menu_open>(t.ctx, 0u, d, 5u, 0u);
    dev_menu_node node(t.ctx, node_at);
    process_node p(t.ctx, node_at);
    EXPECT_EQ(p.kind(), 2);
    EXPECT_EQ(p.flags(), 1);
    EXPECT_EQ(p.priority(), 5);
    EXPECT_EQ(p.update(), dev_menu_update::address);
    EXPECT_EQ(p.destroy(), dev_menu_destroy::address);
    EXPECT_EQ(node.item_count(), 3);
    EXPECT_EQ(node.repeat_delay(), 10);
    EXPECT_EQ(node.definition(), d);
    dev_menu_panel panel(t.ctx, node.panel());
    EXPECT_EQ(panel.lines(), 4);  // 50 / 12
    // A position of -1 centres the panel: 256 - 200 / 2 = 156 and 120 - 50 / 2 = 95. The height is
    // fitted to whole lines, 4 * 12 + 4 = 52, while the centring uses the requested 50.
    EXPECT_EQ(panel.rect().x(), 256 - 100);
    EXPECT_EQ(panel.rect().y(), 120 - 25);
    EXPECT_EQ(panel.rect().h(), 12 * 4 + 4);
    EXPECT_EQ(panel.previous_scroll(), -1);
    EXPECT_EQ(panel.cursor(4).top(), 12 * 4 + 2);
    EXPECT_EQ(panel.cursor(1).box_width(), 192);
    EXPECT_EQ(panel.cursor(1).base_colour(), 0x808080u);
    dev_menu_cursor cursor(t.ctx, node.cursor());
    EXPECT_EQ(cursor.index(), 2);
    EXPECT_EQ(cursor.bar(), 24);
    EXPECT_EQ(t.rec.to(open_fn).size(), 1u);
    // The same definition again: nothing, but the mark still reaches the parent.
    const u32 parent = call<dev_menu_open>(t.ctx, 0u, t.def(1, 2), 5u, 0u);
    EXPECT_EQ(call<dev_menu_open>(t.ctx, parent, d, 1u, 1u), 0u);
    EXPECT_EQ(dev_menu_node(t.ctx, parent).flags() & 2, 2u);
    EXPECT_EQ(t.menus(), 2u);
}

TEST(dev_menu, first_draw_scrolls_no_further_than_the_last_page) {
    dev_machine t;
    const u32 node_at = call<dev_menu_open>(t.ctx, 0u, t.def(0, 10, 9), 0u, 0u);
    call<dev_menu_draw>(t.ctx, node_at);
    dev_menu_panel panel(t.ctx, dev_menu_node(t.ctx, node_at).panel());
    // Item 9 lies at 9 * 12 = 108, but the scroll stops at (10 - 4) * 12 = 72, so that items 6 to
    // 9 fill the panel.
    EXPECT_EQ(panel.scroll(), 72);
    EXPECT_EQ(panel.first_item(), 6);
    EXPECT_EQ(dev_menu_node(t.ctx, node_at).flags() & 0x18, 0x18u);  // settled, whole lines
    EXPECT_EQ(t.rec.to(text_printf::address).size(), 4u);
    // The bar: one shaded quadrilateral in front of entry 1, at the item's line.
    EXPECT_EQ(guest_read32(t.ctx, ot_at + 4), packets & 0xffffff);
    // The tag's top byte counts the words after it: one, then the four colours and four corners of
    // a shaded quadrilateral, whose command 0x38 shares a word with the first colour.
    EXPECT_EQ(guest_read32(t.ctx, packets) >> 24, 9u);
    EXPECT_EQ(guest_read32(t.ctx, packets + 8), 0x38202020u);
    EXPECT_EQ(guest_read32(t.ctx, packets + 12), 1u | (108u - 72 + 2) << 16);
}

TEST(dev_menu, held_down_repeats_faster_down_to_the_minimum) {
    dev_machine t;
    const u32 node_at = call<dev_menu_open>(t.ctx, 0u, t.def(0, 40), 0u, 0u);
    dev_menu_cursor cursor(t.ctx, dev_menu_node(t.ctx, node_at).cursor());
    dev_cursor_speed.set(t.ctx, 1000);  // the bar keeps up at once
    std::vector<int> moves;
    t.frame({down}, true);
    moves.push_back(0);
    s32 last = cursor.index();
    for (int f = 1; f < 30; ++f) {
        t.frame({down}, false);
        if (cursor.index() != last) moves.push_back(f), last = cursor.index();
    }
    // Delays 6, then 3 (10 - 4, then the minimum) while held.
    EXPECT_EQ(std::vector<int>(moves.begin(), moves.begin() + 4), (std::vector<int>{0, 6, 9, 12}));
}

TEST(dev_menu, back_closes_one_menu_and_pause_closes_all) {
    {
        dev_machine t;
        call<dev_menu_open>(t.ctx, 0u, t.def(0, 3), 4u, 0u);
        call<dev_menu_open>(t.ctx, 0u, t.def(1, 3), 2u, 0u);
        // Only the menu opened second, with priority 2, closes, although the action is held for
        // the whole frame: the one left has the definition at defs_at, which is def 0.
        t.frame({back_a});
        EXPECT_EQ(t.menus(), 1u);
        EXPECT_EQ(dev_menu_node(t.ctx, call<process_find_kind>(t.ctx, process_list, 2u)).definition(), defs_at);
        EXPECT_EQ(t.rec.to(close_fn).size(), 1u);
        EXPECT_EQ(action_table(t.ctx, back_a).latch(), 15u);
    }
    {
        dev_machine t;
        call<dev_menu_open>(t.ctx, 0u, t.def(0, 3), 4u, 0u);
        call<dev_menu_open>(t.ctx, 0u, t.def(1, 3), 2u, 0u);
        t.frame({pause_a});
        EXPECT_EQ(t.menus(), 0u);
        EXPECT_EQ(dev_close_all(t.ctx), 1u);
        EXPECT_EQ(t.rec.to(close_fn).size(), 2u);
    }
}

TEST(dev_menu, handler_runs_for_other_buttons_once_settled) {
    dev_machine t;
    const u32 node_at = call<dev_menu_open>(t.ctx, 0u, t.def(0, 3), 0u, 0u);
    input_held_bits.set(t.ctx, 0x20);
    t.frame({});  // not settled before the first draw
    EXPECT_TRUE(t.rec.to(handler_fn).empty());
    t.frame({});
    ASSERT_EQ(t.rec.to(handler_fn).size(), 1u);
    EXPECT_EQ(t.rec.to(handler_fn)[0].a0, node_at);
}

TEST(dev_menu, warp_wraps_levels_and_areas) {
    dev_machine t;
    for (u32 l = 0; l < 24; ++l) table_entry<level_entry>(t.ctx, level_table.address, l).set_area_count((u8)(l + 2));
    game_progress_record gp = game_progress(t.ctx);
    struct step { u32 pressed; s32 level, area; };
    gp.set_requested_level(23);
    gp.set_start_area(1);
    // Each step starts from the result of the one before. 0x2 and 0x1 go to the next and previous
    // level, 0x400 and 0x100 to the next and previous area. From level 23, area 1, 0x2 wraps to
    // level 0 and puts the area back to 0; 0x100 then wraps from area 0 to 1, the last of level
    // 0's two.
    const step steps[] = {{0x2, 0, 0}, {0x100, 0, 1}, {0x400, 0, 0}, {0x1, 23, 0}, {0x400, 23, 1}, {0x100, 23, 0}};
    for (const auto& s : steps) {
        input_pressed_bits.set(t.ctx, (u16)s.pressed);
        call<dev_item_warp>(t.ctx, 0u);
        EXPECT_EQ(gp.requested_level(), s.level) << s.pressed;
        EXPECT_EQ(gp.start_area(), s.area) << s.pressed;
    }
    gp.set_level(5);
    input_pressed_bits.set(t.ctx, 0x20);
    call<dev_item_warp>(t.ctx, 0u);
    EXPECT_EQ(game_flow(t.ctx).exit_code(), 5);
}

// The warp label picks the short name through the game's jump table: the case
// a table entry names decides the name, levels past the table take the other
// name, and an entry outside the routine is continued at through the guest.
TEST(dev_menu, warp_label_follows_the_case_table) {
    dev_machine t;
    constexpr u32 reg_gp = 28, reg_v0 = 2, reg_a2 = 6, elsewhere = 0x80170000;
    // Encodes the MIPS instruction addiu rt, rs, imm. The processor sign-extends the 16-bit
    // immediate, so a target can lie at most 32768 below or 32767 above the address in rs.
    auto addiu = [](u32 rt, u32 rs, s32 imm) { return 9u << 26 | rs << 21 | rt << 16 | ((u32)imm & 0xffff); };
    // Case k at base + 12k loads name k from gp; case 10 builds it with lui;
    // the default case loads the other name; the word at `blank` is no case.
    constexpr u32 base = dev_item_warp_label::address + 0x40, fallback = base + 12 * 23, blank = fallback + 12;
    auto label = [&](u32 k) { return base + 12 * k; };
    for (u32 k = 0; k < 23; ++k)
        guest_write32(t.ctx, label(k), addiu(reg_a2, reg_gp, (s32)(dev_short_names + 4 * k - game_gp)));
    // Has to come after the loop, which put a gp load here. The lui sets v0 to 0x800f0000 and the
    // addiu adds the rest, so the name's address follows only from the two instructions together.
    guest_write32(t.ctx, label(10), 0xfu << 26 | reg_v0 << 16 | 0x800f);
    guest_write32(t.ctx, label(10) + 4, addiu(reg_a2, reg_v0, (s32)(dev_short_names + 40) - 0x800f0000));
    guest_write32(t.ctx, fallback, addiu(reg_a2, reg_gp, (s32)(dev_short_name_other - game_gp)));
    for (u32 l = 0; l < 23; ++l) dev_warp_name_cases.set(t.ctx, l, label(l));
    dev_warp_name_cases.set(t.ctx, 5, label(9));     // modded: level 5 shows the name of case 9
    dev_warp_name_cases.set(t.ctx, 7, fallback);     // modded: the default case
    dev_warp_name_cases.set(t.ctx, 4, blank);        // inside the routine but no case: its own name
    dev_warp_name_cases.set(t.ctx, 3, elsewhere);    // modded: code of its own
    // Case 6 builds the address just past the names: no name, so its own.
    guest_write32(t.ctx, label(6), addiu(reg_a2, reg_gp, (s32)(dev_short_names + 4 * 23 - game_gp)));
    u32 name = 0;
    t.rec.watch(format_string::address, 0, [&](guest_context& c) { name = c.a2(); });
    t.rec.watch(elsewhere);
    const dev_menu_item item(t.ctx, 0x80104100);
    struct case_ { s32 level; u32 want_name; };
    // A wanted name of 0 means that the code at elsewhere runs instead, so nothing is formatted
    // and the item's value stays 0. The case table has 23 entries, so level 22 uses the last one
    // and level 23 gets the other name.
    const case_ cases[] = {
        {0, dev_short_names},        {22, dev_short_names + 88}, {23, dev_short_name_other},
        {10, dev_short_names + 40}, {5, dev_short_names + 36},  {7, dev_short_name_other},
        {4, dev_short_names + 16},  {3, 0},                     {6, dev_short_names + 24},
    };
    for (const auto& c : cases) {
        game_progress(t.ctx).set_requested_level(c.level);
        name = 0;
        item.set_value(0);
        t.rec.calls.clear();
        call<dev_item_warp_label>(t.ctx, 0u, item);
        EXPECT_EQ(name, c.want_name) << c.level;
        EXPECT_EQ(item.value(), c.want_name ? dev_warp_text : 0u) << c.level;
        EXPECT_EQ(t.rec.to(elsewhere).size(), c.want_name ? 0u : 1u) << c.level;
    }
}

// The switch item flips bit 0 of the debug flags on the activate button, and
// its label shows that bit (and no other) as on or off.
TEST(dev_menu, switch_item_toggles_and_labels_bit_0) {
    dev_machine t;
    dev_on_text.set(t.ctx, 0x80104000);
    dev_off_text.set(t.ctx, 0x80104010);
    const dev_menu_item item(t.ctx, 0x80104100);
    game_progress_record gp = game_progress(t.ctx);
    constexpr u16 activate = 0x20;  // the pressed-button bit the items act on
    struct case_ { u32 flags; u16 pressed; u32 want_flags, want_label; };
    // 0xfe and 0xff differ in bit 0 alone: with 0xfe the label reads off though seven other bits
    // are set. The label is made after the switch has run, so it shows the new state.
    const case_ cases[] = {
        {0x0, 0, 0x0, 0x80104010},    {0x0, activate, 0x1, 0x80104000}, {0x1, activate, 0x0, 0x80104010},
        {0xfe, 0, 0xfe, 0x80104010}, {0xff, 0, 0xff, 0x80104000},
    };
    for (const auto& c : cases) {
        gp.set_debug_flags(c.flags);
        input_pressed_bits.set(t.ctx, c.pressed);
        call<dev_item_switch>(t.ctx, 0u);
        EXPECT_EQ(gp.debug_flags(), c.want_flags) << c.flags;
        call<dev_item_switch_label>(t.ctx, 0u, item);
        EXPECT_EQ(item.value(), c.want_label) << c.flags;
    }
}

TEST(dev_menu, framed_shaded_box) {
    dev_machine t;
    // A recognisable old head of the list, which must turn up again in the tag of the last new
    // packet.
    table_entry<prim_tag>(t.ctx, ot_at, 1).set_word(0x00123456);
    guest_write32(t.ctx, 0x80100200, 0);
    vram_rect r(t.ctx, 0x80100200);
    r.set_x(0), r.set_y(0), r.set_w(100), r.set_h(40);
    const u32 quad = call<shaded_box_add>(t.ctx, r.at, 0x00402010u, 0u, 1u).at;
    EXPECT_EQ(quad, packets);
    // 104 is 40 + 32 + 32: a tag and nine words for the quadrilateral, then a tag and seven words
    // for each of the two lines of the frame.
    EXPECT_EQ(packet_write_ptr(t.ctx), packets + 104);
    EXPECT_EQ(guest_read32(t.ctx, ot_at + 4), packets & 0xffffff);
    // The chain runs from the entry to the quadrilateral, the first line, the second line and then
    // the old head, so the frame is drawn after the fill and lands on top of it.
    EXPECT_EQ(guest_read32(t.ctx, packets), 0x09000000u | ((packets + 40) & 0xffffff));
    EXPECT_EQ(guest_read32(t.ctx, packets + 40), 0x07000000u | ((packets + 72) & 0xffffff));
    EXPECT_EQ(guest_read32(t.ctx, packets + 72), 0x07123456u);
    EXPECT_EQ(guest_read32(t.ctx, packets + 44), 0x58c0c0c0u);
    EXPECT_EQ(guest_read32(t.ctx, packets + 56), 100u);         // top-right
    EXPECT_EQ(guest_read32(t.ctx, packets + 88), 40u << 16);    // bottom-left
    EXPECT_EQ(guest_read32(t.ctx, packets + 100), 0x55555555u);
    EXPECT_EQ(guest_read32(t.ctx, packets + 36), 100u | 40u << 16);
    // The box above took 104 bytes; with just 104 left before the limit the call returns 0 instead
    // of filling the buffer to its last byte.
    packet_write_ptr.set(t.ctx, packets + 0x4000 - 104);
    EXPECT_EQ(call<shaded_box_add>(t.ctx, r.at, 1u, 0u, 0u).at, 0u);
}
