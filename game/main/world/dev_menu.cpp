// The developer menus: each open menu is a process-list node (run while
// paused) with its own render view, an optional shaded panel, a sliding
// cursor bar and one line of debug text per item. Definitions, item lists,
// texts and tuning words are the game's data.
#include <algorithm>
#include <cstdlib>

#include "game/kernel/debug_text.h"
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/format.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/dev_menu_record.h"
#include "game/records/font_record.h"
#include "game/records/gpu_packet.h"
#include "game/records/game_object.h"
#include "game/records/input_action.h"
#include "game/records/level_entry.h"
#include "game/records/process_node.h"
#include "game/records/render_view.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Latch value the menus write into an action they have taken. is_free accepts it next to 0, so one
// menu's claim doesn't shut out the other menus, while an action latched with another value is
// left alone.
constexpr u32 dev_claim = 15;
constexpr u16 state_bits = input_action_pressed | input_action_held | input_action_released;
constexpr u32 button_activate = 0x20, button_left = 0x1, button_right = 0x2, button_area_down = 0x100,
              button_area_up = 0x400, buttons_not_up_down = 0xff3;
// A framed box is one quad and two line strips: 40 + 2 * 32 = 104 bytes.
constexpr u32 quad_bytes = 40, strip_bytes = 32, framed_box_bytes = 104;
// Weapon choices run from 0 to 6, and the last one means no weapon, so it must not be used as an
// index into the weapon table.
constexpr u32 level_count = 24, weapon_none = 6;
constexpr u32 warp_format = 0x800bde28, weapon_format = 0x800efe30, none_weapon_text = 0x800cf5e0;
constexpr u32 position_format = 0x800bde10, no_position_format = 0x800bde1c;

// The warp label's code runs up to the next routine; its case labels lie inside.
constexpr u32 warp_label_code_bytes = dev_item_weapon::address - dev_item_warp_label::address;

// Which short name the case at `label` loads: each case forms the name's
// address (from gp, or from an upper half set by lui) and goes on to the
// common tail, so the first three words of the case tell it. 0 when they do
// not form one of the names.
u32 warp_case_name(guest_context& ctx, u32 label) {
    constexpr u32 op_addiu = 0x09, op_lui = 0x0f, reg_gp = 28;
    // Upper halves are tracked per register, because the addiu that completes an address names the
    // register its lui loaded.
    u32 upper[32] = {};
    bool has_upper[32] = {};
    for (u32 i = 0; i < 3; ++i) {
        const u32 w = guest_read32(ctx, label + 4 * i);
        const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
        // addiu sign-extends its immediate, so an upper half may be one too high on purpose:
        // 0x800d0000 plus 0xf5e0 (-0xa20) gives 0x800cf5e0.
        const u32 imm = (u32)(s32)(s16)(w & 0xffff);
        if (op == op_lui) {
            upper[rt] = (w & 0xffff) << 16;
            has_upper[rt] = true;
            continue;
        }
        if (op != op_addiu || (rs != reg_gp && !has_upper[rs])) continue;
        const u32 at = (rs == reg_gp ? game_gp : upper[rs]) + imm;
        // The names are four-byte slots from dev_short_name_other to the end of the table. An
        // address outside that range or off a slot boundary is passed over and the scan goes on.
        if (at >= dev_short_name_other && at < dev_short_names + 4 * dev_short_name_count && (at & 3) == 0) return at;
    }
    return 0;
}

// The bindings are a table of action addresses that the game addresses by byte offset.
bool is_free(const input_action& a) { return a.latch() == 0 || a.latch() == dev_claim; }
// Clearing the state bits hides the input from whatever reads the action later in the frame. An
// action latched by something else keeps its state.
void consume(const input_action& a) {
    if (is_free(a)) a.set_state((u16)(a.state() & ~state_bits));
}
dev_menu_item item_at(guest_context& ctx, dev_menu_def def, u32 i) { return table_entry<dev_menu_item>(ctx, def.items(), i); }

// Value types: the format and what is given after the label.
enum value_arg { arg_value, arg_byte, arg_half, arg_signed_half };
// One row for each value type in the item flags. With arg_value the item's value goes to the
// printer as it stands; with the other kinds it is an address, and the number there is widened
// into a shared word whose address is passed instead.
struct value_type {
    u32 type, format;
    value_arg arg;
};
constexpr value_type value_types[] = {
    {0, 0x800efdb4, arg_value}, {2, 0x800bdd8c, arg_value},  {4, 0x800bdd98, arg_value},
    {8, 0x800bdda4, arg_value}, {16, 0x800bddb0, arg_byte},  {32, 0x800bddbc, arg_half},
    {64, 0x800bddc8, arg_signed_half}, {128, 0x800efdb8, arg_value}, {256, 0x800bddd4, arg_value},
    {512, 0x800bdde0, arg_value}, {1024, 0x800bddec, arg_value}};

// The quadrilateral of a box (and its frame) in front of entry 1 of the view being drawn.
u32 rgb_grey(u32 g) { return g | g << 8 | g << 16; }
// The casts to 16 bits come first so that a negative x can't spill into y: (-1, 2) packs to
// 0x0002ffff.
u32 xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

// The frames of the panel layout and the cursor bar: the box to shade.
struct box_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_SUBRECORD(vram_rect, box, 16);
    using guest_record::guest_record;
};
}  // namespace

// Allows one open menu per definition. It walks the developer menu nodes of the process list and
// returns 0, not the existing node, when the definition is already open, so callers must test for
// 0 before using the result.
GUEST_FUNCTION(0x8004c860, dev_menu_find_or_create, (dev_menu_def def, s16 priority) -> u32) {
    charge(ctx, 12);
    for (u32 n = call<process_find_kind>(ctx, process_list, process_kind::developer_menu); n != 0;
         n = call<process_find_kind>(ctx, n, process_kind::developer_menu)) {
        charge(ctx, 8);
        if (dev_menu_node(ctx, n).definition() == def.at) return 0;
    }
    return call<dev_menu_create>(ctx, def, priority);
}

// Builds a menu from its definition and links it into the process list. The order matters: the
// cursor reads the definition and the panel out of the node, so both are stored before
// dev_menu_cursor_create runs, and the definition's open hook runs once the node is complete.
GUEST_FUNCTION(0x8004c8d4, dev_menu_create, (dev_menu_def def, s16 priority) -> u32) {
    charge(ctx, 40);
    const u32 node_at = call<heap_alloc_zeroed>(ctx, dev_menu_node::record_size, dev_node_tag);
    dev_menu_node node(ctx, node_at);
    node.set_definition(def.at);
    node.set_panel(call<dev_menu_panel_create>(ctx, def.layout(), def.font(), def.background(), def.text_colour()));
    u32 count = 0, start = 0;
    // An item with a zero label ends the list. If several items carry the cursor start bit the
    // last one wins; with none the cursor starts on item 0.
    for (; item_at(ctx, def, count).label() != 0; ++count) {
        charge(ctx, 6);
        if (item_at(ctx, def, count).flags() & dev_item_bits::cursor_start) start = count;
    }
    node.set_item_count((u16)count);
    node.set_repeat_delay(dev_initial_delay(ctx));
    node.set_cursor(call<dev_menu_cursor_create>(ctx, node_at, start));
    call<process_insert>(ctx, process_list, node_at, (s32)priority);
    process_node p(ctx, node_at);
    p.set_kind((u8)process_kind::developer_menu);
    p.set_flags((u8)process_bits::run_while_paused);
    p.set_update(dev_menu_update::address);
    p.set_draw(dev_menu_draw::address);
    p.set_destroy(dev_menu_destroy::address);
    if (def.on_open() != 0) call_address(ctx, def.on_open());
    // A close-all request left at 1 would make the new menu close itself in its first update.
    dev_close_all.set(ctx, 0);
    return node_at;
}

// Opens a menu under a parent. With mark 1 the parent is flagged as having a child open, which
// stops dev_menu_draw from showing it until the child's destruction clears the flag; with mark 0
// the parent goes on being drawn.
GUEST_FUNCTION(0x8004ca0c, dev_menu_open, (u32 parent, dev_menu_def def, s16 priority, u32 mark) -> u32) {
    charge(ctx, 12);
    const u32 node = call<dev_menu_find_or_create>(ctx, def, priority);
    if (node != 0) dev_menu_node(ctx, node).set_parent(parent);
    if (mark == 1 && parent != 0) {
        dev_menu_node p(ctx, parent);
        p.set_flags(p.flags() | dev_menu_bits::child_open);
    }
    return node;
}

// Undoes dev_menu_create. The close hook runs while the node is still linked and whole, and the
// node itself is freed last because the panel and cursor addresses are read from it.
GUEST_FUNCTION(0x8004ca6c, dev_menu_destroy, (dev_menu_node node) -> void) {
    charge(ctx, 20);
    const u32 node_at = node.at;
    if (node.parent() != 0) {
        dev_menu_node p(ctx, node.parent());
        p.set_flags(p.flags() & ~dev_menu_bits::child_open);
    }
    dev_menu_def def(ctx, node.definition());
    if (def.on_close() != 0) call_address(ctx, def.on_close());
    call<process_unlink>(ctx, process_list, node_at);
    call<dev_menu_panel_destroy>(ctx, node.panel());
    if (node.cursor() != 0) call<dev_menu_cursor_free>(ctx, node.cursor());
    call<heap_free>(ctx, node_at);
}

// Handles one frame of input in a fixed order: back, close, a pending close-all, cursor movement,
// then the chosen item's handler. The first that applies ends the update, so an item's handler
// doesn't run in a frame in which the cursor moved.
GUEST_FUNCTION(0x8004cb08, dev_menu_update, (dev_menu_node node) -> void) {
    charge(ctx, 30);
    const u32 node_at = node.at;
    // The destroy flag is acted on at the very end, since dev_menu_destroy frees the node and
    // nothing may touch it afterwards. Item handlers can therefore just set flags and return.
    auto finish = [&] {
        if (node.flags() & dev_menu_bits::destroy) call<dev_menu_destroy>(ctx, node_at);
    };
    if (node.flags() & dev_menu_bits::input_off) return finish();
    input_action back = bound_action(ctx, binding_back), close = bound_action(ctx, binding_pause);
    if (is_free(back) && (back.state() & input_action_pressed)) {
        back.set_latch(dev_claim);
        // With the state bits cleared, a menu updated later in the same frame doesn't see this
        // press, so one press of back closes one menu.
        back.set_state((u16)(back.state() & ~state_bits));
        node.set_flags(node.flags() | 5);
        return finish();
    }
    if (is_free(close) && (close.state() & input_action_pressed)) {
        close.set_latch(dev_claim);
        node.set_flags(node.flags() | 5);
        // The other open menus find this flag in their own updates and mark themselves too.
        dev_close_all.set(ctx, 1);
        return finish();
    }
    if (dev_close_all(ctx) == 1) {
        node.set_flags(node.flags() | 5);
        return finish();
    }
    dev_menu_panel panel(ctx, node.panel());
    // dev_menu_cursor_draw saves the scroll before moving it, so this is the distance the panel
    // scrolled in the last draw: positive when it moved towards later items.
    const s32 d = panel.scroll() - panel.previous_scroll();
    dev_menu_cursor cursor(ctx, node.cursor());
    const bool whole_lines = (node.flags() & dev_menu_bits::whole_lines) != 0;
    // Up, then down: a fresh press moves at once, a held one when the countdown runs out.
    for (u32 dir = 0; dir < 2; ++dir) {
        input_action a = action_table(ctx, dir);
        if (!is_free(a) || !(a.state() & input_action_held)) continue;
        a.set_latch(dev_claim);
        // While the panel stands between two lines, a move against the running scroll is ignored
        // until the lines are whole again. A move in the same direction is let through.
        if (!whole_lines && (dir == 0 ? d > 0 : d < 0)) continue;
        if (!(a.state() & input_action_pressed)) {
            // A held direction counts down here and is still consumed while it waits, so nothing
            // else acts on it in the meantime.
            node.set_repeat_countdown((u8)(node.repeat_countdown() - 1));
            if (node.repeat_countdown() != 0) {
                consume(a);
                return finish();
            }
        }
        // The index may leave the list here, to -1 or to the item count; dev_menu_cursor_draw
        // brings it back into range.
        cursor.set_index(cursor.index() + (dir == 0 ? -1 : 1));
        consume(a);
        // Each step shortens the wait for the next, down to the minimum. With a delay of 20, a
        // step of 4 and a minimum of 6 the waits are 16, 12, 8, 6 and then 6 for as long as the
        // direction is held.
        const s32 delay = std::max(dev_minimum_delay(ctx), (s32)node.repeat_delay() - dev_delay_step(ctx));
        node.set_repeat_delay((u8)delay);
        node.set_repeat_countdown((u8)delay);
        return finish();
    }
    node.set_repeat_delay(dev_initial_delay(ctx));
    // The handler waits until the bar is less than a line away from its item. The mask leaves out
    // bits 2 and 3, and because it tests held buttons a handler can run on many frames in a row;
    // handlers that should act once test the pressed bits.
    if (node.flags() & dev_menu_bits::settled) {
        dev_menu_item item = item_at(ctx, dev_menu_def(ctx, node.definition()), (u32)cursor.index());
        if (item.handler() != 0 && (input_held_bits(ctx) & buttons_not_up_down) != 0)
            call_address(ctx, item.handler(), node_at);
    }
    finish();
}

GUEST_FUNCTION(0x8004ce68, dev_menu_draw, (dev_menu_node node) -> void) {
    charge(ctx, 30);
    const u32 node_at = node.at;
    if (node.flags() & dev_menu_bits::child_open) return;
    dev_menu_panel panel(ctx, node.panel());
    call<view_gte_setup>(ctx, panel.view());
    // The bar goes before the layout for two reasons. It settles the scroll that the layout reads,
    // and boxes are linked at the head of their ordering table entry, so the panel added
    // afterwards is drawn first and the bar lands on top of it.
    if (node.cursor() != 0) call<dev_menu_cursor_draw>(ctx, node_at);
    s32 n = call<dev_menu_panel_layout>(ctx, panel);
    // The layout returns one line more than the panel holds when the scroll stops partway through
    // a line, so equal counts mean whole lines.
    node.set_flags(n == panel.lines() ? node.flags() | dev_menu_bits::whole_lines : node.flags() & ~dev_menu_bits::whole_lines);
    const s32 first = panel.first_item();
    // Keeps the lines inside the item list: with 5 items, first item 2 and 8 lines, only 3 are
    // drawn.
    if (first + n > node.item_count()) n = node.item_count() - first;
    dev_menu_def def(ctx, node.definition());
    u32 format = 0;  // none before the first line of a known type: such a line shows nothing
    for (s32 line = n - 1; line >= 0; --line) {
        charge(ctx, 20);
        text_cursor tc = panel.cursor((u32)line);
        tc.set_x(tc.margin());
        tc.set_y(tc.top());
        tc.set_colour(tc.base_colour());
        dev_menu_item item = item_at(ctx, def, (u32)(first + line));
        // The hook must run before the value is read below, because label hooks build their text
        // and store its address as the item's value.
        if (item.draw_hook() != 0) call_address(ctx, item.draw_hook(), node_at, item.at);
        const u32 type = item.flags() & dev_item_bits::value_type;
        u32 arg = item.value();
        for (const value_type& v : value_types) {
            if (v.type != type) continue;
            format = v.format;
            if (v.arg == arg_byte) dev_value_copy.set(ctx, guest_read8(ctx, item.value())), arg = dev_value_copy.address;
            if (v.arg == arg_half) dev_value_copy.set(ctx, guest_read16(ctx, item.value())), arg = dev_value_copy.address;
            if (v.arg == arg_signed_half)
                dev_signed_copy.set(ctx, (s16)guest_read16(ctx, item.value())), arg = dev_signed_copy.address;
        }
        // An item of a type missing from the table reuses the format of the line drawn before it,
        // which is the line below since the loop runs upwards.
        if (format != 0) call<text_printf>(ctx, tc.at, format, item.label(), arg);
    }
    call<view_draw>(ctx, panel.view());
    call<view_gte_setup>(ctx, main_view(ctx));
}

GUEST_FUNCTION(0x8004d138, dev_menu_panel_create, (vram_rect l, font_record font, u32 background, u32 text_colour)
                                                       -> u32) {
    charge(ctx, 40);
    const s32 lh = font.line_height();
    const s32 lines = guest_sdiv(l.h(), lh).quot;
    // 32 bytes per line, plus 72 for the header and one more text cursor. The extra cursor serves
    // the additional line that shows when the panel is scrolled partway; the loop below fills it
    // through i == lines.
    const u32 at = call<heap_alloc_zeroed>(ctx, (u32)(32 * lines + 72), dev_panel_tag);
    dev_menu_panel p(ctx, at);
    p.set_cursors(at + dev_menu_panel::cursors_offset);
    // A previous scroll of -1 means not drawn yet, and makes the first dev_menu_cursor_draw choose
    // the starting scroll.
    p.set_previous_scroll(-1);
    p.set_background(background);
    p.set_text_colour(text_colour);
    p.set_lines((u16)lines);
    p.set_line_height((u16)lh);
    vram_rect r = p.rect();
    r.set_x(l.x()), r.set_y(l.y()), r.set_w(l.w()), r.set_h(l.h());
    // A coordinate of -1 asks for centring around x 256 or y 120. A width of 200 gives x 156. The
    // y uses the requested height, before it is cut to whole lines: height 100 with 9-pixel lines
    // gives y 70, 11 lines and a final height of 11 * 9 + 4 = 103.
    if (r.x() == -1) r.set_x((s16)(256 - (r.w() >> 1)));
    if (r.y() == -1) r.set_y((s16)(120 - guest_sdiv(l.h(), 2).quot));
    r.set_h((s16)(lh * lines + 4));
    p.set_view(call<view_create>(ctx, r.at, 1u, 0u));
    for (s32 i = 0; i <= lines; ++i) {
        charge(ctx, 10);
        text_cursor tc = p.cursor((u32)i);
        tc.set_view(p.view());
        tc.set_font(font.at);
        tc.set_margin(4);
        tc.set_top((s16)(lh * i + 2));
        tc.set_box_width((s16)(r.w() - 8));
        tc.set_box_height((s16)lh);
        tc.set_base_colour(text_colour);
    }
    return at;
}

GUEST_FUNCTION(0x8004d2f0, dev_menu_panel_destroy, (dev_menu_panel panel) -> void) {
    charge(ctx, 8);
    call<view_destroy>(ctx, panel.view_address());  // the variable holding the view is the panel's first word
    call<heap_free>(ctx, panel.at);
}

// Adds the panel's background, if it has a colour, and places the text lines for the current
// scroll. Returns how many lines are at least partly visible, which may still exceed the items
// left in the list.
GUEST_FUNCTION(0x8004d320, dev_menu_panel_layout, (dev_menu_panel p) -> s32) {
    charge(ctx, 20);
    const u32 colour = p.background();
    if (colour != 0) {
        guest_frame_of<box_frame> f(ctx);
        const vram_rect box = f->box();
        box.set_x(0), box.set_y(0), box.set_w(p.rect().w()), box.set_h(p.rect().h());
        const gpu_mode_quad_packet quad = call<shaded_box_add>(ctx, box, colour, 0u, 1u);
        // The box is missing when the packet buffer is too full, and then there are no vertices to
        // recolour.
        if (quad.at != 0) {
            // Shades the box from its own colour at the top left to double at the top right, half
            // at the bottom left and black at the bottom right: 0x102030 gives 0x204060 and
            // 0x081018. In the halved colour the mask removes the bit that falls from one channel
            // into the top of the next.
            quad.vertex(1).set_colour((colour << 1) & 0x7f7f7f);
            quad.vertex(2).set_colour((u32)((s32)colour >> 1) & 0x7f7f7f);
            quad.vertex(3).set_colour(0);
        }
    }
    const s32 lh = p.line_height(), scroll = p.scroll();
    p.set_first_item((u16)guest_sdiv(scroll, lh).quot);
    const s32 r = guest_sdiv(scroll, lh).rem;
    const s32 n = p.lines() + (r != 0 ? 1 : 0);
    // With 10-pixel lines and a scroll of 25 the first item is 2 and the remainder 5, so the tops
    // are -3, 7, 17 and so on.
    for (s32 i = 0; i < n; ++i) p.cursor((u32)i).set_top((s16)(i * lh - r + 2));
    return n;
}

GUEST_FUNCTION(0x8004d420, dev_menu_cursor_create, (dev_menu_node node, s32 index) -> u32) {
    charge(ctx, 14);
    const u32 at = call<heap_alloc>(ctx, dev_menu_cursor::record_size, dev_cursor_tag);
    dev_menu_cursor c(ctx, at);
    dev_menu_panel p(ctx, node.panel());
    c.set_panel(p.at);
    c.set_colour(dev_menu_def(ctx, node.definition()).bar_colour());
    // The bar starts exactly on its item, so it doesn't slide when the menu opens.
    c.set_bar(index * p.line_height());
    c.set_index(index);
    return at;
}

GUEST_FUNCTION(0x8004d49c, dev_menu_cursor_free, (dev_menu_cursor cursor) -> void) {
    charge(ctx, 4);
    call<heap_free>(ctx, cursor.at);
}

// Moves the bar towards the chosen item, lets the scroll follow it, and adds the bar's box. This
// is where the scroll changes and where the settled flag read by dev_menu_update is kept.
GUEST_FUNCTION(0x8004d4bc, dev_menu_cursor_draw, (dev_menu_node node) -> void) {
    charge(ctx, 30);
    dev_menu_cursor c(ctx, node.cursor());
    dev_menu_panel p(ctx, c.panel());
    const s32 lh = p.line_height(), lines = p.lines(), count = node.item_count();
    if (p.previous_scroll() == -1) {
        // The first draw puts the starting item at the top unless that would leave empty lines at
        // the end. With 20 items, 8 lines and 10-pixel lines the limit is 120, so starting on item
        // 15 scrolls to 120 and not 150.
        const s32 max_scroll = count > lines ? count * lh - lines * lh : 0;
        p.set_scroll(std::min(c.bar(), max_scroll));
    }
    p.set_previous_scroll(p.scroll());
    // The outer max also gives 0 for an empty list, where count - 1 is -1.
    c.set_index(std::max(0, std::min(c.index(), count - 1)));
    const s32 dist = c.index() * lh - c.bar();
    node.set_flags(std::abs(dist) < lh ? node.flags() | dev_menu_bits::settled : node.flags() & ~dev_menu_bits::settled);
    if (dist != 0) {
        const s32 speed = dev_cursor_speed(ctx);
        c.set_bar(c.bar() + std::max(-speed, std::min(dist, speed)));
        // The scroll moves just enough to keep the bar on a whole line of the panel: with 8 lines
        // of 10 pixels and scroll 0, a bar at 74 pulls the scroll to 4.
        if (c.bar() < p.scroll()) p.set_scroll(c.bar());
        else if (c.bar() > p.scroll() + (lines - 1) * lh) p.set_scroll(c.bar() - (lines - 1) * lh);
    }
    guest_frame_of<box_frame> f(ctx);
    const vram_rect bar = f->box();
    // The bar is stored in list coordinates, so the scroll is taken off. The 2 matches the top
    // offset of the text lines, and one pixel is left free on each side.
    bar.set_x(1), bar.set_y((s16)(c.bar() - p.scroll() + 2)), bar.set_w((s16)(p.rect().w() - 2)), bar.set_h((s16)lh);
    call<shaded_box_add>(ctx, bar, c.colour(), 0u, 0u);
}

// Writes a shaded quad, with two line strips for a frame if asked, and links it into the view
// being drawn. The result has address 0 when there is no room, so a caller that wants to change
// the vertices must check it.
GUEST_FUNCTION(0x8004d6b0, shaded_box_add, (vram_rect r, u32 colour, u32, u32 frame) -> gpu_mode_quad_packet) {
    charge(ctx, 40);
    const bool framed = frame != 0;
    const gpu_mode_quad_packet q(ctx, packet_write_ptr(ctx));
    const u32 p = q.at;
    // Room for a framed box is required even when no frame is wanted.
    if (!(p + framed_box_bytes < packet_limit(ctx))) return gpu_mode_quad_packet(ctx, 0);
    const s32 x = r.x(), y = r.y(), w = r.w(), h = r.h();
    const u32 corners[4] = {xy(x, y), xy(x + w, y), xy(x, y + h), xy(x + w, y + h)};
    q.set_mode(0xe1000200);
    for (u32 i = 0; i < 4; ++i) {
        q.vertex(i).set_colour(colour & 0xffffff);
        q.vertex(i).set_xy(corners[i]);
    }
    // The drawing command shares a word with the first vertex's colour, so it is written after the
    // loop, which would otherwise clear it.
    q.vertex(0).set_colour((colour & 0xffffff) | 0x38u << 24);
    render_view view(ctx, scratch_current_view(ctx));
    // Entry 1 of the ordering table, a plain tag word.
    const u32 entry = view.ot_entry() + 4;
    const u32 old = guest_read32(ctx, entry);
    u32 first_after = old & 0xffffff;
    u32 bytes = quad_bytes;
    if (framed) {
        const u32 s1 = p + quad_bytes, s2 = s1 + strip_bytes;
        // One strip runs along the top and down the right side, the other down the left side and
        // along the bottom; together they close the outline.
        const u32 a[2][3] = {{corners[0], corners[1], corners[3]}, {corners[0], corners[2], corners[3]}};
        for (u32 k = 0; k < 2; ++k) {
            const gpu_shaded_polyline3_packet s(ctx, k == 0 ? s1 : s2);
            // A tag holds the packet's length in words after the tag in its top byte and the next
            // packet's address in the low 24 bits. Here that is three vertices of two words and
            // the end mark, 7. The first strip leads to the second, and the second to whatever the
            // entry held before.
            s.set_tag(7u << 24 | (k == 0 ? (s2 & 0xffffff) : first_after));
            s.vertex(0).set_colour(rgb_grey(192) | 0x58u << 24);
            s.vertex(0).set_xy(a[k][0]);
            s.vertex(1).set_colour(rgb_grey(64));
            s.vertex(1).set_xy(a[k][1]);
            s.vertex(2).set_colour(rgb_grey(192));
            s.vertex(2).set_xy(a[k][2]);
            s.set_end(0x55555555);
        }
        first_after = s1 & 0xffffff;
        bytes = framed_box_bytes;
    }
    q.set_tag(9u << 24 | first_after);
    // The entry now leads to the quad, then the strips, then the older packets. Its top byte is
    // kept as it was.
    guest_write32(ctx, entry, (old & 0xff000000) | (p & 0xffffff));
    packet_write_ptr.set(ctx, p + bytes);
    return q;
}

GUEST_FUNCTION(0x8004d950, dev_game_freeze, () -> void) {
    charge(ctx, 6);
    game_flow(ctx).set_world_mode(1);
    game_progress(ctx).set_flags(game_progress(ctx).flags() | progress_bits::paused);
}

// Clears both marks set by dev_game_freeze; the two must stay in step.
GUEST_FUNCTION(0x8004d970, dev_game_unfreeze, () -> void) {
    charge(ctx, 6);
    game_flow(ctx).set_world_mode(0);
    game_progress(ctx).set_flags(game_progress(ctx).flags() & ~progress_bits::paused);
}

// Draw hook: it rewrites the shared text whenever its line is drawn and points the item at it, so
// dev_menu_draw prints the current position.
GUEST_FUNCTION(0x8004d990, dev_item_position_label, (dev_menu_node, dev_menu_item item) -> void) {
    charge(ctx, 16);
    if (const u32 player = player_object(ctx); player != 0) {
        game_object o(ctx, player);
        call<format_string>(ctx, dev_position_text, position_format, (u32)o.position_x(), (u32)o.position_y(),
                            (u32)o.position_z());
    } else {
        call<format_string>(ctx, dev_position_text, no_position_format);
    }
    item.set_value(dev_position_text);
}

GUEST_FUNCTION(0x8004da08, dev_item_close, (dev_menu_node n) -> void) {
    charge(ctx, 6);
    // Setting the flags is enough here, because dev_menu_update looks at them after the handler
    // returns.
    if (input_pressed_bits(ctx) & button_activate) n.set_flags(n.flags() | 5);
}

GUEST_FUNCTION(0x8004da34, dev_item_quit, (dev_menu_node) -> void) {
    charge(ctx, 6);
    if (input_pressed_bits(ctx) & button_activate) game_flow(ctx).set_exit_code(1);
}

// Level and area choice; activate restarts in another area of this level
// through a checkpoint, or ends the session for the requested level.
GUEST_FUNCTION(0x8004da58, dev_item_warp, (dev_menu_node) -> void) {
    charge(ctx, 30);
    const u32 pressed = input_pressed_bits(ctx);
    game_progress_record gp = game_progress(ctx);
    s32 level = gp.requested_level(), area = gp.start_area();
    // Changing level returns to area 0, since the old area number may not exist there. Level 0
    // wraps to 23, and 23 back to 0.
    if (pressed & button_left) area = 0, level = level == 0 ? (s32)level_count - 1 : level - 1;
    if (pressed & button_right) area = 0, level = level >= (s32)level_count - 1 ? 0 : level + 1;
    // Looked up after the level change, so the area wraps within the level now chosen: with 3
    // areas, down from 0 gives 2 and up from 2 gives 0.
    const s32 areas = table_entry<level_entry>(ctx, level_table.address, (u32)level).area_count();
    if (pressed & button_area_down) area = area == 0 ? areas - 1 : area - 1;
    if (pressed & button_area_up) area = area >= areas - 1 ? 0 : area + 1;
    gp.set_requested_level(level);
    gp.set_start_area(area);
    if (!(pressed & button_activate)) return;
    // Choosing the area the player is already in counts as a full restart and goes through the
    // exit code, like another level.
    if (level == gp.level() && area != gp.area()) {
        const u32 zone = call<zone_portal_find>(ctx, (u32)area);
        const u32 character = game_object(ctx, player_object(ctx)).character();
        character_record(ctx, character).set_cutscene_zone(zone);
        call<checkpoint_store>(ctx);
    } else {
        game_flow(ctx).set_exit_code(5);
    }
}

GUEST_FUNCTION(0x8004dc04, dev_item_warp_label, (dev_menu_node, dev_menu_item item) -> void) {
    charge(ctx, 20);
    game_progress_record gp = game_progress(ctx);
    const u32 level = (u32)gp.requested_level();
    u32 name = dev_short_name_other;
    if (level < dev_warp_name_cases.count) {
        const u32 label = dev_warp_name_cases(ctx, level);
        // The subtraction is unsigned, so a label below the routine wraps to a huge value and
        // counts as outside, just like one past its end.
        if (label - dev_item_warp_label::address >= warp_label_code_bytes) {
            // Not one of this routine's cases: the code there finishes it.
            ctx.pc = label;
            call_guest_at_pc(ctx);
            return;
        }
        // A place inside the routine whose words form no name keeps the
        // level's own name, as the table the game ships gives it.
        name = warp_case_name(ctx, label);
        if (name == 0) name = dev_short_names + 4 * level;
    }
    const u32 text_id = (u32)(s16)table_entry<level_entry>(ctx, level_table.address, level).name_text();
    call<format_string>(ctx, dev_warp_text, warp_format, name, text_table(ctx, text_id), (u32)gp.start_area());
    item.set_value(dev_warp_text);
}

GUEST_FUNCTION(0x8004dde8, dev_item_weapon, (dev_menu_node) -> void) {
    charge(ctx, 20);
    const u32 pressed = input_pressed_bits(ctx);
    weapon_inventory_record inv = weapon_inventory(ctx);
    s32 w = inv.current_weapon();
    if (pressed & button_left) w = w <= 0 ? (s32)weapon_none : w - 1;
    if (pressed & button_right) w = w >= (s32)weapon_none ? 0 : w + 1;
    // The selection is written while browsing, before activate is pressed, because the label hook
    // reads it back from the inventory.
    inv.set_current_weapon(w);
    if (pressed & button_activate) {
        input_frame_counter.set(ctx, input_frame_counter(ctx) + 256);
        call<player_give_weapon>(ctx, (u32)w, 1u);
        // This update is already past its close-all test, so the menu closes on its next one,
        // along with the others.
        dev_close_all.set(ctx, 1);
    }
}

GUEST_FUNCTION(0x8004de98, dev_item_weapon_label, (dev_menu_node, dev_menu_item item) -> void) {
    charge(ctx, 16);
    const u32 w = (u32)weapon_inventory(ctx).current_weapon();
    // Must come before the table lookup, which has no use for the no-weapon choice.
    if (w == weapon_none) {
        item.set_value(none_weapon_text);
        return;
    }
    const class_descriptor cls(ctx, class_table(ctx, weapon_table(ctx, w).held_type()));
    call<format_string>(ctx, dev_weapon_text, weapon_format, cls.owner_tag());
    item.set_value(dev_weapon_text);
}

GUEST_FUNCTION(0x8004df38, dev_item_submenu_a, (dev_menu_node node) -> void) {
    charge(ctx, 6);
    // The mark of 0 keeps this menu drawn beneath the submenu. If the submenu is already open
    // nothing is created.
    if (input_pressed_bits(ctx) & button_activate) call<dev_menu_open>(ctx, node.at, dev_submenu_a, 0u, 0u);
}

GUEST_FUNCTION(0x8004df70, dev_item_submenu_b, (dev_menu_node node) -> void) {
    charge(ctx, 6);
    if (input_pressed_bits(ctx) & button_activate) call<dev_menu_open>(ctx, node.at, dev_submenu_b, 0u, 0u);
}

GUEST_FUNCTION(0x8004dfa8, dev_item_invincible_label, (dev_menu_node, dev_menu_item item) -> void) {
    charge(ctx, 6);
    const bool on = (game_progress(ctx).debug_flags() & 0x80) != 0;
    item.set_value(on ? dev_on_text(ctx) : dev_off_text(ctx));
}

GUEST_FUNCTION(0x8004dfe0, dev_item_invincible, (dev_menu_node) -> void) {
    charge(ctx, 6);
    // The exclusive or flips bit 7 alone; dev_item_invincible_label shows the same bit, so the two
    // must agree.
    if (input_pressed_bits(ctx) & button_activate) game_progress(ctx).set_debug_flags(game_progress(ctx).debug_flags() ^ 0x80);
}

GUEST_FUNCTION(0x8004e010, dev_item_switch_label, (dev_menu_node, dev_menu_item item) -> void) {
    charge(ctx, 6);
    const bool on = (game_progress(ctx).debug_flags() & 1) != 0;
    item.set_value(on ? dev_on_text(ctx) : dev_off_text(ctx));
}

GUEST_FUNCTION(0x8004e048, dev_item_switch, (dev_menu_node) -> void) {
    charge(ctx, 6);
    // Flips bit 0 of the same debug flags, the bit dev_item_switch_label shows.
    if (input_pressed_bits(ctx) & button_activate) game_progress(ctx).set_debug_flags(game_progress(ctx).debug_flags() ^ 1);
}
