#include "runtime/shell/mods.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/library/card_lib.h"
#include "game/library/firmware_stubs.h"
#include "game/library/vblank.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/memory.h"
#include "runtime/devices/disc.h"
#include "runtime/machine/machine.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/eye_view_seam.h"
#include "runtime/shell/state_files.h"
#include "tests/runtime/shell/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string test_mod(char letter) { return std::string(QEL_TEST_MODS_DIR) + "/test_mod_" + letter + ".so"; }
u32 ram_word(u32 address) { return guest_read32(guest_cpu, address); }

void put_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

// The record a mod receives: its layout is fixed and no member is ever null.
TEST(mods, api_record_is_complete_and_at_its_offsets) {
    fresh_shell m;
    mod_api_fill(mod_api);
    static_assert(offsetof(qel_mod_api, hook) == 0x20 && offsetof(qel_mod_api, take_mouse) == 0x78);
    static_assert(offsetof(qel_mod_api, get_eye_pose) == 0x100);
    EXPECT_EQ(mod_api.version, 7);
    EXPECT_EQ(mod_api.ram, guest_ram);
    EXPECT_STREQ(mod_api.region, "USA");
    const void* const* members = reinterpret_cast<const void* const*>(&mod_api);
    for (int i = 1; i < 36; ++i) EXPECT_NE(members[i], nullptr) << "member at " << std::hex << 8 * i;
}

// Libraries load in name order, their settings pick up stored "mod." keys,
// the later mod's hook wins, callbacks run, and the settings file gets them back.
TEST(mods, plug_ins_load_in_name_order_with_settings_hooks_and_callbacks) {
    fresh_shell m;
    fs::create_directories(m.folder / "mods");
    fs::copy_file(test_mod('b'), m.folder / "mods" / "1_first.so");
    fs::copy_file(test_mod('a'), m.folder / "mods" / "2_second.so");
    put_file(m.folder / "mods" / "notes.txt", "not a library");
    put_file(m.folder / "mods" / "broken.so", "not a library either");
    fs::copy_file(std::string(QEL_TEST_MODS_DIR) + "/test_mod_no_init.so", m.folder / "mods" / "3_no_init.so");
    apply_setting("mod.test_mod_a.flag_x", "1");
    apply_setting("mod.test_mod_a.speed", "1.75");
    apply_setting("mod.test_mod_b.enabled", "0");

    load_mods();
    EXPECT_EQ(ram_word(0x80100000), 2u);
    EXPECT_EQ(ram_word(0x80100004), (u32)'b');
    EXPECT_EQ(ram_word(0x80100008), (u32)'a');
    const std::string log = m.read_file("qel.log");
    EXPECT_NE(log.find("mod: loaded mods/1_first.so (init=1)"), std::string::npos) << log;
    EXPECT_NE(log.find("[mod] test mod a ready"), std::string::npos);
    // The folder in full, and the libraries found there (every "*.so", loadable or not), before them.
    EXPECT_LT(log.find("mods: 4 in " + fs::current_path().string() + "/mods\n"), log.find("mod: loading")) << log;
    // Each is named before it starts; a file that is no library says why,
    // once; a library without the export says that.
    EXPECT_LT(log.find("mod: loading mods/1_first.so\n"), log.find("mod: loaded mods/1_first.so")) << log;
    EXPECT_NE(log.find("mod: loading mods/broken.so\nmod: mods/broken.so cannot be loaded: file too short\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("mod: mods/broken.so has no qel_mod_init export"), std::string::npos) << log;
    EXPECT_NE(log.find("mod: loading mods/3_no_init.so\nmod: mods/3_no_init.so has no qel_mod_init export\n"),
              std::string::npos)
        << log;

    ASSERT_EQ(mod_count(), 2);
    const mod_record& b = mod_records()[0];
    const mod_record& a = mod_records()[1];
    EXPECT_EQ(*b.enabled, 0);
    EXPECT_EQ(*a.enabled, 1);
    EXPECT_EQ(*a.settings[0].flag, 1);
    EXPECT_FLOAT_EQ(*a.settings[1].number, 1.75f);
    EXPECT_EQ(mod_setting_key("test mod a", "flag=x"), "mod.test_mod_a.flag_x");

    call_guest_native(guest_cpu, module_relocate::address);
    EXPECT_EQ(ram_word(0x80100108), (u32)'a');
    EXPECT_EQ(guest_cpu.v0(), 77u);

    run_frame_callbacks();
    run_frame_callbacks();
    run_state_loaded_callbacks();
    EXPECT_EQ(ram_word(0x80100100), 4u) << "two mods, two frames";
    EXPECT_EQ(ram_word(0x80100104), 2u);

    module_identity ids[mod_modules_max];
    ASSERT_EQ(mod_modules_list(ids, mod_modules_max), 2);
    EXPECT_NE(ids[0].load_address, ids[1].load_address);
    EXPECT_NE(ids[0].stamp, 0u);
    EXPECT_GT(ids[0].size, 0u);

    const std::string text = mod_settings_text(false);
    EXPECT_EQ(text,
              "\n# --- mods ---\n"
              "mod.test_mod_b.enabled=0\nmod.test_mod_b.flag_x=0\nmod.test_mod_b.speed=1.000\n"
              "mod.test_mod_a.enabled=1\nmod.test_mod_a.flag_x=1\nmod.test_mod_a.speed=1.750\n");
    EXPECT_NE(ini_file_text().find(text), std::string::npos);
}

// Saving loses no mod's settings: those of a mod not loaded in this run
// (before any loads, every one) are written back as read, after the loaded
// mods' own. A key given on the command line that still holds the value
// given is written as the file had it, unless the values given are asked for.
TEST(mods, saving_keeps_the_settings_of_mods_not_loaded_and_the_file_s_over_the_command_line_s) {
    fresh_shell m;
    fs::create_directories(m.folder / "mods");
    fs::copy_file(test_mod('a'), m.folder / "mods" / "a.so");
    const std::string absent = "mod.Eyeline.enabled=0\nmod.Eyeline.fov=1.250\nmod.Eyeline.strafe=1\n";
    m.write("qel.ini", "mod.test_mod_a.speed=1.5\nmod.test_mod_a.flag_x=1\n" + absent);
    load_ini_file("qel.ini");
    EXPECT_EQ(mod_settings_text(false),
              "\n# --- mods ---\n" + absent + "mod.test_mod_a.flag_x=1\nmod.test_mod_a.speed=1.5\n");

    const char* argv[] = {"qel_usa", "--mod.test_mod_a.speed", "2.5", "--mod.test_mod_a.flag_x", "0",
                          "--mod.Eyeline.fov", "0.9"};
    parse_command_line(7, argv);
    load_mods();
    ASSERT_EQ(mod_count(), 1);
    const mod_record& a = mod_records()[0];
    EXPECT_EQ(*a.settings[0].flag, 0);
    EXPECT_FLOAT_EQ(*a.settings[1].number, 2.5f);
    *a.settings[0].flag = 1;  // changed in the menu (to the file's value)
    EXPECT_EQ(mod_settings_text(false),
              "\n# --- mods ---\nmod.test_mod_a.enabled=1\nmod.test_mod_a.flag_x=1\nmod.test_mod_a.speed=1.5\n" +
                  absent);
    EXPECT_EQ(mod_settings_text(true), "\n# --- mods ---\nmod.test_mod_a.enabled=1\nmod.test_mod_a.flag_x=1\n"
                                       "mod.test_mod_a.speed=2.500\nmod.Eyeline.enabled=0\nmod.Eyeline.fov=0.9\n"
                                       "mod.Eyeline.strafe=1\n");
    *a.settings[1].number = 3.0f;
    EXPECT_NE(mod_settings_text(false).find("\nmod.test_mod_a.speed=3.000\n"), std::string::npos);
    // The library may stay loaded for a later test (a copy at a reused
    // inode is the same library): its values go back to its own.
    *a.settings[0].flag = 0;
    *a.settings[1].number = 1.0f;
}

TEST(mods, no_mods_folder_means_no_patches_no_libraries_no_settings_block) {
    fresh_shell m;
    load_mods();
    EXPECT_NE(m.read_file("qel.log").find("mods: none in " + fs::current_path().string() + "/mods\n"),
              std::string::npos)
        << m.read_file("qel.log");
    EXPECT_EQ(mod_count(), 0);
    EXPECT_EQ(mod_settings_text(false), "");
    EXPECT_EQ(ini_file_text().find("# --- mods ---"), std::string::npos);
}

// Files under mods/disc replace disc bytes; "@hex" sets the offset; links are
// never followed; only what the disc file can hold is read.
TEST(mods, disc_patches_reach_the_disc_files) {
    fresh_shell m;
    ASSERT_TRUE(disc_open((std::string(QEL_TEST_DISC_DIR) + "/testdisc.cue").c_str()));
    std::vector<u8> readme, big;
    ASSERT_TRUE(iso_read_file("README.TXT", readme));
    ASSERT_TRUE(iso_read_file("DATA/BIG.DAT", big));
    const fs::path disc = m.folder / "mods" / "disc";
    put_file(disc / "README.TXT@", "HELLO");
    put_file(disc / "DATA" / "BIG.DAT@1a00", "patched");
    put_file(disc / "NOSUCH.BIN", "x");
    put_file(disc / "EMPTY.TXT", "");
    put_file(m.folder / "outside" / "README.TXT", "secret");
    fs::create_directory_symlink(m.folder / "outside", disc / "LINKED");
    // Longer than the sectors of README.TXT: cut to them.
    put_file(disc / "AAA" / ".." / "README.TXT@4", std::string(10000, 'z'));

    load_mods();
    std::vector<u8> now;
    ASSERT_TRUE(iso_read_file("DATA/BIG.DAT", now));
    ASSERT_EQ(now.size(), big.size());
    EXPECT_EQ(std::string(now.begin() + 0x1a00, now.begin() + 0x1a07), "patched");
    EXPECT_EQ(std::memcmp(now.data(), big.data(), 0x1a00), 0);
    ASSERT_TRUE(iso_read_file("README.TXT", now));
    EXPECT_EQ(std::string(now.begin(), now.begin() + 4), "HELL");
    EXPECT_EQ(now[4], 'z');

    const std::string log = m.read_file("qel.log");
    EXPECT_NE(log.find("-> DATA/BIG.DAT+1a00 (7 bytes) ok"), std::string::npos) << log;
    EXPECT_NE(log.find("-> README.TXT+4 (2044 bytes) ok"), std::string::npos) << log;
    EXPECT_NE(log.find("-> NOSUCH.BIN+0 (0 bytes) FAILED (no such disc file?)"), std::string::npos);
    EXPECT_NE(log.find("-> EMPTY.TXT+0 (0 bytes) FAILED (no such disc file?)"), std::string::npos);
    EXPECT_EQ(log.find("LINKED"), std::string::npos) << "a link is never walked";
}

// Reads and writes through the record: RAM words directly, a word reaching
// past the end of RAM and every other address through the memory map.
TEST(mods, memory_members_reach_ram_and_the_memory_map) {
    fresh_shell m;
    mod_api_fill(mod_api);
    mod_api.write32(0x80001000, 0x11223344);
    EXPECT_EQ(mod_api.read32(0x00001000), 0x11223344u);
    EXPECT_EQ(guest_read32(guest_cpu, 0xa0001000), 0x11223344u);
    mod_api.write32(0x801ffffe, 0xdeadbeef);
    EXPECT_EQ(mod_api.read32(0x801ffffe), guest_read32(guest_cpu, 0x801ffffe));
    EXPECT_EQ(guest_ram[0x1ffffe], 0xef);
    mod_api.write32(0x1f800010, 0xcafef00d);
    EXPECT_EQ(mod_api.read32(0x1f800010), 0xcafef00du);
    EXPECT_EQ(guest_read32(guest_cpu, 0x1f800010), 0xcafef00du);
}

// Mods name guest addresses by the European build: the game's registered
// record translates them (camera_update: 0x80015b50 there, 0x80015bb0 here).
TEST(mods, european_addresses_go_through_the_game_s_record) {
    fresh_shell m;
    mod_api_fill(mod_api);
    EXPECT_EQ(mod_api.map_address(0x80015b50), 0x80015bb0u);
    game_links.european_address = [](u32 address) { return address + 4; };
    EXPECT_EQ(mod_api.map_address(0x80010000), 0x80010004u);
    machine_reset();
    EXPECT_EQ(mod_api.map_address(0x80015b50), 0x80015bb0u) << "the reset connects the game's record again";
}

TEST(mods, options_view_scale_and_poses) {
    fresh_shell m;
    mod_api_fill(mod_api);
    mod_api.set_view_scale(0.1f);
    EXPECT_FLOAT_EQ(hook_options.view_scale, 0.3f);
    mod_api.set_view_scale(5);
    EXPECT_FLOAT_EQ(hook_options.view_scale, 3.0f);
    EXPECT_EQ(mod_api.set_option("aim_to_view", 1), 0);
    EXPECT_EQ(mod_api.set_option("aim_to_view", 0), 1);
    EXPECT_EQ(mod_api.set_option("cam_autocenter", 0), 1);
    EXPECT_EQ(hook_options.cam_autocenter, 0);
    EXPECT_EQ(mod_api.set_option("no_such_option", 3), -1);
    EXPECT_EQ(mod_api.set_option(nullptr, 3), -1);

    qel_tracked_pose pose = {{0, 0, 0, 1}, {1, 2, 3}}, out{};
    mod_api.set_eye_pose(-1, &pose);
    mod_api.set_eye_pose(1, &pose);
    EXPECT_EQ(mod_api.get_eye_pose(-1, &out), 0);
    EXPECT_EQ(mod_api.get_eye_pose(2, &out), 0);
    EXPECT_EQ(mod_api.get_eye_pose(0, &out), 0);
    ASSERT_EQ(mod_api.get_eye_pose(1, &out), 1);
    EXPECT_FLOAT_EQ(out.position[2], 3);

    // Look input counts in camera steps whatever the user's sensitivity.
    settings.mouse_sens = 2.0f;
    EXPECT_FLOAT_EQ(mod_api.add_look(0.55f, 0), 0);
    EXPECT_FLOAT_EQ(mod_api.add_look(0.55f, 0), 1);
    EXPECT_EQ(mouse_look_input.dx, 1);
    mouse_look_input.dx = 10;
    float x = 0, y = 0;
    mod_api.take_mouse(&x, &y);
    EXPECT_FLOAT_EQ(x, 10 * 2.0f * 0.55f);
    EXPECT_EQ(mouse_look_input.dx, 0);
}

// The "Mods" tab: a checkbox per mod (or its name), its settings indented and
// greyed out while it is off.
TEST(mods, settings_tab_draws_each_mod_and_its_settings) {
    fresh_shell m;
    static std::string trace;
    trace.clear();
    mod_widgets = {
        [](const char* id) { trace += std::string("[") + id; },
        [] { trace += "]"; },
        [](const char* label, int*) { trace += std::string(" check:") + label; return false; },
        [](const char* label, float*, float lo, float hi, const char* format) {
            char text[96];
            std::snprintf(text, sizeof text, " slider:%s %g..%g %s", label, lo, hi, format);
            trace += text;
            return false;
        },
        [](const char* text) { trace += std::string(" text:") + text; },
        [] { trace += " >"; },
        [] { trace += " <"; },
        [](bool disabled) { trace += disabled ? " off(" : " on("; },
        [] { trace += ")"; },
        [] { trace += " --"; },
    };
    int off = 0;
    float speed = 1;
    mod_api_fill(mod_api);
    mod_api.register_mod("plain", "", nullptr);
    mod_api.register_mod("switchable", "does things", &off);
    mod_api.add_float("speed", "Speed", &speed, 0, 2);
    mod_api.add_bool(nullptr, "no name", &off);  // refused
    draw_mod_settings();
    EXPECT_EQ(trace,
              "[plain text:plain > on() < --]"
              "[switchable check:switchable text:does things > off( slider:Speed 0..2 %.2f) < --]");
}

// More mod libraries than a save state can record: the count still says so.
TEST(mods, every_loaded_library_is_counted) {
    fresh_shell m;
    fs::create_directories(m.folder / "mods");
    for (int i = 0; i < mod_modules_max + 1; ++i)
        fs::copy_file(test_mod('a'), m.folder / "mods" / ("m" + std::to_string(100 + i) + ".so"));
    load_mods();
    module_identity ids[mod_modules_max];
    EXPECT_EQ(mod_modules_list(ids, mod_modules_max), mod_modules_max + 1);
    state_file_header header;
    EXPECT_FALSE(fill_state_header(header)) << "17 libraries: no state can record them";
}

// A save state records up to 16 mod libraries, each in its own slot; the slots after the
// last stay 0.
TEST(mods, a_state_header_records_up_to_16_libraries) {
    for (int loaded : {2, 16}) {
        fresh_shell m;
        fs::create_directories(m.folder / "mods");
        for (int i = 0; i < loaded; ++i)
            fs::copy_file(test_mod('a'), m.folder / "mods" / ("m" + std::to_string(100 + i) + ".so"));
        load_mods();
        module_identity ids[16];
        ASSERT_EQ(mod_modules_list(ids, 16), loaded);
        state_file_header header;
        ASSERT_TRUE(fill_state_header(header)) << loaded;
        EXPECT_EQ(header.mod_count, (u32)loaded);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(header.mod_address[i], i < loaded ? ids[i].load_address : 0u) << loaded << " slot " << i;
            EXPECT_EQ(header.mod_size[i], i < loaded ? ids[i].size : 0u) << loaded << " slot " << i;
        }
    }
}

// A mod that faults or aborts inside its qel_mod_init ends the program as a
// fatal error naming it (its start was said first), not as a crash of the program.
TEST(mods_death, a_mod_failing_in_its_init_is_named_in_a_fatal_error) {
    struct case_ {
        const char* library;
        const char* report;
    };
    const case_ cases[] = {
        {"test_mod_faults.so", "mod: loading mods/m.so\n\\[mod\\] about to fail\nFATAL: mod mods/m.so crashed while "
                               "starting: signal 11 \\(code [0-9]+\\) at 0x[0-9a-f]+ \\([^)]*m.so\\+[0-9a-f]+\\)"},
        {"test_mod_aborts.so", "mod: loading mods/m.so\n\\[mod\\] about to fail\nFATAL: mod mods/m.so crashed while "
                               "starting: signal 6 "},
#if !QEL_SANITIZE  // AddressSanitizer ends a recursion itself
        {"test_mod_overflows.so", "mod: loading mods/m.so\nFATAL: mod mods/m.so crashed while starting: stack overflow "
                                  "\\(the thread's own stack ran out\\), signal 11 \\(code [0-9]+\\) at 0x[0-9a-f]+ "
                                  "\\([^)]*m.so\\+[0-9a-f]+\\)"},
#endif
    };
    fresh_shell m;
    fs::create_directories(m.folder / "mods");
    for (const case_& c : cases) {
        fs::copy_file(std::string(QEL_TEST_MODS_DIR) + "/" + c.library, m.folder / "mods" / "m.so",
                      fs::copy_options::overwrite_existing);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                crash_report_install();
                load_mods();
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), c.report)
            << c.library;
    }
}

// A mod that starts well and then faults in any entry point the program
// calls ends the program the same way, the mod and the entry named; game code
// a hook runs is the program's again, as is what a mod runs through `call`.
TEST(mods_death, a_mod_faulting_in_any_entry_point_is_named_with_the_entry) {
    struct case_ {
        const char* library;
        void (*run)();
        const char* report;
    };
    const case_ cases[] = {
        {"test_mod_frame_faults.so", [] { run_frame_callbacks(); },
         "mod: loaded mods/m.so \\(init=1\\)\nFATAL: mod mods/m.so crashed while in its per-frame callback: signal 11 "
         "\\(code [0-9]+\\) at 0x[0-9a-f]+ \\([^)]*m.so\\+[0-9a-f]+\\), rsp 0x[0-9a-f]+, frame [0-9]+\n"},
        {"test_mod_loaded_faults.so", [] { run_state_loaded_callbacks(); },
         "FATAL: mod mods/m.so crashed while in its state-loaded callback: signal 11 "},
        {"test_mod_hook_faults.so", [] { call_guest_native(guest_cpu, module_relocate::address); },
         "FATAL: mod mods/m.so crashed while in its hook of 800612b8: signal 11 "},
        {"test_mod_present_faults.so", [] { present_callback_run(1.0); },
         "FATAL: mod mods/m.so crashed while in its present callback: signal 11 "},
#if !QEL_SANITIZE
        {"test_mod_frame_overflows.so", [] { run_frame_callbacks(); },
         "FATAL: mod mods/m.so crashed while in its per-frame callback: stack overflow \\(the thread's own stack ran "
         "out\\), signal 11 \\(code [0-9]+\\) at 0x[0-9a-f]+ \\([^)]*m.so\\+[0-9a-f]+\\)"},
#endif
    };
    fresh_shell m;
    fs::create_directories(m.folder / "mods");
    for (const case_& c : cases) {
        fs::copy_file(std::string(QEL_TEST_MODS_DIR) + "/" + c.library, m.folder / "mods" / "m.so",
                      fs::copy_options::overwrite_existing);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                crash_report_install();
                load_mods();
                c.run();
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), c.report)
            << c.library;
    }
}

// The fault handler's marks follow the calls: a hook marks its mod while the
// mod's code runs, not while the game's body it runs does, nor after it; so
// does a mod's call of a game function. A callback marks the mod that
// registered it.
TEST(mods, a_hook_marks_its_mod_and_game_code_it_runs_is_the_program_s) {
    fresh_shell m;
    const auto european = game_links.european_address;
    game_links.european_address = [](u32 address) { return address; };  // this build's addresses as given
    static mod_call_mark in_mod, in_game;
    in_mod = in_game = {7, mod_entry::starting, 1};
    // The game's card_events_close calls interrupts_disable: watched here.
    ASSERT_TRUE(hook_set(interrupts_disable::address, [](guest_context& ctx, guest_body body) {
        in_game = crash_report_mod_mark();
        body(ctx);
    }));
    qel_hook_fn runs_body = [](qel_guest_context* ctx, qel_guest_body body) {
        in_mod = crash_report_mod_mark();
        body(ctx);
        EXPECT_EQ(crash_report_mod_mark().entry, mod_entry::hook) << "back in the mod's code";
    };
    {
        mod_call_scope starting({3, mod_entry::starting, 0});
        ASSERT_EQ(mod_api.hook(card_events_close::address, runs_body), 1);
        static int frames;
        frames = 0;
        mod_api.on_frame([] {
            ++frames;
            EXPECT_EQ(crash_report_mod_mark().mod, 3);
            EXPECT_EQ(crash_report_mod_mark().entry, mod_entry::frame_callback);
        });
        run_frame_callbacks();
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(crash_report_mod_mark().entry, mod_entry::starting) << "the mark before comes back";
    }
    EXPECT_EQ(crash_report_mod_mark().entry, mod_entry::none);
    call_guest_native(guest_cpu, card_events_close::address);
    EXPECT_EQ(in_mod.mod, 3);
    EXPECT_EQ(in_mod.entry, mod_entry::hook);
    EXPECT_EQ(in_mod.address, card_events_close::address);
    EXPECT_EQ(in_game.entry, mod_entry::none);
    EXPECT_EQ(crash_report_mod_mark().entry, mod_entry::none);

    in_game = {7, mod_entry::starting, 1};
    {
        mod_call_scope callback({3, mod_entry::frame_callback, 0});
        mod_api.call(interrupts_disable::address);
        EXPECT_EQ(crash_report_mod_mark().entry, mod_entry::frame_callback);
    }
    EXPECT_EQ(in_game.entry, mod_entry::none);
    game_links.european_address = european;
}
