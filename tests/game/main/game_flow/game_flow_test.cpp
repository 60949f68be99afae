/*
 * Tests the program's start, from the main routine and library set-up to the start-up picture, the
 * state machine and the loading of the front-end module. Called routines are replaced by recording
 * hooks, and the wanted calls are compared with the log by order and, where it matters, by
 * argument. For the state machine the hooks also steer it: the front-end hook picks the next state
 * and the frame-loop hook sets the exit code, both from scripted lists, while names stand for
 * addresses in the expected sequences.
 */
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/texture_sets.h"
#include "game/kernel/display.h"
#include "game/kernel/disc_file.h"
#include "game/kernel/draw_lists.h"
#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/kernel/heap.h"
#include "game/library/interrupts.h"
#include "game/kernel/render_start.h"
#include "game/kernel/startup.h"
#include "game/library/cd_lib.h"
#include "game/library/gpu_lib.h"
#include "game/library/pad_lib.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/startup_picture.h"
#include "game/records/vram_rect.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/fresh_machine.h"

namespace {
recorded_call c(u32 address, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0) { return {address, a0, a1, a2, a3}; }

// Only the arguments a routine takes are compared; the rest of a0-a3 is left over.
std::vector<recorded_call> trimmed(const std::vector<recorded_call>& calls, const std::vector<recorded_call>& like) {
    // Arguments are cleared from the right, and only as far as the wanted call is zero there: with
    // a wanted a2 of 5 and a1 of 0, a1 is still compared. It follows that a trailing zero in a
    // wanted call matches whatever the register held. Calls beyond the wanted list stay as they
    // are and still make the lengths differ.
    std::vector<recorded_call> out = calls;
    for (size_t i = 0; i < out.size() && i < like.size(); ++i) {
        if (like[i].a3 == 0) out[i].a3 = 0;
        if (like[i].a3 == 0 && like[i].a2 == 0) out[i].a2 = 0;
        if (like[i].a3 == 0 && like[i].a2 == 0 && like[i].a1 == 0) out[i].a1 = 0;
        if (like[i].a3 == 0 && like[i].a2 == 0 && like[i].a1 == 0 && like[i].a0 == 0) out[i].a0 = 0;
    }
    return out;
}
}  // namespace

TEST(game_entry, main_routine_runs_set_up_then_the_state_machine) {
    game_machine m;
    call_recorder log;
    log.watch_all({static_init_run_once::address, system_init::address, game_state_machine::address});
    EXPECT_EQ(call<game_main>(m.ctx), 0u);
    EXPECT_EQ(log.order(), (std::vector<u32>{static_init_run_once::address, system_init::address,
                                             game_state_machine::address}));
    // The 38 is the same archive entry that the start-up picture test expects to be loaded,
    // processed and released.
    EXPECT_EQ(call<startup_picture_entry>(m.ctx), 38u);
    EXPECT_EQ(call<constant_forty>(m.ctx), 40u);
}

// The nineteen steps in their order, with the executable's tables and records.
TEST(game_entry, system_set_up_brings_the_libraries_up_in_order) {
    game_machine m;
    call_recorder log;
    log.watch_all({gpu_reset::address, interrupt_system_init::address, cd_init::address, sound_system_init::address,
                   gpu_set_debug_level::address, gte_init::address, print_formatted::address, heap_init::address,
                   render_init::address, archive_open::address, firmware_setup::address, pad_init::address,
                   archive_type_handler_set::address, draw_list_register::address,
                   texture_slot_table_set::address, startup_picture_show::address, archive_load::address,
                   archive_entry_process::address, archive_entry_release::address, texture_set_trim::address,
                   stream_files_locate::address, table_register_by_id::address, draw_class_register::address});
    // The report is in units of 1024 bytes: 0x1000 gives 4, 0x2000 gives 8, 0x3000 gives 12, and
    // the heap length 0x80000 gives 512, taken before the stack is subtracted.
    memory_size_a.set(m.ctx, 0x1000);
    memory_size_b.set(m.ctx, 0x2000);
    memory_size_c.set(m.ctx, 0x3000);
    // The heap gets the length less the stack, 0x80000 - 0x8000 = 0x78000, and begins at the start
    // word unchanged.
    heap_start_word.set(m.ctx, 0x80110000);
    heap_length_word.set(m.ctx, 0x80000);
    stack_size_word.set(m.ctx, 0x8000);
    // Bit 0 is set beforehand to show that set-up adds its own bit instead of overwriting the
    // word: 0x1 with 0x8 gives the 0x9 checked at the end.
    game_flow(m.ctx).set_flags(0x1);

    call<system_init>(m.ctx);

    std::vector<recorded_call> want = {
        c(gpu_reset::address), c(interrupt_system_init::address), c(cd_init::address),
        c(sound_system_init::address, audio_options), c(gpu_reset::address), c(gpu_set_debug_level::address),
        c(gte_init::address), c(print_formatted::address, memory_report_rule),
        c(print_formatted::address, 0x800bdd24, 4), c(print_formatted::address, 0x800bdd34, 8),
        c(print_formatted::address, 0x800bdd44, 12), c(print_formatted::address, 0x800bdd54, 512),
        c(print_formatted::address, memory_report_rule), c(heap_init::address, 0x80110000, 0x78000),
        c(render_init::address), c(archive_open::address, 0x800bdd64, 0x800c0030, 0x800bdd74, 896),
        c(firmware_setup::address), c(pad_init::address)};
    // Registration order is part of the check, so the rows follow the order of the calls and not
    // the type numbers. Types 6 and 7 share one handler, and the first row holds only zeros, so
    // trimmed() compares just the address of that call.
    const u32 handlers[][2] = {{0, 0}, {1, 0x800a3f18}, {5, 0x800a514c}, {3, 0x800a4f04}, {4, 0x800a511c},
                               {8, 0x8005f2d4}, {9, 0x8005f31c}, {10, 0x8005f33c}, {6, 0x8004b5a4},
                               {7, 0x8004b5a4}, {11, 0x8005ea40}, {12, 0x80051f28}};
    for (auto& h : handlers) want.push_back(c(archive_type_handler_set::address, h[0], h[1]));
    for (u32 list : {0x800ecde0, 0x800ece34, 0x800ecd9c, 0x800db874, 0x800df05c, 0x800d0914})
        want.push_back(c(draw_list_register::address, list));
    want.push_back(c(texture_slot_table_set::address, 0x800d45dc, 2471));
    want.push_back(c(startup_picture_show::address));
    for (u32 step : {archive_load::address, archive_entry_process::address, archive_entry_release::address,
                     texture_set_trim::address})
        want.push_back(c(step));
    want.push_back(c(stream_files_locate::address, 0x800f1574));
    // Every record goes into the one table at 0x80103128, in this order.
    for (u32 r : {0x800ee068, 0x800ee098, 0x800ee0b8, 0x800ee010, 0x800ee030, 0x800ee0a8, 0x800ee0c8, 0x800ee020,
                  0x800ee040, 0x800ee078, 0x800ee088, 0x800edff0, 0x800ee000})
        want.push_back(c(table_register_by_id::address, 0x80103128, r));
    for (u32 r : {0x800ee050, 0x800ee05c, 0x800edf9c}) want.push_back(c(draw_class_register::address, r));
    EXPECT_EQ(trimmed(log.calls, want), want);
    EXPECT_EQ(game_flow(m.ctx).flags(), 0x9u);  // textures loaded, other bits kept
}

TEST(game_entry, start_up_picture_goes_to_video_memory_with_the_display_off) {
    game_machine m;
    const u32 picture = 0x80150000;
    call_recorder log;
    log.watch_all({archive_load::address, archive_entry_process::address, display_init::address,
                   display_set_screen_offset::address, display_clear_all::address, display_off::address,
                   gpu_sync::address, display_on::address, archive_entry_release::address});
    // Registered apart from the others because the routine needs a result: the address of the
    // picture record that this test fills in further down.
    log.watch(archive_entry_address::address, picture);
    u32 w = 0, h = 0;
    // The rectangle is read while the upload is being called, as a0 points into guest memory that
    // the caller may reuse once the call is over.
    log.watch(vram_upload::address, 0, [&](guest_context& ctx) {
        vram_rect r(ctx, ctx.a0());
        EXPECT_EQ(r.x(), 0);
        EXPECT_EQ(r.y(), 0);
        w = (u32)r.w();
        h = (u32)r.h();
    });
    startup_picture_record(m.ctx, picture).set_width(320);
    startup_picture_record(m.ctx, picture).set_height(240);
    call<startup_picture_show>(m.ctx);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    // Entry 38 stays loaded until after gpu_sync, so its pixels, which begin 20 bytes into the
    // record, are still there while the upload is under way. The rectangle's address is copied
    // from the log itself, which leaves a1 as the argument this line really tests.
    std::vector<recorded_call> want = {
        c(archive_load::address, 38), c(archive_entry_process::address, 38), c(archive_entry_address::address, 38),
        c(display_init::address, 2), c(display_set_screen_offset::address), c(display_clear_all::address),
        c(display_off::address), c(vram_upload::address, log.to(vram_upload::address)[0].a0, picture + 20),
        c(gpu_sync::address), c(display_on::address), c(archive_entry_release::address, 38)};
    EXPECT_EQ(trimmed(log.calls, want), want);
}

// ---------------------------------------------------------------------------
// State machine

namespace {
struct named {
    u32 address;
    const char* name;
};
// The last entry is no step of the game flow but the address put in slot 7 of the exit table, so a
// jump there shows up by name.
const named flow_steps[] = {
    {modules_begin::address, "begin"}, {modules_load::address, "load"}, {modules_init::address, "init"},
    {modules_shutdown::address, "shutdown"}, {modules_unload::address, "unload"}, {modules_end::address, "end"},
    {frontend_load::address, "fe_load"}, {frontend_run::address, "fe_run"}, {frontend_unload::address, "fe_unload"},
    {session_frame_loop::address, "frames"}, {save_data_load_records::address, "save_records"},
    {save_data_apply::address, "save_apply"}, {save_data_finish::address, "save_finish"},
    {demo_session_load::address, "demo_load"}, {demo_session_apply::address, "demo_apply"},
    {demo_session_start::address, "demo_start"}, {demo_end_check::address, "demo_end"},
    {demo_settings_restore::address, "demo_restore"}, {0x80170000, "elsewhere"}};

std::vector<std::string> names_of(const call_recorder& log) {
    std::vector<std::string> out;
    for (u32 a : log.order())
        for (const named& n : flow_steps)
            if (n.address == a) out.push_back(n.name);
    return out;
}

// Runs the state machine with a front end that chooses the given states in
// turn and sessions that end with the given exit codes in turn.
struct state_machine_run {
    game_machine m;
    call_recorder log;
    std::vector<s32> front_end, exits;
    std::vector<u32> start_modes_seen;  // start_mode at each modules_init
    size_t fe = 0, ex = 0;

    // Construction performs the whole run, so a case reads its results straight afterwards. When a
    // list runs out, the hooks answer quit and leave, which keeps a short script from looping
    // forever.
    state_machine_run(std::vector<s32> states, std::vector<s32> codes) : front_end(states), exits(codes) {
        for (const named& n : flow_steps) log.watch(n.address);
        log.watch(frontend_run::address, 0, [this](guest_context& ctx) {
            game_flow(ctx).set_state(fe < front_end.size() ? front_end[fe++] : game_state::quit);
        });
        log.watch(session_frame_loop::address, 0, [this](guest_context& ctx) {
            game_flow(ctx).set_exit_code(ex < exits.size() ? exits[ex++] : exit_code::leave);
        });
        // The mode is sampled here since it can differ from one session to the next; after a saved
        // game it goes from 1 to 0.
        log.watch(modules_init::address, 0, [this](guest_context& ctx) { start_modes_seen.push_back(start_mode(ctx)); });
        stub_at<sound_output_mono>();
        stub_at<sound_output_stereo>();
        stream_options_pointer.set(m.ctx, game_options.address + 16);
        // The exit code is the index into these eight continuation addresses. Slot 7 holds an
        // address outside the known cases, and codes such as 9 or -1 fall outside the table.
        const u32 table[8] = {exit_case::title_a, exit_case::title_a, exit_case::load, exit_case::title_c,
                              exit_case::again, exit_case::game_over, exit_case::title_b, 0x80170000};
        for (u32 i = 0; i < 8; ++i) exit_code_table.set(m.ctx, i, table[i]);
        call<game_state_machine>(m.ctx);
    }
};

using steps = std::vector<std::string>;
}  // namespace

// The front end's choice fixes the first start mode: 2 gives 0, 7 gives 1, 9 gives 2 and 8 gives
// 3. Sessions after the first use 0, and the steps that load and apply a save or demo are not
// repeated for them.
TEST(game_state_machine, transitions_follow_the_front_end_and_the_exit_codes) {
    struct case_ {
        std::vector<s32> front_end, exits;
        steps want;
        std::vector<u32> start_modes;
    };
    const steps fe = {"fe_load", "fe_run", "fe_unload"};
    auto cat = [](std::initializer_list<steps> parts) {
        steps out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const case_ cases[] = {
        // The front end quits at once.
        {{0}, {}, cat({{"begin"}, fe, {"end"}}), {}},
        // A level started directly; leaving it returns to the title.
        {{2, 0}, {exit_code::leave},
         cat({{"begin"}, fe, {"load", "init", "frames", "shutdown", "demo_end", "unload", "demo_restore", "end", "begin"}, fe, {"end"}}),
         {0}},
        // A saved game: its steps run for the first session only; a restart
        // at the checkpoint runs the session again without reloading.
        {{7, 0}, {exit_code::restart, exit_code::leave},
         cat({{"begin"}, fe,
              {"save_records", "load", "save_apply", "init", "save_finish", "frames", "shutdown", "init", "frames",
               "shutdown", "demo_end", "unload", "demo_restore", "end", "begin"},
              fe, {"end"}}),
         {1, 0}},
        // A demo that ends in game over: state 5 becomes 1 on the next pass.
        {{9, 0}, {exit_code::dead},
         cat({{"begin"}, fe,
              {"demo_load", "load", "demo_apply", "init", "demo_start", "frames", "shutdown", "unload", "demo_restore",
               "end", "begin"},
              fe, {"end"}}),
         {2}},
        // A completed level loads the next one (plain start), whose exit code 3 ends the pass.
        {{8, 0}, {exit_code::completed, 3},
         cat({{"begin"}, fe,
              {"demo_load", "load", "demo_apply", "init", "demo_start", "frames", "shutdown", "unload", "demo_restore",
               "load", "init", "frames", "shutdown", "demo_end", "unload", "demo_restore", "end", "begin"},
              fe, {"end"}}),
         {3, 0}},
        // Exit codes beyond the table keep the session going.
        {{2, 0}, {9, -1, exit_code::leave},
         cat({{"begin"}, fe,
              {"load", "init", "frames", "shutdown", "init", "frames", "shutdown", "init", "frames", "shutdown",
               "demo_end", "unload", "demo_restore", "end", "begin"},
              fe, {"end"}}),
         {0, 0, 0}},
        // An entry that is none of the cases continues at its address, which finishes the routine.
        {{2}, {7}, cat({{"begin"}, fe, {"load", "init", "frames", "shutdown", "elsewhere"}}), {0}},
    };
    for (const auto& k : cases) {
        state_machine_run run(k.front_end, k.exits);
        EXPECT_EQ(names_of(run.log), k.want) << "front end " << k.front_end[0];
        EXPECT_EQ(run.start_modes_seen, k.start_modes) << "front end " << k.front_end[0];
    }
}

// The front end quits at once, so only the set-up ahead of it is exercised and no session step
// needs a stub.
TEST(game_state_machine, start_sets_the_options_and_sound_output) {
    for (bool mono : {false, true}) {
        game_machine m;
        stub_at<frontend_load>();
        stub_at<frontend_run>([](guest_context& ctx) { game_flow(ctx).set_state(game_state::quit); });
        stub_at<frontend_unload>();
        stub_at<modules_begin>();
        stub_at<modules_end>();
        auto& to_mono = stub_at<sound_output_mono>();
        auto& to_stereo = stub_at<sound_output_stereo>();
        stream_options_pointer.set(m.ctx, game_options.address + 16);
        game_options_record options = game_options(m.ctx);
        options.set_flags(mono ? option_bits::mono : 0);
        // Starts with the opposite of the expected value, so the word has to be written: 0xff must
        // become 0xfe for mono, and 0xfe must become 0xff for stereo.
        options.set_stereo_word(mono ? 0xff : 0xfe);
        options.set_screen_x(5);
        options.set_screen_y(5);
        options.set_depth_cue_offset(5);
        call<game_state_machine>(m.ctx);
        EXPECT_EQ(options.flags() & option_bits::vibration_off, option_bits::vibration_off);
        EXPECT_EQ(options.stereo_word(), mono ? 0xfeu : 0xffu);
        EXPECT_EQ(to_mono.calls.size(), mono ? 1u : 0u);
        EXPECT_EQ(to_stereo.calls.size(), mono ? 0u : 1u);
        // The OR is zero only if all three fields were reset from 5.
        EXPECT_EQ(options.screen_x() | options.screen_y() | options.depth_cue_offset(), 0);
    }
}

TEST(game_state_machine, front_end_module_is_loaded_relocated_run_and_freed) {
    game_machine m;
    const u32 buffer = 0x80160000, init = 0x80170100, run = 0x80170200, shutdown = 0x80170300;
    // One image of 16 bytes (its three entry words and a spare), then its relocations.
    const std::vector<u32> file = {1, 0, 16, 0, init, run, shutdown, 0, 0xffffffff};
    call_recorder log;
    // The routine takes the size from this record: nine words are 36 bytes, which the wanted
    // heap_alloc rounds up to one block of 2048.
    log.watch(disc_file_find::address, 0, [&](guest_context& ctx) { disc_file(ctx, ctx.a1()).set_size(4 * (u32)file.size()); });
    log.watch(heap_alloc::address, buffer);
    // Copies the file to the block the heap hook returned, so the entry addresses that get called
    // are read from loaded memory and not from the test.
    log.watch(disc_file_load::address, 0, [&](guest_context& ctx) {
        for (u32 i = 0; i < file.size(); ++i) guest_write32(ctx, ctx.a1() + 4 * i, file[i]);
    });
    log.watch_all({fw_cache_flush::address, module_relocate::address, heap_shrink::address, heap_free::address,
                   init, run, shutdown});

    call<frontend_load>(m.ctx);
    EXPECT_EQ(loaded_module(m.ctx), buffer);
    call<frontend_run>(m.ctx);
    call<frontend_unload>(m.ctx);
    EXPECT_EQ(loaded_module(m.ctx), 0u);

    // The four leading words take 16 bytes, so the image begins at buffer + 16 and, being 16 bytes
    // long, ends at buffer + 32 where the relocations start. Once relocated, the block is shrunk
    // to those 32 bytes, which drops the relocations. The record filled by disc_file_find must
    // also be the one handed to disc_file_load.
    std::vector<recorded_call> want = {
        c(disc_file_find::address, frontend_file_name, log.calls[0].a1), c(heap_alloc::address, 2048, frontend_file_name),
        c(disc_file_load::address, log.calls[0].a1, buffer), c(fw_cache_flush::address),
        c(module_relocate::address, buffer + 16, buffer + 32), c(heap_shrink::address, buffer, 32), c(init), c(run),
        c(shutdown), c(heap_free::address, buffer)};
    EXPECT_EQ(trimmed(log.calls, want), want);
}
