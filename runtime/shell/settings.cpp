/*
 * Keeps the settings in one table whose rows tie a key to a typed target and, for many, a mirror
 * variable outside the settings records. take_defaults captures the starting values during static
 * initialisation. The settings file and the command line then pass their text through apply_row,
 * which parses, limits, stores and mirrors it, so the later source wins. ini_file_text writes the
 * values back from the same table. Code that changes `settings` directly must call
 * settings_apply_video or settings_apply_to_machine afterwards, or the mirrors keep the old
 * values.
 */
#include "runtime/shell/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/firmware/firmware.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/core/safe_file.h"
#include "runtime/devices/cdrom.h"
#include "runtime/core/gte.h"
#include "runtime/graphics/enhance/primitive_filter.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_queue.h"
#include "runtime/shell/frame_end.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/toast.h"

// The position is the button's index in settings.key_bindings and in the bind_ rows of the table:
// 12 is triangle in all three.
const char* const button_names[button_count] = {
    "select", "l3", "r3", "start", "up", "right", "down", "left",
    "l2", "r2", "l1", "r1", "triangle", "circle", "cross", "square",
};

settings_record settings;
machine_settings_record machine_settings;
std::string state_file;
s32 save_state_at = -1;
s32 load_state_at = -1;
float turret_sens = 0.35f;
s32 window_client_width = 0;
s32 window_client_height = 0;

namespace {

// The whole record as it was when the classic view was switched on; only the seven classic fields
// are ever read back from it.
settings_record classic_backup;
bool classic_active = false;
// The last shape display_aspect took from the window, used again while the client size is 0. It is
// 0 until a size has been seen.
double last_window_aspect = 0;
u32 watch_option = 0;  // --watch, applied again after a machine reset

// Lines longer than this are no settings line the program writes; they are
// skipped whole instead of being split into pieces that read as lines.
constexpr size_t longest_line = 65536;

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
constexpr setting_row row(const char* key, setting_type type, void* target) { return {key, type, target}; }
constexpr setting_row ignored(const char* key) { return {key, t::ignored, nullptr}; }
// A key binding is stored as a pair of key codes and always belongs to the "input" section of the
// written file.
constexpr setting_row binding(const char* key, int button) {
    return row(key, t::key_pair, &settings.key_bindings[button]).written("input");
}

constexpr const char* bindings_note = "key bindings: Windows virtual-key codes, two per button (0 = none)";

// The order of the rows matters. setting_find takes the first match, so n3_parts must stand before
// the prefix row n3_, which would otherwise swallow it. The settings file is written in this
// order, and the rows of one section must stay together or its heading appears twice. Being
// constexpr, the table is complete before take_defaults runs.
constexpr setting_row table[] = {
    row("cue", t::path, &settings.cue).written(""),
    row("cue_usa", t::path, &settings.cue_usa).written(""),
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
    row("hd_textures", t::path, &settings.hd_textures).written("video").with(setting_keep_on_empty),
    row("present_linear", t::i32, &settings.present_linear)
        .mirrors(&hw_options.present_linear)
        .written("video", 3, "smooth (1) or sharp-pixel (0) scaling to the window"),
    row("vsync", t::i32, &settings.vsync).mirrors(&hw_options.vsync).written("video"),
    row("fullscreen", t::i32, &settings.fullscreen).written("video"),
    row("width", t::i32, &settings.width).limit(-DBL_MAX, window_side_max).written("video"),
    row("height", t::i32, &settings.height).limit(-DBL_MAX, window_side_max).written("video"),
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
    row("volume", t::f32, &settings.volume).written("audio"),
    row("audio_interp", t::i32, &settings.audio_interp)
        .mirrors(&spu_options.audio_interp)
        .written("audio", 5, "0 nearest, 1 linear, 2 console-like, 3 cubic"),
    row("reverb", t::i32, &settings.reverb).mirrors(&spu_options.reverb).written("audio"),
    row("audio_latency_ms", t::i32, &settings.audio_latency_ms).written("audio"),
    row("mouse", t::i32, &settings.mouse).written("input"),
    row("mouse_sens", t::f32, &settings.mouse_sens).mirrors(&hook_options.mouse_sens).written("input"),
    row("mouse_invert_x", t::i32, &settings.mouse_invert_x).written("input"),
    row("mouse_invert_y", t::i32, &settings.mouse_invert_y).written("input"),
    row("mouse_aim_invert", t::i32, &settings.mouse_aim_invert).written("input"),
    row("mouse_direct_aim", t::i32, &settings.mouse_direct_aim).written("input"),
    row("mouse_direct_cam", t::i32, &settings.mouse_direct_cam).mirrors(&hook_options.mouse_direct_cam).written("input"),
    row("cam_autocenter", t::i32, &settings.cam_autocenter).mirrors(&hook_options.cam_autocenter).written("input"),
    row("pause_in_menu", t::i32, &settings.pause_in_menu).written("input"),
    row("rumble", t::i32, &settings.rumble).written("input"),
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
    row("mods", t::path, &settings.mods).written("misc"),
    row("log", t::i32, &machine_settings.log).mirrors(&log_level).written("misc"),
    // Read, never written.
    row("memcard", t::path, &settings.memcard),
    row("dump_textures", t::i32, &settings.dump_textures),
    row("overlays_native", t::i32, &machine_settings.overlays_native).mirrors(&overlays_native),
    row("store_watch", t::address, &machine_settings.store_watch).mirrors(&store_watch_address),
    row("ws_flags", t::i32, &machine_settings.ws_flags).mirrors(&ws_flags),
    row("ws_view", t::i32, &machine_settings.ws_view).mirrors(&ws_view),
    row("dbg_gpu", t::i32, &machine_settings.dbg_gpu).mirrors(&gpu_options.dbg_gpu),
    row("dbg_frame", t::i32, &machine_settings.dbg_frame).mirrors(&gpu_options.dbg_frame),
    row("dbg_skip", t::i32, &machine_settings.dbg_skip).mirrors(&enhance_options.dbg_skip),
    row("n3_parts", t::i32, &machine_settings.n3_parts).mirrors(&native3d_options.parts),
    row("n3_depth_ps1", t::i32, &machine_settings.n3_depth_ps1).mirrors(&hw_options.n3_depth_ps1),
    row("n3_selftest", t::i32, &machine_settings.n3_selftest).mirrors(&native3d_options.selftest),
    row("shot_from", t::i32, &shot_from),
    row("ramdump", t::i32, &ramdump),
    row("test_classic", t::int_list4, &test_classic),
    row("test_menu", t::i32, &test_menu),
    row("ws_frustum", t::i32, &machine_settings.ws_frustum).mirrors(&hook_options.ws_frustum),
    row("frustum_margin", t::f32, &machine_settings.frustum_margin).mirrors(&hook_options.frustum_margin),
    row("vr_frustum", t::f32, &machine_settings.vr_frustum).mirrors(&hook_options.vr_frustum),
    row("aim_fix", t::i32, &machine_settings.aim_fix).mirrors(&hook_options.aim_fix),
    row("trace_fn", t::hex32, &machine_settings.trace_fn).mirrors(&hook_options.trace_fn),
    row("cam_log", t::i32, &machine_settings.cam_log).mirrors(&hook_options.cam_log),
    row("load_state", t::path, &state_file),
    row("state_file", t::path, &state_file),
    row("save_state_at", t::i32, &save_state_at),
    row("load_state_at", t::i32, &load_state_at),
    // Options of the command line.
    row("headless", t::i32, &settings.headless).with(setting_command_line_only),
    row("frames", t::i32, &settings.frames).with(setting_command_line_only),
    row("shots", t::path, &settings.shots).with(setting_command_line_only),
    row("every", t::i32, &settings.every).with(setting_command_line_only),
    row("input", t::path, &settings.input).with(setting_command_line_only),
    // Keys of subsystems not built yet, and keys of older versions: accepted,
    // not kept.
    row("vr_test", t::i32, &vr_test),
    ignored("n3_").with(setting_prefix),
    // The mods' settings: kept by the mods host until a mod registers them.
    ignored("mod.").with(setting_prefix),
    ignored("fps60"), ignored("pgxp"), ignored("perspective"), ignored("near_clip"), ignored("near_keep"),
};
constexpr size_t row_count = sizeof table / sizeof table[0];

// --- Values ---

size_t value_size(setting_type type) {
    // These sizes drive the raw copies between target, mirror and default, so a row's type must
    // match both variables it points to. A new type may take at most the 16 bytes of stored_value.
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

bool is_text(setting_type type) { return type == t::text || type == t::path; }

// A row's default: the value its target (or, for values the machine keeps,
// the machine's copy) holds before anything has changed it.
struct stored_value {
    // Used by the text types; the others keep their raw bytes in the array below, which int_list4
    // fills completely.
    std::string text;
    alignas(8) u8 bytes[16];
};

// Runs parallel to `table`: entry i is the default of row i.
stored_value defaults[row_count];

// Strings are assigned because copying their bytes would leave two objects owning one buffer.
void copy_value(const setting_row& r, void* to, const void* from) {
    if (is_text(r.type))
        *static_cast<std::string*>(to) = *static_cast<const std::string*>(from);
    else
        std::memcpy(to, from, value_size(r.type));
}

// The copy goes one way, from target to mirror. A value written straight into a mirror is lost at
// the next push.
void push_mirror(const setting_row& r) {
    if (r.mirror) copy_value(r, r.mirror, r.target);
}

void push_mirrors() {
    for (const setting_row& r : table) push_mirror(r);
}

// Changes the targets only, so a caller that needs the mirrors to follow must push them
// afterwards, as settings_reset does.
void reset_rows() {
    for (size_t i = 0; i < row_count; ++i) {
        const setting_row& r = table[i];
        if (!r.target) continue;
        if (is_text(r.type))
            *static_cast<std::string*>(r.target) = defaults[i].text;
        else
            std::memcpy(r.target, defaults[i].bytes, value_size(r.type));
    }
}

bool take_defaults() {
    // The bindings have no initial values of their own in this step's view, so they are filled in
    // first and then captured like any other row.
    bindings_set_defaults();
    for (size_t i = 0; i < row_count; ++i) {
        const setting_row& r = table[i];
        if (!r.target) continue;
        // Where a mirror exists, its initial value is the default, and whatever the target was
        // initialised with is replaced by it.
        const void* source = r.mirror ? r.mirror : r.target;
        if (is_text(r.type))
            defaults[i].text = *static_cast<const std::string*>(source);
        else
            std::memcpy(defaults[i].bytes, source, value_size(r.type));
    }
    // Brings each target into line with its captured default, so target and mirror agree from the
    // start without a push.
    reset_rows();
    return true;
}

// --- Reading ---

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reports a value that was changed to fit. At most 200 bytes of the given text are logged, since a
// line may be very long.
void clamped(const setting_row& r, const std::string& value, const char* used) {
    log_printf("settings: %s: \"%.200s\" limited to %s\n", r.key, value.c_str(), used);
}

// The leading decimal integer of a text ("4x" gives 4, none gives 0);
// `overflow` is set when it lies outside 64 bits (then it is the nearest end).
s64 leading_integer(const char*& p, bool& found, bool& overflow) {
    while (is_blank(*p)) ++p;
    const char* q = p;
    bool negative = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    found = *q >= '0' && *q <= '9';
    overflow = false;
    u64 v = 0;
    while (*q >= '0' && *q <= '9') {
        u64 d = (u64)(*q++ - '0');
        // Tests before multiplying, so v never wraps. Later digits are still consumed, which
        // leaves p behind the whole number.
        if (v > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
    }
    if (!found) return 0;
    // Moves past the digits only when there were some; otherwise p has skipped nothing but blanks.
    p = q;
    // The negative side reaches one further: 9223372036854775808 fits with a minus sign and
    // overflows without one.
    const u64 limit = negative ? (u64)INT64_MAX + 1 : (u64)INT64_MAX;
    if (overflow || v > limit) {
        overflow = true;
        return negative ? INT64_MIN : INT64_MAX;
    }
    // Negating in unsigned arithmetic keeps the lowest 64-bit value free of signed overflow.
    return negative ? (s64)(0 - v) : (s64)v;
}

// The leading decimal number (sign, digits, fraction, exponent); no "inf",
// "nan" or hexadecimal floats. 0 when there is none.
double leading_decimal(const char*& p, bool& found) {
    while (is_blank(*p)) ++p;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    while (*q >= '0' && *q <= '9') ++q, ++digits;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q, ++digits;
    }
    // Digits on either side of the point will do, so ".5" and "5." are numbers, but "." and "+"
    // are not.
    found = digits > 0;
    if (!found) return 0;
    // The exponent is taken only when a digit follows it: "2e3" gives 2000, while "2em" gives 2
    // and leaves p at the "e".
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            q = e;
        }
    }
    // strtod sees just the characters accepted above. Given the full text it would also read forms
    // such as "0x10", which here gives 0 and stops at the "x".
    std::string number(p, q);
    p = q;
    return std::strtod(number.c_str(), nullptr);  // beyond the double range: +-HUGE_VAL
}

// The leading hexadecimal number ("0x" allowed); beyond 32 bits it is clamped.
u32 leading_hex(const std::string& value, bool& overflow) {
    const char* p = value.c_str();
    while (is_blank(*p)) ++p;
    // The prefix is skipped only before a hexadecimal digit; "0xg" is read as the single digit 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit((unsigned char)p[2])) p += 2;
    u64 v = 0;
    overflow = false;
    for (; std::isxdigit((unsigned char)*p); ++p) {
        int c = (unsigned char)*p;
        // Setting bit 0x20 turns A-F into a-f, so both cases give 10 to 15.
        v = v << 4 | (u64)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        // After clamping, a further digit exceeds 32 bits again and is clamped again, so v stays
        // far from the end of 64 bits.
        if (v > 0xffffffffull) overflow = true, v = 0xffffffffull;
    }
    return (u32)v;
}

// A number within the row's limits and its type's range.
double limited(const setting_row& r, const std::string& value, double v, double type_low, double type_high) {
    // The narrower of the row's and the type's range applies. cd_fast=300000 becomes 225792, and
    // an infinite result from leading_decimal becomes the largest value allowed.
    double low = std::fmax(r.low, type_low), high = std::fmin(r.high, type_high);
    double used = std::fmin(std::fmax(v, low), high);
    if (used != v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", used);
        clamped(r, value, text);
    }
    return used;
}

s32 read_i32(const setting_row& r, const std::string& value, const char*& p, bool& found) {
    bool overflow;
    s64 v = leading_integer(p, found, overflow);
    if (overflow) v = v < 0 ? INT32_MIN - 1ll : INT32_MAX + 1ll;  // still out of range: clamped below
    // Each 32-bit integer is exact in a double, so a value that fits passes through unchanged.
    // Text without a number counts as 0, which the limits may still raise.
    return (s32)limited(r, value, (double)v, INT32_MIN, INT32_MAX);
}

// "%d,%d,..." as the C library reads it: each number that reads is stored,
// reading stops at the first that does not.
void read_int_list(const setting_row& r, const std::string& value, s32* out, int count) {
    const char* p = value.c_str();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // The comma must follow the number directly. Values not reached keep what they held:
            // "71" changes the first of a pair and leaves the second.
            if (*p != ',') return;
            ++p;
        }
        bool found;
        s32 v = read_i32(r, value, p, found);
        if (!found) return;
        out[i] = v;
    }
}

// Tabs are refused as well as line breaks. Bytes from 0x80 up pass, so UTF-8 paths are accepted.
bool text_acceptable(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

constexpr const char* mod_key_prefix = "mod.";

// Joins relative paths only: "disc/a.cue" with the folder "/games" gives "/games/disc/a.cue". An
// absolute path, or any path when no folder is given, stays as it is.
std::string resolved_path(const std::string& path, const std::string& folder) {
    if (path.empty() || path[0] == '/' || folder.empty()) return path;
    return folder + "/" + path;
}

// The one place where text becomes a setting, for the file and the command line alike. It returns
// false only for refused text; a number that cannot be read is stored as 0 within the row's
// limits, and one out of range is limited and logged.
bool apply_row(const setting_row& r, const std::string& value, const std::string& start_folder) {
    // Accepted and dropped. These rows have no target, so they must not reach the switch's
    // assignments or be reported as unknown.
    if (r.type == t::ignored) return true;
    const char* p = value.c_str();
    bool found;
    switch (r.type) {
    case t::text:
    case t::path:
        // A line break would end the line in the written file and start another.
        if (!text_acceptable(value)) {
            log_printf("settings: %s: a value with control characters refused\n", r.key);
            return false;
        }
        // An empty value leaves the present path in force and still counts as accepted.
        if (value.empty() && (r.flags & setting_keep_on_empty)) return true;
        *static_cast<std::string*>(r.target) = r.type == t::path ? resolved_path(value, start_folder) : value;
        break;
    case t::i32: *static_cast<s32*>(r.target) = read_i32(r, value, p, found); break;
    case t::f32:
        *static_cast<float*>(r.target) = (float)limited(r, value, leading_decimal(p, found), -FLT_MAX, FLT_MAX);
        break;
    case t::f64:
        *static_cast<double*>(r.target) = limited(r, value, leading_decimal(p, found), -DBL_MAX, DBL_MAX);
        break;
    case t::address: {
        bool overflow;
        // Only the low 21 bits are stored below, so 80012345 and 12345 name the same address.
        u32 v = leading_hex(value, overflow);
        if (overflow) clamped(r, value, "ffffffff");
        *static_cast<u32*>(r.target) = v & 0x1fffff;
        break;
    }
    case t::hex32: {
        bool overflow;
        u32 v = leading_hex(value, overflow);
        if (overflow) clamped(r, value, "ffffffff");
        *static_cast<u32*>(r.target) = v;
        break;
    }
    case t::aspect: *static_cast<double*>(r.target) = parse_aspect_value(value); break;
    // Writes two values starting at `first`, so `first` and `second` of key_binding must stay
    // adjacent s32 members in this order.
    case t::key_pair: read_int_list(r, value, &static_cast<key_binding*>(r.target)->first, 2); break;
    case t::int_list4: read_int_list(r, value, static_cast<s32*>(r.target), 4); break;
    case t::ignored: break;
    }
    // Every accepted change reaches its mirror at once, though derived values such as the
    // horizontal scale wait for settings_apply_video.
    push_mirror(r);
    return true;
}

// --- Writing ---

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up its argument list, so the second pass needs a copy made
    // beforehand.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        size_t at = out.size();
        // Leaves room for the terminator that vsnprintf writes; the second resize takes it off
        // again.
        out.resize(at + n + 1);
        std::vsnprintf(out.data() + at, n + 1, format, again);
        out.resize(at + n);
    }
    va_end(again);
}

// The counterpart of parse_aspect_value: 0 is written as "auto", which reads back as 0.
std::string aspect_text(double aspect) {
    if (!(aspect > 0)) return "auto";
    // The tolerance lets a shape typed as a number get its usual name: 1.7778 is written as 16:9.
    // The shape of 3440x1440 matches none and becomes 2.3889.
    if (std::fabs(aspect - 16.0 / 9.0) < 0.001) return "16:9";
    if (std::fabs(aspect - 7.0 / 3.0) < 0.001) return "21:9";
    if (std::fabs(aspect - 32.0 / 9.0) < 0.001) return "32:9";
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", aspect);
    return text;
}

// A text value as the settings file holds it: as it stands, or in double
// quotes where a note sign after a blank, or blanks at either end, would not
// read back as the same value.
std::string ini_text(const std::string& value) {
    bool quote = !value.empty() && (is_blank(value.front()) || is_blank(value.back()));
    // A note sign needs quotes only after a blank: "a #1" would be cut to "a" when read, while
    // "a#1" survives unquoted.
    for (size_t i = 1; i < value.size() && !quote; ++i) quote = value[i] == '#' && is_blank(value[i - 1]);
    return quote ? '"' + value + '"' : value;
}

std::string value_text(setting_type type, const void* v) {
    std::string o;
    switch (type) {
    case t::text:
    case t::path: return ini_text(*static_cast<const std::string*>(v));
    case t::i32: appendf(o, "%d", *static_cast<const s32*>(v)); break;
    // Two decimals are kept, so a value of 1.234 is written as 1.23.
    case t::f32: appendf(o, "%.2f", *static_cast<const float*>(v)); break;
    case t::f64: appendf(o, "%.2f", *static_cast<const double*>(v)); break;
    // Written without "0x"; leading_hex reads base 16 with or without it.
    case t::address:
    case t::hex32: appendf(o, "%x", *static_cast<const u32*>(v)); break;
    case t::aspect: return aspect_text(*static_cast<const double*>(v));
    case t::key_pair: {
        const key_binding* k = static_cast<const key_binding*>(v);
        appendf(o, "%d,%d", k->first, k->second);
        break;
    }
    case t::int_list4: {
        const s32* l = static_cast<const s32*>(v);
        appendf(o, "%d,%d,%d,%d", l[0], l[1], l[2], l[3]);
        break;
    }
    case t::ignored: break;
    }
    return o;
}

// The seven fields the classic view sets.
void copy_classic_fields(settings_record& to, const settings_record& from) {
    // Must cover each field that toggle_classic_view changes. One left out would keep its classic
    // value after switching back and would be written to the settings file.
    to.scale = from.scale;
    to.widescreen = from.widescreen;
    to.filter = from.filter;
    to.hd_enabled = from.hd_enabled;
    to.interp = from.interp;
    to.present_linear = from.present_linear;
    to.audio_interp = from.audio_interp;
}

// Value part of a settings line: a note after a blank and "#" is cut, blanks
// around the value go, and a value in double quotes is taken as written.
std::string line_value(const std::string& rest) {
    size_t a = 0;
    while (a < rest.size() && is_blank(rest[a])) ++a;
    if (a < rest.size() && rest[a] == '"') {
        // Text after the closing quote, such as a note, is dropped. Without a closing quote the
        // value falls through to the plain rules, which strip the stray quote.
        size_t close = rest.find('"', a + 1);
        if (close != std::string::npos) return rest.substr(a + 1, close - a - 1);
    }
    std::string value = rest;
    // Starts at 1 because the sign needs a blank before it: "=4   # note" gives 4, while a "#"
    // directly after "=" belongs to the value.
    for (size_t i = 1; i < value.size(); ++i)
        if (value[i] == '#' && is_blank(value[i - 1])) {
            value.resize(i);
            break;
        }
    while (!value.empty() && (is_blank(value.back()) || value.back() == '\r' || value.back() == '\n')) value.pop_back();
    size_t b = 0;
    while (b < value.size() && (is_blank(value[b]) || value[b] == '"')) ++b;
    value.erase(0, b);
    while (!value.empty() && value.back() == '"') value.pop_back();
    return value;
}

// Section headings, notes and lines without "=" are passed over. The result of apply_setting is
// not used, so an unknown key in the file goes unreported, unlike one on the command line.
void apply_line(const std::string& line) {
    size_t a = 0;
    while (a < line.size() && is_blank(line[a])) ++a;
    if (a == line.size() || line[a] == '#' || line[a] == ';' || line[a] == '[') return;
    size_t eq = line.find('=', a);
    if (eq == std::string::npos) return;
    std::string key = line.substr(a, eq - a);
    while (!key.empty() && is_blank(key.back())) key.pop_back();
    apply_setting(key, line_value(line.substr(eq + 1)));
}

// Taken once the record and the machine's option records hold their
// initial values (their initialisers are constants).
[[maybe_unused]] const bool defaults_taken = take_defaults();

}  // namespace

std::span<const setting_row> settings_rows() { return {table, row_count}; }

// A prefix row matches any key that begins with its text, the others only the exact key. Returns
// null when nothing matches.
const setting_row* setting_find(const std::string& key) {
    for (const setting_row& r : table)
        if ((r.flags & setting_prefix) ? starts_with(key, r.key) : key == r.key) return &r;
    return nullptr;
}

std::string setting_text(const setting_row& r, bool of_default) {
    if (!r.target) return "";
    if (!of_default) return value_text(r.type, r.target);
    // The row's position selects its default, so r must be an element of `table` itself, not a
    // copy of one.
    const stored_value& d = defaults[&r - table];
    return is_text(r.type) ? ini_text(d.text) : value_text(r.type, d.bytes);
}

// Passes no start folder, so relative paths from the settings file are stored as written.
bool apply_setting(const std::string& key, const std::string& value) {
    if (starts_with(key, mod_key_prefix)) {
        mod_setting_store(key, value);
        return true;
    }
    const setting_row* r = setting_find(key);
    // Options such as frames or shots belong to a single run, so a settings file cannot set them.
    if (!r || (r->flags & setting_command_line_only)) return false;
    return apply_row(*r, value, "");
}

void load_ini_file(const char* path) {
    FILE* f = file_read_stream(path);  // a pipe or device named here never waits
    // A file that cannot be opened leaves the settings as they are.
    if (!f) return;
    std::string line;
    bool too_long = false;
    char chunk[1024];
    while (std::fgets(chunk, sizeof chunk, f)) {
        size_t n = std::strlen(chunk);
        bool ends = n > 0 && chunk[n - 1] == '\n';
        // Once a line is too long its remaining pieces are read but not collected, so memory use
        // stays bounded until its end is found.
        if (!too_long) line.append(chunk, n);
        if (line.size() > longest_line) {
            too_long = true;
            line.clear();
        }
        // A piece without a newline is only part of a line, unless reading it reached the end of
        // the file.
        if (!ends && !std::feof(f)) continue;
        if (too_long)
            log_printf("settings: %s: a line over %zu characters skipped\n", path, longest_line);
        else
            apply_line(line);
        line.clear();
        too_long = false;
    }
    std::fclose(f);
}

// Returns 0 for "the window's shape", otherwise a ratio between 0 and 1000. Text that makes no
// sense gives 16:9 instead of an error.
double parse_aspect_value(const std::string& text) {
    constexpr double fallback = 16.0 / 9.0;
    const char* p = text.c_str();
    while (is_blank(*p)) ++p;
    std::string rest = p;
    while (!rest.empty() && is_blank(rest.back())) rest.pop_back();
    if (strcasecmp(rest.c_str(), "auto") == 0) return 0;
    bool found;
    double first = leading_decimal(p, found);
    if (!found) return fallback;
    while (is_blank(*p)) ++p;
    double value = first;
    // Reads "3440x1440" as 3440 / 1440, about 2.389, and a lone number as the ratio itself.
    if (*p == '/' || *p == ':' || *p == 'x' || *p == 'X') {
        ++p;
        double second = leading_decimal(p, found);
        // The second number must be above 0, which also rules out a division by zero: "16:0" gives
        // 16:9.
        if (!found || !(second > 0)) return fallback;
        value = first / second;
    } else if (first == 0) {
        return 0;
    }
    // Catches negative, huge and non-finite ratios, and also "0:9", since 0 means automatic only
    // when it stands alone.
    if (value > 0 && value < 1000) return value;
    return fallback;
}

// The ratio in force. A fixed aspect comes first, then the window's present shape, the last shape
// seen, the configured width and height, and at last 16:9.
double display_aspect() {
    if (settings.widescreen == 0) return 4.0 / 3.0;
    double a = settings.aspect;
    if (!(a > 0)) {
        if (window_client_width > 0 && window_client_height > 0)
            last_window_aspect = (double)window_client_width / window_client_height;
        a = last_window_aspect;
        if (!(a > 0)) {
            if (settings.width > 0 && settings.height > 0)
                a = (double)settings.width / settings.height;
            else
                return 16.0 / 9.0;
        }
    }
    // The limits hold for fixed and automatic shapes alike: a square window gives 4:3 and a ratio
    // of 5 gives 32:9.
    if (a < 4.0 / 3.0) a = 4.0 / 3.0;
    if (a > 32.0 / 9.0) a = 32.0 / 9.0;
    return a;
}

// Derives the horizontal squeeze relative to 4:3. A 21:9 picture gives (4/3) / (7/3), about 0.571.
// The two common shapes get exact constants, so rounding cannot make them differ slightly from 1
// and 0.75.
void update_horizontal_scale() {
    double a = display_aspect();
    if (settings.widescreen == 0 || std::fabs(a - 4.0 / 3.0) < 1e-6)
        gte_horizontal_scale = 1.0f;
    else if (std::fabs(a - 16.0 / 9.0) < 1e-6)
        gte_horizontal_scale = 0.75f;
    else
        gte_horizontal_scale = (float)((4.0 / 3.0) / a);
    // The hooks must use the same factor as the geometry code, so both are set together.
    hook_options.widescreen_factor = gte_horizontal_scale;
}

// To be called after fields of `settings` were changed directly. The mirrors go first; the scale,
// the CPU bias and the renderer need steps beyond a plain copy.
void settings_apply_video() {
    push_mirrors();
    update_horizontal_scale();
    set_cpu_bias(settings.cpu_bias);
    // The renderer's scale follows `scale` once the renderer exists.
    if (renderer_ready()) renderer_set_scale(settings.scale);
}

void bindings_set_defaults() {
    // In the order of button_names, two codes per button with 0 for none: "up", at index 4, has
    // 0x57 and 0x26.
    static const key_binding defaults[button_count] = {
        {0x47, 0xa1}, {0, 0},       {0, 0},       {0x0d, 0},    {0x57, 0x26}, {0x44, 0x27},
        {0x53, 0x28}, {0x41, 0x25}, {0x43, 0},    {0x02, 0},    {0x51, 0},    {0xa0, 0x04},
        {0x52, 0x08}, {0x46, 0},    {0x01, 0x20}, {0x45, 0},
    };
    std::memcpy(settings.key_bindings, defaults, sizeof defaults);
}

bool classic_view_active() { return classic_active; }

void toggle_classic_view() {
    if (!classic_active) {
        // Must be saved before the assignments below, or the classic values themselves would be
        // restored later.
        classic_backup = settings;
        settings.scale = 1;
        settings.widescreen = 0;
        settings.filter = 0;
        settings.hd_enabled = 0;
        settings.interp = 0;
        settings.present_linear = 0;
        settings.audio_interp = 2;
    } else {
        // Restores only the seven fields, so other settings changed during the classic view are
        // kept, while changes to these seven give way to the backup.
        copy_classic_fields(settings, classic_backup);
    }
    classic_active = !classic_active;
    // Runs in both directions, because the assignments above touch `settings` and not the mirrors.
    settings_apply_video();
    show_toast(classic_active ? "CLASSIC" : "REMASTERED");
}

std::string ini_file_text() {
    // While the classic view is on, the user's own values of its seven fields
    // are written: record members are read from a copy that has them back.
    settings_record c = settings;
    if (classic_active) copy_classic_fields(c, classic_backup);
    const char* record = reinterpret_cast<const char*>(&settings);
    std::string o = "# Qel: Iron Dusk - recompiled. F1 or Esc in game opens the settings menu.\n";
    const char* section = nullptr;
    for (const setting_row& r : table) {
        if (!r.section) continue;
        // No heading comes before the first written section, since `section` is still null there.
        if (section != nullptr && std::strcmp(section, r.section) != 0) appendf(o, "\n# --- %s ---\n", r.section);
        section = r.section;
        if (r.lead) appendf(o, "# %s\n", r.lead);
        // A target inside `settings` is read at the same offset in the copy, which holds the
        // user's own values. Targets elsewhere, such as turret_sens, are read in place.
        const char* at = static_cast<const char*>(r.target);
        const void* v = at >= record && at < record + sizeof settings
                            ? static_cast<const void*>(reinterpret_cast<const char*>(&c) + (at - record))
                            : r.target;
        std::string value = value_text(r.type, v);
        // Pads short values so the notes line up; longer values are not cut.
        if (value.size() < r.value_width) value.resize(r.value_width, ' ');
        appendf(o, "%s=%s", r.key, value.c_str());
        if (r.note) appendf(o, "%*s# %s", (int)r.note_gap, "", r.note);
        o += '\n';
    }
    return o + mod_settings_text();
}

// The text is built completely before the file is touched. The user sees the outcome as a toast,
// and the caller gets it as the result.
bool write_ini_file(const char* path) {
    std::string text = ini_file_text();
    if (!file_replace(path, text.data(), text.size(), 0644)) {
        log_printf("settings: could not write %s (%s)\n", path, std::strerror(errno));
        show_toast("could not write qel.ini");
        return false;
    }
    show_toast("settings saved");
    return true;
}

// Writes most options straight into the settings and returns those that have no row, such as the
// disc path. Relative paths are joined to start_folder.
command_line parse_command_line(int argc, const char* const* argv, const std::string& start_folder) {
    command_line c;
    // For options without a row: text without a number gives 0, and larger values stop at the ends
    // of the 32-bit range.
    auto number = [](const std::string& value) {
        const char* p = value.c_str();
        bool found, overflow;
        s64 v = leading_integer(p, found, overflow);
        return (s32)std::clamp<s64>(v, INT32_MIN, INT32_MAX);
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!starts_with(a, "--")) continue;
        std::string name = a.substr(2);
        // Takes no value. In "--headless 0" the 0 is then skipped as a word without dashes, and
        // headless stays 1.
        if (name == "headless") {
            settings.headless = 1;
            continue;
        }
        if (name == "sw") {
            c.software_renderer = true;
            continue;
        }
        if (name == "hw") {
            c.hardware_renderer = true;
            continue;
        }
        if (name == "save-config") {
            c.save_config = true;
            continue;
        }
        if (name == "peek") {
            // Needs two values; with fewer left, nothing more can follow and parsing ends.
            if (i + 2 >= argc) break;
            bool overflow;
            c.peek = true;
            c.peek_address = leading_hex(argv[i + 1], overflow);
            c.peek_offset = leading_hex(argv[i + 2], overflow);
            i += 2;
            continue;
        }
        if (i + 1 >= argc) break;  // an option without its value
        // The next word is taken as the value whatever it looks like, so an option with its value
        // forgotten swallows the option after it.
        std::string value = argv[++i];
        if (name == "disc" || name == "pcm") {
            if (!text_acceptable(value)) {
                log_printf("settings: %s: a value with control characters refused\n", a.c_str());
                continue;
            }
            (name == "disc" ? c.disc : c.pcm) = resolved_path(value, start_folder);
        } else if (name == "bioslog") {
            firmware_log_frame = number(value);
        } else if (name == "watch") {
            bool overflow;
            // Remembered as well as set, so settings_apply_to_machine can set it again. An address
            // of 0 is not set again.
            watch_option = leading_hex(value, overflow);
            watch_set(watch_option);
        } else {
            if (starts_with(name, mod_key_prefix)) {
                mod_setting_store(name, value);
                continue;
            }
            const setting_row* r = setting_find(name);
            if (!r || !apply_row(*r, value, start_folder))
                log_printf("settings: option %s not known or refused\n", a.c_str());
        }
    }
    return c;
}

// Sends the stored values to the machine again, for use after its own records went back to their
// initial state.
void settings_apply_to_machine() {
    push_mirrors();
    if (watch_option) watch_set(watch_option);
}

// Returns everything here to the state after static initialisation, including the command line's
// options and the classic view. The mirrors follow, but the horizontal scale and the renderer's
// scale wait for settings_apply_video.
void settings_reset() {
    mod_settings_forget();
    reset_rows();
    push_mirrors();
    watch_option = 0;
    classic_backup = settings_record{};
    classic_active = false;
    last_window_aspect = 0;
    window_client_width = 0;
    window_client_height = 0;
}
