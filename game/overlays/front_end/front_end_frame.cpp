// The front end's frame: pacing, the controller, the buffer swap and the
// screen contents of the current state (its layers, fixed texts and panel).
#include "game/kernel/render_views.h"
#include "game/library/gpu_lib.h"
#include "game/library/pad_lib.h"
#include "game/library/vblank.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/front_end/front_end.h"
#include "game/records/font_descriptor.h"
#include "game/records/render_view.h"

namespace {

constexpr s32 no_controller_yet = -1;
constexpr u32 warm_up_frames = 5;  // input frames before the connection state is asked for
constexpr s32 pad_asks_vibration_off = 2, pad_ready = 6;
constexpr u16 line_font_plain = 1, line_font_vibration_off = 3;
constexpr u32 text_title_a = 361, text_title_b = 362, text_subtitle = 835, text_heading = 347,
              text_options = 360, text_vibration = 357, text_vibration_on = 358, text_vibration_off = 359;

// The vibration line's frame: the 64-byte text buffer.
struct vibration_frame : guest_record {
    static constexpr u32 line_bytes = 64;
    static constexpr u32 record_size = 32 + line_bytes;
    static constexpr u32 line_offset = 32;
    using guest_record::guest_record;
    u32 line() const { return at + line_offset; }
};

// Appends the string at `source` to the line at `line` holding `length`
// bytes, never past `capacity - 1` bytes; the line stays NUL-terminated.
u32 line_append(guest_context& ctx, u32 line, u32 length, u32 capacity, u32 source) {
    if (source != 0) {
        for (u32 i = 0; length + 1 < capacity; ++i) {
            charge(ctx, 2);
            const u8 c = guest_read8(ctx, source + i);
            if (c == 0) break;
            guest_write8(ctx, line + length++, c);
        }
    }
    guest_write8(ctx, line + length, 0);
    return length;
}

void text(guest_context& ctx, u32 font, u32 id) { call<gt_text_draw_id>(ctx, gt_image.address(font), id); }

void panel(guest_context& ctx) { call<gt_text_panel_draw>(ctx, gt_list(ctx, gt_status(ctx).list()), 2); }

// "Vibration: on/off", cut to the buffer (the pieces come from the text
// table and the image; together they may be longer than the line).
void vibration_line_draw(guest_context& ctx) {
    guest_frame_of<vibration_frame> frame(ctx);
    const u32 line = frame->line(), cap = vibration_frame::line_bytes;
    u32 n = line_append(ctx, line, 0, cap, text_table(ctx, text_vibration));
    n = line_append(ctx, line, n, cap, gt_image.address(gt_controller_name));
    line_append(ctx, line, n, cap, text_table(ctx, gt_vibration_choice(ctx) != 0 ? text_vibration_off : text_vibration_on));
    call<font_text_draw>(ctx, font_descriptor(ctx, gt_image.address(gt_font_line)), line, 0, main_view(ctx), 0, 0, 0);
}

// The screen contents of one case target; false when the target is none of them.
bool draw_case(guest_context& ctx, u32 offset) {
    using namespace gt_draw_case;
    switch (offset) {
    case list_panel:
        call<gt_drift_layers_draw>(ctx);
        call<gt_scanlines_draw>(ctx);
        panel(ctx);
        return true;
    case title_texts:
    case second_title_texts:
        call<gt_drift_layers_draw>(ctx);
        call<gt_scanlines_draw>(ctx);
        text(ctx, gt_font_title, offset == title_texts ? text_title_a : text_title_b);
        text(ctx, gt_font_line, text_subtitle);
        text(ctx, gt_font_heading, text_heading);
        panel(ctx);
        return true;
    case scanlines_only: call<gt_scanlines_draw>(ctx); return true;
    case options_page:
        call<gt_drift_layers_draw>(ctx);
        call<gt_scanlines_draw>(ctx);
        text(ctx, gt_font_title, text_title_a);
        text(ctx, gt_font_line, text_subtitle);
        text(ctx, gt_font_heading, text_heading);
        text(ctx, gt_font_options, text_options);
        call<gt_options_draw>(ctx, gt_list(ctx, gt_status(ctx).list()));
        return true;
    case plain_texts:
        text(ctx, gt_font_title, text_title_a);
        text(ctx, gt_font_heading, text_heading);
        text(ctx, gt_font_options, text_options);
        panel(ctx);
        return true;
    case panel_only: panel(ctx); return true;
    case vibration_line:
        text(ctx, gt_font_title, text_title_a);
        text(ctx, gt_font_heading, text_heading);
        vibration_line_draw(ctx);
        return true;
    case nothing: return true;
    default: return false;
    }
}

// gt_frame_draw's 112-byte frame, as far as its tail restores it.
struct frame_draw_frame : guest_record {
    static constexpr u32 record_size = 112;
    GUEST_ARRAY(u32, saved_s, 96, 3);  // s0, s1, s2
    GUEST_FIELD(u32, saved_ra, 108);
    using guest_record::guest_record;
};

}  // namespace

GUEST_OVERLAY_FUNCTION(gt, 0x64, gt_text_draw_id, (u32 font, u32 text_id) -> void) {
    charge(ctx, 10);
    call<font_text_draw_id>(ctx, font_descriptor(ctx, font), text_id, 0, main_view(ctx), 0, 0, 0);
}

// One front-end frame. The switch on the state dispatches the case targets it
// knows in place; a table word naming anything else is called (the code there
// finishes the frame itself) and the frame ends at once.
GUEST_OVERLAY_FUNCTION(gt, 0x1814, gt_frame_draw, () -> void) {
    charge(ctx, 40);
    call<gpu_sync>(ctx, 0);
    call<wait_vblank>(ctx, 2);
    call<input_update>(ctx);
    const s32 pad = input_frame_counter(ctx) < warm_up_frames ? no_controller_yet
                                                                : (s32)call<pad_connection_state>(ctx, 0);
    pad_link_state.set(ctx, pad);
    if (pad == pad_asks_vibration_off) {
        gt_vibration_choice.set(ctx, 1);
        gt_line_font_mode.set(ctx, line_font_vibration_off);
        const game_flow_record flow = game_flow(ctx);
        flow.set_flags(flow.flags() & ~game_flow_bits::vibration);
        const game_options_record options = game_options(ctx);
        options.set_flags(options.flags() | option_bits::vibration_off);
    } else if (pad == pad_ready) {
        gt_line_font_mode.set(ctx, line_font_plain);
    }
    const u32 state = gt_status(ctx).state();
    if (state != gt_states::vibration) gt_line_font_mode.set(ctx, line_font_plain);
    call<gt_display_flip>(ctx);
    call<view_gte_setup>(ctx, render_view(ctx, main_view(ctx)));
    hud_view.set(ctx, main_view(ctx));
    if (state < gt_states::count) {
        const u32 target = guest_read32(ctx, gt_image.address(gt_draw_jump_table) + 4 * state);
        if (!draw_case(ctx, target - gt_image.address(0))) {
            ctx.pc = target;
            call_guest_at_pc(ctx);
            return;
        }
    }
    call<screen_fade_update>(ctx);
}

// Entered by a jump from inside gt_frame_draw's code: it finishes that frame
// on its 112-byte stack frame and returns to gt_frame_draw's caller.
GUEST_OVERLAY_FUNCTION(gt, 0x1a84, gt_frame_draw_tail, () -> void) {
    charge(ctx, 12);
    panel(ctx);
    call<screen_fade_update>(ctx);
    const frame_draw_frame frame(ctx, ctx.r[reg_sp]);
    ctx.r[reg_ra] = frame.saved_ra();
    ctx.r[reg_s0 + 2] = frame.saved_s(2);
    ctx.r[reg_s0 + 1] = frame.saved_s(1);
    ctx.r[reg_s0] = frame.saved_s(0);
    ctx.r[reg_sp] = frame.at + frame_draw_frame::record_size;
}
