// The full-screen fade: one at a time, held by one pointer, stepped once a
// frame. A fade ramps its kind's work (kind 0: a coloured rectangle over the
// world view following an ease curve in and out) and can ramp the sound and
// music levels and turn the display off at its end.
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/audio_options.h"
#include "game/records/gpu_packet.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = screen_fade_bits;

// While this flag is set, screen_fade_start and screen_fade_start_kind return without doing
// anything; screen_fade_update clears it when a fade finishes.
bool fade_locked(guest_context& ctx) { return (game_progress(ctx).flags() & progress_bits::locked_fade) != 0; }

audio_options_record levels(guest_context& ctx) { return audio_options_record(ctx, audio_options); }

// The 16.16 product as the guest forms it: the low 32 bits of the signed product.
s32 low_product(s32 a, s32 b) { return (s32)((u32)a * (u32)b); }

// Level modes: 1 and 5 ramp the levels down, 0 and 3 up; others leave them at 0.
enum class ramp { down, up, none };
ramp ramp_of(s32 mode) {
    if (mode == 1 || mode == 5) return ramp::down;
    if (mode == 0 || mode == 3) return ramp::up;
    return ramp::none;
}

}  // namespace

// Hands back the new block without storing it in screen_fade_record, so the caller has to do that;
// 0 means the heap had no room.
GUEST_FUNCTION(0x800815bc, screen_fade_alloc, () -> u32) {
    charge(ctx, 8);
    const u32 block = call<heap_alloc>(ctx, screen_fade::record_size, screen_fade_heap_tag);
    if (block == 0) {
        log_printf("screen fade: no heap block, fade skipped\n");
        return 0;
    }
    // The colour part lies directly behind the common part in the same block, so one heap_free
    // releases both.
    screen_fade(ctx, block).set_colour_part(block + screen_fade::common_size);
    return block;
}

// Clearing the pointer along with the block makes a second call harmless, and stops later steps
// from reaching freed memory.
GUEST_FUNCTION(0x80081590, screen_fade_free, () -> void) {
    charge(ctx, 6);
    if (const u32 current = screen_fade_record(ctx)) {
        call<heap_free>(ctx, current);
        screen_fade_record.set(ctx, 0);
    }
}

// Works on the fade held by screen_fade_record and ignores its parameter, so the pointer must be
// stored before this is called. Argument 0 loads the in phase and 1 the out phase; any other value
// keeps the frame count and curve as they are.
GUEST_FUNCTION(0x8008118c, fade_phase_setup, (screen_fade) -> void) {
    charge(ctx, 30);
    const u32 current = screen_fade_record(ctx);
    if (current == 0) return;
    const screen_fade f(ctx, current);
    const fade_colour_part p(ctx, f.colour_part());
    const fade_descriptor d(ctx, p.descriptor());
    for (u32 c = 0; c < 3; ++c) {
        p.set_target(c, d.target(c));
        p.set_current(c, 0);
    }
    p.set_elapsed(0);
    if (f.argument() == 0) {
        f.set_frames_left(d.in_length());
        p.set_curve(d.in_curve());
    } else if (f.argument() == 1) {
        f.set_frames_left(d.out_length());
        p.set_curve(d.out_curve());
    }
    // A separate copy, because frames_left counts down during the phase while the ease curve needs
    // the full length at each step.
    p.set_phase_length(f.frames_left());
}

GUEST_FUNCTION(0x800812c0, screen_fade_begin, (u32 kind, u32 argument, u32 flags) -> void) {
    charge(ctx, 40);
    if (kind >= fade_kind_count) {
        log_printf("screen fade: kind %u has no entry, not begun\n", kind);
        return;
    }
    // A kind with a create routine gets its record here. A kind without one runs on the record
    // already held, which is how a caller can prepare it beforehand.
    if (const u32 create = fade_create_table(ctx, kind)) {
        const u32 made = call_address(ctx, create, argument);
        if (made == 0) {
            log_printf("screen fade: kind %u made no fade\n", kind);
            return;
        }
        screen_fade_record.set(ctx, made);
    }
    const u32 current = screen_fade_record(ctx);
    if (current == 0) {
        log_printf("screen fade: kind %u begun with no fade\n", kind);
        return;
    }
    const screen_fade f(ctx, current);
    f.set_flags(flags | bits::running);
    f.set_kind(kind);
    f.set_argument(argument);
    f.set_tail(0);
    f.set_colour_part(current + screen_fade::common_size);
    // A ramp of no frames would never end (and would divide by zero).
    if (f.frames_left() == 0) f.set_frames_left(1);
    const u32 n = f.frames_left();
    f.set_ramp_length(n);
    const audio_options_record a = levels(ctx);
    // Steps are 16.16 amounts per frame: a setting of 100 over 50 frames gives 6553600 / 50 =
    // 131072, which is 2.0 a frame.
    f.set_sound_step(guest_sdiv((s32)((u32)a.effects_setting() << 16), (s32)n).quot);
    f.set_music_step(guest_udiv((u32)a.music_setting() << 16, n).quot);
    // The first step runs at once, so one frame of the count is already used when this returns.
    call<screen_fade_step>(ctx, f);
}

// Runs the kind's own routine, counts the frame, then derives the sound and music levels from that
// count. The routine comes before the countdown, so it still sees 1 on the last frame of a phase.
GUEST_FUNCTION(0x800813a0, screen_fade_step, (screen_fade f) -> void) {
    charge(ctx, 40);
    if (f.flags() & bits::running) {
        const u32 kind = f.kind();
        const u32 step = kind < fade_kind_count ? fade_step_table(ctx, kind) : 0;
        if (step != 0)
            call_address(ctx, step, f);
        else
            log_printf("screen fade: kind %u has no step routine\n", kind);
    } else if (f.tail() != 0) {
        // The ramp's end sets the tail to 2, so the finished flag appears two steps later, and
        // screen_fade_update keeps the record alive until then.
        f.set_tail(f.tail() - 1);
        if (f.tail() == 0) f.set_flags(f.flags() | bits::finished);
    }
    // Read after the kind's routine, because fade_colour_step may just have reloaded the count for
    // the out phase. An out length of 10 is therefore already down to 9 when this call ends.
    const u32 r = f.frames_left();
    if (r == 0) return;
    const u32 left = r - 1;
    f.set_frames_left(left);
    if (left == 0) {
        f.set_tail(2);
        f.set_flags((f.flags() | bits::ramp_done) & ~bits::running);
        if (f.flags() & bits::display_off) call<display_off>(ctx);
    }
    // Kind 0 uses its argument as the phase number, so a table translates it into a level mode;
    // for other kinds the argument is the mode itself.
    const s32 mode = f.kind() == 0 ? (s32)fade_level_mode_table(ctx, f.argument()) : (s32)f.argument();
    const audio_options_record a = levels(ctx);
    const s32 n = (s32)f.ramp_length();
    s32 sound = 0, music = 0;
    switch (ramp_of(mode)) {
    case ramp::down:
        if (left != 0) {
            // Multiplies by the count before this frame's decrement, so the ramp starts at about
            // the full setting. With 100 over 50 frames the levels run 100, 98 and so on to 4, and
            // the last frame gives 0.
            sound = low_product(f.sound_step(), (s32)r);
            music = low_product((s32)f.music_step(), (s32)r);
        }
        break;
    case ramp::up:
        if (left == 0) {
            // The last frame takes the setting itself, as the truncated step would fall short. A
            // setting of 100 over 3 frames gives 0, then 33, then 100, where step times 2 would
            // reach just 66.
            sound = (s32)((u32)a.effects_setting() << 16);
            music = (s32)((u32)a.music_setting() << 16);
        } else {
            sound = low_product(f.sound_step(), n - (s32)r);
            music = low_product((s32)f.music_step(), n - (s32)r);
        }
        break;
    case ramp::none: break;
    }
    // Without this flag the ramp is worked out but neither stored nor sent to the music.
    if ((f.flags() & bits::drive_levels) == 0) return;
    a.set_effects_volume((u16)(sound >> 16));
    a.set_music_level((s32)(s16)((u32)music >> 16));
    if (stream_state(ctx) & stream_bits::music_track) {
        // The level acts as a factor with 12 fraction bits on the music volume: 4096 leaves the
        // volume unchanged and 2048 halves it.
        const u32 product = ((u32)music >> 16) * (u32)music_volume(ctx);
        call<music_volume_set>(ctx, product >> 12);
    }
}

// Advances the three channels along the ease curve and links one rectangle into the view's
// ordering table. The curve moves on even in a frame where the packet does not fit.
GUEST_FUNCTION(0x800815e8, fade_colour_step, (screen_fade f) -> void) {
    charge(ctx, 60);
    const fade_colour_part p(ctx, f.colour_part());
    const fade_descriptor d(ctx, p.descriptor());
    for (u32 k = 0; k < 3; ++k) {
        const u32 c = 2 - k;  // blue first
        // The curve routine's result is added to the running value, so current accumulates in
        // 16.16 and must start each phase at 0, as fade_phase_setup leaves it.
        const s32 change = call<ease_curve_step>(ctx, p.curve(), (s32)p.target(c), (s32)p.phase_length(),
                                                 (s32)p.elapsed());
        p.set_current(c, (s32)((u32)p.current(c) + (u32)change));
    }
    p.set_elapsed(p.elapsed() + 1);
    u8 colour[3];
    for (u32 c = 0; c < 3; ++c) colour[c] = (u8)((u32)p.current(c) >> 16);
    if (f.argument() == 1) {
        // In the out phase the running value also climbs from 0, so it is taken from the target:
        // with a target of 200 and 50 climbed, the channel shows 150.
        for (u32 c = 0; c < 3; ++c) colour[c] = (u8)(d.target(c) - colour[c]);
    } else if (f.argument() == 0 && f.frames_left() == 1 && d.out_length() != 0) {
        // Last frame of the in phase. This frame's colour is already in the local array, so the
        // setup can zero the running values without disturbing what is drawn.
        f.set_argument(1);
        call<fade_phase_setup>(ctx, f);
    }
    const u32 w = packet_write_ptr(ctx);
    if (!(w + 20 < packet_limit(ctx))) return;
    const render_view view(ctx, main_view(ctx));
    const u32 entry = view.ot_entry() + 4 * (u32)d.slot();
    const gpu_mode_rect_packet packet(ctx, w);
    // The packet takes over the entry's old link and the entry is then pointed at the packet,
    // putting it at the head of its slot. The top byte is the length: 4 words after the tag, 20
    // bytes in all.
    packet.set_tag(guest_read32(ctx, entry) | 0x04000000u);
    // Must precede the rectangle in the packet, because an untextured rectangle takes its
    // semi-transparency mode from the current draw mode.
    packet.set_draw_mode(0xE1000200u | ((u32)(d.blend() & 0x4F) << 5));
    packet.set_command((u32)colour[0] | (u32)colour[1] << 8 | (u32)colour[2] << 16 | 0x62u << 24);
    packet.set_position(0);
    packet.set_width((u16)view.rect().w());
    packet.set_height((u16)view.rect().h());
    guest_write32(ctx, entry, w & 0xFFFFFF);
    packet_write_ptr.set(ctx, w + 20);
}

GUEST_FUNCTION(0x800810bc, screen_fade_start, (u32 descriptor) -> void) {
    charge(ctx, 30);
    if (fade_locked(ctx)) return;
    const u32 current = screen_fade_record(ctx);
    // A running fade of kind 1 is not replaced; the request is dropped.
    if (current != 0 && screen_fade(ctx, current).kind() == 1) return;
    if (current != 0) call<heap_free>(ctx, current);
    const u32 block = call<screen_fade_alloc>(ctx);
    // Stored even when it is 0, since the old block has just been freed and must not stay
    // reachable.
    screen_fade_record.set(ctx, block);
    if (block == 0) return;
    const screen_fade f(ctx, block);
    const fade_descriptor d(ctx, descriptor);
    f.set_colour_part(block + screen_fade::common_size);
    fade_colour_part(ctx, f.colour_part()).set_descriptor(descriptor);
    // A descriptor without an in length starts directly in the out phase.
    f.set_argument(d.in_length() == 0 ? 1 : 0);
    if (d.flags() & bits::reset_display) {
        call<display_set_clear_colour>(ctx, 0u, 0u, 0u);
        call<display_clear_all>(ctx);
        call<display_on>(ctx);
    }
    // Has to come before screen_fade_begin, which reads the frame count to size the ramp and runs
    // the first step immediately.
    call<fade_phase_setup>(ctx, f);
    call<screen_fade_begin>(ctx, 0u, f.argument(), d.flags());
}

GUEST_FUNCTION(0x8008103c, screen_fade_start_kind, (u32 kind, u32 argument, u32 flags) -> void) {
    charge(ctx, 20);
    if (fade_locked(ctx)) return;
    // Checked before the current fade is freed, so a bad kind leaves that fade running.
    if (kind >= fade_kind_count) {
        log_printf("screen fade: kind %u has no entry, not started\n", kind);
        return;
    }
    if (const u32 current = screen_fade_record(ctx)) {
        if (screen_fade(ctx, current).kind() == 1) return;
        call<screen_fade_free>(ctx);
    }
    call<screen_fade_begin>(ctx, kind, argument, flags);
}

// Returns 1 just once per fade, on the call that finds it finished and frees it; otherwise 0, also
// when no fade exists.
GUEST_FUNCTION(0x80081248, screen_fade_update, () -> u32) {
    charge(ctx, 16);
    const u32 current = screen_fade_record(ctx);
    if (current == 0) return 0;
    const screen_fade f(ctx, current);
    call<screen_fade_step>(ctx, f);
    if ((f.flags() & bits::finished) == 0) return 0;
    const game_progress_record progress = game_progress(ctx);
    if (progress.flags() & progress_bits::locked_fade) progress.set_flags(progress.flags() & ~progress_bits::locked_fade);
    call<heap_free>(ctx, current);
    screen_fade_record.set(ctx, 0);
    return 1;
}
