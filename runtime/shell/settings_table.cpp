// The settings record and its single keys, the one table of every key (how
// it reads, where the machine keeps a copy, how the file writes it), the
// defaults taken from it and the reset.
#include "runtime/shell/settings.h"

#include <cfloat>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/devices/cdrom.h"
#include "runtime/core/gte.h"
#include "runtime/graphics/enhance/primitive_filter.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_queue.h"
#include "runtime/machine/self_check.h"
#include "runtime/shell/frame_end.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/settings_internal.h"

// Holds the settings and describes each key once in a constexpr table: where its value lives,
// which machine variable mirrors it, its limits and its line in the file. A value is read into the
// row's target and then copied to the mirror, so the shell edits and writes its own record while
// the machine reads its copy. At program start the initial values are captured as the defaults
// that settings_reset restores. Values given for one run are kept beside those they replaced, in
// an array that, like the defaults, is indexed by the row's position in the table.
const char* const button_names[button_count] = {
    "select", "l3", "r3", "start", "up", "right", "down", "left",
    "l2", "r2", "l1", "r1", "triangle", "circle", "cross", "square",
};

// For a row with a mirror the initial value of the field here does not count: take_defaults
// overwrites it with the one the machine's variable starts with.
settings_record settings;
// Each table row that targets this record has a mirror, so a field changed directly reaches the
// machine only after setting_push_copy or push_mirrors.
machine_settings_record machine_settings;
// Target of two keys, load_state and state_file; whichever is read later wins.
std::string state_file;
// The rows of this and the next two variables have no mirror, so the initialisers written here are
// the defaults of their keys.
s32 save_state_at = -1;
s32 load_state_at = -1;
float turret_sens = 0.35f;
// The client size has no row in the table, so settings_reset has to clear both numbers itself.
s32 window_client_width = 0;
s32 window_client_height = 0;

using namespace settings_parts;

namespace {

// Above this the CD-ROM drive's sector period (33868800 / 150 hardware cycles
// at double speed) would be divided down to 0 and its read event would run
// forever in one pass.
constexpr double cd_fast_max = 33868800.0 / 150;
// Below this the clock's rate (256 x cpu_bias, rounded) would be 0 and
// hardware time would stand still.
constexpr double cpu_bias_lowest = 1.0 / 256;
// A window larger than this cannot be created; its buffers would exhaust memory.
constexpr double window_side_max = 16384;

using t = setting_type;
// Fills only key, type and target; the calls chained after it in the table add the mirror, limits,
// section and texts. The type must match what target really points to, because values are copied
// through void pointers by the type's size.
constexpr setting_row row(const char* key, setting_type type, void* target) { return {key, type, target}; }
// The null target is what makes a key ignored: defaults, reset, the values for one run and the
// help all pass over such a row.
constexpr setting_row ignored(const char* key) { return {key, t::ignored, nullptr}; }
// The number is the button's place in button_names, and the key's name must agree with it: bind_up
// is 4, as "up" is entry 4 there.
constexpr setting_row binding(const char* key, int button) {
    return row(key, t::key_pair, &settings.key_bindings[button])
        .written("input")
        .explained("the button's two keys as key numbers (see Key numbers below; 0 = none)");
}

// Given to the first binding row only, as the file writes a lead line above each row that has one.
constexpr const char* bindings_note = "key bindings: Windows virtual-key codes, two per button (0 = none)";

// The order of the rows matters. The file is written in this order and starts a heading whenever
// the section changes, so rows of one section must stay together. setting_find takes the first
// match, so a prefix row such as "n3_" must come after the full keys that begin with it. A mirror
// must have the same type as its target, since one is copied over the other. A limit of -DBL_MAX
// leaves the lower side open, as for width, which is only held to 16384 at the top.
constexpr setting_row table[] = {
    row("cue", t::path, &settings.cue).written("")
        .explained("disc image of the European release (kept for that build)"),
    row("cue_usa", t::path, &settings.cue_usa).written("")
        .explained("disc image (.cue) of the US release"),
    row("scale", t::i32, &settings.scale).written("video", 12, "internal resolution multiplier"),
    row("widescreen", t::i32, &settings.widescreen)
        .mirrors(&gpu_options.widescreen)
        .written("video", 7, "0 = 4:3, 1 = wide field of view (its shape: aspect)"),
    row("aspect", t::aspect, &settings.aspect)
        .written("video", 1, "16:9, 21:9, 32:9, any W:H (3440x1440) or a number; auto = the window's shape (ultrawide)")
        .padded(11),
    row("hud_fix", t::i32, &machine_settings.hud_fix)
        .mirrors(&gpu_options.hud_fix)
        .written("video", 10, "keep HUD/menus in proportion in widescreen"),
    row("turret_sens", t::f32, &turret_sens).written("video", 3, "mouse turning speed on gun turrets"),
    row("smooth_present", t::i32, &smooth_present).written("video", 3, "a picture per monitor refresh, blended"),
    row("level3d", t::i32, &machine_settings.level3d).mirrors(&native3d_options.level3d).written("video", 10, "native 3D renderer for the level (depth buffer)"),
    row("filter", t::i32, &settings.filter).mirrors(&hw_options.filter).written("video", 11, "bilinear filtering of original textures"),
    row("hd_enabled", t::i32, &settings.hd_enabled).mirrors(&hd_options.enabled).written("video", 7, "use the HD texture pack"),
    row("hd_textures", t::path, &settings.hd_textures).written("video").with(setting_keep_on_empty)
        .explained("folder of the HD texture pack"),
    row("present_linear", t::i32, &settings.present_linear)
        .mirrors(&hw_options.present_linear)
        .written("video", 3, "smooth (1) or sharp-pixel (0) scaling to the window"),
    row("vsync", t::i32, &settings.vsync).mirrors(&hw_options.vsync).written("video")
        .explained("wait for the monitor's refresh (1) or not (0)"),
    row("fullscreen", t::i32, &settings.fullscreen).written("video")
        .explained("full screen (1) or a window (0)"),
    row("width", t::i32, &settings.width).limit(-DBL_MAX, window_side_max).written("video")
        .explained("window width in pixels"),
    row("height", t::i32, &settings.height).limit(-DBL_MAX, window_side_max).written("video")
        .explained("window height in pixels"),
    row("cpu_bias", t::f64, &settings.cpu_bias)
        .mirrors(&cpu_bias)
        .limit(cpu_bias_lowest, cpu_bias_max)
        .written("speed", 7, "2.0 = original console CPU speed, lower = faster"),
    row("cd_fast", t::i32, &machine_settings.cd_fast)
        .mirrors(&cd_fast)
        .limit(-DBL_MAX, cd_fast_max)
        .written("speed", 10, "loading speed multiplier"),
    row("interp", t::i32, &settings.interp)
        .mirrors(&gpu_options.interp)
        .written("speed", 11, "frame interpolation: smooth 50 fps at correct game speed"),
    row("volume", t::f32, &settings.volume).written("audio")
        .explained("sound volume (1 = full)"),
    row("audio_interp", t::i32, &settings.audio_interp)
        .mirrors(&spu_options.audio_interp)
        .written("audio", 5, "0 nearest, 1 linear, 2 console-like, 3 cubic"),
    row("reverb", t::i32, &settings.reverb).mirrors(&spu_options.reverb).written("audio")
        .explained("the sound chip's reverb on (1) or off (0)"),
    row("audio_latency_ms", t::i32, &settings.audio_latency_ms).written("audio")
        .explained("sound buffer length in milliseconds"),
    row("mouse", t::i32, &settings.mouse).written("input")
        .explained("mouse look and aim on (1) or off (0)"),
    row("mouse_sens", t::f32, &settings.mouse_sens).mirrors(&hook_options.mouse_sens).written("input")
        .explained("mouse speed"),
    row("mouse_invert_x", t::i32, &settings.mouse_invert_x).written("input")
        .explained("mouse turning reversed (1)"),
    row("mouse_invert_y", t::i32, &settings.mouse_invert_y).written("input")
        .explained("mouse looking up and down reversed (1)"),
    row("mouse_aim_invert", t::i32, &settings.mouse_aim_invert).written("input")
        .explained("mouse aiming up and down reversed (1)"),
    row("mouse_direct_aim", t::i32, &settings.mouse_direct_aim).written("input")
        .explained("the mouse aims directly (1) or through the pad (0)"),
    row("mouse_direct_cam", t::i32, &settings.mouse_direct_cam).mirrors(&hook_options.mouse_direct_cam).written("input")
        .explained("the mouse turns the camera directly (1) or through the pad (0)"),
    row("cam_autocenter", t::i32, &settings.cam_autocenter).mirrors(&hook_options.cam_autocenter).written("input")
        .explained("the camera swings back behind the hero by itself (1)"),
    row("pause_in_menu", t::i32, &settings.pause_in_menu).written("input")
        .explained("the game pauses while the settings menu is open (1)"),
    row("rumble", t::i32, &settings.rumble).written("input")
        .explained("controller vibration on (1) or off (0)"),
    binding("bind_select", 0).led_by(bindings_note),
    binding("bind_l3", 1),
    binding("bind_r3", 2),
    binding("bind_start", 3),
    binding("bind_up", 4),
    binding("bind_right", 5),
    binding("bind_down", 6),
    binding("bind_left", 7),
    binding("bind_l2", 8),
    binding("bind_r2", 9),
    binding("bind_l1", 10),
    binding("bind_r1", 11),
    binding("bind_triangle", 12),
    binding("bind_circle", 13),
    binding("bind_cross", 14),
    binding("bind_square", 15),
    row("mods", t::path, &settings.mods).written("misc")
        .explained("folder of the mods (libraries *.so, replacement disc files under disc/)"),
    row("log", t::i32, &machine_settings.log).mirrors(&log_level).written("misc")
        .explained("log detail: 1 normal, 2 detailed"),
    // Read, never written.
    row("memcard", t::path, &settings.memcard)
        .explained("read and not used"),
    row("dump_textures", t::i32, &settings.dump_textures)
        .explained("read and not used"),
    row("overlays_native", t::i32, &machine_settings.overlays_native).mirrors(&overlays_native)
        .explained("debugging: 0 runs every code overlay in the interpreter"),
    row("store_watch", t::address, &machine_settings.store_watch).mirrors(&store_watch_address)
        .explained("debugging: log every 32-bit store to this guest address"),
    row("ws_flags", t::i32, &machine_settings.ws_flags).mirrors(&ws_flags)
        .explained("debugging: wide-screen geometry flag source (0, 1, 2)"),
    row("ws_view", t::i32, &machine_settings.ws_view).mirrors(&ws_view)
        .explained("debugging: wide-screen X written back to the geometry registers"),
    row("dbg_gpu", t::i32, &machine_settings.dbg_gpu).mirrors(&gpu_options.dbg_gpu)
        .explained("debugging: bit 0 draws no lines, bit 1 makes fills magenta"),
    row("dbg_frame", t::i32, &machine_settings.dbg_frame).mirrors(&gpu_options.dbg_frame)
        .explained("debugging: frame whose primitives go to prims.txt"),
    row("dbg_skip", t::i32, &machine_settings.dbg_skip).mirrors(&enhance_options.dbg_skip)
        .explained("debugging: bits that drop primitives by list kind and slot"),
    row("n3_parts", t::i32, &machine_settings.n3_parts).mirrors(&native3d_options.parts)
        .explained("native 3D parts: bit 1 meshes, 2 models, 3 sky, 4 decals and shadows"),
    row("n3_depth_ps1", t::i32, &machine_settings.n3_depth_ps1).mirrors(&hw_options.n3_depth_ps1)
        .explained("console primitives use the native renderer's depth buffer"),
    row("n3_selftest", t::i32, &machine_settings.n3_selftest).mirrors(&native3d_options.selftest)
        .explained("debugging: native 3D self-test quads (1 textured, 2 untextured)"),
    row("shot_from", t::i32, &shot_from)
        .explained("first frame of screenshots and RAM dumps"),
    row("ramdump", t::i32, &ramdump)
        .explained("guest RAM written to vid/ every N frames (0 = never)"),
    row("test_classic", t::int_list4, &test_classic)
        .explained("tests: frames at which the classic view toggles"),
    row("test_menu", t::i32, &test_menu)
        .explained("tests: frame at which the settings menu toggles"),
    row("ws_frustum", t::i32, &machine_settings.ws_frustum).mirrors(&hook_options.ws_frustum)
        .explained("widen the world's visible area for wide screen (1)"),
    row("frustum_margin", t::f32, &machine_settings.frustum_margin).mirrors(&hook_options.frustum_margin)
        .explained("extra widening of the world's visible area"),
    row("vr_frustum", t::f32, &machine_settings.vr_frustum).mirrors(&hook_options.vr_frustum)
        .explained("degrees added around an eye view's field (negative: off)"),
    row("aim_fix", t::i32, &machine_settings.aim_fix).mirrors(&hook_options.aim_fix)
        .explained("0: shots are never redirected to where the view aims"),
    row("trace_fn", t::hex32, &machine_settings.trace_fn).mirrors(&hook_options.trace_fn)
        .explained("debugging: guest address of a function to trace (0 = none)"),
    row("cam_log", t::i32, &machine_settings.cam_log).mirrors(&hook_options.cam_log)
        .explained("debugging: log the camera"),
    row("self_check", t::i32, &machine_settings.self_check).mirrors(&self_check_calls)
        .explained("tests: check N calls of each native function against the disc's code (self_check.txt)"),
    row("load_state", t::path, &state_file)
        .explained("save state loaded at start (the same as state_file)"),
    row("state_file", t::path, &state_file)
        .explained("save state loaded at start, or saved and loaded at the frames below"),
    row("save_state_at", t::i32, &save_state_at)
        .explained("frame at which the state is saved to state_file"),
    row("load_state_at", t::i32, &load_state_at)
        .explained("frame at which state_file is loaded"),
    // Options of the command line.
    row("headless", t::i32, &settings.headless).with(setting_command_line_only),
    row("frames", t::i32, &settings.frames).limit(0, INT32_MAX).with(setting_command_line_only)
        .explained("end the run after N frames (0, the default: never end)"),
    row("shots", t::path, &settings.shots).with(setting_command_line_only)
        .explained("folder for a screenshot of every frame (made when missing)"),
    row("every", t::i32, &settings.every).limit(0, INT32_MAX).with(setting_command_line_only)
        .explained("screenshots only every N frames (0 or 1: every frame)"),
    row("input", t::path, &settings.input).with(setting_command_line_only)
        .explained("file of scripted controller input"),
    // Keys of subsystems not built yet, and keys of older versions: accepted,
    // not kept.
    row("vr_test", t::i32, &vr_test)
        .explained("tests: eye pictures in headless screenshot runs"),
    ignored("n3_").with(setting_prefix),
    // The mods' settings: kept by the mods host until a mod registers them.
    ignored("mod.").with(setting_prefix),
    ignored("fps60"), ignored("pgxp"), ignored("perspective"), ignored("near_clip"), ignored("near_keep"),
};
// Also the length of defaults and for_run, so a new row gets its place in both without further
// change.
constexpr size_t row_count = sizeof table / sizeof table[0];

// The number of bytes copied and compared for a value that is not text. A new type needs a case
// here, or it falls to the default and none of its bytes are copied; one larger than 16 bytes also
// needs more room in stored_value.
size_t value_size(setting_type type) {
    switch (type) {
    case t::i32:
    case t::f32:
    case t::address:
    case t::hex32: return 4;
    case t::f64:
    case t::aspect:
    case t::key_pair: return 8;
    case t::int_list4: return 16;
    default: return 0;  // text or none
    }
}

// Text and path rows point to a std::string, which has to be assigned and compared as an object;
// the other values are plain bytes.
bool is_text(setting_type type) { return type == t::text || type == t::path; }

// A row's default: the value its target (or, for values the machine keeps,
// the machine's copy) holds before anything has changed it.
struct stored_value {
    // Used by text and path rows; the other types leave it empty and use bytes.
    std::string text;
    // Room for the largest plain value, the four integers of int_list4, and aligned so that an f64
    // can be read in place through the pointer from kept_value.
    alignas(8) u8 bytes[16];
};

// Entry i belongs to table[i]. take_defaults fills it once; after that it is only read.
stored_value defaults[row_count];

// Both pointers must be valid and of the row's type. Callers check the target or mirror for null
// first.
void copy_value(const setting_row& r, void* to, const void* from) {
    if (is_text(r.type))
        *static_cast<std::string*>(to) = *static_cast<const std::string*>(from);
    else
        std::memcpy(to, from, value_size(r.type));
}

// A row's value kept aside, and where a kept one is read as the row's type.
void keep_value(const setting_row& r, const void* from, stored_value& to) {
    if (is_text(r.type))
        to.text = *static_cast<const std::string*>(from);
    else
        std::memcpy(to.bytes, from, value_size(r.type));
}

// The pointer leads into v itself, so it is good only while v lives and is not overwritten. It has
// the form that copy_value, same_value and value_text take.
const void* kept_value(const setting_row& r, const stored_value& v) {
    return is_text(r.type) ? static_cast<const void*>(&v.text) : v.bytes;
}

// Restores the targets only. The machine's copies keep their values until push_mirrors runs, which
// is why settings_reset calls it next.
void reset_rows() {
    for (size_t i = 0; i < row_count; ++i) {
        const setting_row& r = table[i];
        if (r.target) copy_value(r, r.target, kept_value(r, defaults[i]));
    }
}

bool take_defaults() {
    // Has to come before the loop: the bindings have no mirror, so their defaults are taken from
    // the record itself.
    bindings_set_defaults();
    for (size_t i = 0; i < row_count; ++i) {
        const setting_row& r = table[i];
        // The machine's variable is preferred, so a default is stated in one place: cpu_bias
        // starts with whatever the machine's own variable holds, not with the field in settings.
        if (r.target) keep_value(r, r.mirror ? r.mirror : r.target, defaults[i]);
    }
    // Carries the defaults taken from the mirrors back into the targets, so that record and
    // machine agree from the start.
    reset_rows();
    return true;
}

// Taken once the record and the machine's option records hold their
// initial values (their initialisers are constants).
[[maybe_unused]] const bool defaults_taken = take_defaults();

// The rows given a value for this run only: the value each held before (the
// settings file's, or its default) and the value given, as it was read.
struct value_for_run {
    // Stays set until settings_reset, also when the value is later changed in the menu;
    // value_before_run then tells the two apart by comparing.
    bool given = false;
    // taken is copied from the target after reading, not from the option's text, so it can be
    // compared directly with what the row holds later.
    stored_value before, taken;
};
// Indexed by row like defaults, so two keys with one target, load_state and state_file, have
// separate entries.
value_for_run for_run[row_count];

// Plain values are compared byte by byte, which is enough to see whether a value is still the one
// that was stored; for floats it means that 0 and -0 count as different.
bool same_value(const setting_row& r, const void* a, const void* b) {
    if (is_text(r.type)) return *static_cast<const std::string*>(a) == *static_cast<const std::string*>(b);
    return std::memcmp(a, b, value_size(r.type)) == 0;
}

}  // namespace

namespace settings_parts {

// Copies from the record to the machine, the opposite direction to take_defaults. Rows without a
// mirror are left alone.
void push_mirror(const setting_row& r) {
    if (r.mirror) copy_value(r, r.mirror, r.target);
}

void push_mirrors() {
    for (const setting_row& r : table) push_mirror(r);
}

// r must be a row of the table itself and not a copy, because its address gives the index into
// for_run.
bool apply_row_for_run(const setting_row& r, const std::string& value, const std::string& start_folder,
                       option_use* use) {
    // An ignored key has no value to keep, so it goes straight on.
    if (!r.target) return apply_row(r, value, start_folder, use);
    value_for_run& v = for_run[&r - table];
    // With 3 in the file, "--scale 4 --scale 5" keeps 3 as the value before; storing it again at
    // the second option would keep 4, and a written file would then hold a value meant for this
    // run.
    if (!v.given) keep_value(r, r.target, v.before);  // given twice: the value before the first
    const bool applied = apply_row(r, value, start_folder, use);
    v.given = true;
    // Right also when the value was refused: the target is then unchanged, so taken equals what
    // the row already held and no wrong value can be written.
    keep_value(r, r.target, v.taken);
    return applied;
}

const void* value_before_run(const setting_row& r, const void* now) {
    const value_for_run& v = for_run[&r - table];
    // With 3 in the file and 4 given, a row still at 4 is written as 3, while one changed to 6 in
    // the menu is written as 6. Changing it back to 4 counts as the given value again. now need
    // not be r.target: the settings file passes a pointer into its own copy of the record.
    return v.given && same_value(r, now, kept_value(r, v.taken)) ? kept_value(r, v.before) : now;
}

}  // namespace settings_parts

// An unknown key does nothing. A relative path is not resolved here, as no start folder is passed
// on.
void setting_give_for_run(const char* key, const std::string& value) {
    if (const setting_row* r = setting_find(key)) apply_row_for_run(*r, value, "");
}

// A view of the table itself, so the rows it yields may be handed to the functions that work out
// an index from a row's address.
std::span<const setting_row> settings_rows() { return {table, row_count}; }

// For code that has written to a target directly. The loop does not stop at the first match,
// because more than one key can share a target; an address that belongs to no row does nothing.
void setting_push_copy(const void* target) {
    for (const setting_row& r : table)
        if (r.target == target) settings_parts::push_mirror(r);
}

// Searches from the top and returns the first match. "n3_parts" finds its own row, while
// "n3_other" gets as far as the "n3_" prefix row; a key matching neither way gives null.
const setting_row* setting_find(const std::string& key) {
    for (const setting_row& r : table)
        if ((r.flags & setting_prefix) ? starts_with(key, r.key) : key == r.key) return &r;
    return nullptr;
}

std::string setting_text(const setting_row& r, bool of_default) {
    // An ignored key has no value to show, and value_text would have nothing to read.
    if (!r.target) return "";
    if (!of_default) return value_text(r.type, r.target);
    // Needs a row of the table itself, as the index comes from its address.
    const stored_value& d = defaults[&r - table];
    return is_text(r.type) ? ini_text(d.text) : value_text(r.type, d.bytes);
}

void bindings_set_defaults() {
    // In the order of button_names, two keys for each button with 0 for none. Entry 4, "up", is
    // 0x57 and 0x26, which are W and the Up arrow; entry 14, "cross", is 0x01 and 0x20, the left
    // mouse button and Space. This local array hides the file's own defaults inside the function.
    static const key_binding defaults[button_count] = {
        {0x47, 0xa1}, {0, 0},       {0, 0},       {0x0d, 0},    {0x57, 0x26}, {0x44, 0x27},
        {0x53, 0x28}, {0x41, 0x25}, {0x43, 0},    {0x02, 0},    {0x51, 0},    {0xa0, 0x04},
        {0x52, 0x08}, {0x46, 0},    {0x01, 0x20}, {0x45, 0},
    };
    // Copies the whole array at once, so it must have the same layout and length as
    // settings.key_bindings. No row is pushed afterwards, since the bindings have no mirror.
    std::memcpy(settings.key_bindings, defaults, sizeof defaults);
}

// Writes every mirror again from the record, so changes made only in the machine's variables are
// lost.
void settings_apply_to_machine() {
    push_mirrors();
    command_line_watch_apply();
}

void settings_reset() {
    mod_settings_forget();
    // Without this a later write of the file could still replace a value by one from before the
    // reset.
    for (value_for_run& v : for_run) v = {};
    // Must come before push_mirrors, which would otherwise copy the old values to the machine
    // again. The bindings come back here too, from the captured defaults.
    reset_rows();
    push_mirrors();
    command_line_reset();
    view_presets_reset();
    window_client_width = 0;
    window_client_height = 0;
}
