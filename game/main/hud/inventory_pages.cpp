// The inventory screen's five pages (weapons, items, voice recordings,
// texts, the 3-D inset view), run each frame after the screen's common
// input, and the use handlers that act on the screen: combining parts,
// announcing an item and the full heal.
#include "game/kernel/display.h"
#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/main/hud/inventory_internal.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "runtime/core/guest_arith.h"
#include "game/kernel/render_start.h"

namespace {
// While this bit is set in the player character's state, the weapons page still claims a confirm
// press but neither equips nor closes.
constexpr u32 weapon_locked_state = 0x4000000;
constexpr u32 flow_inventory = 0x10;
// These are text ids. The default hint 608 is also what entering the items page writes into
// command 16, so the two places must stay in step.
constexpr u16 message_used = 611, message_combined = 623, hint_default = 608;
// hint_one and hint_pending are shown with one part name as argument, hint_two with two: the
// pending part first, then the selected one.
constexpr u16 hint_one = 617, hint_two = 618, hint_pending = 619;
constexpr u32 combine_spawn_type = 109;

// What the pages read of the text library's plain layout state after a draw.
struct layout_position : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(s16, x, 28);
    GUEST_FIELD(s16, y, 30);
    GUEST_FIELD(s16, line_height, 34);
    using guest_record::guest_record;
};
// The fields are text ids, not strings. The text after heading (heading + 1) is drawn as well, so
// those two ids must stay adjacent in the text table.
struct weapon_texts : guest_record {
    static constexpr u32 record_size = 18;
    GUEST_FIELD(u16, heading, 0);
    GUEST_FIELD(u16, line1_label, 6);
    GUEST_FIELD(u16, line1_value, 8);
    GUEST_FIELD(u16, line2, 10);
    GUEST_FIELD(u16, upgrade_label, 12);
    GUEST_FIELD(u16, upgrade_done, 14);
    GUEST_FIELD(u16, upgrade_below, 16);
    using guest_record::guest_record;
};

// The flag sits in the script's own command record, so it keeps its value until something writes
// it again. That is why the pages first hide their optional commands each frame and then show the
// ones that apply.
void show(guest_context& ctx, u32 script, u32 k, bool on) { inventory_command(ctx, script, k).set_skipped(!on); }

// The font record keeps its box between draws, so every box field is set before each call. The
// argument named colour goes into the font's alignment field.
void text_at(guest_context& ctx, u32 font, u32 text, s16 x, s16 y, s16 width, u8 colour, u32 view) {
    const overlay_font f(ctx, font);
    f.set_box_x(x);
    f.set_box_y(y);
    f.set_box_width(width);
    f.set_alignment(colour);
    call<font_text_draw>(ctx, font, text_table(ctx, text), 1024u, view, 1u, 0u, 0u);
}

// Links a packet chain of `bytes` (already written at p) in front of entry 1.
void link_front(guest_context& ctx, u32 view, u32 first, u32 last) {
    // Entries are four bytes each, so + 4 reaches entry 1. A tag holds the next packet's address
    // in its low 24 bits and its own length in the top 8, so both writes below replace only the
    // address part. Afterwards the entry leads to first, and last leads to whatever the entry led
    // to before.
    const u32 entry = render_view(ctx, view).ot_entry() + 4;
    const u32 old = guest_read32(ctx, entry);
    guest_write32(ctx, last, (guest_read32(ctx, last) & 0xff000000) | (old & 0xffffff));
    guest_write32(ctx, entry, (old & 0xff000000) | (first & 0xffffff));
}

void weapon_separator(guest_context& ctx, u32 view, s32 x2, s32 y) {
    const u32 p = packet_write_ptr(ctx);
    // With too little packet space left the line is dropped for this frame, and the write pointer
    // stays where it was.
    if (!(p + 20 < packet_limit(ctx))) return;
    const gpu_mode_line_packet l(ctx, p);
    l.set_tag(4u << 24);
    l.set_mode(0xe1000220);
    l.set_colour(0x42284800);
    // x goes in the low half and y in the high half. The u16 casts stop a negative coordinate's
    // sign bits from spilling into the other half. 208 is also the left edge of the text column.
    l.set_xy(0, 208 | (u32)(u16)y << 16);
    l.set_xy(1, (u32)(u16)x2 | (u32)(u16)y << 16);
    link_front(ctx, view, p, p);
    packet_write_ptr.set(ctx, p + 20);
}

// Draws a filled bar of up to 144 pixels inside a fixed frame. The packet is one quad of 36 bytes
// followed by two polylines of 24 bytes, which makes the 84 bytes reserved. The quad comes first
// in the chain, so the frame is drawn over the fill.
void progress_bar(guest_context& ctx, u32 view, s32 c, s32 y) {
    const u32 p = packet_write_ptr(ctx);
    if (!(p + 84 < packet_limit(ctx))) return;
    // The caller passes c below 4096. For c = 2048 the right edge is 208 + 72 = 280, and the full
    // width would end at 352, the frame's right side.
    const s32 w = 208 + c * 144 / 4096;
    // The right end keeps red at 0x80 and gains green with progress: c = 2048 gives green 64, and
    // c = 4095 gives 127. The left end stays plain red.
    const u32 right = 0x80 | (u32)((c / 32) & 0xff) << 8;
    const gpu_shaded_quad_packet q(ctx, p);
    q.set_tag(8u << 24 | ((p + 36) & 0xffffff));
    // Corners run top left, top right, bottom left, bottom right, as the GPU expects for a quad,
    // so odd indices are the right-hand ones.
    const s32 xs[4] = {208, w, 208, w}, ys[4] = {y, y, y + 8, y + 8};
    for (u32 i = 0; i < 4; ++i) {
        // Only the first colour word carries the command byte; the later ones hold colour alone.
        q.vertex(i).set_colour((i & 1 ? right : 0x80u) | (i == 0 ? 0x38000000u : 0));
        q.vertex(i).set_xy((u32)(u16)xs[i] | (u32)(u16)ys[i] << 16);
    }
    const u32 frame_colour = 0x4860a810;  // command 0x48, blue 0x60, green 0xa8, red 0x10
    // The first polyline traces the top and right sides, the second the left and bottom, so
    // together they close the rectangle.
    const s32 lines[2][6] = {{208, y, 352, y, 352, y + 8}, {208, y, 208, y + 8, 352, y + 8}};
    for (u32 k = 0; k < 2; ++k) {
        const auto line = table_entry<gpu_polyline3_packet>(ctx, p + gpu_shaded_quad_packet::record_size, k);
        // Each tag points at the packet that follows it. The second one's link would point past
        // the end, but link_front replaces it with the old head of the chain.
        line.set_tag(5u << 24 | ((line.at + gpu_polyline3_packet::record_size) & 0xffffff));
        line.set_colour(frame_colour);
        for (u32 i = 0; i < 3; ++i)
            line.set_xy(i, (u32)(u16)lines[k][2 * i] | (u32)(u16)lines[k][2 * i + 1] << 16);
        // The GPU reads polyline points until it meets this end word, so without it the packet
        // would not stop after three points.
        line.set_end(0x55555555);
    }
    // The chain's last packet is the second polyline, at 36 + 24 = 60 bytes from the start.
    link_front(ctx, view, p, p + 60);
    packet_write_ptr.set(ctx, p + 84);
}

// Lays the selected weapon's texts out from top to bottom. Each draw leaves its end position in
// the layout state, and the next y is computed from that, so the order of the draws is part of the
// layout.
void weapons_page(guest_context& ctx, const inventory_screen_record& s) {
    const u32 script = page_script_weapons;
    for (u32 k : {11u, 12u, 14u, 16u, 18u}) show(ctx, script, k, false);
    if (inventory_list_count(ctx) == 0) return;
    const u32 flags = call<inventory_list_update>(ctx, 0u, (u32)inventory_row_height, s.selection_weapons_address());
    show(ctx, script, 11, flags & list_flags::before);
    show(ctx, script, 12, flags & list_flags::after);
    if (flags & list_flags::settled) {
        // The update receives the selection by address, so the index is read only after that call.
        const u32 id = inventory_list_items(ctx, (u32)s.selection_weapons());
        const item_definition d = item_definitions(ctx, id);
        const weapon_texts t(ctx, d.weapon_texts());
        const u32 view = main_view(ctx);
        const layout_position lp(ctx, hint_layout_state);
        show(ctx, script, 16, true);
        show(ctx, script, 14, true);
        inventory_command(ctx, script, 16).set_a(t.heading());
        call<font_text_draw>(ctx, weapon_heading_font, text_table(ctx, t.heading() + 1u), 1024u, view, 1u, 0u, 0u);
        // The label and its value share this y, which has to be taken before the label's draw
        // moves the layout state.
        s16 y = (s16)(lp.y() + 2 * lp.line_height() + 3);
        text_at(ctx, weapon_line_font, t.line1_label(), 188, y, 16, 51, view);
        text_at(ctx, weapon_line_font, t.line1_value(), 208, y, 244, 19, view);
        y = lp.y();
        // The line's right end is the x where the last draw stopped, so its length follows the
        // text. It sits 5 below that text's y, and the next text 10 below.
        weapon_separator(ctx, view, lp.x(), y + 5);
        y = (s16)(y + 10);
        text_at(ctx, weapon_line_font, t.line2(), 208, y, 244, 19, view);
        // For weapons the stamp holds upgrade progress, with 4096 as complete. item_add returns
        // before stamping a weapon, so a pick-up time never overwrites it.
        const s32 c = item_states(ctx, id).stamp();
        const bool upgrading = c < 4096 && d.use_argument() != 0;
        // A complete upgrade shows its own text and an unfinished one text 777. A weapon whose use
        // argument is 0 shows no progress until the stamp reaches 4096; 0 means draw nothing.
        const u32 value = c >= 4096 ? t.upgrade_done() : upgrading ? 777u : 0u;
        if (value) {
            const s16 uy = (s16)(lp.y() + 2 * lp.line_height() + 3);
            text_at(ctx, weapon_line_font, t.upgrade_label(), 188, uy, 16, 51, view);
            text_at(ctx, weapon_line_font, value, 208, uy, 244, 19, view);
            y = lp.y();
        }
        if (c >= 4096) weapon_separator(ctx, view, lp.x(), y + 5);
        y = (s16)(y + 10);
        if (upgrading) progress_bar(ctx, view, c, y);
        if (c >= 4096) text_at(ctx, weapon_line_font, t.upgrade_below(), 208, y, 244, 19, view);
        if (inventory_pressed(ctx, binding_confirm)) {
            const game_object player(ctx, player_object(ctx));
            if (!(character_record(ctx, player.character()).state() & weapon_locked_state)) {
                inventory_sound(ctx, select_sound);
                call<player_equip_weapon>(ctx, d.use_argument());
                call<inventory_screen_close>(ctx);
            }
        }
    }
    // Closing the screen frees the highlight node and clears its word, so the step must not run
    // after a weapon was equipped above.
    if (inventory_is_open(ctx)) call<inventory_highlight_step>(ctx);
}

// Parts 44 to 46 map to texts 620 to 622, so part 45 gives 621. Another id gives 0 instead of a
// string address.
u32 part_name(guest_context& ctx, s32 part) {
    if (part >= 44 && part <= 46) return text_table(ctx, (u32)(620 + part - 44));
    return 0;
}

// Chooses the hint line and runs the selected item's use. A running message wins over the part
// hints, and these win over the default hint. The use handlers write the same screen record, so
// the order of the writes around the call matters.
void items_page(guest_context& ctx, const inventory_screen_record& s) {
    const u32 script = page_script_items;
    u32 hint = 0;
    for (u32 k : {13u, 14u, 16u, 18u, 20u}) show(ctx, script, k, false);
    if (inventory_list_count(ctx) != 0) {
        const u32 flags = call<inventory_list_update>(ctx, 0u, (u32)inventory_row_height, s.selection_items_address());
        show(ctx, script, 13, flags & list_flags::before);
        show(ctx, script, 14, flags & list_flags::after);
        if (flags & list_flags::settled) {
            const u32 id = inventory_list_items(ctx, (u32)s.selection_items());
            const item_definition d = item_definitions(ctx, id);
            const u16 t = d.text();
            for (u32 k : {18u, 20u, 16u}) show(ctx, script, k, true);
            inventory_command(ctx, script, 18).set_a(t);
            inventory_command(ctx, script, 20).set_a((u16)(t + 1));
            const s32 pending = s.pending_part();
            const overlay_node node(ctx, s.page_node(1));
            const bool part = (d.flags() & 0x10000000) != 0;
            if (node.at) {
                if (part && pending != -1) {
                    hint = hint_two;
                    node.set_text_args(0, part_name(ctx, pending));
                    node.set_text_args(1, part_name(ctx, (s32)id));
                } else if (part) {
                    hint = hint_one;
                    node.set_text_args(0, part_name(ctx, (s32)id));
                } else if (pending != -1) {
                    hint = hint_pending;
                    node.set_text_args(0, part_name(ctx, pending));
                }
            }
            if (inventory_pressed(ctx, binding_confirm)) {
                inventory_sound(ctx, select_sound);
                // The message is prepared before the handler runs, so the handler can override it:
                // item_combine_use sets the frame count to 0 for a first part, and
                // item_use_full_heal puts in its own text when something is missing.
                s.set_message_frames(30);
                s.set_message_text(message_used);
                if (s.flags() & inventory_bits::locked) {
                    // On a locked screen the item is used only when the interaction point's poll
                    // answers nonzero for it. Otherwise the screen stays open and the message is
                    // shown.
                    if (call<interact_point_poll>(ctx, id)) {
                        call<item_use>(ctx, id, 1, 1u, d.at);
                        call<inventory_screen_close>(ctx);
                    }
                } else {
                    if (s.pending_part() != -1) s.set_message_text(message_combined);
                    if (d.flags() & 0x400000) {
                        // An item with flag 0x2 is used with 0 units, so its count does not drop;
                        // item_use still runs the handler once for 0 units.
                        call<item_use>(ctx, id, (d.flags() & 0x2) ? 0 : 1, 1u, d.at);
                        // The flags are read again after the use because item_combine_use changes
                        // 0x40000 in this same definition: set after a finished combination, which
                        // closes the screen, and clear after a first or repeated part, which keeps
                        // it open. Caching the flags before the call would lose that answer.
                        if (d.flags() & 0x40000)
                            call<inventory_screen_close>(ctx);
                        else
                            s.set_flags(s.flags() | inventory_bits::refresh);
                    } else {
                        // Confirming an item that has no use here drops the part waiting to be
                        // combined.
                        s.set_pending_part(-1);
                    }
                }
            }
        } else {
            // Moving through the list ends a running message at once.
            s.set_message_frames(0);
        }
        if (!inventory_is_open(ctx)) return;  // a use closed the screen: nothing more this frame
        call<inventory_highlight_step>(ctx);
    }
    // The frame that sets the count to 30 also shows the message, so it appears for 30 frames in
    // all. A text of 0 falls through to the default hint below.
    if (s.message_frames() > 0) {
        hint = s.message_text();
        s.set_message_frames((s16)(s.message_frames() - 1));
    }
    inventory_command(ctx, script, 16).set_a((u16)(hint ? hint : hint_default));
}

// Serves both the voice and the texts page, which differ in script, detail command and selection
// word. Nothing here closes the screen, so the highlight step needs no open check.
void text_list_page(guest_context& ctx, const inventory_screen_record& s, bool voice) {
    const u32 script = voice ? page_script_voice : page_script_texts;
    const u32 detail = voice ? 20 : 18;
    for (u32 k : {13u, 14u, detail}) show(ctx, script, k, false);
    if (inventory_list_count(ctx) == 0) return;
    const u32 sel_address = voice ? s.selection_voice_address() : s.selection_texts_address();
    const u32 flags = call<inventory_list_update>(ctx, 1u, (u32)inventory_row_height, sel_address);
    show(ctx, script, 13, flags & list_flags::before);
    show(ctx, script, 14, flags & list_flags::after);
    if (flags & list_flags::settled) {
        const u32 id = inventory_list_items(ctx, (u16)guest_read16(ctx, sel_address));
        const item_definition d = item_definitions(ctx, id);
        show(ctx, script, detail, true);
        inventory_command(ctx, script, detail).set_a(d.text());
        // On the texts page the test stops at voice, so a confirm press is not claimed there.
        if (voice && inventory_pressed(ctx, binding_confirm)) call<voice_clip_play>(ctx, (u32)d.voice_clip(), 0u);
    }
    call<inventory_highlight_step>(ctx);
}

// Has two modes, switched by the pan bit: outside it the normal page controls work, and inside it
// the direction inputs move the map centre. Zoom and the view's scale are handled after the
// branch, so they run in both.
void inset_page(guest_context& ctx, const inventory_screen_record& s) {
    const u32 script = page_script_inset;
    if (!(s.flags() & inventory_bits::pan)) {
        inventory_command(ctx, script, 11).set_a(631);
        inventory_command(ctx, script, 12).set_a(632);
        show(ctx, script, 3, true);
        show(ctx, script, 5, true);
        for (u32 k : {6u, 7u, 8u, 9u}) show(ctx, script, k, false);
        if (inventory_pressed(ctx, binding_confirm)) {
            // Setting locked along with pan makes the screen update skip page switching, so left
            // and right are free to move the map.
            s.set_flags(s.flags() | inventory_bits::pan | inventory_bits::locked);
            game_flow(ctx).set_flags(game_flow(ctx).flags() & ~flow_inventory);
            inventory_sound(ctx, select_sound);
        }
        if (inventory_pressed(ctx, inventory_binding_recentre)) {
            for (u32 i = 0; i < 3; ++i) inset_map_centre.set(ctx, i, 0);
            inventory_sound(ctx, select_sound);
        }
    } else {
        inventory_command(ctx, script, 11).set_a(633);
        inventory_command(ctx, script, 12).set_a(634);
        show(ctx, script, 3, false);
        show(ctx, script, 5, false);
        for (u32 k : {6u, 7u, 8u, 9u}) show(ctx, script, k, true);
        const u32 x0 = inset_map_centre(ctx, 0), y0 = inset_map_centre(ctx, 1);
        if (inventory_held(ctx, input_action(ctx, page_left_action))) inset_map_centre.set(ctx, 0, x0 + 16);
        // The centre is read again here, so holding left and right together adds 16 and takes it
        // away. The comparison with x0 and y0 below then finds no change and plays no tick.
        if (inventory_held(ctx, input_action(ctx, page_right_action)))
            inset_map_centre.set(ctx, 0, inset_map_centre(ctx, 0) - 16);
        if (inventory_held(ctx, input_action(ctx, list_up_action)))
            inset_map_centre.set(ctx, 1, inset_map_centre(ctx, 1) + 10);
        if (inventory_held(ctx, input_action(ctx, list_down_action)))
            inset_map_centre.set(ctx, 1, inset_map_centre(ctx, 1) - 10);
        if (inset_map_centre(ctx, 0) != x0 || inset_map_centre(ctx, 1) != y0) inventory_sound(ctx, tick_sound);
        // The screen update has already claimed this back press in the same frame. It can be taken
        // again because inventory_may_take accepts the screen's own claim.
        if (inventory_pressed(ctx, binding_back)) {
            const input_action h(ctx, history_action);
            for (u32 i = 0; i < 4; ++i) h.set_press_frames(i, -1000);
            h.set_release_frame(-1000);
            inventory_sound(ctx, select_sound);
            s.set_flags(s.flags() & ~(inventory_bits::pan | inventory_bits::locked));
            game_flow(ctx).set_flags(game_flow(ctx).flags() | flow_inventory);
        }
    }
    // Eases along half a cosine wave. With 4096 steps to a turn and a peak of 4096, v = 16 gives
    // index 2048 and scale 2560 - 1536 = 1024, v = 80 gives index 0 and scale 4096, and v = 144 is
    // back at 1024. The first value matches the fixed scale used below 16, so there is no jump.
    auto zoom_scale = [&](s32 v) { return 2560 + ((3 * table_cosine(ctx, (u32)(32 * ((v + 48) & 127)))) >> 3); };
    s32 v = s.zoom(), scale;
    if (v < 16) {
        s.set_zoom((s16)(v + 1));
        scale = 1024;
    } else if (v < 80) {
        scale = zoom_scale(v);
        s.set_zoom((s16)(v + 1));
    } else {
        // After 16 frames of waiting and 64 of growing, v is exactly 80. Steps of 2 then keep it
        // even and between 80 (largest) and 144 (smallest). Holding both inputs at 80 goes up to
        // 82 and back.
        if (inventory_held(ctx, bound_action(ctx, inventory_binding_zoom_out)) && v < 144) {
            v += 2;
            inventory_sound(ctx, tick_sound);
        }
        if (inventory_held(ctx, bound_action(ctx, inventory_binding_zoom_in)) && v >= 81) {
            v -= 2;
            inventory_sound(ctx, tick_sound);
        }
        s.set_zoom((s16)v);
        scale = zoom_scale(v & 0xff);
    }
    call<hud_model_view_set_rect>(ctx, (s16)54, (s16)42, (s16)403, (s16)154);
    const gte_matrix work(ctx, identity_matrix_a.address);
    // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix, so all three axes get the same
    // scale.
    for (u32 i : {0u, 4u, 8u}) work.set_m(i, (s16)scale);
    call<matrix_premultiply>(ctx, work, gte_matrix(ctx, render_view(ctx, hud_inset_view(ctx)).scale_address(0)));
}
}  // namespace

// Called last in inventory_screen_update, once input and page switching are done. A page may close
// the screen during this call, so the caller does nothing with the screen afterwards.
void inventory_page_run(guest_context& ctx, s16 page) {
    const inventory_screen_record s = inventory_screen(ctx);
    switch (page) {
    case inventory_page::weapons: weapons_page(ctx, s); return;
    case inventory_page::items: items_page(ctx, s); return;
    case inventory_page::voice: text_list_page(ctx, s, true); return;
    case inventory_page::texts: text_list_page(ctx, s, false); return;
    case inventory_page::inset: inset_page(ctx, s); return;
    default: return;
    }
}

// The use handler for combinable parts. The first part is remembered, the same part again cancels
// it, and a different one completes the pair. Bit 0x40000 in the definition tells items_page
// whether to close the screen, so each path sets or clears it.
GUEST_FUNCTION(0x8004ad50, item_combine_use, (u32 part, u32 definition) -> void) {
    charge(ctx, 40);
    const inventory_screen_record s = inventory_screen(ctx);
    const item_definition d(ctx, definition);
    const s32 pending = s.pending_part();
    if (pending == -1) {
        d.set_flags(d.flags() & ~0x40000u);
        s.set_pending_part((s16)part);
        // Cancels the message items_page has just started, so the hint for the pending part is
        // visible at once.
        s.set_message_frames(0);
        s.set_settle(3);
        return;
    }
    if ((u32)pending == part) {
        d.set_flags(d.flags() & ~0x40000u);
        s.set_pending_part(-1);
        return;
    }
    // Mode 0 lowers the count without running the handler; mode 1 would call back into the item's
    // use handler.
    call<item_use>(ctx, (u32)pending, 1, 0u, 0u);
    call<item_use>(ctx, part, 1, 0u, 0u);
    d.set_flags(d.flags() | 0x40000u);
    // Sorting the two ids makes the result independent of the order of choice. Pending 46 with
    // part 44 gives lo 44, hi 46 and variant 1; 45 with 46 gives 0, and other pairs give 2.
    const u32 lo = (u32)pending < part ? (u32)pending : part, hi = (u32)pending < part ? part : (u32)pending;
    const u8 variant = lo == 45 && hi == 46 ? 0 : lo == 44 && hi == 46 ? 1 : 2;
    const game_object player(ctx, player_object(ctx));
    // The result appears as an object at the player's position and is not added to the item counts
    // here.
    call<spawn_template_set>(ctx, (u16)combine_spawn_type, variant, (s16)player.position(0), (s16)player.position(1),
                             (s16)player.position(2), (u16)0);
    call<object_spawn_from_template>(ctx, 0u);
    s.set_message_text(0);
    s.set_pending_part(-1);
}

GUEST_FUNCTION(0x80047a48, item_use_announce, (u32 item, u32 unused) -> void) {
    charge(ctx, 30);
    (void)unused;
    if (item < item_count) {
        const item_definition d = item_definitions(ctx, item);
        const u32 p = d.pickup();
        // The limit of 70 must be tested before p indexes the two tables below. Item 2 is left out
        // of the announcement but still recorded as last acquired.
        if ((d.flags() & 0x400) && p < 70 && item != 2) {
            // A positive name in the pick-up record wins; otherwise the name comes from the
            // separate table under the same index.
            const s16 own = pickup_table(ctx, p).name_text();
            const u32 name = own > 0 ? (u32)own : pickup_name_texts(ctx, p);
            call<message_queue_push>(ctx, (s16)846, (s16)42, name);
        }
    }
    last_acquired_item.set(ctx, (s16)item);
    inventory_screen(ctx).set_pending_part(-1);
    inventory_screen(ctx).set_message_text(0);
}

// Consumes one of the item and one of the next and restores full health;
// counts go down directly, so an item used up stays owned at 0.
GUEST_FUNCTION(0x80047b20, item_use_full_heal, (u32 item, u32 unused) -> void) {
    charge(ctx, 30);
    (void)unused;
    // The heal needs this item and the one after it, so the last id in the table has no partner
    // and is refused.
    if (item + 1 >= item_count) return;
    const item_state a(ctx, item_states(ctx, item).at), b(ctx, item_states(ctx, item + 1).at);
    const inventory_screen_record s = inventory_screen(ctx);
    if (a.count() <= 0) {
        // Text 612 means both items are missing and 613 that just one is. Either way nothing is
        // consumed and the screen stays open.
        s.set_message_text(b.count() <= 0 ? 612 : 613);
        return;
    }
    if (b.count() <= 0) {
        s.set_message_text(613);
        return;
    }
    a.set_count((s8)(a.count() - 1));
    s.set_message_text(0);
    b.set_count((s8)(b.count() - 1));
    weapon_inventory(ctx).set_health(1000);
    // items_page may ask to close again after this handler; the open check in
    // inventory_screen_close makes the second call do nothing.
    call<inventory_screen_close>(ctx);
}
