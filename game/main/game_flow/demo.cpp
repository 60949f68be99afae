// Demos: a saved game gives the start, a recording replaces the controller
// frame by frame, and the user's options, seeds and counters are kept aside
// while it plays.
#include "game/library/pad_lib.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "runtime/core/events.h"

// Puts the user's values aside and then gives the demo a repeatable start. Seed, counters and
// options are copied before save_data_load_records runs, so the kept copies are the user's own
// whatever the saved game brings in. demo_settings_restore writes them back after the level is
// unloaded.
GUEST_FUNCTION(0x80059318, demo_session_load, () -> void) {
    charge(ctx, 40);
    game_progress_record progress = game_progress(ctx);
    demo_kept_seed.set(ctx, game_random_seed(ctx));
    demo_kept_session_frames.set(ctx, progress.session_frames());
    demo_kept_game_frames.set(ctx, progress.game_frames());
    demo_kept_drawn_frames.set(ctx, progress.drawn_frames());
    progress.set_session_frames(0);
    progress.set_game_frames(0);
    progress.set_drawn_frames(0);
    // The recording replaces only the controller, so the random sequences must begin from the same
    // seeds for the same input to lead to the same play.
    game_random_seed.set(ctx, 0);
    sound_random_seed.set(ctx, 0);
    random_seed_c.set(ctx, 0);
    game_options_record options = game_options(ctx);
    demo_saved_options_record kept = demo_saved_options(ctx);
    kept.set_flags(options.flags());
    kept.set_music_level(options.music_level());
    // Only the b level is read here; the restore writes this one kept value to both the a and the
    // b level. The effects level works the same way.
    kept.set_voice_level(options.voice_level_b());
    kept.set_effects_level(options.effects_level_b());
    kept.set_screen_x((u16)options.screen_x());
    kept.set_screen_y((u16)options.screen_y());
    call<save_data_load_records>(ctx);
}

GUEST_FUNCTION(0x800593b4, demo_session_apply, () -> void) {
    charge(ctx, 4);
    call<save_data_apply>(ctx);
}

// Called after modules_init, so save_data_finish works on a level that is already set up. A
// requested demo moves on to its playing state here; other states stay as they are.
GUEST_FUNCTION(0x800593d4, demo_session_start, () -> void) {
    charge(ctx, 16);
    call<save_data_finish>(ctx);
    demo_record d = demo(ctx);
    if (d.state() == demo_states::requested_a) {
        d.set_state(demo_states::playing_a);
    } else if (d.state() == demo_states::requested_b) {
        d.set_state(demo_states::playing_b);
        game_options(ctx).set_audio_flags(game_options(ctx).audio_flags() | audio_music_off);
    }
}

// Stops a demo by giving the frame loop its exit code. playing_a is not among the states tested,
// so for it the state and the exit code stay unchanged.
GUEST_FUNCTION(0x800592e0, demo_end_check, () -> void) {
    charge(ctx, 8);
    demo_record d = demo(ctx);
    const u32 s = d.state();
    if (s == demo_states::requested_b || s == demo_states::playing_b || s == demo_states::ending) {
        d.set_state(demo_states::ended);
        game_flow(ctx).set_exit_code(exit_code::leave);
    }
}

GUEST_FUNCTION(0x80059440, demo_settings_restore, () -> void) {
    charge(ctx, 30);
    demo_record d = demo(ctx);
    // The state machine calls this after every level, so a session without a demo has to stop
    // here, or old kept values would replace the current ones.
    if (d.state() <= demo_states::requested_a) return;
    d.set_state(demo_states::none);
    game_random_seed.set(ctx, demo_kept_seed(ctx));
    game_progress_record progress = game_progress(ctx);
    progress.set_game_frames(demo_kept_game_frames(ctx));
    progress.set_drawn_frames(demo_kept_drawn_frames(ctx));
    progress.set_session_frames(demo_kept_session_frames(ctx));
    game_options_record options = game_options(ctx);
    demo_saved_options_record kept = demo_saved_options(ctx);
    options.set_flags(kept.flags());
    if (options.flags() & option_bits::mono) {
        call<sound_output_mono>(ctx);
        options.set_stereo_word(options.stereo_word() & ~1u);
    } else {
        call<sound_output_stereo>(ctx);
        options.set_stereo_word(options.stereo_word() | 1u);
    }
    options.set_music_level(kept.music_level());
    options.set_voice_level_b(kept.voice_level());
    options.set_voice_level_a(kept.voice_level());
    options.set_effects_level_b(kept.effects_level());
    options.set_effects_level_a(kept.effects_level());
    options.set_screen_x((s16)kept.screen_x());
    options.set_screen_y((s16)kept.screen_y());
}

// The recorded frame replaces controller record 0. The previous held word
// is the one eight bytes before the entry, so the first frame takes it from
// the record's state word, as the game does.
GUEST_FUNCTION(0x80059548, demo_input_step, () -> void) {
    charge(ctx, 12);
    demo_record d = demo(ctx);
    const u32 s = d.state();
    if (s >= demo_states::case_count) return;
    // The state selects a case: watch and play continue below, none does nothing, and another
    // address is called as guest code.
    const u32 handler = demo_case_table(ctx, s);
    pad_record pad = pad_records(ctx, 0);
    if (handler == demo_case::watch) {
        const u32 i = d.index(), n = d.count();
        // The pad still holds the user's real press here, because the recorded frame is written
        // over it further down. With 500 entries the ending starts at index 490; a press at index
        // 100 cuts the count to 110 instead.
        if ((pad.pressed() & 0xffff) != 0 || !((s32)(i + 10) < (s32)n)) {
            d.set_state(demo_states::ending);
            d.set_count((u16)(i + 10 < n ? i + 10 : n));  // the demo ends within ten more frames
            call<screen_fade_start>(ctx, demo_fade);
        }
    } else if (handler != demo_case::play) {
        if (handler != demo_case::none) call_address(ctx, handler);
        return;
    }
    const u32 i = d.index(), n = d.count();
    if (i >= n) {
        call<demo_end_check>(ctx);
        return;
    }
    charge(ctx, 20);
    pad.set_kind_flags(0x40);
    const demo_entry e = d.entry(i);
    const u32 now = e.held(), before = demo_entry(ctx, e.at - demo_entry::record_size).held(), analog = e.analog();
    d.set_index((u16)(i + 1));
    // Example: before 0x11 and now 0x30 give changed 0x21, so 0x01 counts as released and 0x20 as
    // pressed.
    const u32 changed = before ^ now;
    pad.set_held_last(before);
    pad.set_held(now);
    pad.set_changed(changed);
    pad.set_released(before & changed);
    pad.set_pressed(now & changed);
    guest_write32(ctx, pad.left_x_address(), analog);  // the four stick bytes as one word
}
