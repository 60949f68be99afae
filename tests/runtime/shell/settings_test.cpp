/*
 * Checks how settings travel between the ini file, the table of keys, the global settings record
 * and the copies that machine modules keep for themselves. A test first builds the fresh_shell
 * fixture, then gives values by key, by file or by command line and reads them back through
 * setting_text, the record's fields or the modules' globals. Because all of this state is global,
 * the round trips call settings_reset between writing and loading: a value seen afterwards can
 * then only have come from the file. Where a table row compares the log as a whole, it gets a
 * fixture of its own.
 */
#include "runtime/shell/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "runtime/firmware/firmware.h"
#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/log.h"
#include "runtime/machine/machine.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"
#include "runtime/core/gte.h"
#include "runtime/graphics/enhance/primitive_filter.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_queue.h"
#include "runtime/shell/frame_end.h"
#include "runtime/shell/toast.h"
#include "tests/runtime/shell/shell_fixture.h"

namespace {
using fresh_settings = fresh_shell;

// The file exactly as the settings menu's "Save settings" writes the defaults.
const char* const default_file_text =
    "# Qel: Iron Dusk - recompiled. F1 or Esc in game opens the settings menu.\n"
    "cue=\n"
    "cue_usa=\n"
    "\n"
    "# --- video ---\n"
    "scale=4            # internal resolution multiplier\n"
    "widescreen=1       # 0 = 4:3, 1 = wide field of view (its shape: aspect)\n"
    "aspect=16:9        # 16:9, 21:9, 32:9, any W:H (3440x1440) or a number; auto = the window's shape "
    "(ultrawide)\n"
    "hud_fix=1          # keep HUD/menus in proportion in widescreen\n"
    "turret_sens=0.35   # mouse turning speed on gun turrets\n"
    "smooth_present=1   # a picture per monitor refresh, blended\n"
    "level3d=1          # native 3D renderer for the level (depth buffer)\n"
    "filter=0           # bilinear filtering of original textures\n"
    "hd_enabled=1       # use the HD texture pack\n"
    "hd_textures=hd_textures\n"
    "present_linear=1   # smooth (1) or sharp-pixel (0) scaling to the window\n"
    "vsync=1\n"
    "fullscreen=0\n"
    "width=1280\n"
    "height=720\n"
    "\n"
    "# --- speed ---\n"
    "cpu_bias=2.00       # 2.0 = original console CPU speed, lower = faster\n"
    "cd_fast=1          # loading speed multiplier\n"
    "interp=1           # frame interpolation: smooth 50 fps at correct game speed\n"
    "\n"
    "# --- audio ---\n"
    "volume=1.00\n"
    "audio_interp=2     # 0 nearest, 1 linear, 2 console-like, 3 cubic\n"
    "reverb=1\n"
    "audio_latency_ms=40\n"
    "\n"
    "# --- input ---\n"
    "mouse=1\n"
    "mouse_sens=1.00\n"
    "mouse_invert_x=0\n"
    "mouse_invert_y=0\n"
    "mouse_aim_invert=0\n"
    "mouse_direct_aim=1\n"
    "mouse_direct_cam=1\n"
    "cam_autocenter=1\n"
    "pause_in_menu=1\n"
    "rumble=1\n"
    "# key bindings: Windows virtual-key codes, two per button (0 = none)\n"
    "bind_select=71,161\n"
    "bind_l3=0,0\n"
    "bind_r3=0,0\n"
    "bind_start=13,0\n"
    "bind_up=87,38\n"
    "bind_right=68,39\n"
    "bind_down=83,40\n"
    "bind_left=65,37\n"
    "bind_l2=67,0\n"
    "bind_r2=2,0\n"
    "bind_l1=81,0\n"
    "bind_r1=160,4\n"
    "bind_triangle=82,8\n"
    "bind_circle=70,0\n"
    "bind_cross=1,32\n"
    "bind_square=69,0\n"
    "\n"
    "# --- misc ---\n"
    "mods=mods\n"
    "log=1\n";
}  // namespace

// The whole text is compared, so a changed default, key order, note or column of blanks fails here
// until default_file_text is changed with it.
TEST(settings, defaults_write_the_exact_file_text) {
    fresh_settings m;
    ASSERT_TRUE(write_ini_file("qel.ini"));
    EXPECT_EQ(m.read_file("qel.ini"), default_file_text);
    EXPECT_EQ(last_toast(), "settings saved");
    // The text is written to qel.ini.tmp first; a file still there would mean that the last step,
    // making it qel.ini, was not done.
    EXPECT_FALSE(std::filesystem::exists(m.folder / "qel.ini.tmp"));
}

TEST(settings, written_file_reads_back_into_the_same_values) {
    fresh_settings m;
    // Written bare, this path would not survive loading: the leading blanks would be trimmed, and
    // the text from " #1" on would be cut off as a note.
    settings.cue_usa = "  /discs/qel #1/Qel (USA).cue";  // blanks and a note mark inside the path
    settings.hd_textures = "packs/hd";
    settings.scale = 7;
    settings.aspect = 3440.0 / 1440.0;
    settings.cpu_bias = 0.5;
    settings.volume = 0.25f;
    settings.mouse_sens = 2.5f;
    // Index 14 is bind_cross, counting the bind_ lines of the file from 0. Its default is 1,32, so
    // the 0 has to replace a key that was set, not just stay empty.
    settings.key_bindings[14] = {0x58, 0};
    // This value lives outside the settings record, so the copy in before does not hold it and the
    // check below uses the number itself.
    turret_sens = 0.8f;
    apply_setting("cd_fast", "4");
    apply_setting("log", "2");
    settings_record before = settings;
    ASSERT_TRUE(write_ini_file("qel.ini"));

    settings_reset();
    // The drive's copy is back at its default here, which makes the 4 found after loading proof
    // that the file brought it.
    EXPECT_EQ(cd_fast, 1);
    load_ini_file("qel.ini");
    EXPECT_EQ(settings.cue_usa, before.cue_usa);
    EXPECT_EQ(settings.hd_textures, "packs/hd");
    EXPECT_EQ(settings.scale, 7);
    // 3440/1440 is 2.38888..., written as 2.3889: about 0.00001 off, well inside the tolerance.
    EXPECT_NEAR(settings.aspect, 3440.0 / 1440.0, 1e-4);  // printed with four decimals
    EXPECT_DOUBLE_EQ(settings.cpu_bias, 0.5);
    EXPECT_FLOAT_EQ(settings.volume, 0.25f);
    EXPECT_FLOAT_EQ(settings.mouse_sens, 2.5f);
    EXPECT_EQ(settings.key_bindings[14].first, 0x58);
    EXPECT_EQ(settings.key_bindings[14].second, 0);
    // A pair nobody touched: 0xa1 is 161, the second default key of bind_select, and it must come
    // through the file unchanged.
    EXPECT_EQ(settings.key_bindings[0].second, 0xa1);
    EXPECT_FLOAT_EQ(turret_sens, 0.8f);
    EXPECT_EQ(machine_settings.cd_fast, 4);
    EXPECT_EQ(cd_fast, 4);  // the drive's own copy
    EXPECT_EQ(log_level, 2);
}

// Walks the settings table instead of a list of names, so a key newly added to the file is covered
// without a change to the loops.
TEST(settings, every_written_key_reads_back_from_the_file) {
    fresh_settings m;
    // Every key the file holds gets a value unlike its default.
    std::vector<std::string> written;
    for (const setting_row& r : settings_rows()) {
        // Rows without a section are not written to the file, so there is nothing of them to read
        // back.
        if (!r.section) continue;
        written.push_back(r.key);
        switch (r.type) {
        case setting_type::text:
        case setting_type::path: apply_setting(r.key, std::string("v ") + r.key); break;
        // The number grows with the row's place, so two keys swapped in writing or reading would
        // show. For scale, the third key, it is 3 + 3 = 6 against a default of 4.
        case setting_type::i32: apply_setting(r.key, std::to_string(3 + (int)written.size())); break;
        case setting_type::f32:
        // Gives 1.76 for turret_sens, the seventh key. The hundredths end in 1 or 6, so the value
        // is unlike the defaults 0.35, 1.00 and 2.00, and two decimals print it without loss.
        case setting_type::f64: apply_setting(r.key, std::to_string(0.25 * (double)written.size() + 0.01)); break;
        case setting_type::aspect: apply_setting(r.key, "21:9"); break;
        // No default pair has 7 as its second key, so the second number differs in each binding.
        case setting_type::key_pair: apply_setting(r.key, std::to_string(written.size()) + ",7"); break;
        // A setting type without a case above ends the test here; a new type needs a value of its
        // own in this switch.
        default: FAIL() << r.key;
        }
        // With true, setting_text gives the default's text instead of the current one. Without
        // this check, a value that happened to equal its default would pass even if it were never
        // written.
        EXPECT_NE(setting_text(r), setting_text(r, true)) << r.key;
    }
    std::vector<std::string> before;
    // Takes every row, also those not in the file, so that i below counts the same rows in step.
    for (const setting_row& r : settings_rows()) before.push_back(setting_text(r));
    ASSERT_TRUE(write_ini_file("qel.ini"));
    settings_reset();
    load_ini_file("qel.ini");
    size_t i = 0;
    for (const setting_row& r : settings_rows()) {
        if (r.section) {
            EXPECT_EQ(setting_text(r), before[i]) << r.key;
        }
        ++i;
    }
    // 2 disc paths, 15 video, 3 speed, 4 audio, 10 input switches, 16 bindings and 2 misc keys. It
    // also catches a table whose rows lost their section, which the loops would pass over in
    // silence.
    EXPECT_EQ(written.size(), 52u);
}

TEST(settings, file_syntax_odd_lines) {
    fresh_settings m;
    // Were this line read, width would end at its limit of 16384; the check for 1280 shows that it
    // was skipped, and height=999 that reading went on with the next line.
    std::string long_value(70000, '9');
    std::string long_path = "/" + std::string(2000, 'p');  // over 1023 characters, still one line
    m.write("qel.ini",
            "\n"
            "   \t\n"
            "# scale=9\n"
            "; scale=9\n"
            "[section]\n"
            "no equals sign here\n"
            "unknown_key=5\n"
            "  widescreen = 0 # the classic shape\n"
            "mods=#folder\n"
            "memcard=cards/a#1 #one blank before the note\n"
            "hd_textures = \"my pack\"  # quoted\n"
            "state_file=\"a # b\"\n"
            "cue = plain value  \r\n"
            "cue_usa=" + long_path + "\n"
            "width=" + long_value + "\n"   // longer than any line the program writes: skipped whole
            "height=999\n"
            "bind_start=50\n"
            "bind_nobutton=1,2\n"
            "n3_depth_ps1=0\n"
            "mod.eyeline.enabled=1\n"
            "pgxp=1\n"
            "store_watch=800eeb98\n"
            "vr_test=3\n"
            "test_classic=10,20,30,40\n"
            "overlays_native=0\n"
            "log=3");  // no final line feed
    load_ini_file("qel.ini");
    EXPECT_EQ(settings.widescreen, 0);
    // A # opens a note only after a blank. Here it follows the equals sign directly and belongs to
    // the value, as does the one in cards/a#1.
    EXPECT_EQ(settings.mods, "#folder");
    EXPECT_EQ(settings.memcard, "cards/a#1");
    EXPECT_EQ(settings.hd_textures, "my pack");
    // Inside quotes even a blank and # are plain text; the quotes themselves are dropped.
    EXPECT_EQ(state_file, "a # b");
    EXPECT_EQ(settings.cue_usa, long_path);
    // The blanks before the line's end and the carriage return are both gone.
    EXPECT_EQ(settings.cue, "plain value");
    EXPECT_EQ(settings.width, 1280);
    EXPECT_EQ(settings.height, 999);
    EXPECT_EQ(settings.key_bindings[3].first, 50);
    EXPECT_EQ(settings.key_bindings[3].second, 0);
    // 0x57 is 87, the default of bind_up: the line for a button that does not exist has not
    // spilled into the entry after bind_start.
    EXPECT_EQ(settings.key_bindings[4].first, 0x57);
    // The address is kept without its leading 80, so 800eeb98 becomes 0x0eeb98.
    EXPECT_EQ(store_watch_address, 0x0eeb98u);
    EXPECT_EQ(test_classic[3], 40);
    EXPECT_EQ(overlays_native, 0);
    EXPECT_EQ(log_level, 3);
    EXPECT_NE(m.read_file("qel.log").find("a line over"), std::string::npos);
}

TEST(settings, missing_file_keeps_defaults) {
    fresh_settings m;
    load_ini_file("no_such.ini");
    EXPECT_EQ(settings.scale, 4);
    EXPECT_EQ(settings.key_bindings[15].first, 0x45);
}

// Reading stops at the first character that does not fit, and apply_setting still returns true and
// logs nothing. The command line reads the same numbers but reports such values.
TEST(settings, values_are_their_leading_number) {
    struct case_ {
        const char* key;
        const char* value;
        const char* text;  // the value as the file would hold it afterwards
    };
    // Examples: "+2.9" gives 2 for a whole-number key, "0x10" gives 0 because decimal reading
    // stops at the x, and "2.5e1x" gives 25. In a key pair the comma must directly follow the
    // first number: "5, 6" sets both, while "5 ,6" sets only the first and leaves 32.
    const case_ cases[] = {
        {"scale", "3", "3"},           {"scale", " 3 ", "3"},        {"scale", "4x", "4"},
        {"scale", "", "0"},            {"scale", "x4", "0"},         {"scale", "-7", "-7"},
        {"scale", "+2.9", "2"},        {"scale", "13", "13"},        {"log", "0x10", "0"},
        {"audio_interp", "4", "4"},    {"audio_interp", "-1", "-1"}, {"mouse_sens", "2.5e1x", "25.00"},
        {"volume", "-0.5", "-0.50"},   {"volume", ".5", "0.50"},     {"volume", "nan", "0.00"},
        {"volume", "inf", "0.00"},     {"volume", "0x1p1", "0.00"},  {"cpu_bias", "1.5", "1.50"},
        {"bind_cross", "300,1", "300,1"}, {"bind_cross", "x,5", "1,32"},  // nothing reads after a first that is none
        {"bind_cross", "5", "5,32"},   {"bind_cross", "5, 6", "5,6"}, {"bind_cross", "5 ,6", "5,32"},
        {"cue_usa", "q\"uote", "q\"uote"}, {"hd_textures", "", "hd_textures"},
    };
    for (const case_& c : cases) {
        // A fixture per row, since rows such as "x,5" expect the untouched default 1,32 and the
        // log must hold nothing from the row before.
        fresh_settings m;
        EXPECT_TRUE(apply_setting(c.key, c.value)) << c.key << "=" << c.value;
        EXPECT_EQ(setting_text(*setting_find(c.key)), c.text) << c.key << "=" << c.value;
        EXPECT_EQ(m.read_file("qel.log"), "") << c.key << "=" << c.value;
    }
    fresh_settings m;
    apply_setting("test_classic", "1,2,x,4");
    EXPECT_EQ(test_classic[0], 1);
    EXPECT_EQ(test_classic[1], 2);
    EXPECT_EQ(test_classic[2], 0);
    // Hexadecimal keys do take a 0x prefix, and the text after the number is passed over.
    apply_setting("store_watch", "0x800EEB98 and more");
    EXPECT_EQ(store_watch_address, 0x0eeb98u);
    apply_setting("store_watch", "zz");
    EXPECT_EQ(store_watch_address, 0u);
    // Unknown keys, options of the command line only, and texts that would
    // break the file's lines are not taken.
    EXPECT_FALSE(apply_setting("frames_bogus", "1"));
    // parse_command_line accepts --frames, but the same name given as a settings key is refused
    // and leaves the field alone.
    EXPECT_FALSE(apply_setting("frames", "100"));
    EXPECT_EQ(settings.frames, 0);
    // A line feed in a value would begin a second line in the saved file, so it is refused and the
    // old value stays.
    EXPECT_FALSE(apply_setting("cue_usa", "line\nbreak"));
    EXPECT_EQ(settings.cue_usa, "");
    // Keys of subsystems not built yet are accepted and not kept.
    for (const char* key : {"level3d", "smooth_present", "trace_fn", "vr_test", "n3_depth", "mod.a.b", "pgxp"})
        EXPECT_TRUE(apply_setting(key, "1")) << key;
}

TEST(settings, values_that_would_break_the_program_are_clamped_with_a_log_line) {
    struct case_ {
        const char* key;
        const char* value;
        const char* text;
        const char* log;
    };
    // The log names the exact limit while the file text has two decimals: cpu_bias 0 is raised to
    // 0.00390625 yet reads "0.00". A volume of 1e400 ends at the largest finite float, not at
    // infinity.
    const case_ cases[] = {
        {"width", "99999", "16384", "settings: width: \"99999\" limited to 16384\n"},
        {"log", "2147483648", "2147483647", "settings: log: \"2147483648\" limited to 2147483647\n"},
        {"log", "-99999999999999999999999", "-2147483648",
         "settings: log: \"-99999999999999999999999\" limited to -2147483648\n"},
        {"cpu_bias", "0", "0.00", "settings: cpu_bias: \"0\" limited to 0.00390625\n"},
        {"cpu_bias", "100", "64.00", "settings: cpu_bias: \"100\" limited to 64\n"},
        {"cd_fast", "1000000", "225792", "settings: cd_fast: \"1000000\" limited to 225792\n"},
        {"volume", "1e400", "340282346638528859811704183484516925440.00",
         "settings: volume: \"1e400\" limited to 3.4028234663852886e+38\n"},
    };
    for (const case_& c : cases) {
        fresh_settings m;
        EXPECT_TRUE(apply_setting(c.key, c.value));
        EXPECT_EQ(setting_text(*setting_find(c.key)), c.text) << c.key << "=" << c.value;
        EXPECT_EQ(m.read_file("qel.log"), c.log);
    }
    fresh_settings m;
    apply_setting("cpu_bias", "0");
    // 1/256 has an exact binary form, so plain equality holds. The clock must get the limited
    // value and not the 0 that was given.
    EXPECT_EQ(cpu_bias, 1.0 / 256);  // the clock's copy
}

TEST(settings, unwritable_file_reports_failure_and_keeps_the_old_file) {
    fresh_settings m;
    m.write("qel.ini", "scale=3\n");
    // A folder standing at that name makes creating the temporary fail before qel.ini is touched,
    // which is why the old text is still there afterwards.
    std::filesystem::create_directory(m.folder / "qel.ini.tmp");  // the temporary cannot be made
    EXPECT_FALSE(write_ini_file("qel.ini"));
    EXPECT_EQ(last_toast(), "could not write qel.ini");
    EXPECT_EQ(m.read_file("qel.ini"), "scale=3\n");
    EXPECT_FALSE(write_ini_file("no_such_folder/qel.ini"));
}

TEST(settings, the_temporary_file_never_follows_a_planted_link) {
    fresh_settings m;
    m.write("victim", "keep\n");
    // If the writer opened the existing name, the settings would go through the link and replace
    // the text of victim.
    std::filesystem::create_symlink(m.folder / "victim", m.folder / "qel.ini.tmp");
    ASSERT_TRUE(write_ini_file("qel.ini"));
    EXPECT_EQ(m.read_file("victim"), "keep\n");
    EXPECT_NE(m.read_file("qel.ini").find("scale="), std::string::npos);
    // Reading qel.ini would also succeed through a link; this makes sure that a real file, and not
    // the link itself, was put in its place.
    EXPECT_FALSE(std::filesystem::is_symlink(m.folder / "qel.ini"));
}

// machine_reset puts the modules' options back to their defaults, so settings_apply_to_machine has
// to run after it, or the user's values are lost to the machine.
TEST(settings, machine_values_survive_machine_reset) {
    fresh_settings m;
    const char* argv[] = {"qel_usa", "--ws_flags", "2", "--ws_view", "1", "--store_watch", "800eeb98", "--watch",
                          "800eeb98", "--audio_interp", "0", "--hud_fix", "0", "--dbg_skip", "4", "--interp", "0"};
    // 17 is the program name and eight pairs of key and value; it has to change along with the
    // list.
    parse_command_line(17, argv);
    EXPECT_EQ(spu_options.audio_interp, 0);  // the machine sees a change at once
    machine_reset();
    // 2 was given, so the 1 shows that the reset really dropped it and that the 2 below was
    // brought back from the stored settings.
    EXPECT_EQ(ws_flags, 1);
    EXPECT_EQ(gpu_options.hud_fix, 1);
    settings_apply_to_machine();
    EXPECT_EQ(ws_flags, 2);
    EXPECT_EQ(ws_view, 1);
    EXPECT_EQ(store_watch_address, 0x0eeb98u);
    EXPECT_EQ(spu_options.audio_interp, 0);
    EXPECT_EQ(gpu_options.hud_fix, 0);
    EXPECT_EQ(gpu_options.interp, 0);
    EXPECT_EQ(enhance_options.dbg_skip, 4);
}

TEST(settings, reset_brings_the_machine_copies_back_to_the_modules_defaults) {
    fresh_settings m;
    // 7 is unlike the default of all five keys (1, and -1 for dbg_frame), so a copy that the reset
    // missed cannot pass below.
    for (const char* key : {"overlays_native", "cd_fast", "ws_flags", "reverb", "dbg_frame"}) apply_setting(key, "7");
    apply_setting("log", "3");
    apply_setting("cpu_bias", "1");
    EXPECT_EQ(overlays_native, 7);
    settings_reset();
    EXPECT_EQ(overlays_native, 1);
    EXPECT_EQ(cd_fast, 1);
    EXPECT_EQ(ws_flags, 1);
    EXPECT_EQ(spu_options.reverb, 1);
    EXPECT_EQ(gpu_options.dbg_frame, -1);
    EXPECT_EQ(log_level, 1);
    EXPECT_EQ(cpu_bias, cpu_bias_default);
    // Compared with a newly made record rather than a number, so the settings' default and the
    // sound module's own default cannot drift apart.
    EXPECT_EQ(settings.audio_interp, spu_options_record{}.audio_interp);
    // log was set to 3 above; the default's text must not have followed it.
    EXPECT_EQ(setting_text(*setting_find("log"), true), "1");
}

// The n3_ keys do not share one home: n3_depth_ps1 lands in hw_options, n3_parts and n3_selftest
// in native3d_options.
TEST(settings, native_3d_keys_reach_the_renderer_and_other_n3_keys_are_ignored) {
    fresh_settings m;
    EXPECT_EQ(native3d_options.level3d, 1);
    EXPECT_EQ(native3d_options.parts, 31);
    EXPECT_TRUE(apply_setting("level3d", "0"));
    EXPECT_TRUE(apply_setting("n3_parts", "6"));
    EXPECT_TRUE(apply_setting("n3_depth_ps1", "0"));
    EXPECT_TRUE(apply_setting("n3_selftest", "2"));
    // An n3_ name that matches no option still returns true, unlike frames_bogus above, which is
    // refused.
    EXPECT_TRUE(apply_setting("n3_unknown", "5"));
    EXPECT_EQ(native3d_options.level3d, 0);
    EXPECT_EQ(native3d_options.parts, 6);
    EXPECT_EQ(hw_options.n3_depth_ps1, 0);
    EXPECT_EQ(native3d_options.selftest, 2);
}
