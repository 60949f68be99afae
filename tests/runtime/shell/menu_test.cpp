// The settings menu drawn headless on the hardware renderer's GL context
// (llvmpipe will do): its window and tabs in the picture, settings changed
// through it and written back to qel.ini, key rebinding, the notice.
#include "runtime/shell/menu.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/game_hook_links.h"
#include "runtime/devices/spu.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_queue.h"
#include "runtime/shell/hw_start.h"
#include "runtime/shell/clock.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/ui.h"
#include "tests/runtime/shell/shell_fixture.h"

namespace {

constexpr int screen_w = 1280, screen_h = 720;
constexpr const char* menu_title = "Qel: Iron Dusk - settings";

double fake_time = 100;
double fake_now() { return fake_time; }

// A shell with the hardware renderer and the UI in a surfaceless context.
struct ui_shell : fresh_shell {
    ui_shell() {
        ready = headless_gl_open() && hw_init(headless_gl_proc, false, headless_gl_context(), 1) &&
                ui_init(nullptr, headless_gl_proc);
        if (ready) gpu_set_backend(&hw_backend);
        settings.scale = 1;  // what the menu's changes apply to the renderer
        ui_set_display_size(screen_w, screen_h);
        pacing_set_clock(fake_now, nullptr);
    }
    ~ui_shell() {
        ui_shutdown();
        gpu_set_backend(nullptr);
        hw_shutdown();
    }
    // One UI frame drawn into off-screen target 6 as into the window, whose
    // row 0 is its bottom row; its picture, top row first.
    std::vector<u32> frame() {
        const float black[4] = {0, 0, 0, 1};
        offscreen_target_ensure(6, screen_w, screen_h);
        offscreen_target_begin(6, 0, 0, screen_w, screen_h, black);
        // The game picture (black VRAM) into the target, which stays bound
        // for the UI drawn over it, as the presentation does.
        offscreen_target_draw_display(6, display_snapshot());
        ui_frame();
        fake_time += 1.0 / 60;
        std::string path = getenv("QEL_UI_PICTURE") ? getenv("QEL_UI_PICTURE") : (folder / "ui.bmp").string();
        EXPECT_TRUE(offscreen_target_write_bmp(6, path.c_str()));
        return read_bmp(path);
    }
    static std::vector<u32> read_bmp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        std::vector<u32> pixels(size_t(screen_w) * screen_h);
        const size_t offset = 54, stride = (screen_w * 3 + 3) & ~3u;
        if (data.size() < offset + stride * screen_h) return {};
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < screen_w; ++x) {
                const auto* p = reinterpret_cast<const u8*>(data.data() + offset + stride * y + 3 * x);
                pixels[size_t(y) * screen_w + x] = u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
            }
        return pixels;
    }
    bool ready = false;
};

ImGuiWindow* menu_window() { return ImGui::FindWindowByName(menu_title); }
ImGuiID id_in(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }
ImGuiID tabs_id() { return id_in(menu_window()->ID, "tabs"); }
ImGuiID tab_id(const char* tab) { return id_in(tabs_id(), tab); }
ImGuiTabBar* tab_bar() { return GImGui->TabBars.GetByKey(tabs_id()); }

void select_tab(const char* tab) { tab_bar()->NextSelectedTabId = tab_id(tab); }

// Presses an item as the keyboard or a controller would.
void activate(ui_shell& s, ImGuiID id) {
    ImGui::ActivateItem(id);
    s.frame();
    s.frame();
}

ImGuiID binding_button_id(int button, int slot) {
    ImGuiID seed = ImHashData(&button, sizeof button, id_in(tab_id("Controls"), "binds"));
    seed = ImHashData(&slot, sizeof slot, seed);
    return id_in(seed, "###key");
}

}  // namespace

TEST(menu, drawn_headless_it_shows_its_window_and_tabs) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    std::vector<u32> closed = s.frame();
    toggle_menu();
    ASSERT_TRUE(menu_is_open());
    s.frame();  // the window finds its place and size
    std::vector<u32> video = s.frame();
    ASSERT_FALSE(video.empty());

    std::vector<std::string> names;
    for (ImGuiTabItem& tab : tab_bar()->Tabs) names.push_back(tab_bar()->GetTabName(&tab));
    EXPECT_EQ(names, (std::vector<std::string>{"Video", "Speed", "Audio", "Controls", "System"}));

    // Centred, 620 x 560 times the UI scale, over the black game picture.
    const ImGuiWindow* w = menu_window();
    EXPECT_NEAR(w->Size.x, 620 * ui_scale, 1);
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, screen_w / 2, 1);
    EXPECT_NEAR(w->Pos.y + w->Size.y / 2, screen_h / 2, 1);
    auto at = [](const std::vector<u32>& p, float x, float y) { return p[size_t(y) * screen_w + size_t(x)]; };
    EXPECT_EQ(at(video, 10, 10), 0u);
    EXPECT_EQ(closed, std::vector<u32>(closed.size(), 0u)) << "nothing drawn while the menu is closed";
    // The active title bar's blue.
    const u32 title = at(video, w->Pos.x + w->Size.x / 2, w->Pos.y + 4);
    EXPECT_GT(title & 0xff, (title >> 16) & 0xff) << std::hex << title;

    // Every tab draws its own page below the tab row.
    std::vector<std::vector<u32>> pages = {video};
    for (const char* tab : {"Speed", "Audio", "Controls", "System"}) {
        select_tab(tab);
        s.frame();
        pages.push_back(s.frame());
        EXPECT_EQ(tab_bar()->SelectedTabId, tab_id(tab)) << tab;
    }
    for (size_t i = 1; i < pages.size(); ++i)
        for (size_t j = 0; j < i; ++j) EXPECT_NE(pages[i], pages[j]) << i << " " << j;
}

TEST(menu, settings_changed_through_the_menu_are_written_back_to_qel_ini) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    toggle_menu();
    s.frame();
    ASSERT_EQ(settings.reverb, 1);
    select_tab("Audio");
    s.frame();
    activate(s, id_in(tab_id("Audio"), "Reverb"));
    EXPECT_EQ(settings.reverb, 0);

    select_tab("Controls");
    s.frame();
    activate(s, id_in(tab_id("Controls"), "Controller rumble"));
    EXPECT_EQ(settings.rumble, 0);

    select_tab("Audio");  // a short page: the buttons below it are in view
    s.frame();
    activate(s, id_in(menu_window()->ID, "Save settings"));
    std::ifstream in(s.folder / "qel.ini");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\nreverb=0\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nrumble=0\n"), std::string::npos) << text.str();
    EXPECT_EQ(last_toast(), "settings saved");

    activate(s, id_in(menu_window()->ID, "Resume (Esc)"));
    EXPECT_FALSE(menu_is_open());
}

// What a checkbox changes reaches the part of the machine that uses it at
// once: the HD pack, the HUD anchoring, the renderer, the sound chip, the
// camera; what the player ticks is what plays.
TEST(menu, every_checkbox_reaches_the_machine_at_once) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    settings.widescreen = 1;  // the HUD checkbox is greyed out without it
    toggle_menu();
    s.frame();
    struct case_ {
        const char* tab;
        const char* label;
        s32* setting;
        s32* copy;
    };
    const case_ cases[] = {
        {"Video", "Keep HUD and menus in proportion", &machine_settings.hud_fix, &gpu_options.hud_fix},
        {"Video", "Native 3D renderer (real depth buffer, no wobble)", &machine_settings.level3d,
         &native3d_options.level3d},
        {"Video", "HD texture pack", &settings.hd_enabled, &hd_options.enabled},
        {"Video", "Bilinear filtering of original textures", &settings.filter, &hw_options.filter},
        {"Video", "Smooth scaling to the window", &settings.present_linear, &hw_options.present_linear},
        {"Video", "VSync (off = lowest latency)", &settings.vsync, &hw_options.vsync},
        {"Speed", "Frame interpolation (smooth 50 fps, correct game speed)", &settings.interp, &gpu_options.interp},
        {"Audio", "Reverb", &settings.reverb, &spu_options.reverb},
        {"Controls", "Raw mouse camera in third-person view (no stick emulation)", &settings.mouse_direct_cam,
         &hook_options.mouse_direct_cam},
        {"Controls", "Camera auto-centre behind the hero (off = it keeps your direction)", &settings.cam_autocenter,
         &hook_options.cam_autocenter},
    };
    for (const case_& c : cases) {
        select_tab(c.tab);
        s.frame();
        const s32 before = *c.setting;
        ASSERT_EQ(*c.copy, before) << c.label;
        for (s32 want : {before ? 0 : 1, before}) {
            activate(s, id_in(tab_id(c.tab), c.label));
            EXPECT_EQ(*c.setting, want) << c.label;
            EXPECT_EQ(*c.copy, want) << c.label;
        }
    }
}

namespace {
std::vector<int> held_keys;
size_t held_index = 0;
int next_held_key() { return held_index < held_keys.size() ? held_keys[held_index++] : 0; }
}  // namespace

TEST(menu, a_clicked_key_button_binds_the_next_key_after_everything_was_let_go) {
    struct case_ {
        std::vector<int> keys;  // what the capture reads, one a frame
        int want;               // the first key of Cross afterwards
    };
    const case_ cases[] = {
        {{0x01, 0x01, 0, 0x41}, 0x41},  // the clicking mouse button is not bound
        {{0, 0x20}, 0x20},
        {{0, 0x1b}, 0x01},  // Esc keeps the old key
    };
    for (const case_& c : cases) {
        ui_shell s;
        ASSERT_TRUE(s.ready);
        toggle_menu();
        s.frame();
        select_tab("Controls");
        s.frame();
        held_keys = c.keys;
        held_index = 0;
        rebind_key_source = next_held_key;
        ASSERT_EQ(settings.key_bindings[14].first, 0x01);
        activate(s, binding_button_id(14, 0));
        for (int i = 0; i < 6; ++i) s.frame();
        EXPECT_EQ(settings.key_bindings[14].first, c.want);
        EXPECT_EQ(rebind_capture.button, -1);
    }
}

TEST(menu, toggling_cancels_a_capture_and_without_the_ui_nothing_opens) {
    {
        ui_shell s;
        ASSERT_TRUE(s.ready);
        toggle_menu();
        rebind_capture = {3, 1, true};
        toggle_menu();
        toggle_menu();
        EXPECT_TRUE(menu_is_open());
        EXPECT_EQ(rebind_capture.button, -1);
    }
    fresh_shell s;
    toggle_menu();
    EXPECT_FALSE(menu_is_open());
}

TEST(menu, aspect_choices_and_cpu_overclock) {
    fresh_shell s;
    char buffer[32];
    struct case_ {
        s32 widescreen;
        double aspect;
        const char* preview;
    };
    const case_ previews[] = {{0, 16.0 / 9, "4:3"},   {1, 0, "Fill the window (ultrawide)"},
                              {1, 32.0 / 9, "32:9 (experimental)"}, {1, 7.0 / 3, "21:9"},
                              {1, 16.0 / 9, "16:9"}, {1, 1.5, "Custom (1.500)"}};
    for (auto c : previews) {
        settings.widescreen = c.widescreen;
        settings.aspect = c.aspect;
        EXPECT_STREQ(aspect_preview(buffer, sizeof buffer), c.preview);
    }
    settings.widescreen = 0;
    aspect_choose(1);  // 16:9 from 4:3 turns wide screen on
    EXPECT_EQ(settings.widescreen, 1);
    EXPECT_DOUBLE_EQ(settings.aspect, 16.0 / 9);
    aspect_choose(4);
    EXPECT_EQ(settings.aspect, 0);
    aspect_choose(0);
    EXPECT_EQ(settings.widescreen, 0);

    cpu_overclock_set(4.0f);
    EXPECT_DOUBLE_EQ(settings.cpu_bias, 0.5);
    EXPECT_FLOAT_EQ(cpu_overclock_value(), 4.0f);
}

TEST(menu, a_new_notice_replaces_the_old_one_for_a_full_1_6_s) {
    fresh_shell s;
    pacing_set_clock(fake_now, nullptr);
    fake_time = 10;
    show_toast("settings saved");
    fake_time = 11;
    show_toast("CLASSIC");
    EXPECT_EQ(last_toast(), "CLASSIC");
    EXPECT_DOUBLE_EQ(toast_end_time(), 12.6);
    show_toast(std::string(200, 'x').c_str());
    EXPECT_EQ(last_toast().size(), 95u);
}
