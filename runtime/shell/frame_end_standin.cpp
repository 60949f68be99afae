/*
 * Ends guest frames from a timer event that books its own successor: each firing raises the
 * interrupt, schedules the next one, then counts, shows and paces the frame, and the program exits
 * from here at the frame limit or on a quit request.
 */
#include "runtime/shell/frame_end_standin.h"

#include <cstdlib>

#include "runtime/core/context.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"
#include "runtime/shell/audio_out.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

namespace {
// 263 lines of 23891/11 hardware cycles.
constexpr s64 frame_cycles_x11 = 263 * 23891;
s64 remainder_x11 = 0;
u32 black_picture[320 * 240];

void vblank_event(int slot, s64 lateness) {
    raise_irq(irq_vblank);
    // Counting in elevenths keeps the fraction: 6283333 / 11 is 571212 cycles with 1 left over, so
    // each eleventh delay is 571213. Subtracting the lateness stops late events from adding up.
    remainder_x11 += frame_cycles_x11;
    s64 delay = remainder_x11 / 11 - lateness;
    remainder_x11 %= 11;
    event_schedule(slot, delay < 1 ? 1 : delay, vblank_event);
    frame_end_standin_frame();
}
}  // namespace

void frame_end_standin_start() {
    remainder_x11 = 0;
    event_schedule(slot_gpu, frame_cycles_x11 / 11, vblank_event);
}

void frame_end_standin_frame() {
    ++frame_counter;
    const bool limit = settings.frames > 0 && frame_counter >= settings.frames;
    if (settings.headless) {
        if (limit) {
            log_printf("headless: reached frame %d, exiting\n", frame_counter);
            std::exit(0);
        }
        return;
    }
    present_software(black_picture, 320, 240);
    if (limit) {
        log_printf("reached frame %d (audio queue %d ms)\n", frame_counter, audio_queue_ms());
        std::exit(0);
    }
    pump_and_pace();
    if (quit_requested) std::exit(0);
}
