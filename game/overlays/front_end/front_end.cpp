// The front end's entry words: set-up, the main loop with its state switch,
// and tear-down.
#include "game/overlays/front_end/front_end.h"

#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/front_end/front_end_internal.h"
#include "game/records/render_view.h"
#include "runtime/core/log.h"

namespace front_end {

u32 current_table_entry(guest_context& ctx, u32 view, u32 index) {
    return render_view(ctx, view).ot_entry() + 4 * index;
}

namespace {

constexpr u32 packet_buffer_bytes = 256000;
constexpr u32 view_table_log2 = 10;
constexpr u32 view_depth_shift = 2;
constexpr u32 mask_packet_bytes = 12;
constexpr u32 no_picture = (u32)-1;

// The text box of the text panel and options page.
void text_box_init(guest_context& ctx, const gt_text_box& box, u32 view) {
    box.set_view(view);
    box.set_font(gt_text_font);
    box.set_margin(176);
    box.set_top(156);
    box.set_box_width(160);
    box.set_box_height(70);
    guest_write32(ctx, box.depth_address(), 1);  // the flag word over depth and its padding
    box.set_base_colour(0xffffff);
    box.set_x(176);
    box.set_y(156);
    box.set_colour(0xffffff);
}

// A pass's state handler run in place, listed by its case entry; a table
// word that names one of them runs it and the loop goes on, so passes never
// nest.
using state_handler = void (*)(guest_context&);

struct native_case {
    u32 offset;
    state_handler run;
};
constexpr native_case native_cases[] = {
    {gt_case_text_set::offset, state_text_set},   {gt_case_opening::offset, state_opening},
    {gt_case_title::offset, state_title},         {gt_case_main_list::offset, state_main_list},
    {gt_case_new_game::offset, state_new_game},   {gt_case_menu_wait::offset, state_menu_wait},
    {gt_case_options_list::offset, state_options_list}, {gt_case_sound_options::offset, state_sound_options},
    {gt_case_screen_position::offset, state_screen_position}, {gt_case_vibration::offset, state_vibration},
};

// The handler of a case entry at `offset`, null for any other offset.
state_handler handler_of(u32 offset) {
    for (const native_case& c : native_cases)
        if (c.offset == offset) return c.run;
    return nullptr;
}

}  // namespace
}  // namespace front_end

using namespace front_end;

GUEST_OVERLAY_FUNCTION(gt, 0x98, gt_init, () -> void) {
    charge(ctx, 60);
    const gt_state st = gt_status(ctx);
    st.set_state(gt_states::opening);
    st.set_background((s32)call<constant_forty>(ctx));
    gt_opening_countdown.set(ctx, 300);
    const game_flow_record flow = game_flow(ctx);
    if (text_set_reset(ctx) != 0) flow.set_language(0);
    if ((u32)st.background() != no_picture) {
        call<archive_load>(ctx, (u32)st.background());
        call<archive_entry_process>(ctx, (u32)st.background());
    }
    call<archive_load>(ctx, gt_common_entry);
    call<archive_entry_process>(ctx, gt_common_entry);
    call<text_table_load>(ctx, text_table_ids(ctx, (u32)flow.language()), 0);
    if (display_still_up(ctx) != 0) {
        call<display_shutdown>(ctx);
        display_still_up.set(ctx, 0);
    }
    call<packet_buffers_alloc>(ctx, packet_buffer_bytes);
    call<display_init>(ctx, 2);
    const game_options_record options = game_options(ctx);
    call<display_set_screen_offset>(ctx, options.screen_x(), options.screen_y());
    call<display_clear_all>(ctx);
    const u32 view = call<view_create>(ctx, 0, view_table_log2, 1);
    main_view.set(ctx, view);
    call<view_set_depth_shift>(ctx, view, view_depth_shift);
    call<view_gte_setup>(ctx, main_view(ctx));
    call<views_update_cameras>(ctx);
    call<display_set_clear_colour>(ctx, 0, 0, 0);

    // Drawing sets the mask bit: one packet at the end of the view's table.
    if (packet_room(ctx, mask_packet_bytes)) {
        const u32 packet = packet_write_ptr(ctx);
        call<prim_set_mask_mode>(ctx, packet, 1);
        const render_view v(ctx, view);
        link_packet(ctx, v.ot_entry() + 4 * ((u32)v.ot_count() - 1), packet);
        packet_write_ptr.set(ctx, packet + mask_packet_bytes);
    }

    call<archive_load>(ctx, gt_texture_entry);
    call<archive_entry_process>(ctx, gt_texture_entry);
    call<archive_entry_release>(ctx, gt_texture_entry);
    call<texture_set_trim>(ctx, gt_texture_entry);
    call<screen_fade_start>(ctx, gt_image.address(gt_background_fade));
    flow.set_idle_frames(0);
    text_box_init(ctx, st.text_box(), view);
    gt_stereo_mono_list(ctx).set_highlighted((options.flags() & option_bits::mono) ? 1 : 0);
    st.set_shown_effects_level(options.effects_level_b());
    st.set_shown_music_level((u32)options.music_level());
    st.set_shown_voice_level((u32)options.voice_level_b());
    gt_vibration_choice.set(ctx, (options.flags() & option_bits::vibration_off) ? 1 : 0);
}

GUEST_OVERLAY_FUNCTION(gt, 0x3c4, gt_shutdown, () -> void) {
    charge(ctx, 30);
    const gt_state st = gt_status(ctx);
    call<music_shutdown>(ctx, 1);
    call<text_table_unload>(ctx, text_table_ids(ctx, (u32)game_flow(ctx).language()));
    call<archive_entry_release>(ctx, gt_common_entry);
    if ((u32)st.background() != no_picture) call<archive_entry_release>(ctx, (u32)st.background());
    st.set_background(-1);
    call<display_set_clear_colour>(ctx, 0, 0, 0);
    call<display_shutdown>(ctx);
    call<texture_set_release>(ctx, gt_texture_entry);
    call<packet_buffers_free>(ctx);
}

namespace front_end {
namespace {

// How a run of passes ended: the exit code was set (the closing fade is
// still to come), or a table word that is no native handler was called and
// the code there finished the loop itself (its result in v0).
enum class passes_end { exit_code, handed_over };

// Passes from the exit test on (the loop's step 6): while the exit code is 0,
// one frame, the audio upkeep, the menu and the time-out or the state's
// handler, run in place.
passes_end passes(guest_context& ctx) {
    const game_flow_record flow = game_flow(ctx);
    const gt_state st = gt_status(ctx);
    while (flow.exit_code() == 0) {
        charge(ctx, 30);
        call<gt_frame_draw>(ctx);
        call<audio_flags_update>(ctx);
        call<music_update>(ctx);
        if (menu_active(ctx) != 0) call<menu_update>(ctx);
        const u32 s = st.state();
        if (s != gt_states::title) flow.set_idle_frames(0);
        if (gt_idle_limit(ctx) < (u32)flow.idle_frames()) {
            flow.set_idle_frames(0);
            call<gt_idle_timeout>(ctx);
        } else if (s < gt_states::count) {
            const u32 target = guest_read32(ctx, gt_image.address(gt_state_jump_table) + 4 * s);
            if (state_handler run = handler_of(target - gt_image.address(0)); run && target % 4 == 0) {
                run(ctx);
            } else {
                call_address(ctx, target);
                return passes_end::handed_over;
            }
        }
    }
    return passes_end::exit_code;
}

// The closing fade, drawn frame by frame to its end; 0.
u32 closing_fade(guest_context& ctx) {
    call<screen_fade_start>(ctx, gt_image.address(gt_closing_fade));
    u32 fade;
    while ((fade = screen_fade_record(ctx)) != 0) {
        charge(ctx, 8);
        call<gt_frame_draw>(ctx);
    }
    return fade;
}

// The image's loop frame as its own first instructions open it: the frame
// size and where each register is saved (addiu sp, sp, -n, then sw r, k(sp)).
struct loop_frame {
    u32 size = 0;
    u32 count = 0;
    u8 reg[12] = {};
    u16 offset[12] = {};
};

loop_frame loop_frame_of(guest_context& ctx) {
    loop_frame f;
    const u32 at = gt_main_loop::address();
    const u32 first = guest_read32(ctx, at);
    if ((first & 0xffff0000u) != 0x27bd0000u || (s16)(first & 0xffff) >= 0) return f;
    f.size = (u32)-(s32)(s16)(first & 0xffff);
    for (u32 k = 1; k < 24 && f.count < 12; ++k) {
        const u32 w = guest_read32(ctx, at + 4 * k);
        if ((w >> 26) != 0x2b || ((w >> 21) & 31) != reg_sp) continue;  // only the saves count
        f.reg[f.count] = (u8)((w >> 16) & 31);
        f.offset[f.count] = (u16)(w & 0xffff);
        ++f.count;
    }
    return f;
}

// A case entry of the loop's switch, entered by the image's own loop with a
// jump on its frame: the state's handler, the passes after it and the closing
// fade, then the loop's own return (its saved registers back, its frame
// released). A pass that hands over to the image's code returns with it.
u32 case_entry(guest_context& ctx, state_handler handler) {
    charge(ctx, 20);
    handler(ctx);
    if (passes(ctx) == passes_end::handed_over) return ctx.r[reg_v0];
    const u32 result = closing_fade(ctx);
    const loop_frame f = loop_frame_of(ctx);
    if (f.size == 0) {
        log_printf("gt: the loop's frame is not recognised; its registers stay as they are\n");
        return result;
    }
    const u32 sp = ctx.r[reg_sp];
    for (u32 k = 0; k < f.count; ++k) ctx.r[f.reg[k]] = guest_read32(ctx, sp + f.offset[k]);
    ctx.r[reg_sp] = sp + f.size;
    return result;
}

}  // namespace
}  // namespace front_end

// One pass per front-end frame until the exit code is set, then the closing
// fade. The state switch runs each case entry's handler in place (every case
// entry of the image has a native handler). A table word that names no case
// entry is called and ends the loop: the code there goes on with the rest of
// the loop itself.
GUEST_OVERLAY_FUNCTION(gt, 0x468, gt_main_loop, () -> u32) {
    charge(ctx, 20);
    if (passes(ctx) == passes_end::handed_over) return ctx.r[reg_v0];
    return closing_fade(ctx);
}

GUEST_OVERLAY_FUNCTION(gt, 0x560, gt_case_text_set, () -> u32) { return case_entry(ctx, state_text_set); }
GUEST_OVERLAY_FUNCTION(gt, 0x60c, gt_case_opening, () -> u32) { return case_entry(ctx, state_opening); }
GUEST_OVERLAY_FUNCTION(gt, 0x6d0, gt_case_title, () -> u32) { return case_entry(ctx, state_title); }
GUEST_OVERLAY_FUNCTION(gt, 0x7a8, gt_case_main_list, () -> u32) { return case_entry(ctx, state_main_list); }
GUEST_OVERLAY_FUNCTION(gt, 0x84c, gt_case_new_game, () -> u32) { return case_entry(ctx, state_new_game); }
GUEST_OVERLAY_FUNCTION(gt, 0x85c, gt_case_menu_wait, () -> u32) { return case_entry(ctx, state_menu_wait); }
GUEST_OVERLAY_FUNCTION(gt, 0x8c4, gt_case_options_list, () -> u32) { return case_entry(ctx, state_options_list); }
GUEST_OVERLAY_FUNCTION(gt, 0xaf0, gt_case_sound_options, () -> u32) { return case_entry(ctx, state_sound_options); }
GUEST_OVERLAY_FUNCTION(gt, 0xdb0, gt_case_screen_position, () -> u32) { return case_entry(ctx, state_screen_position); }
GUEST_OVERLAY_FUNCTION(gt, 0xfc0, gt_case_vibration, () -> u32) { return case_entry(ctx, state_vibration); }
