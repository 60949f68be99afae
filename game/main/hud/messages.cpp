// The message element: a log of up to ten short messages that scroll in at
// the bottom of the screen and fade out at the end of their time, a prompt
// line asked for frame by frame, and the current help hint's text in a
// framed box below them.
#include "game/kernel/display.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/font_record.h"
#include "game/records/text_mesh.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// The times count draws of the element while it is not frozen. A new message gets between 150 and
// 450 of them.
constexpr s16 message_time_min = 150, message_time_max = 450, message_time_step = 30;
constexpr s16 line_height = 8, prompt_slot_full = 8, pulse_top = 20;
constexpr s16 hint_base_y = 220, prompt_base_y = 216, box_bottom = 216, box_left = 144, box_right = 428;
constexpr u32 progress_cutscene = 0x100;
constexpr u32 box_packets = 7;

// Copies whole 32-bit words, so the record size has to stay a multiple of four.
void entry_copy(guest_context& ctx, const message_entry& from, const message_entry& to) {
    for (u32 w = 0; w < message_entry::record_size; w += 4) guest_write32(ctx, to.at + w, guest_read32(ctx, from.at + w));
}

// The hint text on screen: its id, or -1.
s16 current_hint_text(guest_context& ctx) {
    const help_state_record s = help_state(ctx);
    if (s.current_hint() == 0) return -1;
    const u32 list = help_hint_table(ctx, s.current_hint()).text_list();
    // The hint's text list holds 16-bit ids, one per page, hence the two bytes for each page.
    const s16 id = (s16)guest_read16(ctx, list + 2 * s.hint_page());
    if (id == hint_text_none_id || (s.help_flags() & 0x20)) return -1;
    return id;
}

// The height of the box the hint text needs: its lines, the gaps between
// them and 6 pixels of frame.
s16 hint_box_height(guest_context& ctx, s16 text) {
    // The layout state must be begun, then given its string, before the mesh is built from it. The
    // mesh is built here only to be measured.
    call<text_layout_begin>(ctx, hint_layout_state, hint_font, 0);
    call<text_layout_string_id>(ctx, hint_layout_state, (u32)(s32)text, 0);
    const u32 built = call<font_text_mesh_build>(ctx, hint_layout_state);
    if (!built) return 0;  // nothing laid out: no box
    const text_mesh laid(ctx, built);
    s32 height = 0;
    for (u32 line = 0; line < laid.line_count(); ++line) {
        charge(ctx, 5);
        height += laid.line_height(line);
    }
    // Three lines of 10 pixels with a gap of 2 give 30 + 2 * 2 + 6 = 40. The mesh is freed only
    // after its last count and height have been read.
    height += ((s32)laid.line_count() - 1) * font_record(ctx, hint_font).line_gap() + 6;
    call<font_text_mesh_free>(ctx, built);
    return (s16)height;
}

// Moves by one and stops exactly on the target, so callers can test for equality to see that a
// movement has ended.
s16 toward(s16 value, s16 target) { return value < target ? (s16)(value + 1) : value > target ? (s16)(value - 1) : value; }

void draw_text(guest_context& ctx, u32 font, s16 text, s32 level, u32 arguments) {
    call<font_text_draw_id>(ctx, font, (u32)(s32)text, (u32)level, hud_view(ctx), hud_ot_index, 0, arguments);
}

// The hint box: a translucent fill and a double frame of six lines, linked
// ahead of this frame's texts so that they are drawn over it.
void hint_box_draw(guest_context& ctx, s16 height) {
    const u32 p = packet_write_ptr(ctx);
    // The space for all seven packets is checked before anything is written, so the box is drawn
    // whole or not at all. The lines advance by their own record size while this check counts
    // rectangles: the two packet types must stay the same size.
    if (p + box_packets * gpu_mode_rectangle_packet::record_size > packet_limit(ctx)) return;
    // The fill ends on the bottom line whatever the height: for 40, top is 178 and the fill is 38
    // high, reaching 216.
    const s16 top = (s16)(218 - height);
    const gpu_mode_rectangle_packet fill(ctx, p);
    const u32 next = p + gpu_mode_rectangle_packet::record_size;
    fill.set_tag((4u << 24) | (next & 0xffffff));
    fill.set_mode(0xe1000200);
    fill.set_colour((reticle_colours(ctx, hint_box_fill_colour) & 0xffffff) | 0x62000000);
    fill.set_xy(screen_xy(box_left, top));
    fill.set_size(screen_xy(box_right - box_left, height - 2));
    const s16 lines[6][4] = {{box_left, top, box_right, top},
                             {box_right, top, box_right, box_bottom},
                             {box_right + 1, top, box_right + 1, box_bottom},
                             {box_right, box_bottom, box_left, box_bottom},
                             {box_left, box_bottom, box_left, top},
                             {box_left - 1, box_bottom, box_left - 1, top}};
    const u32 border = (reticle_colours(ctx, hint_box_border_colour) & 0xffffff) | 0x42000000;
    u32 last = 0;
    for (u32 i = 0; i < 6; ++i) {
        const gpu_mode_line_packet line(ctx, next + i * gpu_mode_line_packet::record_size);
        const u32 after = line.at + gpu_mode_line_packet::record_size;
        // The low 24 bits lead to the next packet and the top byte counts the four words after the
        // tag. The sixth line ends the chain with 0, and linking needs both its first and last
        // packet.
        line.set_tag((4u << 24) | (i < 5 ? after & 0xffffff : 0));
        line.set_mode(0xe1000220);
        line.set_colour(border);
        line.set_xy(0, screen_xy(lines[i][0], lines[i][1]));
        line.set_xy(1, screen_xy(lines[i][2], lines[i][3]));
        last = line.at;
    }
    ot_link_chain(ctx, hud_ot_entry(ctx), p, last);
    packet_write_ptr.set(ctx, p + box_packets * gpu_mode_rectangle_packet::record_size);
}
}  // namespace

// Entry 0 is the newest message and a negative text id ends the list. When entry 0 is in use the
// others move up one place and the tenth is lost; otherwise the new message takes entry 0 directly
// and appears without scrolling.
GUEST_FUNCTION(0x8003dd50, message_queue_push, (s16 text, s16 parameter, u32 argument) -> void) {
    charge(ctx, 20);
    const message_list_record list = message_list(ctx);
    if (list.entry(0).text_id() >= 0) {
        // Copies from the old end down (8 to 9 first, 0 to 1 last), so no entry is overwritten
        // before it has moved.
        for (u32 k = message_list_record::entry_count - 1; k-- > 0;) {
            charge(ctx, 6);
            entry_copy(ctx, list.entry(k), list.entry(k + 1));
        }
        // Counts the newest entries still waiting below the visible block. The draw starts at this
        // index, so the limit of 9 keeps it inside the list.
        list.set_scroll_lines((s16)(list.scroll_lines() + 1));
        if (list.scroll_lines() > 9) list.set_scroll_lines(9);
    }
    const message_entry e = list.entry(0);
    e.set_text_id(text);
    e.set_argument(argument);
    e.set_parameter(parameter);
    e.set_timer(0);
    // A message outlasts the one before it by 30 until the cap: 200 left gives 230, 100 left gives
    // 130 raised to 150, and 440 left gives 470 cut to 450.
    if (list.entry(1).text_id() >= 0) e.set_timer((s16)(list.entry(1).timer() + message_time_step));
    if (e.timer() < message_time_min) e.set_timer(message_time_min);
    if (e.timer() > message_time_max) e.set_timer(message_time_max);
}

// Only stores the request, which the next draw takes and clears, so a caller must repeat it to
// keep the prompt up. A later call before that draw replaces an earlier one. The parameter and
// argument stay behind for the fade-out.
GUEST_FUNCTION(0x8003de7c, message_prompt_set, (s16 text, s16 parameter, u32 argument) -> void) {
    charge(ctx, 6);
    const message_list_record list = message_list(ctx);
    list.set_prompt_request(text);
    list.set_prompt_parameter(parameter);
    list.set_prompt_argument(argument);
}

// Entries 1..9 and the prompt's pulse and parameter keep their values.
GUEST_FUNCTION(0x8003de94, message_list_open, () -> void) {
    charge(ctx, 20);
    const hud_element e(ctx, current_hud_element(ctx));
    e.set_data(message_list.address);
    e.set_flags(e.flags() | hud_element_bits::active);
    const message_list_record list = message_list(ctx);
    list.set_scroll_lines(0);
    list.set_scroll_step(0);
    list.set_hint_text_id(-1);
    list.set_hint_height(0);
    list.set_hint_target(0);
    list.set_prompt_slot(0);
    list.set_prompt_request(-1);
    list.set_prompt_text_id(-1);
    list.set_prompt_argument(0);
    // A negative id here ends the draw's walk at its first entry.
    list.entry(0).set_text_id(-1);
}

// Advances all the state first, then places things from the bottom up: hint, prompt, messages.
// Each is raised by the height of what lies below it.
GUEST_FUNCTION(0x8003deec, hud_messages_draw, () -> void) {
    charge(ctx, 60);
    const message_list_record list = message_list(ctx);
    const bool frozen = game_flow(ctx).world_mode() != 0 || (game_progress(ctx).flags() & progress_cutscene);

    const s16 hint_text = current_hint_text(ctx);
    // The text is laid out and measured only when the hint changes. Without a hint the target is 0
    // and the box shrinks away.
    if (hint_text != list.hint_text_id()) {
        list.set_hint_target(0);
        if (hint_text >= 0) list.set_hint_target(hint_box_height(ctx, hint_text));
    }
    if (light_item(ctx) != 0 || !frozen) list.set_hint_height(toward(list.hint_height(), list.hint_target()));
    list.set_hint_text_id(hint_text);

    s32 shown = 0;
    for (u32 k = 0; k < message_list_record::entry_count; ++k) {
        charge(ctx, 8);
        const message_entry e = list.entry(k);
        if (e.text_id() < 0) break;
        if (!frozen) e.set_timer((s16)(e.timer() - 1));
        // The timer drops before this test, so a message pushed with 150 is kept for 150 unfrozen
        // draws, at 149 down to 0. The walk stops at the first expired entry, hiding older ones
        // too.
        if (e.timer() < 0) {
            e.set_text_id(-1);
            break;
        }
        ++shown;
    }
    if (list.scroll_lines() > 0 && !frozen) {
        list.set_scroll_step((s16)(list.scroll_step() + 1));
        // Eight steps of one pixel make one line; then the next waiting message joins the block.
        // With two messages and one waiting, the block below grows from 17 at step 7 to 18 as the
        // step resets, so nothing jumps.
        if (list.scroll_step() > 7) {
            list.set_scroll_lines((s16)(list.scroll_lines() - 1));
            list.set_scroll_step(0);
        }
    }
    const s32 block = shown > 0 ? line_height * shown + list.scroll_step() - line_height * list.scroll_lines() + 2 : 0;

    // The size of the pulse is the prompt's visibility, from 0 to 20. The text id is kept until
    // the pulse is back at 0, so the old text can fade out.
    if (list.prompt_request() < 0) {
        list.set_prompt_pulse(toward(list.prompt_pulse(), 0));
        if (list.prompt_pulse() == 0) list.set_prompt_text_id(-1);
    } else {
        list.set_prompt_text_id(list.prompt_request());
    }
    // The slot is the room opened under the messages. It moves a pixel per draw when messages
    // would be shifted, and at once when there are none. The pulse rises only after the slot is
    // full.
    if (list.prompt_text_id() < 0) {
        if (list.prompt_slot() > 0) list.set_prompt_slot(shown < 1 ? 0 : (s16)(list.prompt_slot() - 1));
    } else if (list.prompt_slot() < prompt_slot_full) {
        list.set_prompt_slot(shown < 1 ? prompt_slot_full : (s16)(list.prompt_slot() + 1));
    } else if (list.prompt_request() >= 0) {
        if (list.prompt_pulse() < pulse_top) list.set_prompt_pulse((s16)(list.prompt_pulse() + 1));
        const s16 pulse = list.prompt_pulse();
        // A negative parameter makes the prompt throb: 20 flips to -20, which climbs to -5 and
        // flips to 5, so the size swings between 20 and 5. The range down to -1 also catches a
        // pulse that was fading out when the request returned.
        if (list.prompt_parameter() < 0 && (pulse == pulse_top || (pulse >= -5 && pulse <= -1)))
            list.set_prompt_pulse((s16)-pulse);
    }
    list.set_prompt_request(-1);

    // Returning only here keeps timers, scrolling and the prompt advancing while nothing is drawn.
    if (scope_state(ctx).mode() != 0) return;
    if (block + list.hint_height() + list.prompt_slot() <= 0) return;

    const s32 level = list.fade().level();
    // The hint text waits until the box has reached its full height.
    if (hint_text >= 0 && list.hint_target() == list.hint_height()) {
        font_record(ctx, hint_font).set_box_y((s16)(hint_base_y - list.hint_height()));
        draw_text(ctx, hint_font, hint_text, level, 0);
    }
    const font_record font(ctx, message_font);
    font.set_box_y((s16)(prompt_base_y - list.hint_height() - list.prompt_slot()));
    if (list.prompt_slot() == prompt_slot_full && list.prompt_text_id() >= 0) {
        const s32 parameter = list.prompt_parameter(), pulse = list.prompt_pulse();
        font.set_colour((u16)(parameter < 0 ? -parameter : parameter));
        // Level 4096 is fully faded. With a base level of 0, a pulse of 5 gives 4096 - 5 * 4096 /
        // 20 = 3072, and 20 gives 0.
        const s32 prompt_level = 4096 - guest_sdiv((pulse < 0 ? -pulse : pulse) * (4096 - level), pulse_top).quot;
        draw_text(ctx, message_font, list.prompt_text_id(), prompt_level, list.prompt_argument_address());
    }
    font.set_box_y((s16)(font.box_y() - list.scroll_step()));
    for (s32 k = list.scroll_lines(); k < shown; ++k) {
        charge(ctx, 12);
        const message_entry e = list.entry((u32)k);
        font.set_box_y((s16)(font.box_y() - line_height));
        font.set_colour((u16)e.parameter());
        const s32 timer = e.timer();
        // Fades over the last 150 counts: with a base level of 0, a timer of 75 gives 2048 and a
        // timer of 0 gives 4096.
        const s32 line_level = timer >= message_time_min ? level : 4096 - guest_sdiv((4096 - level) * timer, message_time_min).quot;
        draw_text(ctx, message_font, e.text_id(), line_level, e.argument_address());
    }
    // The fill is two pixels shorter than the box, so 3 is the smallest height that leaves it a
    // row.
    if (list.hint_height() >= 3) hint_box_draw(ctx, list.hint_height());
}
