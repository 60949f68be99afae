// The level loading screen: each loading phase places the packet buffer at
// the top of the largest free heap block, loads its archive entries while
// drawing a frame every two vertical blanks (the typed text and pulsing scan
// lines), retries failed reads, and at the end of the area load waits until
// the text has run out or the player confirms. The level's frame loop is not
// running yet, so these loops call the per-frame services themselves.
#include "game/kernel/archive.h"
#include "game/kernel/debug_text.h"
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/format.h"
#include "game/library/geometry.h"
#include "game/library/gpu_lib.h"
#include "game/library/pad_lib.h"
#include "game/library/vblank.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/level_entry.h"
#include "game/records/render_view.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
namespace bits = loading_text_bits;

// Mapped buttons of pad record 0 that the end of the screen reads.
constexpr u32 button_scroll_up = 0x4, button_scroll_down = 0x8, button_confirm = 0x20;
constexpr u32 prompt_colour = 0x02808080;
constexpr u32 scroll_prompt_width = 107, confirm_prompt_width = 90;
// A heap chain longer than this is damaged: the walk stops.
constexpr u32 heap_walk_limit = 0x10000;

render_view world_view(guest_context& ctx) { return render_view(ctx, main_view(ctx)); }

audio_options_record audio(guest_context& ctx) { return audio_options_record(ctx, audio_options); }

u32 largest_free_block(guest_context& ctx) {
    s32 largest = 0;
    u32 walked = 0;
    for (u32 at = heap_base_word(ctx); at != 0; at = heap_block(ctx, at).next()) {
        charge(ctx, 8);
        if (++walked > heap_walk_limit) {
            log_printf("loading screen: heap chain longer than %u blocks\n", heap_walk_limit);
            break;
        }
        const s32 size = heap_block(ctx, at).size();
        if (size > 0 && size > largest) largest = size;
    }
    return (u32)largest;
}

// One loading frame: the text, the scan lines, then the frame is shown.
void loading_frame(guest_context& ctx) {
    call<loading_text_draw>(ctx);
    call<loading_scanlines_draw>(ctx);
    call<gpu_sync>(ctx, 0);
    call<wait_vblank>(ctx, 2);
    call<display_flip>(ctx);
    call<audio_flags_update>(ctx);
}

void prompt_place(guest_context& ctx) {
    const text_cursor cur = loading_text_cursor(ctx);
    cur.set_x(cur.margin());
    cur.set_y((s16)(cur.top() + cur.box_height() + 4));
}

// The prompt colour pulses between the text colour and the highlight, one
// cycle every 32 loading frames.
u32 prompt_pulse(guest_context& ctx) {
    const s32 s = table_sine(ctx, (loading_text(ctx).frame_count() & 31) * 128);
    const s32 k = (s + 4096) >> 1;
    return loading_colour_blend(reticle_colours(ctx, loading_text_colour), reticle_colours(ctx, loading_highlight_colour),
                                k);
}
}  // namespace

GUEST_FUNCTION(0x8001068c, loading_screen_begin, (u32 show) -> void) {
    charge(ctx, 30);
    // A filler below puts the packet buffer at the top of the largest free
    // block, leaving the rest of it whole for the level's data. Without room
    // for a filler the buffer goes wherever the heap puts it.
    const u32 largest = largest_free_block(ctx);
    const u32 filler = largest > loading_filler_margin
                           ? call<heap_alloc>(ctx, largest - loading_filler_margin, loading_filler_tag)
                           : 0;
    call<packet_buffers_alloc>(ctx, loading_packet_bytes);
    if (filler != 0) call<heap_free>(ctx, filler);

    const u16 text_word = level_table(ctx, (u32)game_progress(ctx).level()).loading_text();
    if (show != 0 && text_word != 0) {
        call<display_set_clear_colour>(ctx, 0, 0, 0);
        call<display_clear_all>(ctx);
        call<display_on>(ctx);
        loading_text_shown.set(ctx, 1);
        audio(ctx).set_effects_volume(audio(ctx).effects_setting());
        if (game_mode_word(ctx) != 0)
            call<loading_text_start>(ctx, text_table(ctx, loading_mode_text), 0);
        else
            call<loading_text_start>(ctx, text_table(ctx, text_word & 0x3fffu), (u32)(text_word >> 14));
    }
    loading_screen_active.set(ctx, 1);
}

GUEST_FUNCTION(0x800107fc, loading_screen_load, (u32 entry) -> void) {
    charge(ctx, 30);
    call<view_gte_setup>(ctx, world_view(ctx));
    call<views_update_cameras>(ctx);
    if (loading_text_shown(ctx) == 0) {
        call<archive_load>(ctx, entry);
        return;
    }
    call<archive_load_start>(ctx, entry);
    for (bool done = false; !done;) {
        charge(ctx, 20);
        if (call<archive_load_poll>(ctx, entry) <= 0) {
            if (read_state(ctx) == 1) {
                // Counted by the loader; the sixth failure stops the game there.
                call<print_formatted>(ctx, loading_read_failed_format, entry);
                call<archive_read_failed>(ctx);
                call<archive_read_start>(ctx, entry);
            } else {
                if (const u32 hook = post_read_hook(ctx)) call_address(ctx, hook, entry);
                if (call<archive_entry_verify>(ctx, entry) != 0) {
                    call<print_formatted>(ctx, loading_checksum_format, entry);
                    // The failure handler stops the game by the sixth call at the latest.
                    for (s32 i = 0; i <= read_failures_allowed; ++i) call<archive_read_failed>(ctx);
                    log_printf("loading screen: entry %u failed its check and the failure handler returned\n",
                               entry);
                }
                done = true;
            }
        }
        loading_frame(ctx);
    }
    call<gpu_sync>(ctx, 0);
    call<wait_vblank>(ctx, 0);
}

GUEST_FUNCTION(0x80010968, loading_screen_finish, (u32 wait) -> void) {
    charge(ctx, 30);
    const loading_text_state st = loading_text(ctx);
    if (wait != 0 && loading_text_shown(ctx) == 1) {
        call<view_gte_setup>(ctx, world_view(ctx));
        const text_cursor cur = loading_text_cursor(ctx);
        for (bool end = false; !end;) {
            charge(ctx, 40);
            const u32 pulse = prompt_pulse(ctx);
            call<loading_text_draw>(ctx);
            call<loading_scanlines_draw>(ctx);
            call<gpu_sync>(ctx, 0);
            call<wait_vblank>(ctx, 2);
            if (game_mode_word(ctx) == 0 && (st.text_flags() & bits::confirm) != 0) call<pad_update>(ctx);
            call<display_flip>(ctx);
            const pad_record pad = pad_records(ctx, 0);
            if ((st.text_flags() & bits::scrolled) != 0 && guest_read8(ctx, st.type_pos()) == 0) {
                prompt_place(ctx);
                call<text_printf>(ctx, cur, loading_scroll_format, prompt_colour, scroll_prompt_width, pulse,
                                  text_table(ctx, loading_scroll_text));
                if ((pad.held() & button_scroll_up) != 0)
                    st.set_top_line(call<text_line_prev>(ctx, st.top_line(), st.page_start()));
                if ((pad.held() & button_scroll_down) != 0) st.set_top_line(call<text_line_next>(ctx, st.top_line()));
            }
            if ((st.text_flags() & bits::confirm) != 0) {
                prompt_place(ctx);
                call<text_printf>(ctx, cur, loading_confirm_format, prompt_colour, confirm_prompt_width, pulse,
                                  text_table(ctx, loading_confirm_text));
                if ((pad.pressed() & button_confirm) != 0) {
                    call<sound_play>(ctx, select_sound, 0, 0, 0, 0);
                    end = true;
                }
            } else if (guest_read8(ctx, st.fresh_start()) == 0) {
                end = true;
            }
            call<audio_flags_update>(ctx);
        }
    }
    if (wait != 0) {
        audio(ctx).set_effects_volume(0);
        call<display_off>(ctx);
        loading_text_shown.set(ctx, 0);
    }
    call<packet_buffers_free>(ctx);
    loading_screen_active.set(ctx, 0);
}

GUEST_FUNCTION(0x80011850, loading_scanlines_draw, () -> void) {
    charge(ctx, 20);
    const text_cursor cur = loading_text_cursor(ctx);
    const loading_text_state st = loading_text(ctx);
    const u32 lines = (u16)((cur.box_height() + 20) >> 1);
    const s32 first_y = cur.top() - 18;
    const s32 s = table_sine(ctx, (st.frame_count() & 127) * 32);
    const u32 green = (u32)(((3 * s) >> 9) + 56) & 0xff;
    const u32 p = packet_write_ptr(ctx);
    const u32 bytes = gpu_line_packet::record_size * lines + gpu_mode_packet::record_size;
    if (p + bytes < packet_limit(ctx)) {
        const u32 entry = world_view(ctx).ot_entry();
        for (u32 i = 0; i < lines; ++i) {
            charge(ctx, 10);
            const gpu_line_packet line = table_entry<gpu_line_packet>(ctx, p, i);
            const s32 y = first_y + 2 * (s32)i;
            line.set_tag(3u << 24);
            line.set_colour(0x42000000 | green << 8);
            line.set_xy(0, screen_xy(0, y));
            line.set_xy(1, screen_xy(511, y));
            ot_link_chain(ctx, entry, line.at, line.at);
        }
        const gpu_mode_packet mode(ctx, p + gpu_line_packet::record_size * lines);
        mode.set_tag(1u << 24);
        mode.set_mode(0xe1000200);
        ot_link_chain(ctx, entry, mode.at, mode.at);
        packet_write_ptr.set(ctx, p + bytes);
    }
    st.set_frame_count(st.frame_count() + 1);
}
