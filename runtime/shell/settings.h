// User settings: the settings record, the single-value keys, the one table
// that reads, resets and writes them all (settings_table.cpp, the values'
// text in settings_values.cpp), the settings file "qel.ini"
// (settings_file.cpp), the aspect and the view presets (settings_view.cpp)
// and the command line (settings_command_line.cpp).
#pragma once
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "runtime/core/events.h"
#include "runtime/devices/spu.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_renderer.h"

struct key_binding {
    s32 first;   // Windows virtual-key codes (the file's format); 0 = none
    s32 second;
};

constexpr int button_count = 16;
// Console button names in bit order 0..15, as the "bind_" keys spell them.
extern const char* const button_names[button_count];

// The common settings. Members the machine also reads take their default from
// the machine's own option record, so each default is written once.
struct settings_record {
    std::string cue_usa;                 // disc image (.cue) of this build
    std::string cue;                     // European build's disc; kept and written back only
    std::string mods = "mods";
    std::string memcard = "memcard1.mcd";  // read, never used or written
    std::string hd_textures = "hd_textures";
    s32 scale = 4;
    s32 widescreen = gpu_options_record{}.widescreen;
    double aspect = 16.0 / 9.0;          // 0 = follow the window's shape
    s32 filter = hw_options_record{}.filter;
    s32 vsync = hw_options_record{}.vsync;
    s32 fullscreen = 0;
    s32 width = 1280;
    s32 height = 720;
    double cpu_bias = cpu_bias_default;  // 2.0 = console speed, lower = faster
    s32 audio_interp = spu_options_record{}.audio_interp;
    s32 audio_latency_ms = 40;
    s32 reverb = spu_options_record{}.reverb;
    s32 headless = 0;                    // command line only from here ...
    s32 frames = 0;
    std::string shots;
    s32 every = 0;
    s32 dump_textures = 0;               // read, never used or written
    std::string input;                   // ... to here (except dump_textures)
    s32 hd_enabled = 1;
    s32 interp = gpu_options_record{}.interp;
    s32 present_linear = hw_options_record{}.present_linear;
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
    key_binding key_bindings[button_count] = {};  // defaults: bindings_set_defaults
};

extern settings_record settings;

// Single keys whose values live in the machine's modules (the log, the
// function tables, the memory watch, the geometry coprocessor, the CD-ROM
// drive, the GPU and its enhancements). The settings keep their own copy and
// push it into the module whenever it changes and after every machine reset;
// the defaults are the modules' own.
struct machine_settings_record {
    s32 log;              // log_level
    s32 overlays_native;  // overlays_native
    u32 store_watch;      // store_watch_address (physical, 21 bits; 0 = off)
    s32 ws_flags;         // ws_flags
    s32 ws_view;          // ws_view
    s32 cd_fast;          // cd_fast
    s32 hud_fix;          // gpu_options.hud_fix
    s32 dbg_gpu;          // gpu_options.dbg_gpu
    s32 dbg_frame;        // gpu_options.dbg_frame
    s32 dbg_skip;         // enhance_options.dbg_skip
    s32 level3d;          // native3d_options.level3d
    s32 n3_parts;         // native3d_options.parts
    s32 n3_depth_ps1;     // hw_options.n3_depth_ps1
    s32 n3_selftest;      // native3d_options.selftest
    s32 ws_frustum;       // hook_options (the game hooks' settings)
    float frustum_margin;
    float vr_frustum;
    s32 aim_fix;
    u32 trace_fn;
    s32 cam_log;
    s32 self_check;       // self_check_calls
};
extern machine_settings_record machine_settings;

// Single keys of the host shell (the frame end's keys are in frame_end.h).
extern std::string state_file;  // keys `load_state` and `state_file`
extern s32 save_state_at;
extern s32 load_state_at;
extern float turret_sens;
// The window's client size for `aspect` = auto; 0 x 0 while there is no window
// or it is minimised. Set by the window layer.
extern s32 window_client_width;
extern s32 window_client_height;

// --- The settings table ---

enum class setting_type : u8 {
    text,       // as written; control characters are refused
    path,       // a text naming a file or folder: on the command line, relative to the start folder
    i32,        // the value's leading decimal number (0 when there is none)
    f32,        // the leading decimal number (sign, digits, fraction, exponent)
    f64,
    address,    // the leading hexadecimal number, kept & 0x1fffff
    hex32,      // the leading hexadecimal number, all 32 bits
    aspect,     // parse_aspect_value
    key_pair,   // "%d,%d" into a key_binding; a number that does not read keeps its key
    int_list4,  // "%d,%d,%d,%d" into four i32, the same way
    ignored,    // accepted and not kept (keys of subsystems not built)
};

enum setting_flags : u8 {
    setting_command_line_only = 1,  // an option (--key value), never read from the file
    setting_keep_on_empty = 2,      // an empty value changes nothing
    setting_prefix = 4,             // the key is a prefix: every key beginning with it
};

struct setting_row {
    const char* key;
    setting_type type;
    void* target;              // the value the settings keep (null when ignored)
    void* mirror = nullptr;    // the machine's copy, same type, or null
    // Numbers beyond these are clamped with a log line; only where a value
    // would break the program (overflow, exhausted memory, a divisor of 0).
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    const char* section = nullptr;  // heading it is written under ("" before the first); null: never written
    const char* note = nullptr;     // written after the value ("# note"), when set
    u8 note_gap = 0;                // blanks before the note
    u8 value_width = 0;             // the value is padded to this width before the note
    const char* lead = nullptr;     // a note line written above the key
    const char* help = nullptr;     // its line in --help (else the note)
    u8 flags = 0;

    constexpr setting_row limit(double lo, double hi) const { setting_row r = *this; r.low = lo; r.high = hi; return r; }
    constexpr setting_row mirrors(void* m) const { setting_row r = *this; r.mirror = m; return r; }
    constexpr setting_row written(const char* s, u8 gap = 0, const char* n = nullptr) const {
        setting_row r = *this;
        r.section = s;
        r.note_gap = gap;
        r.note = n;
        return r;
    }
    constexpr setting_row padded(u8 width) const { setting_row r = *this; r.value_width = width; return r; }
    constexpr setting_row led_by(const char* line) const { setting_row r = *this; r.lead = line; return r; }
    constexpr setting_row with(u8 f) const { setting_row r = *this; r.flags |= f; return r; }
    constexpr setting_row explained(const char* h) const { setting_row r = *this; r.help = h; return r; }
};

// Every key, in the order the settings file lists them.
std::span<const setting_row> settings_rows();
// The row of a key (prefix rows match every key they begin), or null.
const setting_row* setting_find(const std::string& key);
// A row's value as the settings file writes it (its default when `of_default`).
std::string setting_text(const setting_row& row, bool of_default = false);
// The machine's copy of the setting held at `target` takes its value (a
// control that changed it); nothing for a setting without a copy.
void setting_push_copy(const void* target);

// --- The settings file (settings_file.cpp) ---

// Reads a settings file; a missing file is no error (the defaults stay).
void load_ini_file(const char* path);
// One key of the settings file and its value text. False when the key is
// unknown (or an option of the command line only) or a text holds a control
// character (logged, nothing changes). Numbers are the value's leading number;
// a number beyond what its key can take is clamped, with a log line.
bool apply_setting(const std::string& key, const std::string& value);
// What a written settings file holds of the values given for this run only
// (on the command line, and the disc of --disc), which override the file for
// that run: the value each setting had before them while it still holds the
// value given (the menu's save), or the values as given (--save-config).
enum class values_given : u8 { not_written, written };
// Writes the settings file through a temporary file and a rename; false (with
// the toast "could not write qel.ini") when any step fails.
bool write_ini_file(const char* path, values_given given = values_given::not_written);
// The file's text as write_ini_file writes it.
std::string ini_file_text(values_given given = values_given::not_written);
// A setting given for this run only (start-up's --disc gives cue_usa): the
// value is in force, and a file written while the run goes on keeps the
// value the setting had before, unless it changes again.
void setting_give_for_run(const char* key, const std::string& value);

// --- The aspect and the view presets (settings_view.cpp) ---

// 0 for "auto", else the ratio; 16/9 for anything unreadable.
double parse_aspect_value(const std::string& text);
double chosen_display_aspect();
void update_horizontal_scale();
void toggle_classic_view();
bool classic_view_shown();
// Derived state after a change of the video settings: the projection scale,
// the clock's ratio and the machine's copies of the settings.
void settings_apply_video();

// --- The command line (settings_command_line.cpp) ---

// An argument that cannot be used as it was given.
struct argument_problem {
    std::string problem;  // what is wrong, naming the argument
    std::string said;     // the line of a run that goes on (without it, or with what was read)
};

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
    std::vector<argument_problem> unusable;  // in the order met
};
// Reads the arguments in order (argv[0] is the program). Options whose value
// would be the last argument are ignored, as are arguments not beginning
// "--"; an unknown option does not take the next argument as its value. Each
// argument that cannot be used as given (those, a value that does not read
// whole or lies out of range, a text with control characters) is kept in
// `unusable`. A run with a window goes on, each said on standard error; a
// headless run, which no one watches, says the first and does not start.
// Relative paths (--disc, --pcm, --shots, --input and every path key) are
// taken relative to `start_folder` when it is given: the folder the program
// was started in, before it changed to its settings folder.
command_line parse_command_line(int argc, const char* const* argv, const std::string& start_folder = "");
// The text of --help: the options of the command line and every key of the
// settings table, one line each.
std::string command_line_help();
// The project's version ("qel_usa <version>" is what --version prints).
const char* program_version();

// --- The settings as a whole (settings_table.cpp) ---

void bindings_set_defaults();
// Pushes the settings the machine keeps copies of into it again, and the
// --watch address; start-up calls it right after the machine reset.
void settings_apply_to_machine();

// Back to the built-in defaults (key bindings included), the machine's copies
// too: for tests and start-up.
void settings_reset();
