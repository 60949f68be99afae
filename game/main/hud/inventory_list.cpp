// The inventory's scrolling list: selection input with auto-repeat, smooth
// scrolling in a window 144 pixels tall, model rows (turning 3-D item models
// with their counts) and text rows, the separator lines, the highlight box
// and the item models of the weapons and items pages.
#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/hud/inventory_internal.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "game/records/view_item.h"
#include "runtime/core/guest_arith.h"

namespace {
constexpr s32 window = 144;
// Archive entry used when an item's own model is not found.
constexpr u32 fallback_model = 32;
// The row width also sets the separators' length and the highlight box's width. box_x and box_top
// place the box: box_top is added to a height within the list.
constexpr s16 row_width = 109, box_x = 51, box_top = 47;

// The record word +36 of a model instance points at.
struct instance_extra : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, values, 36);
    using guest_record::guest_record;
};
// Three words that inventory_models_create fills from the item definition.
struct instance_values : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_ARRAY(s32, value, 36, 3);
    using guest_record::guest_record;
};
struct view_scale : guest_record {  // the inventory view's fields the placement reads
    static constexpr u32 record_size = 198;
    GUEST_FIELD(s16, width, 20);
    GUEST_FIELD(s16, height, 22);
    GUEST_FIELD(s16, m00, 164);
    GUEST_FIELD(s16, m11, 172);
    GUEST_FIELD(u16, projection, 196);
    using guest_record::guest_record;
};

// The number must lie in guest memory because font_text_draw receives the address of its
// arguments.
struct count_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_FIELD(s32, value, 16);
    using guest_record::guest_record;
};

// Moves half the remaining distance, rounded up, so the last pixel is also covered and the target
// is reached: from 0 to 29 the steps are 15, 22, 26, 28, 29.
s16 approach(s16 c, s16 t) {
    if (c < t) return (s16)(c + ((t - c + 1) >> 1));
    if (c > t) return (s16)(c - ((c - t + 1) >> 1));
    return c;
}

// There is no range check: callers keep r below model_capacity, which is 0 without a block.
inventory_model model_at(guest_context& ctx, u32 r) {
    return inventory_model(ctx, inventory_models(ctx) + inventory_model::record_size * r);
}

// Records of the model block: its whole records (the block may be larger
// than the entries it was made for; the rest is zero).
u32 model_capacity(guest_context& ctx) {
    const u32 block = inventory_models(ctx);
    if (!block) return 0;
    // The size sits in the heap header directly before the block and may be negative, so its
    // magnitude is used. The division drops an incomplete last record.
    const s32 size = heap_block(ctx, block - heap_block::record_size).size();
    return (u32)(size < 0 ? -size : size) / inventory_model::record_size;
}

// A separator line into entry 1 of the view's current table; nothing without room.
void separator(guest_context& ctx, u32 view, s32 y) {
    const u32 p = packet_write_ptr(ctx);
    // The packet takes 20 bytes: the tag and the four words its length counts.
    if (!(p + 20 < packet_limit(ctx))) return;
    const gpu_mode_line_packet l(ctx, p);
    l.set_mode(0xe1000220);
    l.set_colour((guest_read32(ctx, separator_colour) & 0xffffff) | 0x42000000);
    // The cast to 16 bits keeps a negative y from disturbing other bits of the word. The line runs
    // from x 0 to x 110.
    l.set_xy(0, (u32)(u16)y << 16);
    l.set_xy(1, ((u32)row_width + 1) | (u32)(u16)y << 16);
    const u32 entry = render_view(ctx, view).ot_entry() + 4;
    // The tag takes over the entry's old link before the entry is pointed at this line; the other
    // order would make the packet link to itself.
    l.set_tag(4u << 24 | (guest_read32(ctx, entry) & 0xffffff));
    guest_write32(ctx, entry, (guest_read32(ctx, entry) & 0xff000000) | (p & 0xffffff));
    packet_write_ptr.set(ctx, p + 20);
}

void model_row(guest_context& ctx, u32 r, u32 first, s32 y, bool selected) {
    if (r >= model_capacity(ctx)) return;  // no block: the models are skipped
    const inventory_model m = model_at(ctx, r);
    if (!m.view_item()) return;
    const view_item item(ctx, m.view_item());
    // Rows above the first drawn one get bit 0x2 and are left at once, so their angle stands still
    // until they scroll back and the bit is cleared below.
    if (r < first) {
        item.set_flags(item.flags() | 0x2);
        return;
    }
    item.set_flags(item.flags() & ~0x2u);
    const u32 id = inventory_list_items(ctx, r);
    const item_definition d = item_definitions(ctx, id);
    const view_scale v(ctx, inventory_view(ctx));
    // Undoes the projection: the row centre's pixel offset from the view centre becomes a
    // translation at depth 2048. The factor 1 << 23 is that depth times 4096, the fixed-point one
    // of the matrix. A view 209 wide gives an x offset of -50 pixels.
    const s32 px = -((v.width() - row_width) >> 1) * (s32)(1u << 23);
    const s32 py = (y - ((v.height() - inventory_row_height) >> 1)) * (s32)(1u << 23);
    m.matrix().set_t(0, guest_sdiv(px, (s32)v.m00() * (s32)v.projection()).quot);
    m.matrix().set_t(1, guest_sdiv(py, (s32)v.m11() * (s32)v.projection()).quot);
    m.matrix().set_t(2, 2048);
    const u32 flags = d.flags();
    if (flags & 0x2000) {
        // With both conditions met two counters are drawn, the one for argument 0 seven pixels
        // above the one for argument 1. Otherwise the first counter takes the lower place alone.
        if ((flags & 0x8000) && item_states(ctx, id).stamp() >= 4096) {
            call<inventory_count_draw>(ctx, (s32)guest_read16(ctx, call<ammo_counter_ptr>(ctx, id, 0u)), (s16)(y + 13));
            call<inventory_count_draw>(ctx, (s32)guest_read16(ctx, call<ammo_counter_ptr>(ctx, id, 1u)), (s16)(y + 20));
        } else {
            call<inventory_count_draw>(ctx, (s32)guest_read16(ctx, call<ammo_counter_ptr>(ctx, id, 0u)), (s16)(y + 20));
        }
    } else if (flags & 0x400) {
        const s32 c = item_states(ctx, id).count();
        // A single item shows no number unless bit 0x200000 asks for it. The second number belongs
        // to the next item id, and the comparison with item_count keeps that read inside the
        // table.
        if ((flags & 0x200000) || c >= 2) {
            call<inventory_count_draw>(ctx, c, (s16)(y + 20));
            if ((flags & 0x80000) && id + 1 < item_count)
                call<inventory_count_draw>(ctx, (s32)(u8)item_states(ctx, id + 1).count(), (s16)(y + 13));
        }
    }
    // The selected model turns 64 of 4096 units a frame, one turn in 64 frames. A deselected one
    // keeps turning until a step lands within 64 units past its rest angle, then snaps to it: a
    // weapon at 980 would reach 1044 and is set to 1024, where it stays.
    const s32 rest = (flags & item_bits::weapon) ? 1024 : 0;
    const s32 a = m.angle(1);
    if (!selected && rest <= a + 64 && a + 64 <= rest + 64)
        m.set_angle(1, (s16)rest);
    else
        m.set_angle(1, (s16)((a + 64) & 0xfff));
    // The rotation is built from the angles before scaling on every pass, so the scale does not
    // accumulate. A model_scale of 4096 leaves the size unchanged, 2048 halves it.
    call<rotation_from_angles>(ctx, short_vector(ctx, m.angle_address(0)), m.matrix());
    for (u32 i = 0; i < 9; ++i) m.matrix().set_m(i, (s16)((m.matrix().m(i) * (s32)d.model_scale()) >> 12));
}

// Writes n's digits (at least `width`) at `out`; the next position.
u32 put_number(guest_context& ctx, u32 out, u32 n, u32 width) {
    char digits[12];
    u32 k = 0;
    // Digits come out lowest first and are written back in reverse. Testing after the first digit
    // makes 0 print as "0"; 5 with width 2 gives "05". No terminator is written, so the caller
    // adds it.
    do digits[k++] = (char)('0' + n % 10), n /= 10;
    while (n || k < width);
    while (k) guest_write8(ctx, out++, (u8)digits[--k]);
    return out;
}

void text_row(guest_context& ctx, u32 id, s32 y) {
    const item_definition d = item_definitions(ctx, id);
    const item_state s = item_states(ctx, id);
    // Items with bit 0x800 show a name and a length of time, the others a name and a status text.
    if (d.flags() & 0x800) {
        const u32 name = guest_read16(ctx, voice_name_table + 4 * (u32)d.name());
        row_text_args.set(ctx, 0, text_table(ctx, name));
        // The length is kept in steps of 8 frames, split between the stamp and the flags from bit
        // 4 up. Stamp 10 with flags 0x50 gives 1280 + 40 = 1320 frames, or 44 seconds at 30 a
        // second, shown as 0:00:44.
        const s32 frames = (s32)(((u32)s.stamp() << 7) | (((u32)s.flags() >> 4) << 3));
        const s32 t = guest_sdiv(frames, 30).quot;
        const s32 hours = t / 3600, minutes = t / 60 % 60, seconds = t % 60;
        u32 out = time_text.address;
        // Hours are written without leading zeros and keep only their lowest three digits, so the
        // longest text, 999:59:59 with its terminator, takes 10 of the 11 bytes.
        if (hours > 99) guest_write8(ctx, out++, (u8)('0' + hours % 1000 / 100));
        if (hours > 9) guest_write8(ctx, out++, (u8)('0' + hours % 100 / 10));
        guest_write8(ctx, out++, (u8)('0' + hours % 10));
        guest_write8(ctx, out++, ':');
        out = put_number(ctx, out, (u32)minutes, 2);
        guest_write8(ctx, out++, ':');
        out = put_number(ctx, out, (u32)seconds, 2);
        guest_write8(ctx, out, 0);
        row_text_args.set(ctx, 1, time_text.address);
    } else {
        row_text_args.set(ctx, 0, text_table(ctx, d.name()));
        // Bit 0x2 takes precedence over bit 0x1 when both are set.
        const u32 status = (s.flags() & 0x2) ? 629 : (s.flags() & 0x1) ? 628 : 630;
        row_text_args.set(ctx, 1, text_table(ctx, status));
    }
    // The font record and the argument words are shared by all text rows, so each row must be
    // drawn before the next one is prepared.
    overlay_font(ctx, row_font).set_box_y((s16)y);
    call<font_text_draw>(ctx, row_font, row_format, 1024u, inventory_view(ctx), 1u, 0u, row_text_args.address);
}
}  // namespace

// Lays the list out on first use, applies input, eases positions towards their targets, draws the
// rows and sets the highlight box's targets. selection is the guest address of a 16-bit row index,
// read at the start and written back after input. Kind 0 draws models and kind 1 text; another
// kind draws separators only.
GUEST_FUNCTION(0x80049b9c, inventory_list_update, (u32 kind, u32 row_height, u32 selection) -> u32) {
    charge(ctx, 80);
    const inventory_screen_record s = inventory_screen(ctx);
    const s32 n = (s32)inventory_list_count(ctx);
    const s32 h = (s16)row_height, half = h >> 1, total = n * h;
    // With rows of 29 pixels, four rows take 116 and stay fixed, while five take 145 and scroll.
    const bool scrolls = total > window;
    s32 sel = (s16)guest_read16(ctx, selection);
    // Steps the top back while the list can still move up.
    auto step_back = [&] {
        // Top and scroll move together, one row at a time, so the selected row keeps its place
        // while earlier rows fill the space above it. sel is captured by reference, so a call
        // after input uses the new selection.
        for (s32 k = 0; k < sel && s.top_y_target() > 0; ++k) {
            s.set_top_y_target((s16)(s.top_y_target() - h));
            s.set_scroll_target((s16)(s.scroll_target() - h));
        }
    };
    // The unset mark asks for a fresh layout, which also copies each target to its current value
    // so that the list opens without sliding.
    const bool set_up = s.highlight_y_target() == inventory_screen_record::layout_unset;
    if (set_up) {
        if (scrolls) {
            s.set_highlight_y_target((s16)half);
            s.set_scroll_target(0);
            // Walks down to the selection, stopping the highlight at the last full row position.
            // With 10 rows of 29 and selection 5, the highlight ends at 130 and scroll at 145; top
            // becomes 116, and four steps back leave top 0 and scroll 29, so row 1 is first.
            if (n > 0 && sel > 0)
                for (s32 k = 0; k != n && k != sel; ++k) {
                    const s32 y = s.highlight_y_target() + h;
                    s.set_highlight_y_target((s16)(y < window - half ? y : window - half));
                    s.set_scroll_target((s16)(s.scroll_target() + h));
                }
            s.set_top_y_target((s16)(s.highlight_y_target() - half));
            if (sel > 0) step_back();
        } else {
            s.set_highlight_y_target((s16)half);
            s.set_top_y_target(0);
            s.set_scroll_target(0);
            s.set_list_first(0);
            s.set_list_last((s16)(n - 1));
            if (n > 0 && sel > 0 && sel < n) s.set_highlight_y_target((s16)(half + sel * h));
        }
        s.set_highlight_y(s.highlight_y_target());
        s.set_top_y(s.top_y_target());
        s.set_scroll(s.scroll_target());
    }
    // Selection input: the first move on the press, the next 7 frames
    // later, then every 2 frames.
    const s32 before = sel;
    const input_action up(ctx, list_up_action), down(ctx, list_down_action);
    // Up wins when both are held, and down is then not even claimed.
    const bool up_held = inventory_held(ctx, up);
    const bool down_held = !up_held && inventory_held(ctx, down);
    if (up_held || down_held) {
        const input_action& a = up_held ? up : down;
        // A press takes the idle value 6 to 5 and adds 2, giving the 7-frame wait. Each later
        // expiry goes from 0 to 2, giving the faster repeat.
        list_repeat_countdown.set(ctx, (u16)(list_repeat_countdown(ctx) - 1));
        if (list_repeat_countdown(ctx) == 0 || (a.state() & input_action_pressed)) {
            list_repeat_countdown.set(ctx, (u16)(list_repeat_countdown(ctx) + 2));
            // The selection stops at either end of the list instead of wrapping round.
            if (up_held) sel = sel - 1 < 0 ? 0 : sel - 1;
            else sel = sel + 1 > n - 1 ? n - 1 : sel + 1;
        }
    } else {
        list_repeat_countdown.set(ctx, 6);
    }
    guest_write16(ctx, selection, (u16)sel);
    // These bits describe this frame's move only; the scroll correction further down reads them.
    s.set_flags(s.flags() & ~(inventory_bits::scrolled_up | inventory_bits::scrolled_down));
    if (sel != before) {
        inventory_sound(ctx, move_sound);
        const s32 d = sel > before ? 1 : -1;
        if (!scrolls) {
            s.set_highlight_y_target((s16)(s.highlight_y_target() + d * h));
        } else if (d > 0) {
            // The highlight moves while the next row still fits. With rows of 29 it goes from 101
            // to 130, since 101 + 29 + 14 is 144; from 130 the list scrolls instead and the
            // highlight stays at the bottom.
            if (s.highlight_y_target() + h + half < window + 1) {
                s.set_highlight_y_target((s16)(s.highlight_y_target() + h));
            } else {
                s.set_highlight_y_target((s16)(window - half));
                s.set_top_y_target((s16)(window - 2 * half));
                s.set_flags(s.flags() | inventory_bits::scrolled_down);
                s.set_scroll_target((s16)(sel * h));
                step_back();
            }
        } else {
            // Mirror case: with the highlight already on the top row, it stays there and scroll
            // goes straight to the newly selected row.
            if (s.highlight_y_target() - h - half < 0) {
                s.set_highlight_y_target((s16)half);
                s.set_top_y_target(0);
                s.set_flags(s.flags() | inventory_bits::scrolled_up);
                s.set_scroll_target((s16)(sel * h));
            } else {
                s.set_highlight_y_target((s16)(s.highlight_y_target() - h));
            }
        }
        // After a move the value falls by one on each frame without another, so the settled flag
        // is returned on the third such frame.
        s.set_settle(3);
    } else {
        s.set_settle((s16)(s.settle() - 1 > 0 ? s.settle() - 1 : 0));
    }
    // Shifting the current scroll by one list length makes the easing below run in the direction
    // of the move.
    if ((s.flags() & inventory_bits::scrolled_down) && s.scroll_target() < s.scroll())
        s.set_scroll((s16)(s.scroll() - total));
    else if ((s.flags() & inventory_bits::scrolled_up) && s.scroll() < s.scroll_target())
        s.set_scroll((s16)(s.scroll() + total));
    s.set_highlight_y(approach(s.highlight_y(), s.highlight_y_target()));
    s.set_top_y(approach(s.top_y(), s.top_y_target()));
    s.set_scroll(approach(s.scroll(), s.scroll_target()));
    // Rows.
    const s32 o = s.scroll() < 0 || total == 0 ? 0 : s.scroll() % total;
    const s32 first = h ? o / h : 0;
    // The part of the first row already scrolled past lies above the top: scroll 44 with rows of
    // 29 and top 0 gives first 1 and y -15.
    s32 y = s.top_y() - (o - first * h);
    for (s32 r = 0; r < n; ++r) {
        charge(ctx, 20);
        // Model rows above the first drawn one are still visited, because model_row has to set
        // their bit. They take no height, so y does not advance.
        if (r < first) {
            if (kind == 0) model_row(ctx, (u32)r, (u32)first, y, false);
            continue;
        }
        if (kind == 0) model_row(ctx, (u32)r, (u32)first, y, r == sel);
        else if (kind == 1) text_row(ctx, inventory_list_items(ctx, (u32)r), y);
        y += h;
        // y has already advanced, so the line falls on the row's bottom edge.
        separator(ctx, inventory_view(ctx), y);
    }
    s.set_box_target(0, box_x);
    // Turns the highlight's centre into the box's top edge: 130 - 14 + 47 = 163. The source is the
    // eased position, and inventory_highlight_step eases the box once more.
    s.set_box_target(1, (s16)(s.highlight_y() - half + box_top));
    s.set_box_target(2, row_width);
    s.set_box_target(3, (s16)h);
    if (set_up)
        for (u32 i = 0; i < 4; ++i) s.set_box(i, s.box_target(i));
    u32 result = 0;
    // Both flags follow the selection rather than the scroll position, and a list that fits the
    // window reports neither.
    if (scrolls) {
        if (sel > 0) result |= list_flags::before;
        if (sel != n - 1) result |= list_flags::after;
    }
    if (s.settle() == 0) result |= list_flags::settled;
    return result;
}

GUEST_FUNCTION(0x80049a20, inventory_highlight_step, () -> void) {
    charge(ctx, 30);
    const inventory_screen_record s = inventory_screen(ctx);
    // The box is eased before the node check, so it keeps moving even when there is no node to
    // show.
    for (u32 i = 0; i < 4; ++i) s.set_box(i, approach(s.box(i), s.box_target(i)));
    if (!s.highlight_node()) return;  // the screen closed this frame
    inventory_node_hidden(ctx, s.highlight_node(), false);
    const s16 y = s.box(1), h = s.box(3);
    // The box is displayed by patching coordinates in the highlight's overlay script. Only
    // vertical ones are written here: a top of 163 and height of 29 give 163, 192 and the middle
    // 177.
    const overlay_command c0 = inventory_command(ctx, inventory_highlight_script, 0);
    const overlay_command c1 = inventory_command(ctx, inventory_highlight_script, 1);
    const overlay_command c2 = inventory_command(ctx, inventory_highlight_script, 2);
    const overlay_command c3 = inventory_command(ctx, inventory_highlight_script, 3);
    // The first two commands' top and bottom, the next two's middle.
    c0.set_b((u16)y);
    c1.set_b((u16)y);
    c0.set_d((u16)(y + h));
    c1.set_d((u16)(y + h));
    c2.set_c((u16)(y + (h >> 1)));
    c3.set_b((u16)(y + (h >> 1)));
}

GUEST_FUNCTION(0x8004ab10, inventory_count_draw, (s32 number, s16 y) -> void) {
    charge(ctx, 20);
    guest_frame_of<count_frame> f(ctx);
    // A counter of -1 is shown as 0.
    f->set_value(number == -1 ? 0 : number);
    overlay_font(ctx, count_font).set_box_y(y);
    call<font_text_draw>(ctx, count_font, count_format, 1024u, inventory_view(ctx), 1u, 0u, f->value_address());
}

// Needs the item list built first, since its count sizes the block. The block word is overwritten,
// so earlier models must go through inventory_models_free beforehand.
GUEST_FUNCTION(0x8004ab6c, inventory_models_create, () -> u32) {
    charge(ctx, 30);
    const u32 n = inventory_list_count(ctx);
    const u32 block = call<heap_alloc>(ctx, n * inventory_model::record_size, inventory_models_tag);
    inventory_models.set(ctx, block);
    // With the word at 0, model_row and inventory_models_free both do nothing.
    if (!block) return 0;
    // Records past the list (the block's slack) stay empty, so freeing by the
    // block's size never touches a model that was not made.
    for (u32 r = n; r < model_capacity(ctx); ++r) model_at(ctx, r).set_instance(0), model_at(ctx, r).set_view_item(0);
    for (u32 r = 0; r < n; ++r) {
        charge(ctx, 40);
        const u32 id = inventory_list_items(ctx, r);
        const item_definition d = item_definitions(ctx, id);
        const inventory_model m = model_at(ctx, r);
        const gte_matrix x = m.matrix();
        // Indices 0, 4 and 8 are the diagonal, so this is the identity matrix with 4096 as one.
        for (u32 i = 0; i < 9; ++i) x.set_m(i, (i % 4 == 0) ? 4096 : 0);
        m.set_angle(0, 0);
        // Starts at the rest angle model_row uses, so unselected models do not turn when the list
        // opens.
        m.set_angle(1, (d.flags() & item_bits::weapon) ? 1024 : 0);
        m.set_angle(2, 0);
        u32 entry = call<archive_entry_address>(ctx, (u32)(s32)d.model());
        if (!entry) entry = call<archive_entry_address>(ctx, fallback_model);
        // The matrix address passed is that of the record's own matrix, the one model_row rewrites
        // to place and turn the model.
        m.set_instance(call<model_instance_create>(ctx, model_header(ctx, entry), skeleton_file(ctx, 0), x.at));
        // The instance has to exist first, because the view item is made from its draw node.
        m.set_view_item(call<view_item_create>(ctx, draw_node(ctx, m.instance()), render_view(ctx, inventory_view(ctx)), 0u));
        const instance_values v(ctx, instance_extra(ctx, m.instance()).values());
        for (u32 i = 0; i < 3; ++i) v.set_value(i, d.model_values(i));
    }
    return 1;
}

// Frees the models the block was made for, by the block's own size: the
// list may have been rebuilt since, and a block that was never allocated
// frees nothing.
GUEST_FUNCTION(0x8004ace8, inventory_models_free, () -> void) {
    charge(ctx, 20);
    const u32 block = inventory_models(ctx);
    if (!block) return;
    // Read before heap_free, as the count comes from the block's own heap header.
    const u32 n = model_capacity(ctx);
    for (u32 r = 0; r < n; ++r) {
        charge(ctx, 12);
        const inventory_model m = model_at(ctx, r);
        if (m.instance()) call<draw_node_free>(ctx, handle_slot(ctx, m.instance_address()), 0u);
    }
    // The block goes last, because the instance handles freed above are stored in it. Clearing the
    // word afterwards makes a second call harmless and stops model_row from using the old records.
    call<heap_free>(ctx, block);
    inventory_models.set(ctx, 0);
}
