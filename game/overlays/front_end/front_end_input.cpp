// The front end's list cursor, the option changes of the sound-options page,
// the request that starts a level and the idle routine's rotation.
#include <algorithm>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/front_end/front_end.h"

namespace {

namespace button {
constexpr u32 left = 0x1, right = 0x2, up = 0x4, down = 0x8;
}
constexpr s16 repeat_delay = 6;  // calls before the first repeat (one more than this)
constexpr s16 repeat_every = 2;

// Auto-repeat of a pair of directions (`back` wins when both are held):
// -1 step back, +1 step forward, 0 nothing this call.
s32 repeat_step(guest_context& ctx, const image_variable<s16>& counter, u32 back, u32 forward) {
    const u32 held = input_held_bits(ctx), pressed = input_pressed_bits(ctx);
    const u32 bit = (held & back) ? back : (held & forward) ? forward : 0;
    if (bit == 0) {
        counter.set(ctx, repeat_delay);
        return 0;
    }
    const s16 left = (s16)(counter(ctx) - 1);
    counter.set(ctx, left);
    if (!(pressed & bit) && left != 0) return 0;
    counter.set(ctx, (s16)(left + repeat_every));
    return bit == back ? -1 : 1;
}

// A level row of the options page: steps of `step`, clamped to 0..`top`.
s32 level_changed(s32 value, s32 direction, s32 step, s32 top) {
    if (direction < 0) return value < step ? 0 : value - step;
    return value > top - step ? top : value + step;
}

}  // namespace

// The highlighted row steps over disabled rows and wraps at both ends. A list
// without an enabled row stops after one round (the row count, taken as 1..10).
GUEST_OVERLAY_FUNCTION(gt, 0x1218, gt_list_cursor_update, () -> void) {
    charge(ctx, 20);
    const gt_state st = gt_status(ctx);
    const gt_list list(ctx, st.list());
    const s32 step = repeat_step(ctx, gt_cursor_repeat, button::up, button::down);
    if (step != 0) {
        const s32 count = (s32)std::clamp<u32>(list.row_count(), 1, gt_list::max_rows);
        s32 row = list.highlighted();
        for (s32 tries = 0; tries < count; ++tries) {
            charge(ctx, 6);
            row += step;
            if (row < 0) row = count - 1;
            if (row >= count) row = 0;
            if (list.row((u32)row).enabled() != 0) break;
        }
        list.set_highlighted(row);
        call<sound_play>(ctx, cursor_sound, 0, 0, 0, 0);
    }
    st.set_choice(list.row((u32)list.highlighted()).value());
}

GUEST_OVERLAY_FUNCTION(gt, 0x14e4, gt_option_adjust, () -> void) {
    charge(ctx, 20);
    const game_options_record options = game_options(ctx);
    const u32 flags_before = options.flags();
    const s32 direction = repeat_step(ctx, gt_option_repeat, button::left, button::right);
    if (direction != 0) {
        switch (gt_sound_options_list(ctx).highlighted()) {
        case 0: {
            const gt_list choice = gt_stereo_mono_list(ctx);
            choice.set_highlighted(choice.highlighted() ^ 1);
            const u32 stereo_word = stream_options_pointer(ctx) + 12;  // game_options +28
            if (choice.highlighted() == 1) {
                options.set_flags(options.flags() | option_bits::mono);
                call<sound_output_mono>(ctx);
                guest_write32(ctx, stereo_word, guest_read32(ctx, stereo_word) & ~1u);
            } else if (choice.highlighted() == 0) {
                options.set_flags(options.flags() & ~option_bits::mono);
                call<sound_output_stereo>(ctx);
                guest_write32(ctx, stereo_word, guest_read32(ctx, stereo_word) | 1u);
            }
            break;
        }
        case 1: options.set_voice_level_b(level_changed(options.voice_level_b(), direction, 5, 127)); break;
        case 2: options.set_music_level(level_changed(options.music_level(), direction, 5, 127)); break;
        case 3:
            options.set_effects_level_b((u16)level_changed(options.effects_level_b(), direction, 640, 0x3fff));
            break;
        default: break;
        }
    }
    if (options.flags() != flags_before) call<sound_play>(ctx, cursor_sound, 0, 0, 0, 0);
}

GUEST_OVERLAY_FUNCTION(gt, 0x17a4, gt_level_start_request, () -> void) {
    charge(ctx, 8);
    game_progress(ctx).set_requested_level(2);
    game_flow(ctx).set_state(game_state::level_load);
    game_flow(ctx).set_exit_code(5);
    game_progress(ctx).set_game_frames(0);
}

GUEST_OVERLAY_FUNCTION(gt, 0x17d0, gt_idle_timeout, () -> void) {
    charge(ctx, 10);
    call<frontend_idle_routine>(ctx, idle_rotation(ctx) & 0xffff);
    const u32 next = idle_rotation(ctx) + 1;
    idle_rotation.set(ctx, next == 4 ? 0 : next);
}
