#include "runtime/shell/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/function_table.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/events.h"
#include "runtime/devices/gte.h"
#include "runtime/shell/toast.h"

const char* const button_names[button_count] = {
    "select", "l3", "r3", "start", "up", "right", "down", "left",
    "l2", "r2", "l1", "r1", "triangle", "circle", "cross", "square",
};

settings_record settings;

s32 ws_frustum = 1;
float frustum_margin = 1.3f;
float vr_frustum = 10.0f;
s32 aim_fix = 1;
s32 shot_from = 0;
std::string state_file;
s32 save_state_at = -1;
s32 load_state_at = -1;
s32 vr_test = 0;
bool vr_test_on = false;
float turret_sens = 0.35f;
s32 smooth_present = 1;
s32 n3_parts = 31;
s32 level3d = 1;
u32 trace_fn = 0;
s32 dbg_skip = 0;
s32 cam_log = 0;
s32 ramdump = 0;
s32 hud_fix = 1;
s32 test_classic[4] = {0, 0, 0, 0};
s32 test_menu = 0;
s32 dbg_gpu = 0;
s32 dbg_frame = -1;
std::map<std::string, std::string> stored_n3_settings;
std::map<std::string, std::string> stored_mod_settings;
void (*mod_settings_writer)(std::string& out) = nullptr;
s32 window_client_width = 0;
s32 window_client_height = 0;

namespace {
settings_record classic_backup;
// Keys whose values live in parts of the machine that core_init resets (the
// geometry coprocessor, the memory map, the word watch): kept to be applied
// again after it.
std::map<std::string, std::string> machine_keys;
u32 watch_option = 0;
bool classic_active = false;
double last_window_aspect = 0;

// Lines longer than this are no settings line the program writes; they are
// skipped whole instead of being split into pieces that read as lines.
constexpr size_t longest_line = 65536;

enum class value_kind { text, int32, float32, float64, hex };

struct key_entry {
    const char* name;
    value_kind kind;
    void* target;
    double low;   // accepted range of numbers, bounds included
    double high;
};

constexpr double int_min = -2147483648.0, int_max = 2147483647.0;
constexpr double huge = 1e30;

// Keys that map one to one onto a value. Ranges keep values within what the
// users of a setting can take: sizes stay sizes, selectors stay selectors.
const key_entry plain_keys[] = {
    {"cue_usa", value_kind::text, &settings.cue_usa, 0, 0},
    {"cue", value_kind::text, &settings.cue, 0, 0},
    {"mods", value_kind::text, &settings.mods, 0, 0},
    {"memcard", value_kind::text, &settings.memcard, 0, 0},
    {"scale", value_kind::int32, &settings.scale, 1, 12},
    {"widescreen", value_kind::int32, &settings.widescreen, int_min, int_max},
    {"filter", value_kind::int32, &settings.filter, int_min, int_max},
    {"vsync", value_kind::int32, &settings.vsync, int_min, int_max},
    {"fullscreen", value_kind::int32, &settings.fullscreen, int_min, int_max},
    {"width", value_kind::int32, &settings.width, 1, 16384},
    {"height", value_kind::int32, &settings.height, 1, 16384},
    {"cpu_bias", value_kind::float64, &settings.cpu_bias, 0.0625, 64},
    {"audio_interp", value_kind::int32, &settings.audio_interp, 0, 3},
    {"audio_latency_ms", value_kind::int32, &settings.audio_latency_ms, 1, 2000},
    {"reverb", value_kind::int32, &settings.reverb, int_min, int_max},
    {"dump_textures", value_kind::int32, &settings.dump_textures, int_min, int_max},
    {"hd_enabled", value_kind::int32, &settings.hd_enabled, int_min, int_max},
    {"interp", value_kind::int32, &settings.interp, int_min, int_max},
    {"present_linear", value_kind::int32, &settings.present_linear, int_min, int_max},
    {"volume", value_kind::float32, &settings.volume, 0, 4},
    {"mouse", value_kind::int32, &settings.mouse, int_min, int_max},
    {"mouse_sens", value_kind::float32, &settings.mouse_sens, -100, 100},
    {"mouse_invert_y", value_kind::int32, &settings.mouse_invert_y, int_min, int_max},
    {"mouse_invert_x", value_kind::int32, &settings.mouse_invert_x, int_min, int_max},
    {"cam_autocenter", value_kind::int32, &settings.cam_autocenter, int_min, int_max},
    {"mouse_direct_cam", value_kind::int32, &settings.mouse_direct_cam, int_min, int_max},
    {"mouse_direct_aim", value_kind::int32, &settings.mouse_direct_aim, int_min, int_max},
    {"mouse_aim_invert", value_kind::int32, &settings.mouse_aim_invert, int_min, int_max},
    {"pause_in_menu", value_kind::int32, &settings.pause_in_menu, int_min, int_max},
    {"rumble", value_kind::int32, &settings.rumble, int_min, int_max},
    {"overlays_native", value_kind::int32, &overlays_native, int_min, int_max},
    {"ws_frustum", value_kind::int32, &ws_frustum, int_min, int_max},
    {"frustum_margin", value_kind::float32, &frustum_margin, -huge, huge},
    {"vr_frustum", value_kind::float32, &vr_frustum, -huge, huge},
    {"aim_fix", value_kind::int32, &aim_fix, int_min, int_max},
    {"shot_from", value_kind::int32, &shot_from, int_min, int_max},
    {"ws_flags", value_kind::int32, &ws_flags, int_min, int_max},
    {"load_state", value_kind::text, &state_file, 0, 0},
    {"state_file", value_kind::text, &state_file, 0, 0},
    {"save_state_at", value_kind::int32, &save_state_at, int_min, int_max},
    {"load_state_at", value_kind::int32, &load_state_at, int_min, int_max},
    {"turret_sens", value_kind::float32, &turret_sens, -100, 100},
    {"smooth_present", value_kind::int32, &smooth_present, int_min, int_max},
    {"n3_parts", value_kind::int32, &n3_parts, int_min, int_max},
    {"level3d", value_kind::int32, &level3d, int_min, int_max},
    {"trace_fn", value_kind::hex, &trace_fn, 0, 0},
    {"dbg_skip", value_kind::int32, &dbg_skip, int_min, int_max},
    {"cam_log", value_kind::int32, &cam_log, int_min, int_max},
    {"ramdump", value_kind::int32, &ramdump, 0, int_max},
    {"ws_view", value_kind::int32, &ws_view, int_min, int_max},
    {"hud_fix", value_kind::int32, &hud_fix, int_min, int_max},
    {"test_menu", value_kind::int32, &test_menu, int_min, int_max},
    {"dbg_gpu", value_kind::int32, &dbg_gpu, int_min, int_max},
    {"dbg_frame", value_kind::int32, &dbg_frame, int_min, int_max},
    {"log", value_kind::int32, &log_level, int_min, int_max},
    {"cd_fast", value_kind::int32, &cd_fast, 0, 64},
};

const char* const ignored_keys[] = {"fps60", "pgxp", "perspective", "near_clip", "near_keep"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && is_blank(text[a])) ++a;
    while (b > a && is_blank(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// Text values end up in paths and in the written file: a line break or a
// double quote in one would not read back as the same value.
bool text_acceptable(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f || c == '"') return false;
    return true;
}

// A text value as the settings file holds it: as it stands, or in double
// quotes where a note sign after a blank, or blanks at either end, would not
// read back as the same value.
std::string ini_text(const std::string& value) {
    bool quote = !value.empty() && (is_blank(value.front()) || is_blank(value.back()));
    for (size_t i = 1; i < value.size() && !quote; ++i) quote = value[i] == '#' && is_blank(value[i - 1]);
    return quote ? '"' + value + '"' : value;
}

void refused(const std::string& key, const std::string& value) {
    log_printf("settings: %s: value \"%.200s\" refused\n", key.c_str(), value.c_str());
}

// "%d,%d,..." into `count` integers; every number must read.
bool parse_int_list(const std::string& value, s32* out, int count) {
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        size_t comma = value.find(',', start);
        if ((comma == std::string::npos) != (i == count - 1)) return false;
        if (!parse_int(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start), out[i]))
            return false;
        start = comma + 1;
    }
    return true;
}

bool apply_plain(const key_entry& e, const std::string& key, const std::string& value) {
    switch (e.kind) {
    case value_kind::text:
        if (!text_acceptable(value)) break;
        *(std::string*)e.target = value;
        return true;
    case value_kind::int32: {
        s32 v;
        if (!parse_int(value, v) || v < e.low || v > e.high) break;
        *(s32*)e.target = v;
        return true;
    }
    case value_kind::float32:
    case value_kind::float64: {
        double v;
        if (!parse_double(value, v) || v < e.low || v > e.high) break;
        if (e.kind == value_kind::float32)
            *(float*)e.target = (float)v;
        else
            *(double*)e.target = v;
        return true;
    }
    case value_kind::hex: {
        u32 v;
        if (!parse_hex(value, v)) break;
        *(u32*)e.target = v;
        return true;
    }
    }
    refused(key, value);
    return false;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        size_t at = out.size();
        out.resize(at + n + 1);
        std::vsnprintf(out.data() + at, n + 1, format, again);
        out.resize(at + n);
    }
    va_end(again);
}

std::string aspect_text(double aspect) {
    if (!(aspect > 0)) return "auto";
    if (std::fabs(aspect - 16.0 / 9.0) < 0.001) return "16:9";
    if (std::fabs(aspect - 7.0 / 3.0) < 0.001) return "21:9";
    if (std::fabs(aspect - 32.0 / 9.0) < 0.001) return "32:9";
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", aspect);
    return text;
}

// The seven fields the classic view sets.
void copy_classic_fields(settings_record& to, const settings_record& from) {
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
        size_t close = rest.find('"', a + 1);
        if (close != std::string::npos) return rest.substr(a + 1, close - a - 1);
    }
    std::string value = rest;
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

// A decimal number at p (sign, digits, fraction, exponent); p moves past it.
bool read_decimal(const char*& p, double& out) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    while (*q >= '0' && *q <= '9') ++q, ++digits;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q, ++digits;
    }
    if (!digits) return false;
    if (*q == 'e' || *q == 'E') {
        const char* r = q + 1;
        if (*r == '+' || *r == '-') ++r;
        if (*r >= '0' && *r <= '9') {
            while (*r >= '0' && *r <= '9') ++r;
            q = r;
        }
    }
    if (!parse_double(std::string(p, q), out)) return false;
    p = q;
    return true;
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}
}  // namespace

bool parse_int(const std::string& text, s32& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    const char* s = t.c_str();
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == t.size()) return false;
    for (size_t j = i; j < t.size(); ++j)
        if (s[j] < '0' || s[j] > '9') return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
    out = (s32)v;
    return true;
}

bool parse_hex(const std::string& text, u32& out) {
    std::string t = trim(text);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    if (t.empty() || t.size() > 8) return false;
    u32 v = 0;
    for (char c : t) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')           ? c - 'A' + 10
                                                   : -1;
        if (d < 0) return false;
        v = v << 4 | (u32)d;
    }
    out = v;
    return true;
}

bool parse_double(const std::string& text, double& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    // Decimal numbers only: no hexadecimal floats, "inf" or "nan".
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (errno || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

void mod_setting_store(const std::string& key, const std::string& value) { stored_mod_settings[key] = value; }

bool apply_setting(const std::string& key, const std::string& value) {
    for (const key_entry& e : plain_keys) {
        if (key != e.name) continue;
        bool ok = apply_plain(e, key, value);
        if (ok && (e.target == &ws_flags || e.target == &ws_view)) machine_keys[key] = value;
        // The clock reads its ratio at start-up, before the video settings apply.
        if (ok && e.target == &settings.cpu_bias) cpu_bias = settings.cpu_bias;
        return ok;
    }
    if (key == "hd_textures") {
        if (value.empty()) return true;
        if (!text_acceptable(value)) {
            refused(key, value);
            return false;
        }
        settings.hd_textures = value;
        return true;
    }
    if (key == "aspect") {
        settings.aspect = parse_aspect_value(value);
        return true;
    }
    if (key == "store_watch") {
        u32 v;
        if (!parse_hex(value, v)) {
            refused(key, value);
            return false;
        }
        store_watch_address = v & 0x1fffff;
        machine_keys[key] = value;
        return true;
    }
    if (key == "vr_test") {
        s32 v;
        if (!parse_int(value, v)) {
            refused(key, value);
            return false;
        }
        vr_test = v;
        vr_test_on = v != 0;
        return true;
    }
    if (key == "test_classic") {
        s32 v[4];
        if (!parse_int_list(value, v, 4)) {
            refused(key, value);
            return false;
        }
        std::memcpy(test_classic, v, sizeof v);
        return true;
    }
    if (starts_with(key, "bind_")) {
        std::string name = key.substr(5);
        for (int b = 0; b < button_count; ++b) {
            if (name != button_names[b]) continue;
            // Read as "%d,%d": each number that reads sets its key, a missing
            // second one keeps it, and no second number is read after a first
            // that is none.
            size_t comma = value.find(',');
            s32 k;
            bool any = false;
            bool first_read = parse_int(value.substr(0, comma), k);
            if (first_read && k >= 0 && k <= 0xff) {
                settings.key_bindings[b].first = k;
                any = true;
            }
            if (first_read && comma != std::string::npos && parse_int(value.substr(comma + 1), k) && k >= 0 &&
                k <= 0xff) {
                settings.key_bindings[b].second = k;
                any = true;
            }
            if (!any) refused(key, value);
            return any;
        }
        return false;
    }
    if (starts_with(key, "n3_")) {
        stored_n3_settings[key] = value;
        return true;
    }
    if (starts_with(key, "mod.")) {
        mod_setting_store(key, value);
        return true;
    }
    for (const char* ignored : ignored_keys)
        if (key == ignored) return true;
    return false;
}

void load_ini_file(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return;
    std::string line;
    bool too_long = false;
    char chunk[1024];
    while (std::fgets(chunk, sizeof chunk, f)) {
        size_t n = std::strlen(chunk);
        bool ends = n > 0 && chunk[n - 1] == '\n';
        if (!too_long) line.append(chunk, n);
        if (line.size() > longest_line) {
            too_long = true;
            line.clear();
        }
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

double parse_aspect_value(const std::string& text) {
    constexpr double fallback = 16.0 / 9.0;
    std::string t = trim(text);
    if (strcasecmp(t.c_str(), "auto") == 0) return 0;
    const char* p = t.c_str();
    double first;
    if (!read_decimal(p, first)) return fallback;
    while (is_blank(*p)) ++p;
    double value = first;
    if (*p == '/' || *p == ':' || *p == 'x' || *p == 'X') {
        ++p;
        while (is_blank(*p)) ++p;
        double second;
        if (!read_decimal(p, second) || !(second > 0)) return fallback;
        value = first / second;
    } else if (first == 0) {
        return *p ? fallback : 0;
    }
    while (is_blank(*p)) ++p;
    if (*p) return fallback;  // trailing text: not a ratio
    if (value > 0 && value < 1000) return value;
    return fallback;
}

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
    if (a < 4.0 / 3.0) a = 4.0 / 3.0;
    if (a > 32.0 / 9.0) a = 32.0 / 9.0;
    return a;
}

void update_horizontal_scale() {
    double a = display_aspect();
    if (settings.widescreen == 0 || std::fabs(a - 4.0 / 3.0) < 1e-6)
        gte_horizontal_scale = 1.0f;
    else if (std::fabs(a - 16.0 / 9.0) < 1e-6)
        gte_horizontal_scale = 0.75f;
    else
        gte_horizontal_scale = (float)((4.0 / 3.0) / a);
}

void settings_apply_video() {
    update_horizontal_scale();
    cpu_bias = settings.cpu_bias;
    set_cpu_bias(settings.cpu_bias);
    // The renderer's scale follows `scale` once the renderer exists.
}

void bindings_set_defaults() {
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
        classic_backup = settings;
        settings.scale = 1;
        settings.widescreen = 0;
        settings.filter = 0;
        settings.hd_enabled = 0;
        settings.interp = 0;
        settings.present_linear = 0;
        settings.audio_interp = 2;
    } else {
        copy_classic_fields(settings, classic_backup);
    }
    classic_active = !classic_active;
    settings_apply_video();
    show_toast(classic_active ? "CLASSIC" : "REMASTERED");
}

std::string ini_file_text() {
    settings_record c = settings;
    if (classic_active) copy_classic_fields(c, classic_backup);
    std::string o;
    o += "# Qel: Iron Dusk - recompiled. F1 or Esc in game opens the settings menu.\n";
    appendf(o, "cue=%s\ncue_usa=%s\n\n# --- video ---\n", ini_text(c.cue).c_str(), ini_text(c.cue_usa).c_str());
    appendf(o, "scale=%d            # internal resolution multiplier\n", c.scale);
    appendf(o, "widescreen=%d       # 0 = 4:3, 1 = wide field of view (its shape: aspect)\n", c.widescreen);
    appendf(o, "aspect=%-11s # 16:9, 21:9, 32:9, any W:H (3440x1440) or a number; auto = the window's shape "
               "(ultrawide)\n",
            aspect_text(c.aspect).c_str());
    appendf(o, "hud_fix=%d          # keep HUD/menus in proportion in widescreen\n", hud_fix);
    appendf(o, "turret_sens=%.2f   # mouse turning speed on gun turrets\n", turret_sens);
    appendf(o, "smooth_present=%d   # a picture per monitor refresh, blended\n", smooth_present);
    appendf(o, "level3d=%d          # native 3D renderer for the level (depth buffer)\n", level3d);
    appendf(o, "filter=%d           # bilinear filtering of original textures\n", c.filter);
    appendf(o, "hd_enabled=%d       # use the HD texture pack\n", c.hd_enabled);
    appendf(o, "hd_textures=%s\n", ini_text(c.hd_textures).c_str());
    appendf(o, "present_linear=%d   # smooth (1) or sharp-pixel (0) scaling to the window\n", c.present_linear);
    appendf(o, "vsync=%d\nfullscreen=%d\nwidth=%d\nheight=%d\n\n# --- speed ---\n", c.vsync, c.fullscreen, c.width,
            c.height);
    appendf(o, "cpu_bias=%.2f       # 2.0 = original console CPU speed, lower = faster\n", c.cpu_bias);
    appendf(o, "cd_fast=%d          # loading speed multiplier\n", cd_fast);
    appendf(o, "interp=%d           # frame interpolation: smooth 50 fps at correct game speed\n", c.interp);
    o += "\n# --- audio ---\n";
    appendf(o,
            "volume=%.2f\naudio_interp=%d     # 0 nearest, 1 linear, 2 console-like, 3 cubic\nreverb=%d\n"
            "audio_latency_ms=%d\n\n# --- input ---\n",
            c.volume, c.audio_interp, c.reverb, c.audio_latency_ms);
    appendf(o,
            "mouse=%d\nmouse_sens=%.2f\nmouse_invert_x=%d\nmouse_invert_y=%d\nmouse_aim_invert=%d\n"
            "mouse_direct_aim=%d\nmouse_direct_cam=%d\ncam_autocenter=%d\npause_in_menu=%d\nrumble=%d\n",
            c.mouse, c.mouse_sens, c.mouse_invert_x, c.mouse_invert_y, c.mouse_aim_invert, c.mouse_direct_aim,
            c.mouse_direct_cam, c.cam_autocenter, c.pause_in_menu, c.rumble);
    o += "# key bindings: Windows virtual-key codes, two per button (0 = none)\n";
    for (int b = 0; b < button_count; ++b)
        appendf(o, "bind_%s=%d,%d\n", button_names[b], c.key_bindings[b].first, c.key_bindings[b].second);
    appendf(o, "\n# --- misc ---\nmods=%s\nlog=%d\n", ini_text(c.mods).c_str(), log_level);
    if (mod_settings_writer) mod_settings_writer(o);
    return o;
}

bool write_ini_file(const char* path) {
    std::string text = ini_file_text();
    std::string temporary = std::string(path) + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (ok) {
        ok = write_all(fd, text);
        ok = (::fsync(fd) == 0) && ok;
        ok = (::close(fd) == 0) && ok;
        ok = ok && std::rename(temporary.c_str(), path) == 0;
        if (!ok) ::unlink(temporary.c_str());
    }
    if (!ok) {
        log_printf("settings: could not write %s (%s)\n", path, std::strerror(errno));
        show_toast("could not write qel.ini");
        return false;
    }
    show_toast("settings saved");
    return true;
}

command_line parse_command_line(int argc, const char* const* argv) {
    command_line c;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!starts_with(a, "--")) continue;
        std::string name = a.substr(2);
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
            if (i + 2 >= argc) break;
            u32 address, offset;
            if (parse_hex(argv[i + 1], address) && parse_hex(argv[i + 2], offset)) {
                c.peek = true;
                c.peek_address = address;
                c.peek_offset = offset;
            } else {
                refused(a, std::string(argv[i + 1]) + " " + argv[i + 2]);
            }
            i += 2;
            continue;
        }
        if (i + 1 >= argc) break;  // an option without its value
        std::string value = argv[++i];
        s32 n;
        u32 h;
        if (name == "disc") {
            if (text_acceptable(value)) c.disc = value; else refused(a, value);
        } else if (name == "pcm") {
            if (text_acceptable(value)) c.pcm = value; else refused(a, value);
        } else if (name == "shots") {
            if (text_acceptable(value)) settings.shots = value; else refused(a, value);
        } else if (name == "input") {
            if (text_acceptable(value)) settings.input = value; else refused(a, value);
        } else if (name == "bioslog") {
            if (parse_int(value, n) && n >= 0) bios_log_frame = n; else refused(a, value);
        } else if (name == "frames") {
            if (parse_int(value, n) && n >= 0) settings.frames = n; else refused(a, value);
        } else if (name == "every") {
            if (parse_int(value, n) && n >= 0) settings.every = n; else refused(a, value);
        } else if (name == "watch") {
            if (parse_hex(value, h)) {
                watch_option = h;
                watch_set(h);
            } else {
                refused(a, value);
            }
        } else if (!apply_setting(name, value)) {
            log_printf("settings: option %s not known or refused\n", a.c_str());
        }
    }
    return c;
}

void settings_apply_to_machine() {
    for (const auto& [key, value] : machine_keys) apply_setting(key, value);
    if (watch_option) watch_set(watch_option);
}

void settings_reset() {
    machine_keys.clear();
    watch_option = 0;
    settings = settings_record{};
    bindings_set_defaults();
    classic_backup = settings_record{};
    classic_active = false;
    last_window_aspect = 0;
    ws_frustum = 1;
    frustum_margin = 1.3f;
    vr_frustum = 10.0f;
    aim_fix = 1;
    shot_from = 0;
    state_file.clear();
    save_state_at = -1;
    load_state_at = -1;
    vr_test = 0;
    vr_test_on = false;
    turret_sens = 0.35f;
    smooth_present = 1;
    n3_parts = 31;
    level3d = 1;
    trace_fn = 0;
    dbg_skip = 0;
    cam_log = 0;
    ramdump = 0;
    hud_fix = 1;
    std::memset(test_classic, 0, sizeof test_classic);
    test_menu = 0;
    dbg_gpu = 0;
    dbg_frame = -1;
    cd_fast = 1;
    ws_flags = 1;
    ws_view = 0;
    gte_horizontal_scale = 1.0f;
    cpu_bias = cpu_bias_default;
    stored_n3_settings.clear();
    stored_mod_settings.clear();
    mod_settings_writer = nullptr;
    window_client_width = 0;
    window_client_height = 0;
}
