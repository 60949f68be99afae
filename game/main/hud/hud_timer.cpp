// The countdown clock element: counts its record's value every 30 frames, up
// or down, until it equals the end value, then calls the end function the
// level logic left there and switches its element off; shows the value as
// minutes and seconds, blinking in the warning colour once the warning value
// has been passed.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "game/records/font_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
namespace bits = hud_timer_bits;
constexpr s32 frames_per_count = 30;

// The clock's text, built on the guest stack.
struct clock_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_ARRAY(u8, text, 16, 8);
    using guest_record::guest_record;
};

// Returns false when the clock is hidden this frame.
bool timer_count_down(guest_context& ctx, const hud_timer_record& timer) {
    const s32 left = timer.frames_left() - 1;
    timer.set_frames_left(left);
    if (left != 0) return !((timer.flags() & bits::warning_on) != 0 && (game_progress(ctx).session_frames() & 1) != 0);
    if (timer.value() == timer.end_value()) {
        if (const u32 end = timer.end_function()) call_address(ctx, end, timer.at);
        const hud_element e(ctx, current_hud_element(ctx));
        e.set_flags(e.flags() & ~hud_element_bits::active);
    } else {
        timer.set_value(timer.value() + ((timer.flags() & bits::count_up) != 0 ? 1 : -1));
        if ((timer.flags() & bits::warning_armed) != 0 && timer.value() == timer.warning_value())
            timer.set_flags((u8)(timer.flags() | bits::warning_on));
    }
    timer.set_frames_left(frames_per_count);
    return true;
}
}  // namespace

GUEST_FUNCTION(0x800402bc, hud_timer_draw, () -> void) {
    charge(ctx, 40);
    const hud_timer_record timer = hud_timer(ctx);
    if (game_flow(ctx).world_mode() != 1 && !timer_count_down(ctx, timer)) return;

    guest_frame_of<clock_frame> frame(ctx);
    const clock_frame& buffer = frame.slots;
    const auto split = guest_sdiv(timer.value(), 60);
    const s32 minutes = split.quot, seconds = timer.value() - 60 * minutes;
    u32 n = 0;
    auto put = [&](s32 digit) { buffer.set_text(n++, (u8)('0' + digit)); };
    auto two = [&](s32 v) {
        const auto d = guest_sdiv(v, 10);
        put(d.quot);
        put(d.rem);
    };
    if (minutes >= 10) {
        two(minutes);
        buffer.set_text(n++, ':');
        two(seconds);
    } else if ((minutes >= 1 && minutes <= 9) || (minutes <= 0 && (timer.flags() & bits::minutes_always) != 0)) {
        put(minutes);
        buffer.set_text(n++, ':');
        two(seconds);
    } else if (seconds >= 10) {
        two(seconds);
    } else {
        put(seconds);
    }
    buffer.set_text(n, 0);

    font_record(ctx, hud_timer_font)
        .set_colour((timer.flags() & bits::warning_on) != 0 ? hud_timer_warning_colour : hud_timer_colour);
    call<font_text_draw>(ctx, hud_timer_font, buffer.text_address(0), (u32)(4096 - timer.brightness()), main_view(ctx),
                         1, 0, 0);
}
