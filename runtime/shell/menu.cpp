#include "runtime/shell/menu.h"

#include <imgui.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "runtime/core/context.h"
#include "runtime/shell/keys.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/eye_view.h"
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
const char* const aspect_names[5] = {"4:3", "16:9", "21:9", "32:9 (experimental)", "Fill the window (ultrawide)"};

namespace {

constexpr int key_escape = 0x1b;

// Checkboxes keep 1 or 0 in their integer settings.
bool check(const char* label, s32& value) {
    bool on = value != 0;
    if (!ImGui::Checkbox(label, &on)) return false;
    value = on ? 1 : 0;
    setting_push_copy(&value);  // the machine's copy follows at once: what the menu shows plays
    return true;
}

template <class T>
void changed(bool changed_now, T& value) {
    if (changed_now) setting_push_copy(&value);
}

void note(const char* text) {
    ImGui::SameLine();
    ImGui::TextDisabled("%s", text);
}

void slot_row() {
    const float s = ui_scale;
    ImGui::SetNextItemWidth(110 * s);
    ImGui::SliderInt("##slot", &state_slot, 1, 9, "Slot %d");
    ImGui::SameLine();
    if (ImGui::Button("Save state (F5)")) request_state_save(slot_file_path());
    ImGui::SameLine();
    struct stat st {};
    const bool exists = stat(slot_file_path(), &st) == 0;
    ImGui::BeginDisabled(!exists);
    if (ImGui::Button("Load state (F9)")) {
        request_state_load(slot_file_path());
        menu_open = false;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (exists) {
        std::tm local {};
        time_t when = st.st_mtime;
        localtime_r(&when, &local);
        ImGui::Text("saved %02d.%02d. %02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_hour, local.tm_min);
    } else {
        ImGui::TextUnformatted("empty slot");
    }
}

// True when the internal resolution or the aspect changed: they need
// settings_apply_video.
bool video_tab() {
    const float s = ui_scale;
    bool video_changed = false;
    if (classic_view_active())
        ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.3f, 1.0f), "Classic view is active: these show the classic preset.");
    video_changed |= ImGui::SliderInt("Internal resolution", &settings.scale, 1, 12, "%dx");
    ImGui::SameLine();
    ImGui::Text("(%dx%d)", settings.scale * 512, settings.scale * 256);

    char preview[32];
    ImGui::SetNextItemWidth(260 * s);
    if (ImGui::BeginCombo("Aspect ratio", aspect_preview(preview, sizeof preview))) {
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
        ImGui::SameLine();
        ImGui::TextDisabled("(no pack found in '%s')", settings.hd_textures.c_str());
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
    if (ImGui::SliderFloat("CPU overclock", &overclock, 1.0f, 8.0f, "%.1fx")) {
        cpu_overclock_set(overclock);
        overclock_changed = true;
    }
    ImGui::TextUnformatted("1x = original console; higher removes slowdown");
    check("Frame interpolation (smooth 50 fps, correct game speed)", settings.interp);
    ImGui::TextUnformatted("Draws an in-between frame from tracked vertex motion; adds ~20 ms of display delay");
    changed(ImGui::SliderInt("Loading speed", &machine_settings.cd_fast, 1, 8, "%dx"), machine_settings.cd_fast);
    ImGui::TextUnformatted("Hold ` (backquote) to fast-forward");
    return overclock_changed;
}

void audio_tab() {
    ImGui::SliderFloat("Volume", &settings.volume, 0.0f, 1.5f, "%.2f");
    static const char* const interpolations[] = {"Nearest", "Linear", "Console-like (soft)", "Cubic (sharp)"};
    int mode = settings.audio_interp;
    if (ImGui::Combo("Interpolation", &mode, interpolations, 4)) {
        settings.audio_interp = mode;
        setting_push_copy(&settings.audio_interp);
    }
    check("Reverb", settings.reverb);
}

void controls_tab() {
    check("Mouse look (camera on the right stick)", settings.mouse);
    changed(ImGui::SliderFloat("Mouse sensitivity", &settings.mouse_sens, 0.2f, 4.0f, "%.2f"), settings.mouse_sens);
    ImGui::SliderFloat("Turret mouse speed", &turret_sens, 0.05f, 1.5f, "%.2f");
    check("Invert mouse X", settings.mouse_invert_x);
    ImGui::SameLine();
    check("Invert mouse Y", settings.mouse_invert_y);
    check("Raw mouse camera in third-person view (no stick emulation)", settings.mouse_direct_cam);
    check("Camera auto-centre behind the hero (off = it keeps your direction)", settings.cam_autocenter);
    check("True mouse aim in first-person view (1:1, no stick emulation)", settings.mouse_direct_aim);
    check("Invert vertical aim in first-person view", settings.mouse_aim_invert);
    check("Controller rumble", settings.rumble);
    ImGui::TextUnformatted("Mouse wheel = cycle weapons. Controllers (XInput) always work.");
    ImGui::Separator();
    ImGui::TextUnformatted("Click to rebind, right-click to clear.");
    if (ImGui::BeginTable("binds", 3)) {
        for (int button : binding_row_order) binding_row(button);
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset bindings")) bindings_set_defaults();
}

void system_tab() {
    check("Pause the game while this menu is open", settings.pause_in_menu);
    ImGui::Text("Frame %d   %.1f fps (window)", frame_counter, ImGui::GetIO().Framerate);
    ImGui::Text("Saves: saves/    Mods: %s/", settings.mods.c_str());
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
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(620 * s, 560 * s), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Qel: Iron Dusk - settings", &menu_open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        return;
    }
    if (ImGui::Button(classic_view_active() ? "Showing: CLASSIC  (Tab)" : "Showing: REMASTERED  (Tab)",
                      ImVec2(250 * s, 0)))
        toggle_classic_view();
    ImGui::SameLine();
    ImGui::TextUnformatted("Tab switches at any time");
    slot_row();

    bool apply = false;
    // Sliders and combos leave room for their labels and notes.
    ImGui::PushItemWidth(300 * s);
    if (ImGui::BeginTabBar("tabs")) {
        if (ImGui::BeginTabItem("Video")) {
            apply |= video_tab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Speed")) {
            apply |= speed_tab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Audio")) {
            audio_tab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Controls")) {
            controls_tab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("System")) {
            system_tab();
            ImGui::EndTabItem();
        }
        if (mod_count() > 0 && ImGui::BeginTabItem("Mods")) {
            draw_mod_settings();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::PopItemWidth();

    ImGui::Separator();
    if (ImGui::Button("Save settings")) write_ini_file("qel.ini");
    ImGui::SameLine();
    if (ImGui::Button("Resume (Esc)")) menu_open = false;
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 110 * s);
    if (ImGui::Button("Quit game", ImVec2(95 * s, 0))) quit_requested = true;
    ImGui::End();
    // The resolution, the aspect and the CPU speed have derived state (the
    // renderer's scale, the projection, the clock): it follows at once.
    if (apply) settings_apply_video();
}
