// The settings menu drawn headless on the hardware renderer's GL context
// (llvmpipe will do): its window and tabs in the picture, settings changed
// through it and written back to qel.ini, key rebinding, the notice.
#include "runtime/shell/menu.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/game_hook_links.h"
#include "runtime/devices/spu.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/gpu_links.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_queue.h"
#include "runtime/shell/frame_end.h"
#include "runtime/shell/hw_start.h"
#include "runtime/shell/clock.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/ui.h"
#include "runtime/shell/window.h"
#include "tests/runtime/shell/shell_fixture.h"
#include "tests/support/file_bytes.h"

namespace {

constexpr int screen_w = 1280, screen_h = 720;
constexpr const char* menu_title = "Qel: Iron Dusk - settings";

double fake_time = 100;
double fake_now() { return fake_time; }

// A shell with the hardware renderer and the UI in a surfaceless context,
// drawing into a picture of width x height as into the window.
struct ui_shell : fresh_shell {
    explicit ui_shell(int w = screen_w, int h = screen_h) : width(w), height(h) {
        ready = headless_gl_open() && hw_init(headless_gl_proc, false, headless_gl_context(), 1) &&
                ui_init(nullptr, headless_gl_proc);
        if (ready) gpu_set_backend(&hw_backend);
        settings.scale = 1;  // what the menu's changes apply to the renderer
        ui_set_display_size(width, height);
        pacing_set_clock(fake_now, nullptr);
    }
    ~ui_shell() {
        ui_shutdown();
        gpu_set_backend(nullptr);
        hw_shutdown();
    }
    // One UI frame drawn into off-screen target 6 as into the window: the
    // game picture (black VRAM) into the target, which stays bound for the
    // UI drawn over it, as the presentation does.
    void draw() {
        const float black[4] = {0, 0, 0, 1};
        offscreen_target_ensure(6, width, height);
        offscreen_target_begin(6, 0, 0, width, height, black);
        offscreen_target_draw_display(6, display_snapshot());
        ui_draw_frame();
        fake_time += 1.0 / 60;
    }
    // One frame and its picture, top row first (the target's row 0 is its
    // bottom row).
    std::vector<u32> frame() {
        draw();
        std::string path = getenv("QEL_UI_PICTURE") ? getenv("QEL_UI_PICTURE") : (folder / "ui.bmp").string();
        EXPECT_TRUE(offscreen_target_write_bmp(6, path.c_str()));
        return read_bmp(path);
    }
    std::vector<u32> read_bmp(const std::string& path) const {
        const std::string data = file_text(path);
        std::vector<u32> pixels(size_t(width) * height);
        const size_t offset = 54, stride = (width * 3 + 3) & ~3u;
        if (data.size() < offset + stride * height) return {};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const u8*>(data.data() + offset + stride * y + 3 * x);
                pixels[size_t(y) * width + x] = u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
            }
        return pixels;
    }
    int width, height;
    bool ready = false;
};

ImGuiWindow* menu_window() { return ImGui::FindWindowByName(menu_title); }
ImGuiID id_in(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }
// Checkboxes, sliders and combos are known by their label whatever lines it
// is broken into: "###" and the label.
ImGuiID item_in(ImGuiID seed, const std::string& label) { return id_in(seed, ("###" + label).c_str()); }
ImGuiID tabs_id() { return id_in(menu_window()->ID, "tabs"); }
ImGuiID tab_id(const char* tab) { return id_in(tabs_id(), tab); }
ImGuiTabBar* tab_bar() { return GImGui->TabBars.GetByKey(tabs_id()); }
std::string selected_tab() {
    for (ImGuiTabItem& tab : tab_bar()->Tabs)
        if (tab.ID == tab_bar()->SelectedTabId) return tab_bar()->GetTabName(&tab);
    return "";
}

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

// A key as the window hands it on: its event through the program's own path.
void key_event(SDL_Scancode code, bool down) {
    SDL_Event e {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    window_handle_event(e);
}

// A key held over one frame and let go before the next.
void tap(ui_shell& s, SDL_Scancode code) {
    key_event(code, true);
    s.draw();
    key_event(code, false);
    s.draw();
}

// What the menu window's last drawing holds of text: the glyphs drawn, those
// drawn see-through (greyed-out items), and each glyph corner that lies
// outside the clipping rectangle it was drawn with or outside the window
// (sideways: rows scrolled out of view are clipped on purpose).
struct text_drawn {
    int glyphs = 0, greyed = 0;
    std::vector<std::string> cut;
};
text_drawn text_of(ImGuiWindow* w) {
    text_drawn t;
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    auto glyph_corner = [font](const ImVec2& uv) {
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible && uv.x >= g.U0 && uv.x <= g.U1 && uv.y >= g.V0 && uv.y <= g.V1) return true;
        return false;
    };
    const ImDrawList* list = w->DrawList;
    std::vector<bool> seen(size_t(list->VtxBuffer.Size), false);
    int corners = 0, greyed = 0;
    for (const ImDrawCmd& cmd : list->CmdBuffer)
        for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
            const unsigned at = cmd.VtxOffset + list->IdxBuffer[int(i)];
            if (seen[at]) continue;
            seen[at] = true;
            const ImDrawVert& v = list->VtxBuffer[int(at)];
            if (!glyph_corner(v.uv)) continue;
            ++corners;
            if ((v.col >> IM_COL32_A_SHIFT & 0xff) < 0xff) ++greyed;
            const float left = std::max(cmd.ClipRect.x, w->Pos.x), right = std::min(cmd.ClipRect.z, w->Pos.x + w->Size.x);
            if (v.pos.x < left - 1 || v.pos.x > right + 1)
                t.cut.push_back(std::to_string(v.pos.x) + "," + std::to_string(v.pos.y) + " outside " +
                                std::to_string(left) + ".." + std::to_string(right));
        }
    t.glyphs = corners / 4;
    t.greyed = greyed / 4;
    return t;
}

// The texts the menu drew in its next frame, through the UI library's own
// text log: started as the frame begins, ended by the library as the menu
// window ends.
std::string texts_of_frame(ui_shell& s) {
    static std::string path;
    path = (s.folder / "ui_texts.txt").string();
    ImGuiContextHook start {};
    start.Type = ImGuiContextHookType_NewFramePost;
    start.Callback = [](ImGuiContext*, ImGuiContextHook*) { ImGui::LogToFile(-1, path.c_str()); };
    const ImGuiID hook = ImGui::AddContextHook(GImGui, &start);
    s.draw();
    ImGui::RemoveContextHook(GImGui, hook);
    return file_text(path);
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

    // Moved away (as by its title bar), it stays where it was put; the window
    // made narrower than the menu places it again, inside it.
    ImGui::SetWindowPos(menu_title, ImVec2(10, 20));
    s.frame();
    EXPECT_EQ(w->Pos.x, 10);
    EXPECT_EQ(w->Pos.y, 20);
    ui_set_display_size(window_min_width, screen_h);
    s.frame();
    s.frame();
    EXPECT_GE(w->Pos.x, 0);
    EXPECT_LE(w->Pos.x + w->Size.x, window_min_width);
}

TEST(menu, settings_changed_through_the_menu_are_written_back_to_qel_ini) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    toggle_menu();
    s.frame();
    ASSERT_EQ(settings.reverb, 1);
    select_tab("Audio");
    s.frame();
    activate(s, item_in(tab_id("Audio"), "Reverb"));
    EXPECT_EQ(settings.reverb, 0);

    select_tab("Controls");
    s.frame();
    activate(s, item_in(tab_id("Controls"), "Controller rumble"));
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
            activate(s, item_in(tab_id(c.tab), c.label));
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

// The "Mods" tab of a loaded mod in the menu that the frame end opens (as
// --test_menu does): the mod's checkbox and its settings, which are greyed
// out and do not answer while the mod is off.
TEST(menu, the_mods_tab_shows_each_mod_s_checkbox_and_settings_greyed_while_it_is_off) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    std::filesystem::create_directories(s.folder / "mods");
    std::filesystem::copy_file(std::string(QEL_TEST_MODS_DIR) + "/test_mod_a.so", s.folder / "mods" / "a.so");
    load_mods();
    ASSERT_EQ(mod_count(), 1);
    const mod_record& mod = mod_records()[0];
    ASSERT_TRUE(mod.enabled);
    ASSERT_EQ(mod.settings.size(), 2u);
    int* flag = mod.settings[0].flag;
    ASSERT_TRUE(flag);

    static double now = 0;
    pacing_set_clock([] { return now += 0.001; }, [](int ms) { now += ms / 1000.0; });
    gpu_links.frame_end = shell_frame_end;
    settings.pause_in_menu = 0;  // the frame end would hold the guest in its own loop
    apply_setting("test_menu", "2");
    gpu_frame_end();
    EXPECT_FALSE(menu_is_open());
    gpu_frame_end();
    ASSERT_TRUE(menu_is_open());
    s.draw();
    select_tab("Mods");
    s.draw();
    s.draw();
    ASSERT_EQ(selected_tab(), "Mods");
    const std::string texts = texts_of_frame(s);
    for (const char* text : {"test mod a", "a test mod", "Flag", "Speed", "1.00"})
        EXPECT_NE(texts.find(text), std::string::npos) << text << " in\n" << texts;

    const ImGuiID scope = id_in(tab_id("Mods"), "test mod a");
    *mod.enabled = 1;
    *flag = 0;
    s.draw();
    // Greyed elsewhere: "Load state (F9)" of the empty slot.
    const int greyed_elsewhere = text_of(menu_window()).greyed;
    EXPECT_EQ(greyed_elsewhere, 13);
    activate(s, item_in(scope, "Flag"));
    EXPECT_EQ(*flag, 1);
    activate(s, item_in(scope, "Speed"));  // a slider: taken for changing
    EXPECT_EQ(GImGui->ActiveId, item_in(scope, "Speed"));
    tap(s, SDL_SCANCODE_ESCAPE);
    activate(s, item_in(scope, "test mod a"));
    EXPECT_EQ(*mod.enabled, 0);
    s.draw();
    // Off: "Flag", "Speed" and the slider's "1.00" greyed out.
    EXPECT_EQ(text_of(menu_window()).greyed - greyed_elsewhere, 4 + 5 + 4);
    activate(s, item_in(scope, "test mod a"));
    EXPECT_EQ(*mod.enabled, 1);
    s.draw();
    EXPECT_EQ(text_of(menu_window()).greyed, greyed_elsewhere);
}

namespace {

// The items the focus rests on in a freshly opened menu: the first, then after
// each of eight Down taps a frame apart.
void focus_of_nine_slow_taps(std::vector<ImGuiID>& slow) {
    ui_shell s(window_min_width, window_min_height);
    ASSERT_TRUE(s.ready);
    toggle_menu();
    s.draw();
    s.draw();
    tap(s, SDL_SCANCODE_DOWN);  // the first item takes the focus
    for (int i = 0; i <= 8; ++i) {
        slow.push_back(GImGui->NavId);
        if (i < 8) tap(s, SDL_SCANCODE_DOWN);
    }
}

}  // namespace

// Down tapped eight times between two frames moves the focus eight items on
// (the window scrolling with it), as eight presses a frame apart do.
TEST(menu, a_key_pressed_and_let_go_within_a_frame_counts_once) {
    std::vector<ImGuiID> slow;
    ASSERT_NO_FATAL_FAILURE(focus_of_nine_slow_taps(slow));
    EXPECT_EQ(std::set<ImGuiID>(slow.begin(), slow.end()).size(), 9u);
    ui_shell s(window_min_width, window_min_height);
    toggle_menu();
    s.draw();
    s.draw();
    tap(s, SDL_SCANCODE_DOWN);
    ASSERT_EQ(GImGui->NavId, slow[0]);
    for (int i = 0; i < 8; ++i) {
        key_event(SDL_SCANCODE_DOWN, true);
        key_event(SDL_SCANCODE_DOWN, false);
    }
    for (int i = 0; i < 20; ++i) s.draw();
    EXPECT_EQ(GImGui->NavId, slow[8]);
}

// The same for the controller: D-pad Down pressed and let go eight times
// between two frames moves the focus eight items on, and a shoulder button
// tapped between two frames goes to the next tab.
TEST(menu, a_controller_button_pressed_and_let_go_within_a_frame_counts_once) {
    auto button = [](SDL_GameControllerButton b, bool down) {
        SDL_Event e {};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.button = Uint8(b);
        e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        window_handle_event(e);
    };
    std::vector<ImGuiID> slow;
    ASSERT_NO_FATAL_FAILURE(focus_of_nine_slow_taps(slow));
    ASSERT_EQ(std::set<ImGuiID>(slow.begin(), slow.end()).size(), 9u);
    ui_shell s(window_min_width, window_min_height);
    toggle_menu();
    s.draw();
    s.draw();
    tap(s, SDL_SCANCODE_DOWN);
    ASSERT_EQ(GImGui->NavId, slow[0]);
    for (int i = 0; i < 8; ++i) {
        button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
        button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    }
    for (int i = 0; i < 20; ++i) s.draw();
    EXPECT_EQ(GImGui->NavId, slow[8]);

    const std::string before = selected_tab();
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    for (int i = 0; i < 3; ++i) s.draw();
    EXPECT_EQ(before, "Video");
    EXPECT_EQ(selected_tab(), "Speed");
}

// Left or Right with nothing beside the focused item goes to the tab before or
// after, round the ends; the focus is then on the tab's name, where the same
// keys go on along the tabs. The controller's shoulder buttons do the same.
TEST(menu, arrow_keys_past_the_line_s_last_item_and_shoulder_buttons_switch_tabs) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    toggle_menu();
    s.draw();
    s.draw();
    tap(s, SDL_SCANCODE_DOWN);  // into the window (its second row)
    tap(s, SDL_SCANCODE_UP);
    ASSERT_EQ(GImGui->NavId, id_in(menu_window()->ID, "Showing: REMASTERED  (Tab)"));
    struct step {
        SDL_Scancode key;  // SDL_SCANCODE_UNKNOWN: a shoulder button (`nav`)
        ImGuiNavInput nav;
        const char* tab;
    };
    const step steps[] = {
        {SDL_SCANCODE_RIGHT, 0, "Speed"}, {SDL_SCANCODE_RIGHT, 0, "Audio"},
        {SDL_SCANCODE_LEFT, 0, "Speed"},  {SDL_SCANCODE_LEFT, 0, "Video"},
        {SDL_SCANCODE_LEFT, 0, "System"}, {SDL_SCANCODE_UNKNOWN, ImGuiNavInput_FocusNext, "Video"},
        {SDL_SCANCODE_UNKNOWN, ImGuiNavInput_FocusNext, "Speed"},
        {SDL_SCANCODE_UNKNOWN, ImGuiNavInput_FocusPrev, "Video"},
    };
    for (const step& st : steps) {
        if (st.key != SDL_SCANCODE_UNKNOWN) {
            tap(s, st.key);
        } else {
            ImGui::GetIO().NavInputs[st.nav] = 1.0f;  // as the window's back end reads the controller
            s.draw();
            s.draw();
        }
        s.draw();
        EXPECT_EQ(selected_tab(), st.tab);
        EXPECT_EQ(GImGui->NavId, tab_id(st.tab)) << st.tab;
    }
    // Inside a page: "Invert mouse X" has "Invert mouse Y" beside it, which
    // has nothing; Left goes back from the first to the tab before.
    select_tab("Controls");
    s.draw();
    s.draw();
    tap(s, SDL_SCANCODE_DOWN);
    while (GImGui->NavId != item_in(tab_id("Controls"), "Invert mouse X")) {
        const ImGuiID before = GImGui->NavId;
        tap(s, SDL_SCANCODE_DOWN);
        ASSERT_NE(GImGui->NavId, before) << "Invert mouse X not reached";
    }
    tap(s, SDL_SCANCODE_RIGHT);
    EXPECT_EQ(GImGui->NavId, item_in(tab_id("Controls"), "Invert mouse Y"));
    EXPECT_EQ(selected_tab(), "Controls");
    tap(s, SDL_SCANCODE_RIGHT);
    s.draw();
    EXPECT_EQ(selected_tab(), "System");
    tap(s, SDL_SCANCODE_LEFT);
    s.draw();
    EXPECT_EQ(selected_tab(), "Controls");

    // A slider being changed with the keys takes Left and Right itself; Esc
    // ends the change and leaves the menu open.
    select_tab("Audio");
    s.draw();
    s.draw();
    const float volume = settings.volume;
    activate(s, item_in(tab_id("Audio"), "Volume"));
    ASSERT_EQ(GImGui->ActiveId, item_in(tab_id("Audio"), "Volume"));
    tap(s, SDL_SCANCODE_LEFT);
    s.draw();
    EXPECT_LT(settings.volume, volume);
    EXPECT_EQ(selected_tab(), "Audio");
    tap(s, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(GImGui->ActiveId, 0u);
    EXPECT_TRUE(menu_is_open());
}

// Esc closes what is open in the menu first (a list, a key capture), then the menu.
TEST(menu, escape_closes_an_open_list_or_a_key_capture_before_the_menu) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    toggle_menu();
    s.draw();
    s.draw();
    auto popup_open = [] { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); };
    activate(s, item_in(tab_id("Video"), "Aspect ratio"));
    ASSERT_TRUE(popup_open());
    tap(s, SDL_SCANCODE_ESCAPE);
    s.draw();
    EXPECT_FALSE(popup_open());
    EXPECT_TRUE(menu_is_open());

    select_tab("Controls");
    s.draw();
    activate(s, binding_button_id(14, 0));
    ASSERT_EQ(rebind_capture.button, 14);
    tap(s, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(rebind_capture.button, -1);
    EXPECT_EQ(settings.key_bindings[14].first, 0x01);
    EXPECT_TRUE(menu_is_open());
    tap(s, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(menu_is_open());
}

// At the smallest window and at the usual one, every tab's texts stay inside
// the window and the key table's inside their columns: long labels and notes
// wrap, the mods' too.
TEST(menu, no_text_runs_past_the_window_or_its_column_at_the_smallest_window) {
    struct size_ {
        int width, height;
    };
    for (const size_ size : {size_ {window_min_width, window_min_height}, size_ {screen_w, screen_h}}) {
        ui_shell s(size.width, size.height);
        ASSERT_TRUE(s.ready);
        static int on = 1;
        static float walk = 20;
        mod_api_fill(mod_api);
        mod_api.register_mod("Eyeline",
                             "Play from the hero's eyes with the normal controls. No scope overlay, no scope sound.", &on);
        mod_api.add_float("scope_walk", "Walking speed while aiming (0 = keys turn the aim; running is 41)", &walk, 0,
                          41);
        mod_api.add_bool("cs_move", "CS-style movement (backpedal and strafe relative to the view)", &on);
        toggle_classic_view();  // its notice is the Video tab's longest line
        toggle_menu();
        s.draw();
        for (const char* tab : {"Video", "Speed", "Audio", "Controls", "System", "Mods"}) {
            select_tab(tab);
            for (int i = 0; i < 4; ++i) s.draw();  // the scroll bar settles
            ASSERT_EQ(selected_tab(), tab);
            const ImGuiWindow* w = menu_window();
            const std::string where = std::string(tab) + " at " + std::to_string(size.width);
            EXPECT_GE(w->Pos.x, 0) << where;
            EXPECT_LE(w->Pos.x + w->Size.x, size.width) << where;
            EXPECT_LE(w->DC.CursorMaxPos.x, w->WorkRect.Max.x + 0.5f) << where;
            const text_drawn text = text_of(menu_window());
            EXPECT_GT(text.glyphs, 100) << where;
            EXPECT_EQ(text.cut, std::vector<std::string>()) << where;
        }
        select_tab("Controls");
        s.draw();
        s.draw();
        const ImGuiTable* table = GImGui->Tables.GetByKey(id_in(tab_id("Controls"), "binds"));
        ASSERT_TRUE(table);
        for (int c = 0; c < table->ColumnsCount; ++c)
            EXPECT_LE(table->Columns[c].ContentMaxXUnfrozen, table->Columns[c].WorkMaxX + 0.5f) << c;
    }
}

// The internal resolution is the renderer's VRAM picture: the menu says the
// size its log line says.
TEST(menu, the_internal_resolution_names_the_vram_size_of_the_renderer_s_log) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    toggle_menu();
    s.draw();
    settings.scale = 4;
    const std::string texts = texts_of_frame(s);
    EXPECT_NE(texts.find("(4096x2048 VRAM)"), std::string::npos) << texts;
}

// Keys pressed while a key button waits go to the capture, not to the menu:
// a tapped Space is bound (and does not press the button again).
TEST(menu, a_key_tapped_during_a_capture_is_bound_and_does_not_press_the_button) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    toggle_menu();
    s.draw();
    select_tab("Controls");
    s.draw();
    activate(s, binding_button_id(14, 0));
    ASSERT_EQ(rebind_capture.button, 14);
    ImGui::SetFocusID(binding_button_id(14, 0), menu_window());
    key_event(SDL_SCANCODE_SPACE, true);
    key_event(SDL_SCANCODE_SPACE, false);
    for (int i = 0; i < 4; ++i) s.draw();
    EXPECT_EQ(settings.key_bindings[14].first, 0x20);
    EXPECT_EQ(rebind_capture.button, -1);
}

// Every control that is not greyed out can be reached with the arrow keys,
// on every tab at the smallest window (whose pages scroll).
TEST(menu, every_control_is_reached_with_the_arrow_keys_at_the_smallest_window) {
    ui_shell s(window_min_width, window_min_height);
    ASSERT_TRUE(s.ready);
    static int on = 1, look = 0;
    static float fov = 1;
    mod_api_fill(mod_api);
    mod_api.register_mod("Eyeline", "Play from the hero's eyes.", &on);
    mod_api.add_float("fov", "Field of view (1 = original)", &fov, 0.7f, 2.0f);
    mod_api.add_bool("direct_look", "Direct mouse look (no camera easing)", &look);
    toggle_menu();
    s.draw();
    s.draw();
    const ImGuiID window = menu_window()->ID;
    auto items = [](const char* tab, std::vector<std::string> labels) {
        std::vector<ImGuiID> ids;
        for (const std::string& l : labels) ids.push_back(item_in(tab_id(tab), l));
        return ids;
    };
    std::map<std::string, std::vector<ImGuiID>> want = {
        {"Video", items("Video", {"Internal resolution", "Aspect ratio", "Keep HUD and menus in proportion",
                                  "Native 3D renderer (real depth buffer, no wobble)",
                                  "Smooth motion at the monitor's refresh rate", "HD texture pack",
                                  "Bilinear filtering of original textures", "Smooth scaling to the window",
                                  "VSync (off = lowest latency)"})},
        {"Speed", items("Speed", {"CPU overclock", "Frame interpolation (smooth 50 fps, correct game speed)",
                                  "Loading speed"})},
        {"Audio", items("Audio", {"Volume", "Interpolation", "Reverb"})},
        {"Controls", items("Controls", {"Mouse look (camera on the right stick)", "Mouse sensitivity",
                                        "Turret mouse speed", "Invert mouse X", "Invert mouse Y",
                                        "Raw mouse camera in third-person view (no stick emulation)",
                                        "Camera auto-centre behind the hero (off = it keeps your direction)",
                                        "True mouse aim in first-person view (1:1, no stick emulation)",
                                        "Invert vertical aim in first-person view", "Controller rumble"})},
        {"System", items("System", {"Pause the game while this menu is open"})},
        {"Mods", {}},
    };
    want["Video"].push_back(id_in(tab_id("Video"), "Toggle fullscreen (Alt+Enter)"));
    for (int button = 0; button < 16; ++button)
        for (int slot = 0; slot < 2; ++slot) want["Controls"].push_back(binding_button_id(button, slot));
    want["Controls"].push_back(id_in(tab_id("Controls"), "Reset bindings"));
    const ImGuiID mod = id_in(tab_id("Mods"), "Eyeline");
    for (const char* label : {"Eyeline", "Field of view (1 = original)", "Direct mouse look (no camera easing)"})
        want["Mods"].push_back(item_in(mod, label));
    for (const char* label : {"Showing: REMASTERED  (Tab)", "##slot", "Save state (F5)", "Save settings",
                              "Resume (Esc)", "Quit game"})
        for (auto& [tab, ids] : want) ids.push_back(id_in(window, label));

    // From the tab's first item, each key from each item reached (the tabs'
    // names too) while the tab stays.
    struct place {
        ImGuiID id;
        ImRect rect;
        float scroll;
    };
    const SDL_Scancode arrows[] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};
    for (auto& [tab, ids] : want) {
        select_tab(tab.c_str());
        s.draw();
        s.draw();
        ASSERT_EQ(selected_tab(), tab);
        ImGuiWindow* w = menu_window();
        tap(s, SDL_SCANCODE_DOWN);
        std::vector<place> todo = {{GImGui->NavId, w->NavRectRel[0], w->Scroll.y}};
        std::set<ImGuiID> reached = {GImGui->NavId};
        while (!todo.empty()) {
            const place from = todo.back();
            todo.pop_back();
            for (SDL_Scancode key : arrows) {
                w->Scroll.y = from.scroll;
                ImGui::SetNavID(from.id, ImGuiNavLayer_Main, GImGui->NavFocusScopeId, from.rect);
                GImGui->NavDisableHighlight = false;
                s.draw();  // the focused item takes its place again
                tap(s, key);
                s.draw();
                if (selected_tab() != tab) {
                    select_tab(tab.c_str());
                    s.draw();
                    s.draw();
                    continue;
                }
                const ImGuiID at = GImGui->NavId;
                if (at == 0 || !reached.insert(at).second) continue;
                todo.push_back({at, w->NavRectRel[0], w->Scroll.y});
            }
        }
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_TRUE(reached.count(ids[i])) << tab << " item " << i << " of " << reached.size();
    }
}

// Enter and keypad Enter choose the focused item as Space does (Alt+Enter is
// full screen, not a choice); the menu names its keys at its foot.
TEST(menu, enter_and_keypad_enter_choose_as_space_does) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    toggle_menu();
    s.draw();
    s.draw();
    const char* label = "Native 3D renderer (real depth buffer, no wobble)";
    const ImGuiID box = item_in(tab_id("Video"), label);
    auto focus = [&](ImGuiID id) {
        ImGui::SetFocusID(id, menu_window());
        GImGui->NavDisableHighlight = false;
        s.draw();
    };
    focus(box);
    const s32 before = machine_settings.level3d;
    struct case_ {
        SDL_Scancode key;
        Uint16 mod;
        bool chooses;
    } cases[] = {
        {SDL_SCANCODE_RETURN, KMOD_NONE, true},   {SDL_SCANCODE_KP_ENTER, KMOD_NONE, true},
        {SDL_SCANCODE_SPACE, KMOD_NONE, true},    {SDL_SCANCODE_RETURN, KMOD_LALT, false},
        {SDL_SCANCODE_KP_ENTER, KMOD_RALT, false}, {SDL_SCANCODE_RETURN, KMOD_LSHIFT, true},
    };
    s32 want = before;
    for (const case_& c : cases) {
        for (bool down : {true, false}) {
            SDL_Event e {};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.scancode = c.key;
            e.key.keysym.mod = c.mod;
            window_handle_event(e);
            s.draw();
        }
        s.draw();
        if (c.chooses) want = want ? 0 : 1;
        EXPECT_EQ(machine_settings.level3d, want) << c.key << " " << c.mod;
        EXPECT_EQ(GImGui->NavId, box);
    }
    EXPECT_TRUE(menu_is_open());
    focus(id_in(menu_window()->ID, "Resume (Esc)"));
    tap(s, SDL_SCANCODE_RETURN);
    EXPECT_FALSE(menu_is_open());

    toggle_menu();
    s.draw();
    EXPECT_NE(texts_of_frame(s).find(menu_keys_line), std::string::npos);
    EXPECT_LE(ImGui::CalcTextSize(menu_keys_line).x, menu_window()->ContentRegionRect.GetWidth()) << "one line";
    EXPECT_STREQ(menu_keys_line, "Keys: arrows move, Enter or Space chooses, Esc or F1 closes");
}

// The System tab names the folders in full: the ones a user copies into.
TEST(menu, the_system_tab_names_the_saves_and_mods_folders_in_full) {
    ui_shell s;
    ASSERT_TRUE(s.ready);
    settings.mods = "my_mods";
    toggle_menu();
    s.draw();
    select_tab("System");
    s.draw();
    s.draw();
    ASSERT_EQ(selected_tab(), "System");
    const std::string texts = texts_of_frame(s);
    const std::string here = std::filesystem::current_path().string();
    EXPECT_NE(texts.find("Saves: " + here + "/saves/"), std::string::npos) << texts;
    EXPECT_NE(texts.find("Mods: " + here + "/my_mods/"), std::string::npos) << texts;
}
