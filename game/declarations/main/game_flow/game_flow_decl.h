// The game's flow: its main routine and one-time set-up, the top-level state
// machine with the front-end hand-over, the six lifecycle dispatchers that
// call every module's steps in a fixed order, and the session frame loop with
// the frame draw.
#pragma once
#include "game/records/area_entry.h"
#include "game/records/demo_record.h"
#include "game/records/hud_model_descriptor.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_options.h"
#include "game/records/game_progress.h"
#include "game/records/guest_global.h"
#include "game/records/input_action.h"
#include "game/records/level_entry.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/game_flow/level_data_decl.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8004b1f8, game_main, () -> s32);  // -> 0
GUEST_DECLARE(0x8004b228, system_init, () -> void);
// The archive entry of the front end's vibration page picture (no native body).
GUEST_IMPORT(0x80037290, vibration_picture_id, () -> u32, disc_code);
GUEST_DECLARE(0x80037298, startup_picture_entry, () -> u32);  // -> 38
GUEST_DECLARE(0x800372a0, constant_forty, () -> u32);         // -> 40
GUEST_DECLARE(0x800372a8, startup_picture_show, () -> void);
GUEST_DECLARE(0x8003736c, game_state_machine, () -> void);
GUEST_DECLARE(0x800376cc, modules_begin, () -> void);
GUEST_DECLARE(0x8003777c, modules_load, () -> void);
GUEST_DECLARE(0x8003798c, modules_init, () -> void);
GUEST_DECLARE(0x80037bfc, modules_shutdown, () -> void);
GUEST_DECLARE(0x80037ef8, modules_unload, () -> void);
GUEST_DECLARE(0x80038044, modules_end, () -> void);
GUEST_DECLARE(0x80038094, session_frame_loop, () -> void);
GUEST_DECLARE(0x80038440, game_frame_draw, (u32 frozen) -> void);  // frozen 1 while the world is frozen
GUEST_DECLARE(0x800386bc, pause_request_check, () -> u32);  // -> 1 when the pause menu should open
GUEST_DECLARE(0x8003884c, inventory_request_allowed, () -> u32);  // -> 1 allowed
GUEST_DECLARE(0x80038880, level_completed_mark, (u32 level) -> void);  // the low 16 bits are the level
GUEST_DECLARE(0x800388a8, next_level_request, () -> void);
// Render views of the HUD's and inventory's models.
GUEST_DECLARE(0x80038570, hud_model_create, (hud_model_descriptor descriptor, hud_model_handles handles) -> u32);  // -> view
GUEST_DECLARE(0x80038674, hud_model_destroy, (u32 view, hud_model_handles handles) -> void);
GUEST_DECLARE(0x80059108, frontend_load, () -> void);
GUEST_DECLARE(0x800591d4, frontend_run, () -> void);
GUEST_DECLARE(0x80059200, frontend_unload, () -> void);
// The title screen's idle routine, run in rotation when no button was pressed for a while.
GUEST_IMPORT(0x80059238, frontend_idle_routine, (u32 index) -> void, disc_code);  // index 0..3

// Steps of the other flow modules: input, level data, cutscenes, menus, saved
// games and demos and code modules (input and level data have headers of
// their own; the scene lights are the object manager's).
GUEST_DECLARE(0x800452bc, cutscene_init, () -> void);
GUEST_DECLARE(0x800454c4, cutscene_shutdown, () -> void);
GUEST_DECLARE(0x80045918, cutscene_update, () -> void);
GUEST_DECLARE(0x800592e0, demo_end_check, () -> void);
GUEST_DECLARE(0x80059548, demo_input_step, () -> void);
GUEST_DECLARE(0x80059318, demo_session_load, () -> void);
GUEST_DECLARE(0x800593b4, demo_session_apply, () -> void);
GUEST_DECLARE(0x800593d4, demo_session_start, () -> void);
GUEST_DECLARE(0x80059440, demo_settings_restore, () -> void);
GUEST_GLOBAL_ARRAY(u8, level_state_table, 0x800f141c, 128);
// The level countdown a level keeps in the table's word at byte 112: the last
// count read, -1 right after a restart from it, 0 when there is nothing to restart.
GUEST_GLOBAL_VIEW(s32, level_countdown_store, 0x800f148c, level_state_table);  // its bytes 112 to 115
// Demos: the record and recording, the options and counters kept aside
// while one plays, and the seeds it clears.
GUEST_GP_GLOBAL(demo_record, demo, 18020, 0x800f4274);
GUEST_GP_GLOBAL(demo_saved_options_record, demo_saved_options, 18000, 0x800f4260);
GUEST_GP_GLOBAL(u32, demo_kept_seed, 2964, 0x800f07a4);
GUEST_GP_GLOBAL(u32, demo_kept_game_frames, 2968, 0x800f07a8);
GUEST_GP_GLOBAL(u32, demo_kept_drawn_frames, 2972, 0x800f07ac);
GUEST_GP_GLOBAL(u32, demo_kept_session_frames, 2976, 0x800f07b0);
GUEST_GP_GLOBAL(u32, random_seed_c, 4, 0x800efc14);
GUEST_GLOBAL_ARRAY(u32, demo_case_table, 0x800be0b0, 7);  // by demo state
namespace demo_case {
constexpr u32 watch = 0x80059590, play = 0x800595f8, none = 0x80059674;
}
constexpr u32 demo_fade = 0x800d0a58;    // fade descriptor of a demo's end
constexpr u32 audio_music_off = 0x20;    // audio_options flag

// Records of the flow.
GUEST_GP_GLOBAL(game_flow_record, game_flow, 7972, 0x800f1b34);
GUEST_GP_GLOBAL(game_progress_record, game_progress, 6412, 0x800f151c);
GUEST_GP_GLOBAL(game_options_record, game_options, 6484, 0x800f1564);
// The one linear congruential generator many modules step in place.
GUEST_GP_GLOBAL(u32, game_random_seed, 2288, 0x800f0500);
// Steps the generator and answers its next value, 0..32767.
inline u32 game_random_next(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}
constexpr u32 audio_options = 0x800f1568;  // game_options +4, the sound code's options
GUEST_GP_GLOBAL(u32, start_mode, 256, 0x800efd10);
namespace start_modes {
constexpr u32 plain = 0, saved_game = 1, demo_a = 2, demo_b = 3;
}
// The exit-code table: eight code addresses, the cases of the session's end.
GUEST_GLOBAL_ARRAY(u32, exit_code_table, 0x800bd7c4, 8);
namespace exit_case {
constexpr u32 title_a = 0x800375e8, title_b = 0x800375f4, load = 0x80037600, title_c = 0x8003760c,
              game_over = 0x80037618, again = 0x80037624;
}

// Levels and areas.
GUEST_GLOBAL_ARRAY(level_entry, level_table, 0x800d1f78, 24);  // levels 0 to 23
// Archive entry of the text table by language: room for one entry, the
// camera's up vector follows at 0x800cbe18 (the language is not checked).
GUEST_GLOBAL_ARRAY(u32, text_table_ids, 0x800cbe14, 1);
constexpr u32 session_fade = 0x800cbe38;                 // fade-in descriptor
// Bit 0 completed. The flags are +884 of the weapon_inventory record, so the
// game saves them with it.
GUEST_GLOBAL_ARRAY_VIEW(u8, level_completed_flags, 0x800f3c48, 32, weapon_inventory);

// The session's render view, light node and its item; the loaded code module.
GUEST_GP_GLOBAL(u32, main_view, 2532, 0x800f05f4);
GUEST_GP_GLOBAL(u32, light_node, 2524, 0x800f05ec);
GUEST_GP_GLOBAL(u32, light_item, 2536, 0x800f05f8);
GUEST_GP_GLOBAL(u32, loaded_module, 668, 0x800efeac);
constexpr u32 process_list = 0x800f154c;

// Frame loop state.
GUEST_GP_GLOBAL(u32, last_frame_vblank, 260, 0x800efd14);
GUEST_GP_GLOBAL(s32, pad_link_state, 224, 0x800efcf0);
GUEST_GP_GLOBAL(u32, frame_count_copy, 228, 0x800efcf4);  // session frames, for draw code
GUEST_GP_GLOBAL(u32, menu_active, 2520, 0x800f05e8);
GUEST_GP_GLOBAL(u32, pause_menu_flag, 588, 0x800efe5c);
GUEST_GP_GLOBAL(u32, hud_inset_view, 600, 0x800efe68);
GUEST_GP_GLOBAL(u32, hud_view, 2568, 0x800f0618);
GUEST_GP_GLOBAL(u32, inventory_view, 2716, 0x800f06ac);
// Play modifiers (cheats): 0x1 no health lost, 0x4 no armour lost, 0x20 the
// player hits four times as hard. Cleared before each front-end run.
GUEST_GP_GLOBAL(u32, play_modifier_flags, 60, 0x800efc4c);
namespace play_modifier {
constexpr u32 no_health_loss = 0x1, no_armour_loss = 0x4, quad_damage = 0x20;
}


// Set-up data of the executable.
constexpr u32 frontend_file_name = 0x800be0a0;
constexpr u32 archive_file_name = 0x800bdd64;
constexpr u32 archive_table_data = 0x800c0030;
constexpr u32 archive_second_name = 0x800bdd74;
constexpr u32 memory_report_rule = 0x800bdd10;
constexpr u32 memory_report_lines[4] = {0x800bdd24, 0x800bdd34, 0x800bdd44, 0x800bdd54};
GUEST_GLOBAL(u32, memory_size_a, 0x800edf88);
GUEST_GLOBAL(u32, memory_size_b, 0x800edf90);
GUEST_GLOBAL(u32, memory_size_c, 0x800edf98);
constexpr u32 startup_picture = 38;  // archive entries
constexpr u32 common_textures = 0;
constexpr u32 common_resources = 7;
