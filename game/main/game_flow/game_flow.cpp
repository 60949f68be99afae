/*
 * Runs the game from start-up to quit: game_main sets up the hardware and archive, then hands over
 * to a state machine that alternates between the front end and levels. The lifecycle dispatchers
 * nest: begin and end enclose a stay in the inner state loop, load and unload enclose a level,
 * init and shutdown enclose a session, so a restart repeats only the innermost pair. Inside a
 * session the frame loop updates and draws until an exit code is set, and the state machine turns
 * that code into the next state. The game_flow and game_progress records carry the state, exit
 * code, music requests, level and area between these steps, so the order in which they are written
 * matters.
 */
#include "game/declarations/main/game_flow/game_flow_decl.h"

#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/kernel/archive.h"
#include "game/kernel/disc_file.h"
#include "game/kernel/draw_lists.h"
#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/kernel/heap.h"
#include "game/library/interrupts.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/kernel/startup.h"
#include "game/library/vblank.h"
#include "game/library/cd_lib.h"
#include "game/library/clib.h"
#include "game/library/gpu_lib.h"
#include "game/library/pad_lib.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/code_module_file.h"
#include "game/records/disc_file_record.h"
#include "game/records/game_object.h"
#include "game/records/render_view.h"
#include "game/records/startup_picture.h"
#include "game/records/stream_options.h"
#include "game/records/vram_rect.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

namespace {
// Entry handlers of the archive's entry types, registered in this order.
struct type_handler {
    // The archive entry type that the handler address below is registered for.
    u32 type;
    u32 handler;
};
// Types 6 and 7 share one handler, and type 0 is registered with the address 0. The whole table
// has to be in place before system_init processes its first entry, the start-up picture.
constexpr type_handler archive_handlers_in_order[] = {
    {0, 0},
    {1, texture_set_entry_handler},
    {5, kernel_entry_handler_5},
    {3, kernel_entry_handler_3},
    {4, kernel_entry_handler_4},
    {8, sound_entry_handler_8},
    {9, sound_entry_handler_9},
    {10, sound_entry_handler_10},
    {6, level_data_file_load::address},
    {7, level_data_file_load::address},
    {11, sky_block_relocate::address},
    {12, hud_model_load::address},
};
// Draw list records, registered in this order.
constexpr u32 draw_list_records[] = {0x800ecde0, 0x800ece34, 0x800ecd9c, 0x800db874, 0x800df05c, 0x800d0914};
// Records entered in the record table by the id in their first word.
constexpr u32 table_records[] = {0x800ee068, 0x800ee098, 0x800ee0b8, 0x800ee010, 0x800ee030,
                                 0x800ee0a8, 0x800ee0c8, 0x800ee020, 0x800ee040, 0x800ee078,
                                 0x800ee088, 0x800edff0, 0x800ee000};
// Face class records for the draw class table.
constexpr u32 face_class_records[] = {0x800ee050, 0x800ee05c, 0x800edf9c};

// The picture entry: width and height, then 16-bit pixels.

level_entry current_level(guest_context& ctx) { return level_table(ctx, (u32)game_progress(ctx).level()); }

// The index counts within the areas of the current level, so progress.level() must be set first,
// and the area has to exist in that level.
area_entry area_of(guest_context& ctx, s32 area) {
    return table_entry<area_entry>(ctx, current_level(ctx).areas(), (u32)area);
}

// modules_load and modules_unload both ask for this id, so the language must not change between
// them, or a different table would be unloaded than was loaded.
u32 current_text_table(guest_context& ctx) { return text_table_ids(ctx, (u32)game_flow(ctx).language()); }

// The stereo bit of the stream options (reached through the stream code's
// pointer, game_options + 16).
constexpr u32 stereo_bit = 0x1;

// startup_picture_show's frame: the rectangle of the upload.
struct picture_frame : guest_record {
    // The rectangle lives in a guest stack frame because vram_upload takes its guest address; a
    // host variable would have none.
    static constexpr u32 record_size = 16 + vram_rect::record_size;
    GUEST_SUBRECORD(vram_rect, rect, 16);
    using guest_record::guest_record;
};

// frontend_load's frame: the file record the disc search fills in.
struct frontend_frame : guest_record {
    static constexpr u32 record_size = 16 + 24;
    GUEST_SUBRECORD(disc_file, file, 16);
    using guest_record::guest_record;
};

// Runs a hook word of a level or area record when it is set.
void run_hook(guest_context& ctx, u32 hook) {
    if (hook != 0) call_address(ctx, hook);
}

// The resource sets of a level: resource_set addresses ended by 0.
u32 resource_set_count(guest_context& ctx, u32 list) {
    // The end word is not counted: a list of A, B, C, 0 gives 3. The list address itself must not
    // be 0, which the caller checks.
    u32 n = 0;
    while (guest_read32(ctx, list + 4 * n) != 0) {  // a plain array of words
        charge(ctx, 3);
        ++n;
    }
    return n;
}

// The pause and inventory checks take a press when the action's latch is free
// (0) or already theirs (7) and the press happened this frame.
bool take_press(guest_context& ctx, u32 binding) {
    // A success also claims the latch, so callers must test their other conditions first;
    // otherwise a press would be used up without any effect.
    input_action action = bound_action(ctx, binding);
    u32 latch = action.latch();
    if ((latch != 0 && latch != input_latch_taken) || (action.state() & input_action_pressed) == 0) return false;
    action.set_latch(input_latch_taken);
    return true;
}

s32 player_life_state(guest_context& ctx) { return game_object(ctx, player_object(ctx)).life_state(); }
}  // namespace

// ---------------------------------------------------------------------------
// Entry and set-up

GUEST_FUNCTION(0x8004b1f8, game_main, () -> s32) {
    // The state machine returns when the game quits, or when an exit case outside its own list has
    // been finished by guest code.
    charge(ctx, 8);
    call<static_init_run_once>(ctx);
    call<system_init>(ctx);
    call<game_state_machine>(ctx);
    return 0;
}

// Brings the machine up in order of need: devices first, then the heap, the renderer and the
// archive, then the handler tables that archive entries depend on. The start-up picture goes up
// before the common textures load, so there is something to see during that wait.
GUEST_FUNCTION(0x8004b228, system_init, () -> void) {
    charge(ctx, 40);
    call<gpu_reset>(ctx, 0);
    call<interrupt_system_init>(ctx);
    call<cd_init>(ctx);
    call<sound_system_init>(ctx, audio_options);
    call<gpu_reset>(ctx, 0);
    call<gpu_set_debug_level>(ctx, 0);
    call<gte_init>(ctx);

    // Memory report: a rule, four sizes in kilobytes, a rule.
    call<print_formatted>(ctx, memory_report_rule);
    const u32 sizes[4] = {memory_size_a(ctx), memory_size_b(ctx), memory_size_c(ctx), heap_length_word(ctx)};
    // Sizes are in bytes, and the shift by 10 gives kilobytes: 0x200000 prints as 2048.
    for (u32 i = 0; i < 4; ++i) call<print_formatted>(ctx, memory_report_lines[i], sizes[i] >> 10);
    call<print_formatted>(ctx, memory_report_rule);

    // The stack's share is taken off the heap length, so the end of that memory range is never
    // handed out as a heap block.
    call<heap_init>(ctx, heap_start_word(ctx), heap_length_word(ctx) - stack_size_word(ctx));
    call<render_init>(ctx);
    call<archive_open>(ctx, archive_file_name, archive_table_data, archive_second_name, archive_entry_limit);
    call<firmware_setup>(ctx, 0);
    call<pad_init>(ctx, 0);
    for (const type_handler& h : archive_handlers_in_order) call<archive_type_handler_set>(ctx, h.type, h.handler);
    for (u32 list : draw_list_records) call<draw_list_register>(ctx, list);
    call<texture_slot_table_set>(ctx, texture_frame_table.address, texture_frame_table.count);
    call<startup_picture_show>(ctx);

    // After processing, the loaded entry is released and the set trimmed, so the file's memory
    // does not stay in use. modules_load treats a level's textures the same way.
    call<archive_load>(ctx, common_textures);
    call<archive_entry_process>(ctx, common_textures);
    call<archive_entry_release>(ctx, common_textures);
    call<texture_set_trim>(ctx, common_textures);
    game_flow_record flow = game_flow(ctx);
    flow.set_flags(flow.flags() | game_flow_bits::textures_loaded);

    // This address is the stream options inside the game options, the same place stereo_bit refers
    // to.
    call<stream_files_locate>(ctx, game_options.address + 16);
    for (u32 record : table_records) call<table_register_by_id>(ctx, prim_renderer_table.address, record);
    for (u32 record : face_class_records) call<draw_class_register>(ctx, record);
}

GUEST_FUNCTION(0x80037298, startup_picture_entry, () -> u32) {
    charge(ctx, 2);
    return startup_picture;
}

GUEST_FUNCTION(0x800372a0, constant_forty, () -> u32) {
    charge(ctx, 2);
    return 40;
}

// Shows a still picture before the normal display set-up exists. The display stays off during the
// upload, so a half-written picture is never seen, and the archive entry is held just long enough
// for the transfer.
GUEST_FUNCTION(0x800372a8, startup_picture_show, () -> void) {
    charge(ctx, 30);
    guest_frame_of<picture_frame> frame(ctx);
    call<archive_load>(ctx, startup_picture);
    call<archive_entry_process>(ctx, startup_picture);
    // This record points into the loaded archive entry, so size and pixels can be read only until
    // the release at the end.
    const startup_picture_record picture(ctx, call<archive_entry_address>(ctx, startup_picture));
    call<display_init>(ctx, 2);
    call<display_set_screen_offset>(ctx, 0, 0);
    call<display_clear_all>(ctx);
    call<display_off>(ctx);
    const vram_rect rect = frame->rect();
    rect.set_x(0);
    rect.set_y(0);
    rect.set_w(picture.width());
    rect.set_h(picture.height());
    call<vram_upload>(ctx, rect.at, picture.pixels());
    // Waits for the transfer to finish. Without it the display could come on early, and the pixels
    // could be released while still being read.
    call<gpu_sync>(ctx, 0);
    call<display_on>(ctx);
    call<archive_entry_release>(ctx, startup_picture);
}

// ---------------------------------------------------------------------------
// State machine

GUEST_FUNCTION(0x8003736c, game_state_machine, () -> void) {
    charge(ctx, 20);
    game_flow_record flow = game_flow(ctx);
    game_options_record options = game_options(ctx);
    flow.set_state(game_state::title);
    options.set_screen_x(0);
    options.set_screen_y(0);
    options.set_depth_cue_offset(0);
    options.set_flags(options.flags() | option_bits::vibration_off);
    const stream_options stream(ctx, stream_options_pointer(ctx));
    if (options.flags() & option_bits::mono) {
        call<sound_output_mono>(ctx);
        stream.set_output_flags(stream.output_flags() & ~stereo_bit);
    } else {
        call<sound_output_stereo>(ctx);
        stream.set_output_flags(stream.output_flags() | stereo_bit);
    }

    while (flow.state() != game_state::quit) {
        charge(ctx, 8);
        flow.set_exit_code(0);
        flow.set_previous_state(flow.state());
        call<modules_begin>(ctx);
        // The title state set before the loop only gets the outer loop going; each pass replaces
        // it with front_end here, after keeping the old value as the previous state.
        flow.set_state(game_state::front_end);
        do {
            charge(ctx, 12);
            // Start requests become a level load with their start mode.
            switch (flow.state()) {
            // A saved game and the two demos all load through the same level path, and start_mode
            // is what still tells them apart there. A state outside these three resets the mode to
            // plain.
            case game_state::load_saved: start_mode.set(ctx, start_modes::saved_game); flow.set_state(game_state::level_load); break;
            case game_state::demo_a: start_mode.set(ctx, start_modes::demo_a); flow.set_state(game_state::level_load); break;
            case game_state::demo_b: start_mode.set(ctx, start_modes::demo_b); flow.set_state(game_state::level_load); break;
            default: start_mode.set(ctx, start_modes::plain); break;
            }
            flow.set_previous_state(flow.state());
            switch (flow.state()) {
            case game_state::game_over:
                flow.set_state(game_state::title);
                break;
            case game_state::front_end:
                play_modifier_flags.set(ctx, 0);
                call<frontend_load>(ctx);
                call<frontend_run>(ctx);
                call<frontend_unload>(ctx);
                break;
            case game_state::level_load: {
                u32 mode = start_mode(ctx);
                // Set before anything is loaded, because the session loop below runs only while
                // the state is still session.
                flow.set_state(game_state::session);
                // Saved games and demos are fed in at three points: their records before
                // modules_load, their application before modules_init, and the finish after it.
                // Each step relies on the stage before it.
                if (mode == start_modes::saved_game)
                    call<save_data_load_records>(ctx);
                else if (mode == start_modes::demo_a || mode == start_modes::demo_b)
                    call<demo_session_load>(ctx);
                call<modules_load>(ctx);
                while (flow.state() == game_state::session) {
                    charge(ctx, 16);
                    flow.set_previous_state(game_state::session);
                    mode = start_mode(ctx);
                    if (mode == start_modes::saved_game)
                        call<save_data_apply>(ctx);
                    else if (mode == start_modes::demo_a || mode == start_modes::demo_b)
                        call<demo_session_apply>(ctx);
                    call<modules_init>(ctx);
                    mode = start_mode(ctx);
                    if (mode == start_modes::saved_game)
                        call<save_data_finish>(ctx);
                    else if (mode == start_modes::demo_a || mode == start_modes::demo_b)
                        call<demo_session_start>(ctx);
                    // The start mode is used up by the first session. A restart in the same level
                    // then begins as a plain start and does not apply the saved data again.
                    start_mode.set(ctx, start_modes::plain);
                    flow.set_exit_code(exit_code::none);
                    call<session_frame_loop>(ctx);
                    call<modules_shutdown>(ctx);
                    // The unsigned cast sends negative codes the same way as large ones: -1
                    // becomes 0xffffffff, fails the range test, and the session starts again.
                    u32 code = (u32)flow.exit_code();
                    if (code >= exit_code_table.count) continue;  // the state stays
                    u32 label = exit_code_table(ctx, code);
                    switch (label) {
                    case exit_case::title_a:
                    case exit_case::title_b:
                    case exit_case::title_c: flow.set_state(game_state::title); break;
                    // Leaves the session loop, unloads this level, and brings the inner loop back
                    // to level_load, where the requested level is loaded.
                    case exit_case::load: flow.set_state(game_state::level_load); break;
                    case exit_case::game_over: flow.set_state(game_state::game_over); break;
                    // The state stays session, so modules_init runs again on the level data that
                    // is already loaded.
                    case exit_case::again: break;
                    default:
                        // Not one of this routine's cases: the code there finishes it.
                        ctx.pc = label;
                        // The guest code takes over the remainder of the routine, so nothing after
                        // this call may run here; hence the return straight after it.
                        call_guest_at_pc(ctx);
                        return;
                    }
                }
                s32 code = flow.exit_code();
                // Any demo still under way is marked as ended before the unload. The settings come
                // back only afterwards, once no module of the level is left running.
                if (code == 3 || code == 7 || code == exit_code::leave) call<demo_end_check>(ctx);
                call<modules_unload>(ctx);
                call<demo_settings_restore>(ctx);
                break;
            }
            default:
                break;
            }
        } while (flow.state() >= game_state::level_load);
        call<modules_end>(ctx);
    }
}

// Loads the front end's code file, relocates it to where it landed, and calls its init. The buffer
// is published in loaded_module first, since frontend_run and frontend_unload find the module
// through it.
GUEST_FUNCTION(0x80059108, frontend_load, () -> void) {
    charge(ctx, 40);
    guest_frame_of<frontend_frame> frame(ctx);
    const disc_file file = frame->file();
    call<disc_file_find>(ctx, frontend_file_name, file.at);
    // Rounds up to whole 2048-byte disc sectors, because the disc is read in sectors: a file of
    // 5000 bytes gets 6144.
    u32 buffer = call<heap_alloc>(ctx, (file.size() + 2047) & ~2047u, frontend_file_name);
    call<disc_file_load>(ctx, file.at, buffer);
    call<fw_cache_flush>(ctx);
    code_module_file module(ctx, buffer);
    code_module_image first = module.image(0);
    u32 image = module.image_area() + first.image_offset();
    // The relocation data lies behind the image, so it can be given up once it has been applied.
    u32 relocations = module.image_area() + first.image_size() + first.relocation_offset();
    call<module_relocate>(ctx, image, relocations);
    // Keeps the header and the image and frees the tail with the relocation data. With the image
    // area 0x800 into the buffer and an image of 0x3000 bytes, 0x3800 bytes remain. This must come
    // after module_relocate, which reads that tail.
    call<heap_shrink>(ctx, buffer, module.image_area() - buffer + first.image_size());
    loaded_module.set(ctx, buffer);
    call_address(ctx, frontend_image(ctx, image).init());
}

GUEST_FUNCTION(0x800591d4, frontend_run, () -> void) {
    charge(ctx, 4);
    call_address(ctx, frontend_file(ctx, loaded_module(ctx)).run());
}

GUEST_FUNCTION(0x80059200, frontend_unload, () -> void) {
    charge(ctx, 8);
    u32 buffer = loaded_module(ctx);
    // The shutdown code lies in the buffer itself, so it has to run before the buffer is freed.
    call_address(ctx, frontend_file(ctx, buffer).shutdown());
    call<heap_free>(ctx, buffer);
    // Level code uses the same word, and modules_unload takes a value other than 0 as a loaded
    // module.
    loaded_module.set(ctx, 0);
}

// ---------------------------------------------------------------------------
// Lifecycle dispatchers

GUEST_FUNCTION(0x800376cc, modules_begin, () -> void) {
    charge(ctx, 20);
    call<mem_fill>(ctx, game_progress.address, 0, game_progress_record::record_size);
    call<player_inventory_reset>(ctx);
    call<input_init>(ctx);
    call<help_hints_reset>(ctx);
    game_flow_record flow = game_flow(ctx);
    // The flag keeps the common resources from being loaded twice; modules_end releases them and
    // clears it.
    if ((flow.flags() & game_flow_bits::common_loaded) == 0) {
        call<archive_load>(ctx, common_resources);
        call<archive_entry_process>(ctx, common_resources);
        flow.set_flags(flow.flags() | game_flow_bits::common_loaded);
    }
    game_progress_record progress = game_progress(ctx);
    progress.set_requested_level(0);
    progress.set_start_area(0);
    // -1 means no track in all three music words, since 0 passes as a track number.
    flow.set_music_request(-1);
    flow.set_music_queued(-1);
    flow.set_music_last(-1);
    flow.set_music_carry(0);
    flow.set_word_100(0);
}

// Loads what lasts for a whole level, however many sessions are played in it. The level comes from
// requested_level, which the front end, a saved game or next_level_request must have settled by
// now.
GUEST_FUNCTION(0x8003777c, modules_load, () -> void) {
    charge(ctx, 60);
    game_progress_record progress = game_progress(ctx);
    s32 level = progress.requested_level();
    level_entry e = level_table(ctx, (u32)level);
    progress.set_start_area(0);
    progress.set_area(0);
    // From here on current_level and area_of answer for the new level, and modules_unload later
    // uses this value to find what to release.
    progress.set_level(level);
    call<player_asset_bank_select>(ctx, e.asset_bank());
    call<text_table_load>(ctx, current_text_table(ctx), level);
    call<display_init>(ctx, 2);
    game_options_record options = game_options(ctx);
    call<display_set_screen_offset>(ctx, options.screen_x(), options.screen_y());
    u32 view = call<view_create>(ctx, 0, e.ot_order(), 1);
    main_view.set(ctx, view);
    call<view_set_depth_shift>(ctx, view, e.depth_shift());
    // Saved games and demos skip the prompt. The start mode is still valid here because the state
    // machine resets it only after modules_init.
    if (start_mode(ctx) == start_modes::plain && e.start_prompt() != 0) call<level_start_prompt>(ctx, e.start_prompt());
    call<level_data_pointers_clear>(ctx);
    loaded_module.set(ctx, call<level_code_load>(ctx, e.code_file_name()));

    u32 sets = e.resource_sets();
    if (sets != 0) {
        for (u32 i = 0;; ++i) {
            charge(ctx, 4);
            u32 set = guest_read32(ctx, sets + 4 * i);  // a plain array of words
            // A word of 0 ends the list, while a list address of 0 means the level has no sets at
            // all.
            if (set == 0) break;
            call<resource_set_load>(ctx, set);
        }
    }

    s32 textures = e.textures_entry(), data = e.data_entry();
    call<loading_screen_begin>(ctx, 1);
    call<loading_screen_load>(ctx, textures);
    call<archive_entry_process>(ctx, textures);
    call<archive_entry_release>(ctx, textures);
    call<texture_set_trim>(ctx, textures);
    // Unlike the textures, the data entry is not released after processing; it stays in memory
    // until modules_unload.
    call<loading_screen_load>(ctx, data);
    call<archive_entry_process>(ctx, data);
    call<loading_screen_finish>(ctx, 0);

    progress.set_session_frames(0);
    call<world_render_settings_load>(ctx, e.world_settings_address());
    call<view_mode_reset>(ctx);
    call<sky_reset>(ctx);
    call<mem_fill>(ctx, level_state_table.address, 0, level_state_table.count);
    call<hud_model_view_create>(ctx);
    call<hud_load>(ctx);
    // Runs last, so the level's own code finds its data, view and HUD already loaded.
    run_hook(ctx, e.load_hook());
}

// Sets up one session and runs again for each restart, so it relies on modules_load but repeats
// none of it. The session begins in start_area, which a restart may have moved away from the
// level's first area.
GUEST_FUNCTION(0x8003798c, modules_init, () -> void) {
    charge(ctx, 80);
    game_progress_record progress = game_progress(ctx);
    game_flow_record flow = game_flow(ctx);
    s32 start = progress.start_area();
    progress.set_area(start);
    area_entry area = area_of(ctx, start);
    flow.set_music_request(-1);
    flow.set_music_queued(-1);
    flow.set_music_last(-1);
    flow.set_word_100(0);
    if (area.reverb_preset() != 0) call<reverb_preset_apply>(ctx, area.reverb_preset());
    if (area.ambient_sounds() != 0) call<ambient_sounds_init>(ctx, area.ambient_sounds());
    call<interact_points_init>(ctx);
    call<lights_init>(ctx);
    call<random_drift_init>(ctx);
    // The area's background word (red, green) and half-word (blue).
    render_view view(ctx, main_view(ctx));
    // The low half of the word is red and the high half green: 0x00400020 gives red 0x20 and green
    // 0x40.
    view.set_back_colour(0, (s16)area.background());
    view.set_back_colour(1, (s16)(area.background() >> 16));
    view.set_back_colour(2, area.background_b());
    call<cutscene_init>(ctx);
    call<area_load>(ctx);
    message_list_latest.set(ctx, -1);

    call<level_effects_install>(ctx);
    call<overlay_scripts_init>(ctx);
    call<process_list_init>(ctx, process_list, 0x7fff);
    call<object_extensions_module_init>(ctx);
    call<hud_init>(ctx);
    call<inventory_init>(ctx);
    call<message_cues_init>(ctx);
    call<objects_init>(ctx);
    call<camera_init>(ctx);
    call<camera_effects_init>(ctx);
    call<scope_view_init>(ctx);
    call<world_render_init>(ctx, main_view(ctx));
    call<status_flags_init>(ctx);
    call<level_scripts_init>(ctx);
    call<decals_init>(ctx);

    // Music: a stream kept from the last session goes on; otherwise the
    // area's track is requested and the frame loop starts it.
    if (flow.music_carry() & (music_carry::keep | music_carry::kept)) {
        call<music_init>(ctx, 0);
        call<music_restart>(ctx, 1);
        // Only the kept mark, set by modules_shutdown, is used up here. The keep bit stays, so a
        // stream that was asked to carry over does so at the next shutdown too.
        flow.set_music_carry(flow.music_carry() & ~music_carry::kept);
    } else {
        call<music_init>(ctx, 1);
        // Just a request: world_update starts the track on a normal frame, once music is not
        // blocked. An area word of 0 requests nothing.
        if (area.music_word() != 0) flow.set_music_request((s16)area.music_track());
    }

    // The game hands the area's +12 vector first and its +20 vector second.
    u32 node = call<direction_node_create>(ctx, 0, area.light_colour_address(), area.light_direction_address(), 0);
    light_node.set(ctx, node);
    // Node and view item are remembered because modules_shutdown has to free both, the item first
    // since it was made from the node.
    light_item.set(ctx, call<view_item_create>(ctx, node, main_view(ctx), 0));
    call<display_set_clear_colour>(ctx, 0, 0, 0);
    // The screen is cleared before it comes on, so nothing left over from loading shows.
    call<display_clear_all>(ctx);
    call<display_on>(ctx);
    // A pending cutscene starts without this fade.
    if ((progress.flags() & progress_bits::cutscene_pending) == 0) call<screen_fade_start>(ctx, session_fade);
}

// Takes the session down but leaves the level loaded, so modules_init can follow directly. The
// inventory screen is closed first, while the modules it was opened on still exist.
GUEST_FUNCTION(0x80037bfc, modules_shutdown, () -> void) {
    charge(ctx, 80);
    game_progress_record progress = game_progress(ctx);
    game_flow_record flow = game_flow(ctx);
    if (progress.flags() & progress_bits::inventory_open) call<inventory_screen_close>(ctx);
    call<level_events_shutdown>(ctx);
    call<cutscene_shutdown>(ctx);
    call<message_cues_clear>(ctx);
    call<decals_shutdown>(ctx);
    call<level_scripts_shutdown>(ctx);
    call<world_render_shutdown>(ctx);
    call<scope_view_shutdown>(ctx);
    call<objects_shutdown>(ctx);

    // The stream carries over when asked to, or into a restart at a
    // checkpoint whose area plays the same track.
    bool keep = (flow.music_carry() & music_carry::keep) != 0;
    // The next session starts in start_area, so its music is compared with that of the area being
    // left. If both words are equal, a restart carries on without a break in the track; other exit
    // codes stop it unless keep is set.
    if (!keep && flow.exit_code() == exit_code::restart)
        keep = area_of(ctx, progress.start_area()).music_word() == area_of(ctx, progress.area()).music_word();
    if (keep) {
        call<music_shutdown>(ctx, 0);
        flow.set_music_carry(flow.music_carry() | music_carry::kept);
    } else {
        call<music_shutdown>(ctx, 1);
    }

    call<inventory_shutdown>(ctx);
    call<hud_shutdown>(ctx);
    call<object_extensions_module_shutdown>(ctx);
    call<mesh_instances_shutdown>(ctx);
    call<particle_groups_shutdown>(ctx);
    call<screen_fade_free>(ctx);
    call<process_list_destroy_all>(ctx, process_list, 0);
    call<overlay_scripts_clear>(ctx);
    call<level_effects_shutdown>(ctx);
    call<area_unload>(ctx);
    call<lights_shutdown>(ctx);
    call<view_item_destroy>(ctx, light_item.address, main_view(ctx));
    call<draw_node_free>(ctx, light_node.address, 1);

    // Looked up by the area the session ended in, which can differ from the one modules_init
    // started with.
    area_entry area = area_of(ctx, progress.area());
    if (area.ambient_sounds() != 0) call<ambient_sounds_shutdown>(ctx);
    if (area.reverb_preset() != 0) call<reverb_off>(ctx);

    weapon_inventory_record weapons = weapon_inventory(ctx);
    // A session can end in the middle of a weapon change, with no current weapon and one pending.
    // The pending weapon is moved over so that the next session does not begin empty-handed.
    if ((u32)weapons.current_weapon() == no_weapon && weapons.pending_weapon() != no_weapon) {
        weapons.set_current_weapon(weapons.pending_weapon());
        weapons.set_pending_weapon(no_weapon);
    }
}

GUEST_FUNCTION(0x80037ef8, modules_unload, () -> void) {
    charge(ctx, 40);
    // Goes by level, not requested_level: next_level_request may already have changed the request,
    // and what must be released belongs to the level just played.
    level_entry e = current_level(ctx);
    // The hook runs first, while the level's data and code are still in memory.
    run_hook(ctx, e.unload_hook());
    call<items_level_end>(ctx);
    call<hud_model_view_destroy>(ctx);
    call<sky_unload>(ctx);
    call<archive_entry_release>(ctx, (s32)e.data_entry());
    call<texture_set_release>(ctx, (s32)e.textures_entry());
    u32 sets = e.resource_sets();
    if (sets != 0) {
        // Releases in the reverse of load order: three sets go as index 2, 1, 0. An empty list
        // gives a count of 0 and the loop does not run.
        for (u32 n = resource_set_count(ctx, sets); n > 0; --n) call<resource_set_release>(ctx, guest_read32(ctx, sets + 4 * (n - 1)));  // a plain array
    }
    if (loaded_module(ctx) != 0) {
        call<level_code_unload>(ctx, loaded_module(ctx));
        loaded_module.set(ctx, 0);
    }
    call<view_mode_release>(ctx);
    call<display_shutdown>(ctx);
    call<text_table_unload>(ctx, current_text_table(ctx));
}

GUEST_FUNCTION(0x80038044, modules_end, () -> void) {
    charge(ctx, 10);
    game_flow_record flow = game_flow(ctx);
    if (flow.flags() & game_flow_bits::common_loaded) {
        call<archive_entry_release>(ctx, common_resources);
        flow.set_flags(flow.flags() & ~game_flow_bits::common_loaded);
    }
    call<player_resources_release>(ctx);
}

// ---------------------------------------------------------------------------
// Session frame loop and frame draw

namespace {
// The per-frame updates of normal play, with the stack on the scratchpad
// except where a step needs the normal stack.
void world_update(guest_context& ctx) {
    // A request of -1 also has bit 15 set, so it must be ruled out before that bit is tested. Bit
    // 15 lets a request through while music is blocked: 0x8005 is stripped to 5 and played at
    // once.
    game_flow_record flow = game_flow(ctx);
    s16 request = flow.music_request();
    if (request != -1 && ((music_state(ctx) & music_blocked) == 0 || (request & 0x8000) != 0)) {
        flow.set_music_request((s16)(request & 0x7fff));
        call<music_track_play>(ctx, (s32)flow.music_request(), 0);
        flow.set_music_last(flow.music_request());
        // The queued track moves up one place: with request 5 and queued 9, this frame plays 5 and
        // the next frame tries 9. Another -1 behind it stops the chain.
        flow.set_music_request(flow.music_queued());
        flow.set_music_queued(-1);
    }
    game_progress_record progress = game_progress(ctx);
    // Both counters advance only in normal play, so a frozen world does not count as game time.
    progress.set_game_frames(progress.game_frames() + 1);
    progress.set_session_frames(progress.session_frames() + 1);

    call<level_events_update>(ctx);
    call<cutscene_update>(ctx);
    call<objects_update>(ctx);
    call<objects_move>(ctx);
    call<world_render_update>(ctx, main_view(ctx));
    call<decals_update>(ctx);
    call<audio_flags_update>(ctx);
    call<ambient_sounds_update>(ctx);
    call<stack_from_scratchpad>(ctx);
    call<object_extensions_module_update>(ctx);
    call<stack_to_scratchpad>(ctx);
    call<random_drift_update>(ctx);
    call<message_cues_update>(ctx);
    call<music_update>(ctx);
    call<level_scripts_update>(ctx);
    call<screen_fade_update>(ctx);
    // game_frame_draw moves the stack to the scratchpad itself, so it has to be entered on the
    // normal stack.
    call<stack_from_scratchpad>(ctx);
    call<game_frame_draw>(ctx, 0);
    call<stack_to_scratchpad>(ctx);
    // The check runs on every normal frame because it also handles the inventory. Its result can
    // be 1 without a press, so the player's life state is tested again before the menu opens.
    if (call<pause_request_check>(ctx) == 1 && player_life_state(ctx) >= life_state::held) call<pause_menu_open>(ctx);
}

// Keeps sound, messages, music and fades going while the world stands still. Objects, scripts and
// counters are not touched, and the draw gets 1 so that it leaves out objects_draw.
void frozen_update(guest_context& ctx) {
    call<ambient_sounds_update>(ctx);
    call<message_cues_update>(ctx);
    call<music_update>(ctx);
    call<screen_fade_update>(ctx);
    if (pause_menu_flag(ctx) != 0) call<pause_menu_update>(ctx);
    call<audio_flags_update>(ctx);
    call<stack_from_scratchpad>(ctx);
    call<game_frame_draw>(ctx, 1);
    call<stack_to_scratchpad>(ctx);
}

void session_frame(guest_context& ctx) {
    game_flow_record flow = game_flow(ctx);
    // Drawing from the last frame must be complete before display_flip shows it.
    call<gpu_sync>(ctx, 0);
    // At most one frame per two vertical blanks.
    if ((u32)frame_tick_count(ctx) - last_frame_vblank(ctx) < 2) call<wait_vblank>(ctx, 2);
    last_frame_vblank.set(ctx, (u32)frame_tick_count(ctx));
    call<input_update>(ctx);
    // For the first frames the state is forced to -1. A state of 0 would make pause_request_check
    // ask for the pause, which must not happen before the controller has had time to answer.
    pad_link_state.set(ctx, input_frame_counter(ctx) >= 5 ? (s32)call<pad_connection_state>(ctx, 0) : -1);
    // In this link state vibration is switched off in both places that hold it, the flow flags and
    // the user's options.
    if (pad_link_state(ctx) == 2) {
        flow.set_flags(flow.flags() & ~game_flow_bits::vibration);
        game_options_record options = game_options(ctx);
        options.set_flags(options.flags() | option_bits::vibration_off);
    }
    call<display_flip>(ctx);
    call<view_gte_setup>(ctx, main_view(ctx));
    call<view_mode_update>(ctx);
    call<stack_to_scratchpad>(ctx);
    call<stack_from_scratchpad>(ctx);
    call<view_mode_frame>(ctx);
    call<stack_to_scratchpad>(ctx);
    call<process_list_update>(ctx, process_list);
    if (flow.world_mode() == 0) call<camera_effects_update>(ctx);
    if (menu_active(ctx) != 0) call<menu_update>(ctx);
    // The mode is read again after menu_update, so a change made there already counts in this
    // frame. In a mode other than 0 or 1 the world is neither updated nor drawn.
    if (flow.world_mode() == 0)
        world_update(ctx);
    else if (flow.world_mode() == 1)
        frozen_update(ctx);
    call<stack_from_scratchpad>(ctx);
}
}  // namespace

// Runs frames until an exit code is set, then prepares the level request that fits it. The state
// machine reads the code after modules_shutdown, so it is left in place here.
GUEST_FUNCTION(0x80038094, session_frame_loop, () -> void) {
    charge(ctx, 10);
    game_flow_record flow = game_flow(ctx);
    game_progress_record progress = game_progress(ctx);
    call<view_gte_setup>(ctx, main_view(ctx));
    call<views_update_cameras>(ctx);
    // A locked fade keeps frames running even after an exit code is set, so the fade can finish
    // before the session is taken down.
    auto locked_fade = [&] { return (progress.flags() & progress_bits::locked_fade) != 0; };
    if (flow.exit_code() == 0 || locked_fade()) {
        do {
            charge(ctx, 30);
            session_frame(ctx);
        } while (flow.exit_code() == 0 || locked_fade());
    }
    if (flow.exit_code() != exit_code::restart) flow.set_previous_state(game_state::level_load);
    if (flow.exit_code() == exit_code::completed) {
        // The level is marked before the next one is requested. Only the request changes, so the
        // shutdown and unload that follow still work on the finished level.
        call<level_completed_mark>(ctx, (u32)(u16)progress.level());
        call<next_level_request>(ctx);
    }
    if (flow.exit_code() == exit_code::leave) {
        // Leaving drops the current request, so a later load does not resume at this level or
        // area.
        progress.set_requested_level(0);
        progress.set_start_area(0);
    }
}

// Builds one frame, switching back to the normal stack for the view and model drawing and
// returning on it. Drawn frames are counted in frozen mode as well, which is how this counter can
// run ahead of the other two.
GUEST_FUNCTION(0x80038440, game_frame_draw, (u32 frozen) -> void) {
    charge(ctx, 30);
    call<stack_to_scratchpad>(ctx);
    game_progress_record progress = game_progress(ctx);
    progress.set_drawn_frames(progress.drawn_frames() + 1);
    frame_count_copy.set(ctx, progress.session_frames());
    call<process_list_draw>(ctx, process_list);
    if (progress.flags() & progress_bits::inventory_open) call<inventory_screen_update>(ctx);
    call<overlay_scripts_draw>(ctx);
    call<hud_model_view_draw>(ctx);
    call<hud_draw>(ctx);
    call<draw_lists_run>(ctx);
    call<stack_from_scratchpad>(ctx);
    call<view_draw>(ctx, hud_inset_view(ctx));
    call<view_draw>(ctx, hud_view(ctx));
    call<view_draw>(ctx, inventory_view(ctx));
    call<stack_to_scratchpad>(ctx);
    call<views_update_cameras>(ctx);
    // A frozen world skips this step, but objects_draw_models below still runs, so the objects
    // stay on screen behind a menu.
    if (frozen == 0) call<objects_draw>(ctx);
    call<stack_from_scratchpad>(ctx);
    call<view_draw>(ctx, main_view(ctx));
    call<objects_draw_models>(ctx);
    call<stack_to_scratchpad>(ctx);
    call<level_effects_draw>(ctx);
    call<decals_draw>(ctx);
    call<world_render_draw>(ctx, main_view(ctx));
    call<sky_draw>(ctx);
    call<stack_from_scratchpad>(ctx);
}

// Answers 1 when the pause menu should open. The inventory comes first and is opened right here;
// the 0 it returns keeps the caller from opening the pause menu in the same frame.
GUEST_FUNCTION(0x800386bc, pause_request_check, () -> u32) {
    charge(ctx, 20);
    if (call<inventory_request_allowed>(ctx) == 1 && take_press(ctx, binding_inventory)) {
        call<sound_play>(ctx, select_sound, 0, 0, 0, 0);
        call<inventory_screen_open>(ctx);
        return 0;
    }
    if (game_progress(ctx).flags() & progress_bits::cutscene_pending) {
        return 0;
    }
    // The life state is tested first, so a press made while the player is below held does not
    // claim the latch.
    bool asked = player_life_state(ctx) >= life_state::held && take_press(ctx, binding_pause);
    // Without a press, only a link state of 0 outside a demo still asks for the pause. During a
    // demo that way is closed, so a missing controller does not interrupt it.
    if (!asked && (pad_link_state(ctx) != 0 || demo(ctx).state() != demo_states::none)) {
        return 0;
    }
    // The pause action again: a press this check has not taken yet is taken now.
    // The bindings are a plain table of input_action addresses.
    input_action pause = bound_action(ctx, binding_pause);
    u32 latch = pause.latch();
    // A press taken above passes this test too, since its latch now holds the taken value, and so
    // it gets its sound. A pause asked for by the link state alone stays silent.
    if ((latch == 0 || latch == input_latch_taken) && (pause.state() & input_action_pressed) != 0) {
        pause.set_latch(input_latch_taken);
        call<sound_play>(ctx, select_sound, 0, 0, 0, 0);
    }
    return 1;
}

GUEST_FUNCTION(0x8003884c, inventory_request_allowed, () -> u32) {
    charge(ctx, 8);
    return (game_progress(ctx).flags() & progress_bits::inventory_blocked) == 0 && game_flow(ctx).world_mode() != 1;
}

GUEST_FUNCTION(0x80038880, level_completed_mark, (u32 level_given) -> void) {
    charge(ctx, 6);
    // Only the low 16 bits select the entry. Bit 0 is set and the others are kept, so 4 becomes 5
    // and marking a level twice changes nothing.
    const u32 level = level_given & 0xffff;
    level_completed_flags.set(ctx, level, level_completed_flags(ctx, level) | 1);
}

GUEST_FUNCTION(0x800388a8, next_level_request, () -> void) {
    charge(ctx, 8);
    game_progress_record progress = game_progress(ctx);
    // The successor is looked up from the level still current; modules_load makes it the current
    // one later, after the old level is unloaded.
    progress.set_requested_level(current_level(ctx).next_level());
    progress.set_start_area(0);
}
