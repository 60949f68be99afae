// The aspect of the picture and the view presets: the `aspect` value, the
// display aspect and the projection's horizontal scale it gives, the derived
// state after a change of the video settings, and the classic view (the
// console's own picture, toggled by a hotkey).
#include <strings.h>

#include <cmath>

#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/events.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/shell/settings_internal.h"
#include "runtime/shell/toast.h"

using namespace settings_parts;

namespace {

// Taken as a whole record when the classic view goes on, but only the seven fields of
// copy_classic_fields are ever read back from it.
settings_record classic_backup;
bool classic_active = false;
// Width over height of the last window that had a size; it stands in while the client area is zero
// in either direction. 0 means none seen yet.
double last_window_aspect = 0;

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

}  // namespace

// Gives 0 for "auto" or a plain zero, else a ratio above 0 and below 1000, else 16:9. Text after
// the number is ignored here: "21:9 wide" gives 2.333, and aspect_value_reads is what reports it.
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
    if (*p == '/' || *p == ':' || *p == 'x' || *p == 'X') {
        ++p;
        double second = leading_decimal(p, found);
        if (!found || !(second > 0)) return fallback;
        value = first / second;
    } else if (first == 0) {
        // Only a lone zero means auto; "0:9" also comes to 0 but ends at the fallback.
        return 0;
    }
    // Two numbers beyond the double range divide to NaN, which fails both comparisons and so falls
    // back too.
    if (value > 0 && value < 1000) return value;
    return fallback;
}

namespace settings_parts {

// Must follow the same steps as parse_aspect_value, or apply_row would report a value as unread
// that was in fact used, or the reverse.
bool aspect_value_reads(const std::string& text) {
    const char* p = text.c_str();
    while (is_blank(*p)) ++p;
    std::string rest = p;
    while (!rest.empty() && is_blank(rest.back())) rest.pop_back();
    if (strcasecmp(rest.c_str(), "auto") == 0) return true;
    bool found;
    double first = leading_decimal(p, found);
    if (!found) return false;
    while (is_blank(*p)) ++p;
    double value = first;
    const bool ratio = *p == '/' || *p == ':' || *p == 'x' || *p == 'X';
    if (ratio) {
        ++p;
        double second = leading_decimal(p, found);
        if (!found || !(second > 0)) return false;
        value = first / second;
    }
    while (is_blank(*p)) ++p;
    if (*p != '\0') return false;
    return (!ratio && first == 0) || (value > 0 && value < 1000);
}

}  // namespace settings_parts

// With an aspect of 0 the sources are tried in turn: the window now, the last window with a size,
// the configured width and height, then 16:9.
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
    // A 5:4 window (1.25) is raised to 1.333, so the horizontal scale derived from this never
    // exceeds 1.
    if (a < 4.0 / 3.0) a = 4.0 / 3.0;
    if (a > 32.0 / 9.0) a = 32.0 / 9.0;
    return a;
}

// Must run again after a change of aspect, widescreen or window size, as the stored scale does not
// follow by itself. 21:9 gives 1.333 / 2.333 = 0.571.
void update_horizontal_scale() {
    double a = display_aspect();
    if (settings.widescreen == 0 || std::fabs(a - 4.0 / 3.0) < 1e-6)
        gte_horizontal_scale = 1.0f;
    else if (std::fabs(a - 16.0 / 9.0) < 1e-6)
        gte_horizontal_scale = 0.75f;
    else
        gte_horizontal_scale = (float)((4.0 / 3.0) / a);
    hook_options.widescreen_factor = gte_horizontal_scale;
}

void settings_apply_video() {
    push_mirrors();
    update_horizontal_scale();
    set_cpu_bias(settings.cpu_bias);
    // The renderer's scale follows `scale` once the renderer exists.
    if (renderer_ready()) renderer_set_scale(settings.scale);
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
        // Other settings changed during the classic view survive; changes to these seven are lost.
        copy_classic_fields(settings, classic_backup);
    }
    classic_active = !classic_active;
    settings_apply_video();
    show_toast(classic_active ? "CLASSIC" : "REMASTERED");
}

namespace settings_parts {

// With a chosen scale of 4 and the classic view on, `settings.scale` is 1 but the copy returned
// holds 4.
settings_record settings_as_chosen() {
    settings_record c = settings;
    if (classic_active) copy_classic_fields(c, classic_backup);
    return c;
}

// Leaves `settings` alone: classic values already in it stay until something else writes them.
void view_presets_reset() {
    classic_backup = settings_record{};
    classic_active = false;
    last_window_aspect = 0;
}

}  // namespace settings_parts
