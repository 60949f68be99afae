#include "runtime/shell/menu.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <string>

#include "runtime/core/context.h"
#include "runtime/shell/keys.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/folders.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/state_requests.h"
#include "runtime/shell/ui.h"
#include "runtime/shell/window.h"

bool menu_open = false;
rebind_capture_state rebind_capture;
int (*rebind_key_source)() = capture_rebind_key;

const char* const button_display_names[16] = {
    "Select",   "L3", "R3", "Start", "D-pad Up", "D-pad Right", "D-pad Down", "D-pad Left", "L2",
    "R2 (first-person view)", "L1 (cycle weapons)", "R1 (lock on / strafe)", "Triangle", "Circle",
    "Cross (attack / accept)", "Square",
};
const int binding_row_order[16] = {4, 6, 7, 5, 14, 15, 13, 12, 10, 11, 8, 9, 3, 0, 1, 2};
const char* const menu_keys_line = "Keys: arrows move, Enter or Space chooses, Esc or F1 closes";
const char* const aspect_names[5] = {"4:3", "16:9", "21:9", "32:9 (experimental)", "Fill the window (ultrawide)"};

namespace {

constexpr int key_escape = 0x1b;

// --- Layout: every label stays inside the window, however narrow ---------

// The right edge of the space items may use (the window's, or the table
// cell's), in screen coordinates.
float content_right() { return ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x; }

// Puts the next item, `width` wide, on the line of the last one when it fits
// there; else it starts a new line.
void same_line_if_fits(float width) {
    const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    if (x + width <= content_right()) ImGui::SameLine();
}

float text_width(const char* text) { return ImGui::CalcTextSize(text).x; }
float button_width(const char* label) { return text_width(label) + 2 * ImGui::GetStyle().FramePadding.x; }

// The label broken into lines at blanks, each at most `width` wide, then
// "###" and the label itself: what is shown fits, and the item's identifier
// stays that of the label however it was broken.
std::string fitted_label(const char* label, float width) {
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    const char* const end = label + std::strlen(label);
    std::string shown;
    for (const char* p = label; p < end;) {
        const char* cut = font->CalcWordWrapPositionA(scale, p, end, std::max(width, 1.0f));
        if (cut <= p) cut = p + 1;  // a word wider than the space: it still advances
        shown.append(p, cut);
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        for (p = cut; p < end && *p == ' ';) ++p;
        if (p < end) shown += '\n';
    }
    return shown + "###" + label;
}

// The width of a slider or combo: the menu's item width, but no more than a
// little over half the line, so that its label beside it keeps the rest.
float item_width_beside() { return std::min(ImGui::CalcItemWidth(), ImGui::GetContentRegionAvail().x * 0.55f); }

std::string label_beside(const char* label, float item_width) {
    return fitted_label(label, ImGui::GetContentRegionAvail().x - item_width - ImGui::GetStyle().ItemInnerSpacing.x);
}

// Checkboxes keep 1 or 0 in their integer settings.
bool check(const char* label, s32& value) {
    bool on = value != 0;
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    if (!ImGui::Checkbox(fitted_label(label, ImGui::GetContentRegionAvail().x - box).c_str(), &on)) return false;
    value = on ? 1 : 0;
    setting_push_copy(&value);  // the machine's copy follows at once: what the menu shows plays
    return true;
}

// A checkbox on the line of the last item when it fits there.
void check_beside(const char* label, s32& value) {
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    same_line_if_fits(box + text_width(label));
    check(label, value);
}

bool slider_int(const char* label, s32* value, int minimum, int maximum, const char* format) {
    const float w = item_width_beside();
    const std::string shown = label_beside(label, w);
    ImGui::SetNextItemWidth(w);
    return ImGui::SliderInt(shown.c_str(), value, minimum, maximum, format);
}

bool slider_float(const char* label, float* value, float minimum, float maximum, const char* format) {
    const float w = item_width_beside();
    const std::string shown = label_beside(label, w);
    ImGui::SetNextItemWidth(w);
    return ImGui::SliderFloat(shown.c_str(), value, minimum, maximum, format);
}

template <class T>
void changed(bool changed_now, T& value) {
    if (changed_now) setting_push_copy(&value);
}

// A greyed note after the last item: on its line when it fits, else on the
// next one, where it wraps.
void note(const char* text) {
    same_line_if_fits(text_width(text));
    ImGui::TextDisabled("%s", text);
}

bool button_beside(const char* label, float width = 0) {
    same_line_if_fits(width > 0 ? width : button_width(label));
    return ImGui::Button(label, ImVec2(width, 0));
}

// The "Mods" tab's widgets: those of the menu's own tabs.
const mod_settings_widgets menu_mod_widgets = {
    [](const char* id) { ImGui::PushID(id); },
    [] { ImGui::PopID(); },
    [](const char* label, int* value) { return check(label, *value); },
    [](const char* label, float* value, float minimum, float maximum, const char* format) {
        return slider_float(label, value, minimum, maximum, format);
    },
    [](const char* text) { ImGui::TextUnformatted(text); },
    [] { ImGui::Indent(); },
    [] { ImGui::Unindent(); },
    [](bool disabled) { ImGui::BeginDisabled(disabled); },
    [] { ImGui::EndDisabled(); },
    [] { ImGui::Separator(); },
};

// --- The window's rows and tabs -------------------------------------------

void slot_row() {
    const float s = ui_scale;
    ImGui::SetNextItemWidth(110 * s);
    ImGui::SliderInt("##slot", &state_slot, 1, 9, "Slot %d");
    if (button_beside("Save state (F5)")) request_state_save(slot_file_path());
    struct stat st {};
    const bool exists = stat(slot_file_path(), &st) == 0;
    same_line_if_fits(button_width("Load state (F9)"));
    ImGui::BeginDisabled(!exists);
    if (ImGui::Button("Load state (F9)")) {
        request_state_load(slot_file_path());
        menu_open = false;
    }
    ImGui::EndDisabled();
    char when[48] = "empty slot";
    if (exists) {
        std::tm local {};
        time_t written = st.st_mtime;
        localtime_r(&written, &local);
        std::snprintf(when, sizeof when, "saved %02d.%02d. %02d:%02d", local.tm_mday, local.tm_mon + 1,
                      local.tm_hour, local.tm_min);
    }
    same_line_if_fits(text_width(when));
    ImGui::TextUnformatted(when);
}

// True when the internal resolution or the aspect changed: they need
// settings_apply_video.
bool video_tab() {
    const float s = ui_scale;
    bool video_changed = false;
    if (classic_view_shown())
        ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.3f, 1.0f), "Classic view is active: these show the classic preset.");
    video_changed |= slider_int("Internal resolution", &settings.scale, 1, 12, "%dx");
    // The renderer's VRAM picture at this scale, as its log line says.
    char size[48];
    std::snprintf(size, sizeof size, "(%dx%d VRAM)", settings.scale * 1024, settings.scale * 512);
    same_line_if_fits(text_width(size));
    ImGui::TextUnformatted(size);

    char preview[32];
    ImGui::PushItemWidth(260 * s);
    const float combo_w = item_width_beside();
    ImGui::PopItemWidth();
    const std::string combo_label = label_beside("Aspect ratio", combo_w);
    ImGui::SetNextItemWidth(combo_w);
    if (ImGui::BeginCombo(combo_label.c_str(), aspect_preview(preview, sizeof preview))) {
        for (int i = 0; i < 5; ++i)
            if (ImGui::Selectable(aspect_names[i])) {
                aspect_choose(i);
                video_changed = true;
            }
        ImGui::EndCombo();
    }
    note("(true field of view)");
    ImGui::BeginDisabled(settings.widescreen == 0);
    check("Keep HUD and menus in proportion", machine_settings.hud_fix);
    ImGui::EndDisabled();
    check("Native 3D renderer (real depth buffer, no wobble)", machine_settings.level3d);
    note("(level, characters, objects, effects; remastered only)");
    check("Smooth motion at the monitor's refresh rate", smooth_present);
    note("(a picture per refresh, blended; needs frame interpolation)");
    check("HD texture pack", settings.hd_enabled);
    if (hd_entry_count() == 0) {
        const std::string none = "(no pack found in '" + settings.hd_textures + "')";
        note(none.c_str());
    }
    check("Bilinear filtering of original textures", settings.filter);
    check("Smooth scaling to the window", settings.present_linear);
    check("VSync (off = lowest latency)", settings.vsync);
    if (ImGui::Button("Toggle fullscreen (Alt+Enter)")) toggle_fullscreen();
    return video_changed;
}

// True when the CPU overclock changed: it needs settings_apply_video.
bool speed_tab() {
    bool overclock_changed = false;
    float overclock = cpu_overclock_value();
    if (slider_float("CPU overclock", &overclock, 1.0f, 8.0f, "%.1fx")) {
        cpu_overclock_set(overclock);
        overclock_changed = true;
    }
    ImGui::TextUnformatted("1x = original console; higher removes slowdown");
    check("Frame interpolation (smooth 50 fps, correct game speed)", settings.interp);
    ImGui::TextUnformatted("Draws an in-between frame from tracked vertex motion; adds ~20 ms of display delay");
    changed(slider_int("Loading speed", &machine_settings.cd_fast, 1, 8, "%dx"), machine_settings.cd_fast);
    ImGui::TextUnformatted("Hold ` (backquote) to fast-forward");
    return overclock_changed;
}

bool audio_tab() {
    slider_float("Volume", &settings.volume, 0.0f, 1.5f, "%.2f");
    static const char* const interpolations[] = {"Nearest", "Linear", "Console-like (soft)", "Cubic (sharp)"};
    int mode = settings.audio_interp;
    const float w = item_width_beside();
    const std::string label = label_beside("Interpolation", w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::Combo(label.c_str(), &mode, interpolations, 4)) {
        settings.audio_interp = mode;
        setting_push_copy(&settings.audio_interp);
    }
    check("Reverb", settings.reverb);
    return false;
}

bool controls_tab() {
    check("Mouse look (camera on the right stick)", settings.mouse);
    changed(slider_float("Mouse sensitivity", &settings.mouse_sens, 0.2f, 4.0f, "%.2f"), settings.mouse_sens);
    slider_float("Turret mouse speed", &turret_sens, 0.05f, 1.5f, "%.2f");
    check("Invert mouse X", settings.mouse_invert_x);
    check_beside("Invert mouse Y", settings.mouse_invert_y);
    check("Raw mouse camera in third-person view (no stick emulation)", settings.mouse_direct_cam);
    check("Camera auto-centre behind the hero (off = it keeps your direction)", settings.cam_autocenter);
    check("True mouse aim in first-person view (1:1, no stick emulation)", settings.mouse_direct_aim);
    check("Invert vertical aim in first-person view", settings.mouse_aim_invert);
    check("Controller rumble", settings.rumble);
    ImGui::TextUnformatted("Mouse wheel = cycle weapons. Controllers (XInput) always work.");
    ImGui::Separator();
    ImGui::TextUnformatted("Click to rebind, right-click to clear.");
    // The names take what the two key columns leave, wrapping where narrow.
    if (ImGui::BeginTable("binds", 3)) {
        ImGui::TableSetupColumn("button", ImGuiTableColumnFlags_WidthStretch);
        for (const char* key : {"first", "second"})
            ImGui::TableSetupColumn(key, ImGuiTableColumnFlags_WidthFixed, 130 * ui_scale);
        for (int button : binding_row_order) binding_row(button);
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset bindings")) bindings_set_defaults();
    return false;
}

bool system_tab() {
    check("Pause the game while this menu is open", settings.pause_in_menu);
    ImGui::Text("Frame %d   %.1f fps (window)", frame_counter, ImGui::GetIO().Framerate);
    // In full: the folders a user copies a card or a mod into.
    ImGui::Text("Saves: %s/", full_path("saves").c_str());
    ImGui::Text("Mods: %s/", full_path(settings.mods).c_str());
    return false;
}

bool mods_tab() {
    mod_widgets = menu_mod_widgets;
    draw_mod_settings();
    return false;
}

struct menu_tab {
    const char* name;
    bool (*draw)();  // true when the video settings need applying
};
const menu_tab tabs[] = {{"Video", video_tab},       {"Speed", speed_tab},   {"Audio", audio_tab},
                         {"Controls", controls_tab}, {"System", system_tab}, {"Mods", mods_tab}};
constexpr int tab_count = int(sizeof tabs / sizeof tabs[0]);
constexpr int mods_tab_index = tab_count - 1;

bool tab_shown(int i) { return i != mods_tab_index || mod_count() > 0; }

// The window size the menu was last placed for.
ImVec2 placed_for(-1, -1);

// The direction of the focus move asked for in the last frame (found in this
// one).
ImGuiDir last_move = ImGuiDir_None;

// The tab keys moved to: selected, with the keyboard's focus on its name,
// when the tab bar is drawn next (-1: none).
int tab_to_select = -1;

// The tab `step` places from `from`, round the shown ones.
int tab_after(int from, int step) {
    int i = from;
    do i = (i + step + tab_count) % tab_count;
    while (!tab_shown(i));
    return i;
}

// Left and Right (keys or d-pad) that find no item beside the focused one go
// to the previous or next tab; so do the controller's shoulder buttons. Not
// while a list is open or an item is being changed.
void tab_keys(ImGuiWindow* window, int shown) {
    const ImGuiContext& g = *GImGui;
    last_move = g.NavMoveSubmitted && g.NavWindow == window ? g.NavMoveDir : ImGuiDir_None;
    if (shown < 0 || tab_to_select >= 0 || g.NavWindow != window || g.ActiveId != 0 ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return;
    int step = 0;
    if (g.NavId != 0 && ImGui::NavMoveRequestButNoResultYet()) {
        if (g.NavMoveDir == ImGuiDir_Left) step = -1;
        if (g.NavMoveDir == ImGuiDir_Right) step = 1;
    }
    if (!ImGui::IsNavInputDown(ImGuiNavInput_Menu)) {
        if (ImGui::IsNavInputTest(ImGuiNavInput_FocusPrev, ImGuiInputReadMode_Pressed)) step = -1;
        if (ImGui::IsNavInputTest(ImGuiNavInput_FocusNext, ImGuiInputReadMode_Pressed)) step = 1;
    }
    if (step != 0) tab_to_select = tab_after(shown, step);
}

// The tab bar; true when the video settings need applying. `shown` receives
// the tab whose page was drawn.
bool tab_bar(int& shown) {
    bool apply = false;
    shown = -1;
    if (!ImGui::BeginTabBar("tabs")) return false;
    const int select = tab_to_select;
    tab_to_select = -1;
    // The keys moved along the tab names: the page follows the focus.
    const bool along_tabs = last_move == ImGuiDir_Left || last_move == ImGuiDir_Right;
    for (int i = 0; i < tab_count; ++i) {
        if (!tab_shown(i)) continue;
        const bool focused = along_tabs && ImGui::GetFocusID() == ImGui::GetID(tabs[i].name);
        const bool open =
            ImGui::BeginTabItem(tabs[i].name, nullptr, i == select || focused ? ImGuiTabItemFlags_SetSelected : 0);
        if (i == select) {
            ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
            GImGui->NavDisableHighlight = false;
        }
        if (open) {
            shown = i;
            apply |= tabs[i].draw();
            ImGui::EndTabItem();
        }
    }
    ImGui::EndTabBar();
    return apply;
}

}  // namespace

bool menu_is_open() { return menu_open; }

void toggle_menu() {
    // Without the UI nothing would show the menu, yet it would stop the
    // controls and hold the game: it stays closed.
    if (!ui_initialised()) return;
    menu_open = !menu_open;
    rebind_capture = {};
}

void menu_reset() {
    menu_open = false;
    rebind_capture = {};
    rebind_key_source = capture_rebind_key;
    tab_to_select = -1;
    last_move = ImGuiDir_None;
    placed_for = ImVec2(-1, -1);
}

const char* aspect_preview(char* buffer, int size) {
    if (settings.widescreen == 0) return aspect_names[0];
    if (!(settings.aspect > 0)) return aspect_names[4];
    if (std::fabs(settings.aspect - 32.0 / 9.0) < 0.001) return aspect_names[3];
    if (std::fabs(settings.aspect - 7.0 / 3.0) < 0.001) return aspect_names[2];
    if (std::fabs(settings.aspect - 16.0 / 9.0) < 0.001) return aspect_names[1];
    std::snprintf(buffer, size_t(size), "Custom (%.3f)", settings.aspect);
    return buffer;
}

void aspect_choose(int item) {
    static const double ratios[5] = {0, 16.0 / 9.0, 7.0 / 3.0, 32.0 / 9.0, 0};
    if (item < 0 || item > 4) return;
    if (item == 0) {
        settings.widescreen = 0;
        return;
    }
    settings.widescreen = 1;
    settings.aspect = ratios[item];
}

float cpu_overclock_value() { return float(2.0 / settings.cpu_bias); }
void cpu_overclock_set(float value) {
    if (value > 0) settings.cpu_bias = 2.0 / double(value);
}

void rebind_capture_step(int key) {
    if (rebind_capture.button < 0) return;
    if (!rebind_capture.keys_released) {
        // The click that started the capture must not be bound.
        if (key == 0) rebind_capture.keys_released = true;
        return;
    }
    if (key == 0) return;
    if (key != key_escape) {
        key_binding& b = settings.key_bindings[rebind_capture.button & 15];
        (rebind_capture.slot == 0 ? b.first : b.second) = key;
    }
    rebind_capture = {};
}

void binding_row(int button) {
    ImGui::PushID(button);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(button_display_names[button & 15]);
    key_binding& b = settings.key_bindings[button & 15];
    for (int slot = 0; slot < 2; ++slot) {
        ImGui::TableSetColumnIndex(1 + slot);
        s32& key = slot == 0 ? b.first : b.second;
        const bool capturing = rebind_capture.button == button && rebind_capture.slot == slot;
        std::string text = capturing ? "press a key..." : key == 0 ? "-" : key_display_name(key);
        ImGui::PushID(slot);
        if (ImGui::Button((text + "###key").c_str(), ImVec2(130 * ui_scale, 0))) {
            rebind_capture = {};
            rebind_capture.button = button;
            rebind_capture.slot = slot;
        }
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) key = 0;
        ImGui::PopID();
    }
    ImGui::PopID();
}

void draw_settings_menu() {
    const float s = ui_scale;
    const ImGuiIO& io = ImGui::GetIO();
    // Centred at its own size, or the window's where that is smaller; placed
    // again when the window changes size.
    const ImVec2 display = io.DisplaySize;
    const ImGuiCond when = display.x != placed_for.x || display.y != placed_for.y ? ImGuiCond_Always
                                                                                   : ImGuiCond_FirstUseEver;
    placed_for = display;
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), when, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(std::min(620 * s, display.x), std::min(560 * s, display.y)), when);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), display);
    if (!ImGui::Begin("Qel: Iron Dusk - settings", &menu_open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        return;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::PushTextWrapPos(0.0f);  // texts wrap at the window's (or cell's) right edge
    if (ImGui::Button(classic_view_shown() ? "Showing: CLASSIC  (Tab)" : "Showing: REMASTERED  (Tab)",
                      ImVec2(250 * s, 0)))
        toggle_classic_view();
    same_line_if_fits(text_width("Tab switches at any time"));
    ImGui::TextUnformatted("Tab switches at any time");
    slot_row();

    // Sliders and combos leave room for their labels and notes.
    ImGui::PushItemWidth(300 * s);
    int shown = -1;
    const bool apply = tab_bar(shown);
    ImGui::PopItemWidth();

    ImGui::Separator();
    if (ImGui::Button("Save settings")) write_ini_file("qel.ini");
    if (button_beside("Resume (Esc)")) menu_open = false;
    // Right-aligned where the line leaves room.
    const float quit_x = ImGui::GetContentRegionMax().x - 110 * s;
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x <= ImGui::GetWindowPos().x + quit_x &&
        ImGui::GetWindowPos().x + quit_x + 95 * s <= content_right())
        ImGui::SameLine(quit_x);
    else
        same_line_if_fits(95 * s);
    if (ImGui::Button("Quit game", ImVec2(95 * s, 0))) quit_requested = true;
    ImGui::TextDisabled("%s", menu_keys_line);
    ImGui::PopTextWrapPos();
    tab_keys(window, shown);
    ImGui::End();
    // The resolution, the aspect and the CPU speed have derived state (the
    // renderer's scale, the projection, the clock): it follows at once.
    if (apply) settings_apply_video();
}

void menu_escape() {
    if (menu_open && rebind_capture.button >= 0) {
        rebind_capture = {};  // the old key stays
        return;
    }
    // An open list, or a slider being changed by the keys, closes or ends
    // first: the UI does that with the same key.
    if (menu_open && ImGui::GetCurrentContext() &&
        (GImGui->ActiveId != 0 || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)))
        return;
    toggle_menu();
}
