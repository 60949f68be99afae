// The in-game pause menu: a page state machine over scripted 2-D overlays.
// The pictures and texts are the page scripts'; the menu moves the cursor
// highlight, the level bars and the stereo marker by rewriting halfwords at
// fixed places inside them, and applies the options.
#include "game/kernel/display.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/pause_script.h"
#include "game/records/game_object.h"
#include "game/records/input_action.h"
#include "game/records/player_private_fields.h"
#include "game/records/stream_options.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
// Latch value with which the menu marks an action as used. is_free accepts this value as well as
// 0, so the menu can go on reading an action it claimed on an earlier frame, while an action
// latched with another value is ignored.
constexpr u32 menu_claim = 18;
constexpr u32 hud_pause = 0x80;
constexpr u16 reticle_hidden = 0x40;
constexpr u32 overlay_mode = 1;
// Both the spacing of the option rows in pause_option_list and the height of the highlight box in
// cursor_box, so the box covers exactly one row.
constexpr s32 line_height = 13;
enum : u32 { dir_up = 0, dir_down = 1, dir_left = 2, dir_right = 3 };

// The bindings are a table of action addresses that the game addresses by byte offset.
input_action direction(guest_context& ctx, u32 d) { return action_table(ctx, d); }
bool is_free(const input_action& a) { return a.latch() == 0 || a.latch() == menu_claim; }
bool pressed(const input_action& a) { return is_free(a) && (a.state() & input_action_pressed) != 0; }
bool held(const input_action& a) { return is_free(a) && (a.state() & input_action_held) != 0; }
void claim(const input_action& a) { a.set_latch(menu_claim); }

// The last argument carries a level: the voice and music rows of page_audio pass flags 8 and the
// new setting with it.
void play(guest_context& ctx, u32 sound, u32 flags = 0, u32 level = 0) {
    call<sound_play>(ctx, sound, flags, 0u, 0u, level);
}

// Starts the page overlay and the fixed overlay beside it. When either cannot
// be had, the other is freed again and both handles stay 0.
bool overlays_start(guest_context& ctx, u32 script) {
    const u32 view = main_view(ctx);
    const u32 page = call<overlay_script_start>(ctx, script, view, overlay_mode);
    // The fixed overlay is tried only once the page overlay exists, so on failure the page handle
    // is the only one that can need freeing.
    const u32 fixed = page ? call<overlay_script_start>(ctx, pause_fixed_script, view, overlay_mode) : 0;
    if (page != 0 && fixed != 0) {
        pause_page_overlay.set(ctx, page);
        // Despite its name this word holds the handle of the fixed overlay, which pause_menu_close
        // and pause_menu_update later free.
        pause_menu_flag.set(ctx, fixed);
        return true;
    }
    if (page != 0) call<list_node_unlink_free>(ctx, page);
    pause_page_overlay.set(ctx, 0);
    pause_menu_flag.set(ctx, 0);
    log_printf("pause menu: no memory for the page overlays, menu not shown\n");
    return false;
}

// Changes a single bit of the hero's weapon state and keeps the others. Without a hero or its
// private block there is nothing to change, and the call does nothing.
void reticle_hide(guest_context& ctx, bool hide) {
    const u32 hero = hero_object(ctx);
    if (hero == 0) return;
    const u32 block = game_object(ctx, hero).private_block();
    if (block == 0) return;
    player_private p(ctx, block);
    const aim_targets w = p.weapon_state();
    w.set_flags(hide ? (u16)(w.flags() | reticle_hidden) : (u16)(w.flags() & ~reticle_hidden));
}

void close_menu(guest_context& ctx) {
    // Already done when take_press led here, but page_quit also gets here through a confirmed
    // option, where the pause action has not been claimed yet.
    claim(bound_action(ctx, binding_pause));
    play(ctx, select_sound);
    call<pause_menu_close>(ctx);
}
// Only records the request. The overlays are swapped at the start of the next pause_menu_update,
// before it dispatches on pause_page, so a page function first runs with its own script showing.
// The script and the state must therefore belong together. Callers pass false for sound after a
// confirm, because pause_option_list has already played select_sound.
void go_to(guest_context& ctx, u32 script, s32 state, bool sound) {
    pause_pending_script.set(ctx, script);
    pause_page.set(ctx, state);
    if (sound) play(ctx, select_sound);
}
// pressed-and-free check that claims the action when it reacts.
bool take_press(guest_context& ctx, const input_action& a) {
    if (!pressed(a)) return false;
    claim(a);
    (void)ctx;
    return true;
}

// The highlight box: its top row at two places, its bottom (13 lower) at two more.
void cursor_box(guest_context& ctx, const pause_cursor_box& box) {
    // Valid only after pause_option_list has run in this frame: until then pause_cursor_y may
    // still hold the unplaced marker, which would be written into the script as a coordinate.
    const s32 y = pause_cursor_y(ctx);
    box.set_top_a((s16)y);
    box.set_top_b((s16)y);
    box.set_bottom_a((s16)(y + line_height));
    box.set_bottom_b((s16)(y + line_height));
}
pause_cursor_box choice_cursor(guest_context& ctx, u32 script) { return pause_choice_script(ctx, script).cursor(); }

// Option ids 2 to 6 are the rows, 13 apart from y 87, so id 4 sits at 113. The cases break instead
// of returning, so the row colour and highlight are refreshed even on the frame that leaves the
// page.
void page_main(guest_context& ctx) {
    if (take_press(ctx, bound_action(ctx, binding_pause))) return close_menu(ctx);
    game_options_record opt = game_options(ctx);
    const bool vibration = (game_flow(ctx).flags() & 1) != 0;
    switch (call<pause_option_list>(ctx, pause_main_id.address, 2u, 6u, 87u)) {
    case 2: call<pause_menu_close>(ctx); break;
    // The quit page opens on id 9, the choice that returns to the main page, so quitting takes a
    // deliberate move to id 8.
    case 3: pause_quit_id.set(ctx, 9), go_to(ctx, pause_script::quit, 3, false); break;
    case 4:
        // Without the flag the row can still be selected and confirmed, but no page opens; only
        // its colour set below differs.
        if (vibration) {
            // Opens on the current setting: 14 with the bit clear, 15 with it set. This relies on
            // vibration_off having the value 1, as a higher bit would give an id outside the
            // page's range.
            pause_vibration_id.set(ctx, 14 + (s32)(opt.flags() & option_bits::vibration_off));
            go_to(ctx, pause_script::vibration, 4, false);
        }
        break;
    case 5:
        // Copies for page_audio: the three levels are kept to be restored on back, while the
        // fourth word is the pending output mode, 1 for stereo and 0 for mono. The saved words are
        // shared with the display pages, so they hold good only until another page is entered.
        pause_saved_a.set(ctx, opt.voice_level_b());
        pause_saved_b.set(ctx, opt.music_level());
        pause_saved_c.set(ctx, opt.effects_level_b());
        pause_saved_d.set(ctx, (opt.flags() & option_bits::mono) == 0 ? 1 : 0);
        pause_audio_id.set(ctx, 18);
        go_to(ctx, pause_script::audio, 5, false);
        break;
    case 6: pause_display_id.set(ctx, 16), go_to(ctx, pause_script::display, 6, false); break;
    default: break;
    }
    const pause_main_script script(ctx, pause_script::main);
    script.set_vibration_colour(vibration ? 42 : 45);
    cursor_box(ctx, script.cursor());
}

void page_quit(guest_context& ctx) {
    if (take_press(ctx, bound_action(ctx, binding_pause))) return close_menu(ctx);
    if (take_press(ctx, bound_action(ctx, binding_back))) return go_to(ctx, pause_script::main, 1, true);
    switch (call<pause_option_list>(ctx, pause_quit_id.address, 8u, 9u, 107u)) {
    case 8:
        game_flow(ctx).set_exit_code(1);
        return close_menu(ctx);
    case 9: return go_to(ctx, pause_script::main, 1, false);
    default: cursor_box(ctx, choice_cursor(ctx, pause_script::quit));
    }
}

void page_vibration(guest_context& ctx) {
    if (take_press(ctx, bound_action(ctx, binding_pause))) return close_menu(ctx);
    if (take_press(ctx, bound_action(ctx, binding_back))) return go_to(ctx, pause_script::main, 1, true);
    // The flag is tested on each update of this page, so losing it while the page is open leads
    // back to the main page without a sound.
    if ((game_flow(ctx).flags() & 1) == 0) return go_to(ctx, pause_script::main, 1, false);
    game_options_record opt = game_options(ctx);
    switch (call<pause_option_list>(ctx, pause_vibration_id.address, 14u, 15u, 107u)) {
    case 14: opt.set_flags(opt.flags() & ~option_bits::vibration_off); return go_to(ctx, pause_script::main, 1, false);
    case 15: opt.set_flags(opt.flags() | option_bits::vibration_off); return go_to(ctx, pause_script::main, 1, false);
    default: cursor_box(ctx, choice_cursor(ctx, pause_script::vibration));
    }
}

// Brings three things into line with the pending mode: the mono option bit, the sound output call
// and bit 0 of the stream output flags. The mono bit is cleared first, so only the mono branch has
// to set it again.
void output_mode_apply(guest_context& ctx) {
    game_options_record opt = game_options(ctx);
    stream_options so(ctx, stream_options_pointer(ctx));
    opt.set_flags(opt.flags() & ~option_bits::mono);
    if (pause_saved_d(ctx) == 1) {
        call<sound_output_stereo>(ctx);
        so.set_output_flags(so.output_flags() | 1);
    } else {
        opt.set_flags(opt.flags() | option_bits::mono);
        call<sound_output_mono>(ctx);
        so.set_output_flags(so.output_flags() & ~1u);
    }
}

// Levels are written to the options as they change, so pause and confirm keep them and back must
// restore them. The output mode works the other way: it stays in pause_saved_d until
// output_mode_apply runs, so back drops it by not calling that.
void page_audio(guest_context& ctx) {
    game_options_record opt = game_options(ctx);
    if (take_press(ctx, bound_action(ctx, binding_pause))) {
        output_mode_apply(ctx);
        return close_menu(ctx);
    }
    if (take_press(ctx, bound_action(ctx, binding_back))) {
        opt.set_voice_level_b(pause_saved_a(ctx));
        opt.set_voice_level_a(pause_saved_a(ctx));
        opt.set_music_level(pause_saved_b(ctx));
        opt.set_effects_level_a((u16)pause_saved_c(ctx));
        opt.set_effects_level_b((u16)pause_saved_c(ctx));
        return go_to(ctx, pause_script::main, 1, true);
    }
    const u32 chosen = call<pause_option_list>(ctx, pause_audio_id.address, 18u, 21u, 94u);
    auto set_pair = [&](s32 v) { opt.set_voice_level_a(v), opt.set_voice_level_b(v); };
    auto set_third = [&](u32 v) { opt.set_effects_level_a((u16)v), opt.set_effects_level_b((u16)v); };
    // Read after pause_option_list, so a move up or down in this frame already decides which row
    // left and right act on.
    const s32 id = pause_audio_id(ctx);
    // There is no repeat delay here: a held direction changes a level on every update. If both are
    // held, left is applied first and right then works on its result.
    for (u32 d : {(u32)dir_left, (u32)dir_right}) {
        input_action a = direction(ctx, d);
        if (!held(a)) continue;
        claim(a);
        const bool left = d == dir_left;
        switch (id) {
        case 18:
        case 19: {
            const s32 v = id == 18 ? opt.voice_level_b() : opt.music_level();
            s32 nv;
            bool sound = true;
            // Steps of 5 kept within 0 to 127. A step that would overshoot is cut to the end and
            // stays silent: 3 goes to 0 without a sound, while 5 goes to 0 with one. Holding the
            // direction at the end is silent too.
            if (left) nv = v < 5 ? (sound = false, 0) : v - 5;
            else nv = v > 122 ? (sound = false, 127) : v + 5;
            id == 18 ? set_pair(nv) : opt.set_music_level(nv);
            if (sound) play(ctx, cursor_sound, 8, (u32)nv);
            break;
        }
        case 20:
            if (left) {
                if (opt.effects_level_b() < 640) set_third(0);
                else set_third(opt.effects_level_a() - 640u), play(ctx, cursor_sound);
            } else {
                // The largest value that still takes a full step is 15743, since 15743 + 640 is
                // 16383, or 0x3fff. Anything above goes straight to that maximum, silently.
                if (opt.effects_level_b() > 15743) set_third(0x3fff);
                else set_third(opt.effects_level_a() + 640u), play(ctx, cursor_sound);
            }
            break;
        case 21:
            // Left selects stereo and right mono. Testing the current value first makes the sound
            // play only on a real change, not on every frame the direction is held.
            if (left && pause_saved_d(ctx) == 0) pause_saved_d.set(ctx, 1), play(ctx, cursor_sound);
            if (!left && pause_saved_d(ctx) == 1) pause_saved_d.set(ctx, 0), play(ctx, cursor_sound);
            break;
        default: break;
        }
    }
    // Confirming on any of the four rows accepts the whole page.
    if (chosen != 0) {
        output_mode_apply(ctx);
        go_to(ctx, pause_script::main, 1, false);
        play(ctx, cursor_sound);
        return;
    }
    const pause_audio_script s(ctx, pause_script::audio);
    // Scales 0 to 127 to a fraction where 4096 is full. Level 64 gives 2064, and pause_bar_set
    // then puts the right edge at 257 + 69 = 326.
    call<pause_bar_set>(ctx, s.voice_bar(), 256, 396, guest_sdiv(opt.voice_level_b() * 4096, 127).quot);
    call<pause_bar_set>(ctx, s.music_bar(), 256, 396, guest_sdiv(opt.music_level() * 4096, 127).quot);
    call<pause_bar_set>(ctx, s.effects_bar(), 256, 396, guest_sdiv((s32)opt.effects_level_b() * 4096, 16383).quot);
    const bool stereo = pause_saved_d(ctx) == 1;
    s.set_marker_left_a(stereo ? 256 : 320);
    s.set_marker_left_b(stereo ? 256 : 320);
    s.set_marker_right_a(stereo ? 320 : 384);
    s.set_marker_right_b(stereo ? 320 : 384);
    cursor_box(ctx, s.cursor());
    // Six lines below the top puts the mark in the middle of the 13-line box.
    s.set_cursor_mark_y((s16)(pause_cursor_y(ctx) + 6));
}

void page_display(guest_context& ctx) {
    if (take_press(ctx, bound_action(ctx, binding_pause))) return close_menu(ctx);
    if (take_press(ctx, bound_action(ctx, binding_back))) return go_to(ctx, pause_script::main, 1, true);
    game_options_record opt = game_options(ctx);
    switch (call<pause_option_list>(ctx, pause_display_id.address, 16u, 17u, 107u)) {
    case 16:
        // Here the saved words become the working position, which page_screen_position edits.
        pause_saved_a.set(ctx, opt.screen_x());
        pause_saved_b.set(ctx, opt.screen_y());
        return go_to(ctx, pause_script::screen_position, 16, false);
    case 17:
        pause_saved_a.set(ctx, opt.depth_cue_offset());
        return go_to(ctx, pause_script::depth_cue, 17, false);
    default: cursor_box(ctx, choice_cursor(ctx, pause_script::display));
    }
}

// The roles are the reverse of page_depth_cue: the saved words hold the position being edited and
// the options keep the old one until store runs. The display follows the edit at once, so back has
// to send it the old offset again.
void page_screen_position(guest_context& ctx) {
    game_options_record opt = game_options(ctx);
    auto store = [&] {
        opt.set_screen_x((s16)pause_saved_a(ctx));
        opt.set_screen_y((s16)pause_saved_b(ctx));
    };
    if (take_press(ctx, bound_action(ctx, binding_pause))) {
        store();
        return close_menu(ctx);
    }
    if (take_press(ctx, bound_action(ctx, binding_confirm))) {
        store();
        return go_to(ctx, pause_script::display, 6, true);
    }
    if (take_press(ctx, bound_action(ctx, binding_back))) {
        call<display_set_screen_offset>(ctx, (u32)(s32)opt.screen_x(), (u32)(s32)opt.screen_y());
        return go_to(ctx, pause_script::display, 6, true);
    }
    s32 x = pause_saved_a(ctx), y = pause_saved_b(ctx);
    struct step { u32 dir; bool ok; s32 dx, dy; };
    // The limits are all tested on the position at the start of the update. From an even x the
    // steps of 2 stay within -8 and 16: -6 may still go to -8, which then fails the test. y runs
    // from 0 to 16.
    const step steps[] = {{dir_left, x >= -7, -2, 0}, {dir_right, x < 16, 2, 0}, {dir_up, y > 0, 0, -1}, {dir_down, y < 16, 0, 1}};
    for (const step& s : steps) {
        input_action a = direction(ctx, s.dir);
        if (!held(a)) continue;
        // Claimed even at the limit, so the menu still holds the input when nothing moves.
        claim(a);
        if (!s.ok) continue;
        x += s.dx, y += s.dy;
        play(ctx, cursor_sound);
    }
    pause_saved_a.set(ctx, x);
    pause_saved_b.set(ctx, y);
    call<display_set_screen_offset>(ctx, (u32)x, (u32)y);
}

// Edits the option itself, with the value from before the page in pause_saved_a. Pause and confirm
// therefore have nothing to store, while back writes the old value and must update the tables
// again.
void page_depth_cue(guest_context& ctx) {
    game_options_record opt = game_options(ctx);
    if (take_press(ctx, bound_action(ctx, binding_pause))) return close_menu(ctx);
    if (take_press(ctx, bound_action(ctx, binding_confirm))) return go_to(ctx, pause_script::display, 6, true);
    if (take_press(ctx, bound_action(ctx, binding_back))) {
        opt.set_depth_cue_offset((s16)pause_saved_a(ctx));
        call<depth_cue_tables_update>(ctx);
        return go_to(ctx, pause_script::display, 6, true);
    }
    const s32 before = opt.depth_cue_offset();
    s32 v = before;
    bool moved = false;
    input_action l = direction(ctx, dir_left), r = direction(ctx, dir_right);
    if (held(l)) claim(l), v -= 64, moved = true;
    if (held(r)) claim(r), v += 64, moved = true;
    // The range spans 8192, so adding 3072 and halving gives the bar its 0 to 4096 fraction. An
    // offset of 0 gives 1536, which places the bar's edge at 286.
    v = v < -3072 ? -3072 : v > 5120 ? 5120 : v;
    opt.set_depth_cue_offset((s16)v);
    call<depth_cue_tables_update>(ctx);
    call<pause_bar_set>(ctx, pause_depth_cue_script(ctx, pause_script::depth_cue).bar(), 236, 372, (v + 3072) >> 1);
    // Left and right held together cancel out, and a step against the limit is clamped back; both
    // leave v unchanged and so make no sound.
    if (moved && v != before) play(ctx, cursor_sound);
}
}  // namespace

// Opens on the main page; without the overlays the game is not paused.
GUEST_FUNCTION(0x80050760, pause_menu_open, () -> void) {
    charge(ctx, 30);
    // Comes before any other state is touched, so a failure leaves the game exactly as it was.
    if (!overlays_start(ctx, pause_script::main)) return;
    game_flow(ctx).set_world_mode(1);
    pause_page.set(ctx, 1);
    pause_cursor_y.set(ctx, pause_cursor_unplaced);
    pause_main_id.set(ctx, 2);
    // A request left over here would make the first update swap the main page for another.
    pause_pending_script.set(ctx, 0);
    game_progress_record gp = game_progress(ctx);
    gp.set_flags(gp.flags() | progress_bits::paused);
    reticle_hide(ctx, true);
    hud_flags.set(ctx, hud_flags(ctx) | hud_pause);
}

// Undoes what pause_menu_open set. Zero handles are skipped, so it also works after overlays_start
// has failed, and clearing them after the free keeps a second call from freeing them twice.
GUEST_FUNCTION(0x800507f8, pause_menu_close, () -> void) {
    charge(ctx, 20);
    if (pause_menu_flag(ctx) != 0) call<list_node_unlink_free>(ctx, pause_menu_flag(ctx));
    if (pause_page_overlay(ctx) != 0) call<list_node_unlink_free>(ctx, pause_page_overlay(ctx));
    game_flow(ctx).set_world_mode(0);
    game_progress_record gp = game_progress(ctx);
    gp.set_flags(gp.flags() & ~progress_bits::paused);
    pause_page_overlay.set(ctx, 0);
    pause_menu_flag.set(ctx, 0);
    hud_flags.set(ctx, hud_flags(ctx) & ~hud_pause);
    reticle_hide(ctx, false);
}

GUEST_FUNCTION(0x8005086c, pause_menu_update, () -> void) {
    charge(ctx, 20);
    if (const u32 script = pause_pending_script(ctx); script != 0) {
        // Makes pause_option_list put the highlight straight on the new page's selected row
        // instead of sliding it from the old page's position.
        pause_cursor_y.set(ctx, pause_cursor_unplaced);
        call<list_node_unlink_free>(ctx, pause_page_overlay(ctx));
        call<list_node_unlink_free>(ctx, pause_menu_flag(ctx));
        pause_page_overlay.set(ctx, 0);
        pause_menu_flag.set(ctx, 0);
        // Cleared before the start is tried, so a failed request is not repeated on a later
        // update.
        pause_pending_script.set(ctx, 0);
        if (!overlays_start(ctx, script)) {
            call<pause_menu_close>(ctx);  // the game goes on rather than staying paused without a menu
            return;
        }
    }
    switch (pause_page(ctx)) {
    case 1: page_main(ctx); break;
    case 3: page_quit(ctx); break;
    case 4: page_vibration(ctx); break;
    case 5: page_audio(ctx); break;
    case 6: page_display(ctx); break;
    case 16: page_screen_position(ctx); break;
    case 17: page_depth_cue(ctx); break;
    default: break;  // 2 and 7 .. 15 do nothing
    }
}

// Up and down with auto-repeat (a fresh press at once, then after 7 frames,
// then every 2), a sliding highlight, and the confirm action.
GUEST_FUNCTION(0x80051a74, pause_option_list, (u32 id_word, s32 lowest, s32 highest, s32 first_y) -> s32) {
    // id_word is the address of the word holding the selected id, which is updated in place. The
    // result is that id on confirm and 0 otherwise, so 0 cannot serve as an option id.
    charge(ctx, 30);
    s32 id = (s32)guest_read32(ctx, id_word);
    auto y_of = [&](s32 i) { return (i - lowest) * line_height + first_y; };
    if (pause_cursor_y(ctx) == pause_cursor_unplaced) {
        pause_cursor_y.set(ctx, y_of(id));
        pause_cursor_target.set(ctx, y_of(id));
    }
    input_action up = direction(ctx, dir_up), down = direction(ctx, dir_down);
    // Up wins when both are held, and only the direction used is claimed.
    const bool use_up = held(up), use_down = !use_up && held(down);
    if (use_up || use_down) {
        input_action& a = use_up ? up : down;
        claim(a);
        // With no direction held the counter rests at 6. A fresh press takes it to 5, moves, and
        // adds 2 to make 7; seven held frames later it reaches 0, moves again and is set to 2,
        // giving a move every second frame.
        const u16 counter = (u16)(pause_repeat_counter(ctx) - 1);
        pause_repeat_counter.set(ctx, counter);
        if (counter == 0 || (a.state() & input_action_pressed) != 0) {
            // The list does not wrap. At either end there is no move and no sound, but the counter
            // is still raised below; left at 0, the next decrement would wrap it to 65535.
            if (use_up ? id > lowest : id < highest) {
                id += use_up ? -1 : 1;
                guest_write32(ctx, id_word, (u32)id);
                pause_cursor_target.set(ctx, y_of(id));
                play(ctx, cursor_sound);
            }
            pause_repeat_counter.set(ctx, (u16)(pause_repeat_counter(ctx) + 2));
        }
    } else {
        pause_repeat_counter.set(ctx, 6);
    }
    const s32 y = pause_cursor_y(ctx), target = pause_cursor_target(ctx);
    // Covers half the remaining distance, rounded up so that the last line is not left over. A
    // 13-line move takes steps of 7, 3, 2 and 1.
    if (y < target) pause_cursor_y.set(ctx, y + ((target - y + 1) >> 1));
    else if (y > target) pause_cursor_y.set(ctx, y - ((y - target + 1) >> 1));
    input_action confirm = bound_action(ctx, binding_confirm);
    if (pressed(confirm)) {
        claim(confirm);
        play(ctx, select_sound);
        return id;
    }
    return 0;
}

// Moves only the right edge, stored at two places. Fraction 0 puts it at left + 1 and 4096 at
// limit - 2, so the audio bars run from 257 to 394. The fraction is not clamped here; callers must
// keep it within 0 to 4096.
GUEST_FUNCTION(0x80051cf8, pause_bar_set, (pause_bar bar, s32 left, s32 limit, s32 fraction) -> void) {
    charge(ctx, 12);
    const s32 x = left + 1 + (((limit - left - 3) * fraction) >> 12);
    bar.set_right_a((s16)x);
    bar.set_right_b((s16)x);
}
