// The front end's display side: the buffer swap with the background picture,
// the scan-line overlay, the drifting picture layers, the text panel of a
// list and the sound-options page.
#include "game/kernel/archive.h"
#include "game/kernel/debug_text.h"
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/geometry.h"
#include "game/library/gpu_lib.h"
#include "game/library/vblank.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/front_end/front_end.h"
#include "game/overlays/front_end/front_end_internal.h"
#include "game/records/display_buffers.h"
#include "game/records/gpu_packet.h"
#include "game/records/gt_picture.h"
#include "game/records/render_view.h"
#include "game/records/texture_set.h"
#include "runtime/core/guest_arith.h"

using namespace front_end;

namespace {

// gt_display_flip's frame: the rectangle handed to vram_upload.
struct flip_frame : guest_record {
    // The first 16 bytes stay free below the rectangle: the MIPS calling convention lets a callee
    // store its four register arguments there.
    static constexpr u32 record_size = 16 + vram_rect::record_size;
    GUEST_SUBRECORD(vram_rect, rect, 16);
    using guest_record::guest_record;
};

// Fills the caller's rectangle in guest memory and passes its address on, so one rectangle can
// serve several uploads in turn. Coordinates are cut to 16 bits.
void upload(guest_context& ctx, const vram_rect& r, s32 x, s32 y, s32 w, s32 h, u32 source) {
    r.set_x((s16)x);
    r.set_y((s16)y);
    r.set_w((s16)w);
    r.set_h((s16)h);
    call<vram_upload>(ctx, r.at, source);
}

// At 2 bytes a pixel. The scrolling branch of gt_display_flip uses this fixed row size to find its
// split point, so that picture has to be 512 pixels wide.
constexpr u32 scroll_row_bytes = 1024;  // 512 pixels
constexpr s16 scroll_rows = 240;

// ---- Packets ------------------------------------------------------------------

constexpr u32 mode_dither = 0xe1000200, mode_subtract = 0xe1000240;
// Bit 0x02 of a command turns blending on (0x40 against 0x42); how it blends comes from the
// draw-mode word in the same packet.
constexpr u32 line_opaque = 0x40, line_blended = 0x42, rect_blended = 0x62, sprite_blended = 0x66;
// A table is drawn from its last entry down to entry 0, so entry 12 lies under 11, and 11 under
// 10. Inside one entry the packet linked last is drawn first.
constexpr u32 scanline_entry = 11, panel_entry = 10, layer_fixed_entry = 10, layer_drift_entry = 12;
constexpr u32 scanline_count = 240;
constexpr u32 colour_enabled = 0x02208020, colour_disabled = 0x02106010;

// Red is the low byte and blue the high one. The mask keeps stray top bits of rgb out of the
// command: 0x62 with 0xb0b0b0 gives 0x62b0b0b0.
u32 colour_word(u32 command, u32 rgb) { return command << 24 | (rgb & 0xffffff); }

// The darkened rectangle behind a panel, in entry 10 of the current view's table.
void panel_rectangle(guest_context& ctx, s32 x, s32 y, s32 w, s32 h, u32 rgb) {
    // With no room the rectangle is dropped without notice and the caller still draws its text.
    if (!packet_room(ctx, gpu_mode_rectangle_packet::record_size)) return;
    const gpu_mode_rectangle_packet p(ctx, packet_take(ctx, gpu_mode_rectangle_packet::record_size));
    // The top byte counts the words after the tag: mode, colour, position, size. It must be
    // written before link_packet, which keeps this byte and fills in the address below it.
    p.set_tag(4u << 24);
    // The colour is subtracted from the pixels behind, so a larger rgb makes a darker panel.
    p.set_mode(mode_subtract);
    p.set_colour(colour_word(rect_blended, rgb));
    p.set_xy(screen_xy(x, y));
    p.set_size(screen_xy(w, h));
    link_packet(ctx, current_table_entry(ctx, main_view(ctx), panel_entry), p.at);
}

// The highlighted row's colour: a green pulse over 64 vertical blanks.
u32 pulse_colour(guest_context& ctx) {
    // 64 ticks times 64 make one turn of 4096 angle units; the sine runs from -4096 to 4096.
    const s32 s = table_sine(ctx, ((u32)frame_tick_count(ctx) & 63) * 64);
    const s32 n = (s + 4096) >> 1;
    // With n from 0 to 4096, red runs from 32 to 96, green from 128 to 255 and blue from 32 to 64,
    // so no channel leaves its byte. At n = 0 the result is 0x02208020, the same as
    // colour_enabled; at tick 16, n is 4096 and the result is 0x0240ff60.
    const u32 r = (u32)((n * 64 + 0x20000) >> 12) & 0xff, g = (u32)((n * 127 + 0x80000) >> 12) & 0xff,
              b = (u32)((n * 32 + 0x20000) >> 12) & 0xff;
    return 0x02000000u | b << 16 | g << 8 | r;
}

// The highlight is tested first, so a highlighted row pulses even when it is disabled.
u32 row_colour(guest_context& ctx, const gt_list& list, u32 i) {
    if ((s32)i == list.highlighted()) return pulse_colour(ctx);
    return list.row(i).enabled() != 0 ? colour_enabled : colour_disabled;
}

// The box is a record shared through gt_status, and drawing a row changes its position and colour.
// This puts the start values back for the next row and for the next user of the box.
void cursor_home(const gt_text_box& box) {
    box.set_x(box.margin());
    box.set_y(box.top());
    box.set_colour(box.base_colour());
}

u32 row_text(guest_context& ctx, const gt_list& list, u32 i) { return text_table(ctx, list.row(i).text_id()); }

// The 5 is the gap between lines. gt_options_draw subtracts the same 5 to get the bare line height
// back, so both must change together.
s32 line_step(guest_context& ctx, const gt_text_box& box) {
    return (s32)debug_font(ctx, box.font()).line_height() + 5;
}

}  // namespace

// Sends what was built since the last flip and prepares the other buffer. gt_frame_draw calls this
// before it draws the state's contents, so packets made after it reach the screen through the next
// flip.
GUEST_OVERLAY_FUNCTION(gt, 0x1b58, gt_display_flip, () -> void) {
    charge(ctx, 30);
    // From here on d is the buffer whose tables are finished and sent now, and e the one the next
    // packets are built in.
    const u32 d = display_buffer_index(ctx), e = d ^ 1;
    display_buffer_index.set(ctx, e);
    const display_buffers b(ctx, display_buffers_ptr(ctx));
    call<display_env_apply>(ctx, b.display(e).at);
    call<draw_env_apply>(ctx, b.draw(e).at);

    const gt_state st = gt_status(ctx);
    // Zero or a negative number means no picture, and the upload is skipped.
    if (st.background() > 0) {
        guest_frame_of<flip_frame> frame(ctx);
        const vram_rect r = frame->rect();
        const gt_picture p(ctx, call<archive_entry_address>(ctx, (u32)st.background()));
        const s32 w = p.width(), h = p.height();
        // Centres the picture on 512 x 240: a 320 x 200 picture starts at 96, 20, a full-size one
        // at 0, 0.
        const s16 x0 = (s16)(256 - w / 2), y0 = (s16)(120 - h / 2);
        const vram_rect area = b.rect(d);
        if (st.background() == (s32)gt_scrolling_picture) {
            const s32 s = gt_scroll_row(ctx);
            // The picture is shown s rows lower and its last s rows wrap to the top. With h = 240
            // and s = 100, rows 0 to 139 go to row 100 and the rest, from byte 140 * 1024, to row
            // 0.
            upload(ctx, r, area.x() + x0, area.y() + y0 + s, w, h - s, p.pixels());
            upload(ctx, r, area.x() + x0, area.y() + y0, w, s, p.pixels() + (u32)(h - s) * scroll_row_bytes);
            call<gpu_sync>(ctx, 0);
            s16 next = (s16)(s - 1);
            // The row counts down by one a flip and wraps from 1 to 240, so the picture climbs. At
            // 240 the second upload carries the whole 240-row picture.
            if (next <= 0) next = (s16)(next + scroll_rows);
            gt_scroll_row.set(ctx, next);
        } else {
            upload(ctx, r, area.x() + x0, area.y() + y0, w, h, p.pixels());
        }
    }

    const render_view_list_head head = render_view_list(ctx);
    // The list is circular: it ends on coming back to the head's own address, and an empty list
    // has a head that points to itself.
    for (u32 at = head.next(); at != head.at; at = render_view(ctx, at).next()) {
        charge(ctx, 40);
        const render_view v(ctx, at);
        const u32 n = v.ot_count();
        // The flag is kept per buffer, so a changed view needs it set for both. It is cleared for
        // d alone, once d's two packets are rebuilt.
        if (v.packets_flags(d) & render_view::rebuild_packets) {
            call<prim_set_draw_area>(ctx, v.area_packet_address(d), v.area(d).at);
            call<prim_set_draw_offset>(ctx, v.offset_packet_address(d), v.offset_address(d));
            v.set_packets_flags(d, v.packets_flags(d) & ~render_view::rebuild_packets);
        }
        // A view without table entries has nothing to draw (entry n - 1 would
        // lie before its table).
        if (!(v.flags() & render_view::off_screen) && n >= 1) {
            // Drawing starts at this last entry. Linking puts a packet in front, so doing these
            // two last makes the area and offset take effect before the entry's other packets. The
            // clearing of the table drops the links, hence the relinking at each flip.
            const u32 last = v.ot(d) + 4 * (n - 1);
            link_packet(ctx, last, v.area_packet_address(d));
            link_packet(ctx, last, v.offset_packet_address(d));
            call<gpu_draw_ot>(ctx, last);
        }
        // Table e was sent by the previous flip; gt_frame_draw calls gpu_sync before this
        // function, ahead of the clearing. Off-screen views are cleared too, since packets may
        // still be linked into them.
        call<ot_clear_reverse>(ctx, v.ot(e), (s32)n);
        v.set_ot_entry(v.ot(e));
    }
    if (packet_buffers(ctx) != 0) {
        // Building restarts at the beginning of e's half, which overwrites the packets of the last
        // time e was built. packet_room checks against the limit set here.
        packet_write_ptr.set(ctx, packet_half_start(ctx, e));
        packet_limit.set(ctx, packet_half_limit(ctx, e));
    }
}

// 240 lines over the picture: black on odd rows, a darkening on even rows
// that is strongest at the top and bottom. All or none.
GUEST_OVERLAY_FUNCTION(gt, 0x2934, gt_scanlines_draw, () -> void) {
    charge(ctx, 20);
    // One test covers the 240 packets, so the loop takes its space without asking again.
    if (!packet_room(ctx, scanline_count * gpu_mode_line_packet::record_size)) return;
    const u32 entry = current_table_entry(ctx, main_view(ctx), scanline_entry);
    for (u32 y = 0; y < scanline_count; ++y) {
        charge(ctx, 25);
        // The angle falls from 1912 at the top row to 0 at the bottom, close to half a turn, so
        // the sine peaks near the middle.
        const s32 s = table_sine(ctx, 8 * (scanline_count - 1 - y));
        // Sine 0 gives level 256, halved below to a darkening of 128; sine 4096 gives level 1,
        // halved to 0, which leaves the picture as it is.
        const s32 level = 256 - ((s * 255) >> 12);
        // Each line brings its own mode word, so the alternating modes hold whatever order the
        // entry's chain is drawn in.
        const gpu_mode_line_packet p(ctx, packet_take(ctx, gpu_mode_line_packet::record_size));
        p.set_tag(4u << 24);
        if (y & 1) {
            p.set_mode(mode_dither);
            p.set_colour(colour_word(line_opaque, 0));
        } else {
            const u32 c = (u32)(level >> 1) & 0xff;
            p.set_mode(mode_subtract);
            p.set_colour(colour_word(line_blended, c | c << 8 | c << 16));
        }
        p.set_xy(0, screen_xy(0, (s32)y));
        p.set_xy(1, screen_xy(512, (s32)y));
        link_packet(ctx, entry, p.at);
    }
}

// The two halves of a 512 x 256 picture, once fixed and once at a drifting
// offset; the drift re-targets at random every few calls.
GUEST_OVERLAY_FUNCTION(gt, 0x2aa4, gt_drift_layers_draw, () -> void) {
    charge(ctx, 40);
    // Positions 0 to 4 give steps of 17, 9, 5, 3 and 2, and 5 to 31 a step of 1. Small negative
    // positions mask to high values (-1 becomes 31) and also step by 1.
    const auto step_of = [](s16 position) { return guest_sra(guest_sra(64, (u32)position & 31), 2) + 1; };
    const s32 step_x = step_of(gt_drift_x(ctx)), step_y = step_of(gt_drift_y(ctx));
    const s16 count = (s16)(gt_drift_countdown(ctx) - 1);
    gt_drift_countdown.set(ctx, count);
    // A countdown set to k reaches -1 after k + 1 calls, so with k from 3 to 9 a target lasts 4 to
    // 10 calls.
    if (count == -1) {
        const auto draw = [&ctx] {
            const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
            game_random_seed.set(ctx, seed);
            return (s32)((seed >> 16) & 0x7fff);
        };
        // The declarators run left to right, which fixes the order of the three draws; as operands
        // of one expression their order would not be guaranteed.
        const s32 r1 = draw(), r2 = draw(), r3 = draw();
        const s32 k = guest_sdiv(r1, 7).rem + 3;
        // The targets lie in -k to k - 1: r2 = 107 with k = 5 leaves 7, which gives 2.
        gt_drift_target_x.set(ctx, (s16)(guest_sdiv(r2, 2 * k).rem - k));
        gt_drift_target_y.set(ctx, (s16)(guest_sdiv(r3, 2 * k).rem - k));
        gt_drift_countdown.set(ctx, (s16)k);
    }
    // A step may pass the target. From 0 towards 5 the position jumps to 17, then comes back by 1
    // a call.
    const auto move = [&ctx](const image_variable<s16>& pos, s16 target, s32 step) {
        const s16 p = pos(ctx);
        if (p < target) pos.set(ctx, (s16)(p + step));
        else if (p > target) pos.set(ctx, (s16)(p - step));
    };
    move(gt_drift_x, gt_drift_target_x(ctx), step_x);
    move(gt_drift_y, gt_drift_target_y(ctx), step_y);
    const s32 dx = gt_drift_x(ctx), dy = gt_drift_y(ctx);
    // Brightness follows the horizontal offset alone: 254 at 0, 166 at 1 or -1, 88 at 17, and
    // never below 79.
    const s32 bright = guest_sdiv(175, (dx < 0 ? -dx : dx) + 1).quot + 79;

    struct layer {
        u32 slot;
        s32 x, y;
        // The blend bits replace those of the texture page: 0x20 adds the full colour to the
        // background, 0x60 adds a quarter of it.
        u32 blend, entry;
    };
    // The drifting copies lie under the scan lines and the fixed ones over them, because of their
    // table entries. Slot 169 is the right half, hence its 256.
    const layer layers[] = {
        {168, 0, 0, 0x20, layer_fixed_entry},
        {168, dx, dy, 0x60, layer_drift_entry},
        {169, 256, 0, 0x20, layer_fixed_entry},
        {169, dx + 256, dy, 0x60, layer_drift_entry},
    };
    const u32 view = main_view(ctx);
    for (const layer& l : layers) {
        charge(ctx, 20);
        // Room is tested per layer, so a full buffer may leave the picture with some of its parts.
        if (!packet_room(ctx, gpu_mode_sprite_packet::record_size)) continue;
        const texture_slot_record slot(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * l.slot));
        const gpu_mode_sprite_packet p(ctx, packet_take(ctx, gpu_mode_sprite_packet::record_size));
        p.set_tag(5u << 24);
        // The mask 0x19f keeps the page position and colour depth and drops the two blend bits, so
        // that the layer's own blend decides.
        p.set_draw_mode(mode_dither | (slot.texture_page() & 0x19fu) | l.blend);
        p.set_command(colour_word(sprite_blended, (u32)bright * 0x010101u));
        p.set_position(screen_xy(l.x, l.y));
        p.set_texcoord(slot.corner0_word());
        p.set_size(screen_xy(256, 256));
        link_packet(ctx, current_table_entry(ctx, view, l.entry), p.at);
    }
}

// Expects the text box at its home position, since the first row's x is counted from where the box
// stands. The box is left there again at the end.
GUEST_OVERLAY_FUNCTION(gt, 0x1f90, gt_text_panel_draw, (gt_list list, u32 mode) -> void) {
    charge(ctx, 30);
    const gt_state st = gt_status(ctx);
    const gt_text_box box = st.text_box();
    const s32 step = line_step(ctx, box);
    const u32 count = list.row_count();
    if (st.state() == gt_states::screen_position)
        panel_rectangle(ctx, 0, 151, 512, (s32)count * step + 5, 0xb0b0b0);
    else
        panel_rectangle(ctx, 176, 151, 160, (s32)count * step + 5, 0x202020);
    // Mode 2 moves the text by half the 160-pixel panel width and mode 3 by all of it. The mode
    // also goes on to text_draw_string.
    const s32 offset = mode == 2 ? 80 : mode == 3 ? 160 : 0;
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 20);
        box.set_x((s16)(u16)((u16)box.x() + offset));
        box.set_colour(row_colour(ctx, list, i));
        call<text_draw_string>(ctx, box, row_text(ctx, list, i), mode);
        if (list.show_choice() != 0) {
            box.set_x((s16)(u16)((u16)box.x() + 10));
            // Here a row's value is the address of another list, whose highlighted row is printed
            // as the current choice. The row comes from the status record's list, so `list` has to
            // be that same list.
            const gt_list choice(ctx, gt_list(ctx, st.list()).row(i).value());
            call<text_draw_string>(ctx, box, row_text(ctx, choice, (u32)choice.highlighted()), mode);
        }
        cursor_home(box);
        // y is worked out from the top again for each row: with a step of 15, row 2 lands at top +
        // 30.
        box.set_y((s16)(box.y() + step * (s32)(i + 1)));
    }
    cursor_home(box);
}

// The sound-options page: stereo or mono and three level bars. A level that
// gt_option_adjust changed is applied here and made audible.
GUEST_OVERLAY_FUNCTION(gt, 0x2310, gt_options_draw, (gt_list list) -> void) {
    charge(ctx, 40);
    const gt_state st = gt_status(ctx);
    const gt_text_box box = st.text_box();
    const game_options_record options = game_options(ctx);
    const s32 step = line_step(ctx, box);
    const u32 count = list.row_count();
    panel_rectangle(ctx, 171, 151, 170, (s32)count * step + 5, 0x303030);

    box.set_colour(row_colour(ctx, list, 0));
    call<text_draw_string>(ctx, box, row_text(ctx, list, 0), 1);
    box.set_x(256);
    const gt_list choice = gt_stereo_mono_list(ctx);
    call<text_draw_string>(ctx, box, row_text(ctx, choice, (u32)choice.highlighted()), 1);
    cursor_home(box);

    const s32 line_height = step - 5;
    // Reads the box's y and colour at the moment of the call, so it must run after they are set
    // for the row and before cursor_home.
    const auto bar = [&](s32 width) {
        call<screen_bar_draw>(ctx, 256, (s32)box.y(), width, line_height, box.colour());
    };
    for (u32 i = 1; i < count; ++i) {
        charge(ctx, 30);
        box.set_y((s16)(box.y() + step * (s32)i));
        box.set_colour(row_colour(ctx, list, i));
        call<text_draw_string>(ctx, box, row_text(ctx, list, i), 1);
        if (i == 1) {
            // Scales 0..127 to 0..80 pixels, so 100 gives 62. The bar is drawn before the shown
            // level is updated, so a change shows in it one frame later.
            bar(guest_sdiv((s32)st.shown_voice_level() * 80, 127).quot);
            const s32 level = options.voice_level_b();
            // The shown level is the copy last applied; a difference means the option has changed
            // since, and storing it below makes the sound play once per change.
            if ((u32)level != st.shown_voice_level()) {
                call<sound_play>(ctx, cursor_sound, 8, 0, 0, level);
                // Bit 0x20 decides which row drives the music volume: this one while it is clear,
                // the music row while it is set. The other row just stores its level.
                if (!(stream_state(ctx) & 0x20)) call<music_volume_set>(ctx, (u32)level);
                st.set_shown_voice_level((u32)level);
                options.set_voice_level_a(level);
            }
        } else if (i == 2) {
            bar(guest_sdiv((s32)st.shown_music_level() * 80, 127).quot);
            const s32 level = options.music_level();
            if ((u32)level != st.shown_music_level()) {
                call<sound_play>(ctx, cursor_sound, 8, 0, 0, level);
                if (stream_state(ctx) & 0x20) call<music_volume_set>(ctx, (u32)level);
                st.set_shown_music_level((u32)level);
            }
        } else if (i == 3) {
            const u16 level = options.effects_level_b();
            if (level != st.shown_effects_level()) {
                call<sound_play>(ctx, cursor_sound, 0, 0, 0, 0);
                st.set_shown_effects_level(level);
                options.set_effects_level_a(level);
            }
            // The level tops out at 16383, which gives 16383 * 160 / 32766 = 80 pixels, as long as
            // the other bars. Drawn after the update, it shows a change in the same frame.
            bar(guest_sdiv((s32)st.shown_effects_level() * 160, 32766).quot);
        }
        cursor_home(box);
    }
    cursor_home(box);
}
