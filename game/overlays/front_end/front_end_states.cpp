// The handlers of the front end's first six states: the text-set choice, the
// opening picture, the title screen, the main list, the new-game start and
// the wait for the menu system. The loop runs them in place (front_end.cpp).
#include "game/kernel/archive.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/front_end/front_end.h"
#include "game/overlays/front_end/front_end_internal.h"

namespace front_end {
namespace {

namespace pressed {
// any_key covers the low fourteen bits and so includes both confirm bits and back; bits 14 and 15
// do not count as a key.
constexpr u32 confirm = 0x1020, back = 0x10, any_key = 0x3fff;
}
// The countdown starts at 300 and keys count only below 150. The first 151 passes therefore ignore
// them, and pass 152, which reads 149, is the first that can be skipped.
constexpr s32 opening_passes = 300, opening_skippable_below = 150;
constexpr u32 title_idle_limit = 900;
constexpr u32 first_title_track = 16, title_track = 47;
constexpr s32 no_picture = -1;

bool pressed_any(guest_context& ctx, u32 bits) { return (input_pressed_bits(ctx) & bits) != 0; }

}  // namespace

void confirmation_sound(guest_context& ctx) { call<sound_play>(ctx, select_sound, 0, 0, 0, 0); }

// Releases the old picture before loading the new one and does not check whether they are the
// same, so callers compare first to avoid a reload on each pass.
void background_replace(guest_context& ctx, s32 id) {
    const gt_state st = gt_status(ctx);
    if (st.background() != no_picture) call<archive_entry_release>(ctx, (u32)st.background());
    st.set_background(id);
    call<archive_load>(ctx, (u32)id);
    call<archive_entry_process>(ctx, (u32)st.background());
}

// Returns true only on the pass that really changes the picture, which lets a caller hang its
// once-per-entry work on the result.
bool background_switch(guest_context& ctx, s32 id, bool fade) {
    const gt_state st = gt_status(ctx);
    if (st.background() == id) return false;
    if (fade) call<screen_fade_start>(ctx, gt_image.address(gt_background_fade));
    background_replace(ctx, id);
    return true;
}

void state_text_set(guest_context& ctx) {
    charge(ctx, 20);
    call<gt_list_cursor_update>(ctx);
    if (!pressed_any(ctx, pressed::confirm)) {
        // The test is for exactly zero, so the countdown has to start above zero. A confirm press
        // skips the decrement and moves on at once.
        const s32 left = gt_text_set_countdown(ctx) - 1;
        gt_text_set_countdown.set(ctx, left);
        if (left != 0) return;
    }
    const gt_state st = gt_status(ctx);
    st.set_state(gt_states::opening);
    text_set_reset.set(ctx, 0);
    // Set here because state_opening only counts down and never gives the counter its starting
    // value.
    gt_opening_countdown.set(ctx, opening_passes);
    const game_flow_record flow = game_flow(ctx);
    if (st.choice() != (u32)flow.language()) {
        // The old table must be unloaded before the language changes, since its ids are looked up
        // from the language still in force.
        call<text_table_unload>(ctx, text_table_ids(ctx, (u32)flow.language()));
        flow.set_language((s32)st.choice());
        call<text_table_load>(ctx, text_table_ids(ctx, st.choice()), 0);
    }
}

void state_opening(guest_context& ctx) {
    charge(ctx, 20);
    const gt_state st = gt_status(ctx);
    if ((s32)call<constant_forty>(ctx) != st.background())
        background_switch(ctx, (s32)call<constant_forty>(ctx), true);
    const s32 c = gt_opening_countdown(ctx);
    // A key ends the picture early only in the second part of the countdown. Otherwise the handler
    // returns until the counter reaches zero, and both ways end at the title.
    if (!(c < opening_skippable_below && pressed_any(ctx, pressed::any_key))) {
        gt_opening_countdown.set(ctx, c - 1);
        if (c - 1 != 0) return;
    }
    st.set_state(gt_states::title);
    st.set_list(gt_first_list.address());
}

void state_title(guest_context& ctx) {
    charge(ctx, 20);
    const gt_state st = gt_status(ctx);
    // The main list shows the same scrolling picture, so going back from it to the title leaves
    // this block alone and the music is not started again.
    if (background_switch(ctx, (s32)gt_scrolling_picture, true)) {
        call<music_init>(ctx, 1);
        game_flow(ctx).set_idle_frames(0);
        // The first showing plays track 16 and leaves the idle limit as it is. Later showings play
        // track 47 and set the limit to 900.
        if (title_music_started(ctx) != 0) {
            gt_idle_limit.set(ctx, title_idle_limit);
            call<music_track_play>(ctx, title_track, 0);
        } else {
            call<music_track_play>(ctx, first_title_track, 0);
            title_music_started.set(ctx, 1);
        }
    }
    st.set_list(gt_first_list.address());
    if (pressed_any(ctx, pressed::confirm)) {
        st.set_state(gt_states::main_list);
        confirmation_sound(ctx);
    }
}

void state_main_list(guest_context& ctx) {
    charge(ctx, 20);
    const gt_state st = gt_status(ctx);
    background_switch(ctx, (s32)gt_scrolling_picture, false);
    st.set_list(gt_main_list.address());
    call<gt_list_cursor_update>(ctx);
    if (pressed_any(ctx, pressed::confirm)) {
        // As on the options list, the entry's value is the next state. The menu has to be opened
        // here because state_menu_wait only polls for its result.
        st.set_state(st.choice());
        if (st.choice() == gt_states::menu_wait) call<menu_open>(ctx, 1);
        confirmation_sound(ctx);
    } else if (pressed_any(ctx, pressed::back)) {
        st.set_state(gt_states::title);
        confirmation_sound(ctx);
    }
}

void state_new_game(guest_context& ctx) { call<gt_level_start_request>(ctx); }

void state_menu_wait(guest_context& ctx) {
    charge(ctx, 12);
    background_switch(ctx, (s32)gt_scrolling_picture, false);
    const u32 result = menu_result_flags(ctx);
    // The flag is cleared as it is used, so this result is not taken again on a later wait. With
    // it unset, the state stays as it is and the wait goes on.
    if (result & menu_result::closed_without_load) {
        menu_result_flags.set(ctx, result & ~menu_result::closed_without_load);
        gt_status(ctx).set_state(gt_states::main_list);
    }
}

}  // namespace front_end
