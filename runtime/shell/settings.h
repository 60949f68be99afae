// User settings: the settings record, the single-value keys, the settings file
// "qel.ini" and the command line.
#pragma once
#include <map>
#include <string>

#include "runtime/core/types.h"
#include "runtime/devices/cdrom.h"

struct key_binding {
    s32 first;   // Windows virtual-key codes (the file's format); 0 = none
    s32 second;
};

constexpr int button_count = 16;
// Console button names in bit order 0..15, as the "bind_" keys spell them.
extern const char* const button_names[button_count];

struct settings_record {
    std::string cue_usa;                 // disc image (.cue) of this build
    std::string cue;                     // European build's disc; kept and written back only
    std::string mods = "mods";
    std::string memcard = "memcard1.mcd";  // read, never used or written
    std::string hd_textures = "hd_textures";
    s32 scale = 4;
    s32 widescreen = 1;
    double aspect = 16.0 / 9.0;          // 0 = follow the window's shape
    s32 filter = 0;
    s32 vsync = 1;
    s32 fullscreen = 0;
    s32 width = 1280;
    s32 height = 720;
    double cpu_bias = 2.0;               // 2.0 = console speed, lower = faster
    s32 audio_interp = 2;
    s32 audio_latency_ms = 40;
    s32 reverb = 1;
    s32 headless = 0;                    // command line only from here ...
    s32 frames = 0;
    std::string shots;
    s32 every = 0;
    s32 dump_textures = 0;               // read, never used or written
    std::string input;                   // ... to here (except dump_textures)
    s32 hd_enabled = 1;
    s32 interp = 1;
    s32 present_linear = 1;
    float volume = 1.0f;
    s32 mouse = 1;
    float mouse_sens = 1.0f;
    s32 mouse_invert_y = 0;
    s32 mouse_invert_x = 0;
    s32 cam_autocenter = 1;
    s32 mouse_direct_cam = 1;
    s32 mouse_direct_aim = 1;
    s32 mouse_aim_invert = 0;
    s32 pause_in_menu = 1;
    s32 rumble = 1;
    key_binding key_bindings[button_count] = {};
};

extern settings_record settings;

// Less common keys: single values. Those whose owners exist live with them
// (log_level, store_watch_address, overlays_native, ws_flags, ws_view; the
// clock's cpu_bias follows the record's); the rest are held here until their
// subsystems take them over.
extern s32 ws_frustum;
extern float frustum_margin;
extern float vr_frustum;
extern s32 aim_fix;
extern s32 shot_from;
extern std::string state_file;           // keys `load_state` and `state_file`
extern s32 save_state_at;
extern s32 load_state_at;
extern s32 vr_test;
extern bool vr_test_on;
extern float turret_sens;
extern s32 smooth_present;
extern s32 n3_parts;
extern s32 level3d;
extern u32 trace_fn;
extern s32 dbg_skip;
extern s32 cam_log;
extern s32 ramdump;
extern s32 hud_fix;
extern s32 test_classic[4];
extern s32 test_menu;
extern s32 dbg_gpu;
extern s32 dbg_frame;
// `cd_fast` is the CD-ROM drive's (runtime/devices/cdrom.h).
// "n3_" keys for the native triangle queue and "mod." keys for the mods host,
// kept by key (last value wins) until those subsystems exist.
extern std::map<std::string, std::string> stored_n3_settings;
extern std::map<std::string, std::string> stored_mod_settings;
void mod_setting_store(const std::string& key, const std::string& value);
// Writes the mods block of the settings file; null while no mods host is set up.
extern void (*mod_settings_writer)(std::string& out);
// The window's client size for `aspect` = auto; 0 x 0 while there is no window
// or it is minimised. Set by the window layer.
extern s32 window_client_width;
extern s32 window_client_height;

// Reads a settings file; a missing file is no error (the defaults stay).
void load_ini_file(const char* path);
// One key and its value text. False when the key is unknown or the value is
// refused (not a number of the key's kind, out of range, a line break in a
// text); a refused value leaves the setting unchanged and is logged.
bool apply_setting(const std::string& key, const std::string& value);
// Writes the settings file through a temporary file and a rename; false (with
// the toast "could not write qel.ini") when any step fails.
bool write_ini_file(const char* path);
// The file's text as write_ini_file writes it.
std::string ini_file_text();

// 0 for "auto", else the ratio; 16/9 for anything unreadable.
double parse_aspect_value(const std::string& text);
double display_aspect();
void update_horizontal_scale();
void bindings_set_defaults();
void toggle_classic_view();
bool classic_view_active();
void settings_apply_video();

// Start-up flags and values taken from the command line besides the settings.
struct command_line {
    bool software_renderer = false;   // --sw
    bool hardware_renderer = false;   // --hw
    bool save_config = false;         // --save-config
    std::string disc;                 // --disc
    bool peek = false;                // --peek address offset
    u32 peek_address = 0;
    u32 peek_offset = 0;
    std::string pcm;                  // --pcm
};
// Reads the arguments in order (argv[0] is the program). Options whose value
// would be the last argument are ignored, as are arguments not beginning "--".
command_line parse_command_line(int argc, const char* const* argv);

// Strict number readers shared by the settings and the command line: the whole
// text (blanks around it allowed) must be the number; false otherwise.
bool parse_int(const std::string& text, s32& out);
bool parse_hex(const std::string& text, u32& out);
bool parse_double(const std::string& text, double& out);

// Applies again the values that core_init reset (ws_flags, ws_view,
// store_watch, --watch); start-up calls it right after core_init.
void settings_apply_to_machine();

// Back to the built-in defaults (key bindings included): for tests and start-up.
void settings_reset();
