// The handlers of the front end's options pages (states 6 to 9): the options
// list, the sound page, the screen position and the vibration page. Each page
// changes the live options at once; the options list saves what a page can
// restore when it enters it, and every page leaves to the options list. The
// loop runs them in place (front_end.cpp).
#include <algorithm>

#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/front_end/front_end.h"
#include "game/overlays/front_end/front_end_internal.h"
#include "game/records/audio_options.h"

namespace front_end {
namespace {

namespace pressed {
// restore and back share bit 0x10: on the options list it leaves to the main list, on a page it
// puts the saved values back. confirm also holds keep's bit 0x20, so 0x20 both enters a page from
// the list and keeps the changes on it.
constexpr u32 confirm = 0x1020, back = 0x10, keep = 0x20, restore = 0x10, defaults = 0x40, toggle = 0x80;
}
namespace held {
constexpr u32 left = 0x1, right = 0x2, up = 0x4, down = 0x8;
}
// With a step of 2 the horizontal offset runs from -8 to 16 in 13 positions and the vertical one
// from 0 to 16 in 17, so both limits are hit exactly when starting from 0.
constexpr s16 screen_x_min = -8, screen_x_max = 16, screen_y_min = 0, screen_y_max = 16;
constexpr s16 screen_x_step = 2, screen_y_step = 1;
constexpr u32 default_music = 80, default_voice = 90;
constexpr u16 default_effects = 0x2400;
constexpr u32 vibration_effect = 8;

bool pressed_now(guest_context& ctx, u32 bits) { return (input_pressed_bits(ctx) & bits) != 0; }

void fade(guest_context& ctx) { call<screen_fade_start>(ctx, gt_image.address(gt_background_fade)); }

// The sound output and the audio code's stereo bit, with the stereo/mono choice.
void sound_output(guest_context& ctx, bool mono) {
    // The choice is kept in three places that must agree: the highlighted list entry, the mono bit
    // of the option flags and bit 0 of the stereo word. The last has the opposite sense, set for
    // stereo and clear for mono.
    const game_options_record options = game_options(ctx);
    const u32 stereo_word = stream_options_pointer(ctx) + 12;  // game_options +28
    gt_stereo_mono_list(ctx).set_highlighted(mono ? 1 : 0);
    if (mono) {
        options.set_flags(options.flags() | option_bits::mono);
        call<sound_output_mono>(ctx);
        guest_write32(ctx, stereo_word, guest_read32(ctx, stereo_word) & ~1u);
    } else {
        options.set_flags(options.flags() & ~option_bits::mono);
        call<sound_output_stereo>(ctx);
        guest_write32(ctx, stereo_word, guest_read32(ctx, stereo_word) | 1u);
    }
}

// Callers use this to pick the level they hand to music_volume_set: the music level when the bit
// is set, the voice level when it is clear.
bool voice_clip_volume(guest_context& ctx) { return (stream_state(ctx) & stream_bits::voice_clip) != 0; }

void screen_offset_apply(guest_context& ctx) {
    const game_options_record options = game_options(ctx);
    call<display_set_screen_offset>(ctx, options.screen_x(), options.screen_y());
}

// Only the state and the sound change here. The calling handler goes on with the rest of its pass,
// so later button tests in it still run.
void leave_to_list(guest_context& ctx) {
    gt_status(ctx).set_state(gt_states::options_list);
    confirmation_sound(ctx);
}

}  // namespace

// The background id doubles as a record of where control came from, which is how this handler
// knows whether the music has to be started again.
void state_options_list(guest_context& ctx) {
    charge(ctx, 30);
    const gt_state st = gt_status(ctx);
    if (st.background() != (s32)gt_scrolling_picture) {
        const s32 vibration_picture = (s32)call<vibration_picture_id>(ctx);
        // The vibration and screen position pages shut the music down on entry, while the sound
        // page leaves it playing. This test must come before background_replace, which overwrites
        // the id it reads.
        const bool restart = st.background() == vibration_picture || st.background() == (s32)gt_screen_picture;
        if (restart) fade(ctx);
        background_replace(ctx, (s32)gt_scrolling_picture);
        if (restart) {
            call<music_init>(ctx, 0);
            call<music_restart>(ctx, 1);
        }
    }
    st.set_list(gt_options_list.address());
    call<gt_list_cursor_update>(ctx);
    const game_options_record options = game_options(ctx);
    if (pressed_now(ctx, pressed::confirm)) {
        // The chosen entry's value is itself the number of the next state, so the switch below can
        // look at the state just set to decide what to save.
        st.set_state(st.choice());
        confirmation_sound(ctx);
        switch (st.state()) {
            case gt_states::screen_position:
                // Saved as u16 and cast back to s16 on use, so a negative offset survives: -8 is
                // stored as 0xfff8 and reads back as -8.
                gt_saved_screen_x.set(ctx, (u16)options.screen_x());
                gt_saved_screen_y.set(ctx, (u16)options.screen_y());
                call<display_set_screen_offset>(ctx, (s16)gt_saved_screen_x(ctx), (s16)gt_saved_screen_y(ctx));
                break;
            case gt_states::sound_options:
                // Only the mono bit is replaced, because the same saved word also carries the
                // vibration page's bit. The vibration case below does the same the other way
                // round.
                gt_saved_option_bits.set(
                    ctx, (gt_saved_option_bits(ctx) & ~option_bits::mono) | (options.flags() & option_bits::mono));
                // Only the b copies of the effects and voice levels are saved; a restore writes
                // the saved value to both the a and b copies.
                gt_saved_effects_level.set(ctx, options.effects_level_b());
                gt_saved_voice_level.set(ctx, (u32)options.voice_level_b());
                gt_saved_music_level.set(ctx, (u32)options.music_level());
                break;
            case gt_states::vibration:
                gt_saved_option_bits.set(ctx, (gt_saved_option_bits(ctx) & ~option_bits::vibration_off) |
                                                  (options.flags() & option_bits::vibration_off));
                break;
            default: break;
        }
    } else if (pressed_now(ctx, pressed::back)) {
        st.set_state(gt_states::main_list);
        confirmation_sound(ctx);
    }
}

void state_sound_options(guest_context& ctx) {
    charge(ctx, 30);
    const gt_state st = gt_status(ctx);
    // The options list uses the same picture, so coming from there this does nothing and the music
    // plays on without a break.
    background_switch(ctx, (s32)gt_scrolling_picture, false);
    st.set_list(gt_sound_options_list.address());
    call<gt_list_cursor_update>(ctx);
    call<gt_option_adjust>(ctx);
    const game_options_record options = game_options(ctx);
    // The three button tests are independent, not an else chain. If keep and restore arrive in the
    // same pass, restore runs second and its values win.
    if (pressed_now(ctx, pressed::keep)) leave_to_list(ctx);
    if (pressed_now(ctx, pressed::restore)) {
        sound_output(ctx, (gt_saved_option_bits(ctx) & option_bits::mono) != 0);
        // The volume is sent only if the level shown differs from the saved one. This has to
        // happen before the shown levels are overwritten below, or the comparison would find no
        // difference.
        if (voice_clip_volume(ctx)) {
            if (st.shown_music_level() != gt_saved_music_level(ctx))
                call<music_volume_set>(ctx, gt_saved_music_level(ctx));
        } else if (st.shown_voice_level() != gt_saved_voice_level(ctx)) {
            call<music_volume_set>(ctx, gt_saved_voice_level(ctx));
        }
        st.set_state(gt_states::options_list);
        const u16 effects = gt_saved_effects_level(ctx);
        const u32 voice = gt_saved_voice_level(ctx), music = gt_saved_music_level(ctx);
        // Each level is held both as the shown value and in the live options, and the two are
        // written together so that the page and the options agree.
        st.set_shown_effects_level(effects), options.set_effects_level_b(effects);
        st.set_shown_voice_level(voice), options.set_voice_level_b((s32)voice);
        st.set_shown_music_level(music), options.set_music_level((s32)music);
        options.set_voice_level_a((s32)voice);
        options.set_effects_level_a(effects);
        confirmation_sound(ctx);
    }
    // The defaults take effect at once but the page stays open. The saved values are not touched,
    // so a later restore still brings back what was set on entry.
    if (pressed_now(ctx, pressed::defaults)) {
        sound_output(ctx, false);
        st.set_shown_music_level(default_music), options.set_music_level((s32)default_music);
        st.set_shown_effects_level(default_effects), options.set_effects_level_b(default_effects);
        st.set_shown_voice_level(default_voice), options.set_voice_level_b((s32)default_voice);
        options.set_voice_level_a((s32)default_voice);
        options.set_effects_level_a(default_effects);
        call<music_volume_set>(ctx, voice_clip_volume(ctx) ? default_music : default_voice);
        confirmation_sound(ctx);
    }
}

void state_screen_position(guest_context& ctx) {
    charge(ctx, 30);
    const gt_state st = gt_status(ctx);
    // True only on the first pass after entry, since background_replace records the new id. That
    // id is also what makes the options list restart the music stopped here.
    if (st.background() != (s32)gt_screen_picture) {
        fade(ctx);
        call<music_shutdown>(ctx, 0);
        background_replace(ctx, (s32)gt_screen_picture);
    }
    st.set_list(gt_screen_list.address());
    const game_options_record options = game_options(ctx);
    // Held bits are used, so the picture moves on each pass while the button is down, and left
    // wins over right if both are held. The clamp follows the step: at 16, right gives 18 and is
    // cut back to 16; at -8, left gives -10 and is cut back to -8.
    if (input_held_bits(ctx) & held::left)
        options.set_screen_x(std::max<s16>((s16)(options.screen_x() - screen_x_step), screen_x_min));
    else if (input_held_bits(ctx) & held::right)
        options.set_screen_x(std::min<s16>((s16)(options.screen_x() + screen_x_step), screen_x_max));
    if (input_held_bits(ctx) & held::up)
        options.set_screen_y(std::max<s16>((s16)(options.screen_y() - screen_y_step), screen_y_min));
    else if (input_held_bits(ctx) & held::down)
        options.set_screen_y(std::min<s16>((s16)(options.screen_y() + screen_y_step), screen_y_max));
    screen_offset_apply(ctx);
    // Keeping needs no store, because the steps above have already changed the live options.
    if (pressed_now(ctx, pressed::keep)) leave_to_list(ctx);
    if (pressed_now(ctx, pressed::restore)) {
        // The saved offset is applied again at once, because the call above has already sent this
        // pass's moved offset to the display.
        options.set_screen_x((s16)gt_saved_screen_x(ctx));
        options.set_screen_y((s16)gt_saved_screen_y(ctx));
        screen_offset_apply(ctx);
        leave_to_list(ctx);
    }
    if (pressed_now(ctx, pressed::defaults)) {
        options.set_screen_x(0), options.set_screen_y(0);
        call<display_set_screen_offset>(ctx, (s16)0, (s16)0);
        confirmation_sound(ctx);
    }
}

void state_vibration(guest_context& ctx) {
    charge(ctx, 30);
    const gt_state st = gt_status(ctx);
    // The picture id comes from a call rather than a constant. The steps are those of
    // background_replace: release the old entry unless the id is -1, record the new id, then load
    // and process it.
    if (st.background() != (s32)call<vibration_picture_id>(ctx)) {
        fade(ctx);
        call<music_shutdown>(ctx, 0);
        if (st.background() != -1) call<archive_entry_release>(ctx, (u32)st.background());
        st.set_background((s32)call<vibration_picture_id>(ctx));
        call<archive_load>(ctx, (u32)st.background());
        call<archive_entry_process>(ctx, (u32)st.background());
    }
    st.set_list(gt_vibration_list.address());
    const game_options_record options = game_options(ctx);
    // Changes just the vibration bit, so the mono choice and the other flags in the word are
    // preserved.
    const auto vibration_off = [&](bool off) {
        options.set_flags(off ? options.flags() | option_bits::vibration_off
                              : options.flags() & ~option_bits::vibration_off);
    };
    if (pressed_now(ctx, pressed::toggle)) {
        // With the game flow's vibration bit clear the toggle is ignored, and the return also
        // skips any keep or restore pressed in the same pass.
        if ((game_flow(ctx).flags() & game_flow_bits::vibration) == 0) return;
        // A choice of 0 means vibration on and 1 means off. Going from 1 to 0 clears the off flag
        // and starts a rumble, so the player feels the setting; going from 0 to 1 starts none.
        const s32 was_off = gt_vibration_choice(ctx);
        gt_vibration_choice.set(ctx, was_off == 0 ? 1 : 0);
        vibration_off(was_off == 0);
        if (gt_vibration_choice(ctx) == 0) call<rumble_start>(ctx, vibration_effect, 0u);
    } else if (pressed_now(ctx, pressed::keep)) {
        // Writes the flag from the choice once more, so the two agree even if toggle was not
        // pressed on this visit.
        vibration_off(gt_vibration_choice(ctx) != 0);
        leave_to_list(ctx);
    } else if (pressed_now(ctx, pressed::restore)) {
        // The choice and the flag are both set from the saved bit, so the list entry shows the
        // right state on the next visit.
        const bool off = (gt_saved_option_bits(ctx) & option_bits::vibration_off) != 0;
        gt_vibration_choice.set(ctx, off ? 1 : 0);
        vibration_off(off);
        leave_to_list(ctx);
    }
}

}  // namespace front_end
