#include "runtime/shell/ui.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>

#include "runtime/graphics/hw_renderer.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/clock.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/ui_backends.h"

float ui_scale = 1.0f;

namespace {
bool initialised = false;
bool with_window = false;
int display_width = 1280, display_height = 720;
double last_frame_time = -1;
}  // namespace

bool ui_init(SDL_Window* window, void* (*gl_proc)(const char* name)) {
    if (initialised) return true;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keyboard and controller navigation come with the window's back end,
    // which maps the keys and reads the controller.
    if (window) io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.IniFilename = nullptr;  // the menu's layout is not remembered in a file of the library's
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 6;
    style.FrameRounding = 3;
    style.Colors[ImGuiCol_WindowBg].w = 0.92f;

    float dpi = 96;
    if (window) {
        float diagonal = 0, horizontal = 0, vertical = 0;
        int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) == 0 && horizontal > 0)
            dpi = horizontal;
    }
    ui_scale = std::max(1.0f, dpi / 96.0f) * 1.25f;
    style.ScaleAllSizes(ui_scale);
    io.FontGlobalScale = ui_scale;

    bool ok = ui_gl_functions_load(gl_proc) && ImGui_ImplOpenGL3_Init("#version 330 core");
    if (ok && window) {
        // The window's GL context is the one current now.
        ok = ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext());
        if (!ok) ImGui_ImplOpenGL3_Shutdown();
    }
    if (!ok) {
        ImGui::DestroyContext();
        return false;
    }
    with_window = window != nullptr;
    initialised = true;
    last_frame_time = -1;
    return true;
}

bool ui_initialised() { return initialised; }

void ui_set_display_size(int width, int height) {
    display_width = std::max(1, width);
    display_height = std::max(1, height);
}

void ui_frame() {
    if (!initialised) return;
    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplOpenGL3_NewFrame();
    if (with_window) {
        ImGui_ImplSDL2_NewFrame();
    } else {
        int w = display_width, h = display_height;
        if (hw_links.window_size && hw_links.window_size(w, h)) ui_set_display_size(w, h);
        io.DisplaySize = ImVec2(float(display_width), float(display_height));
        const double now = seconds_now();
        io.DeltaTime = last_frame_time >= 0 && now > last_frame_time ? float(now - last_frame_time) : 1.0f / 60;
        last_frame_time = now;
    }
    ImGui::NewFrame();

    if (rebind_capture.button >= 0) rebind_capture_step(rebind_key_source());
    io.MouseDrawCursor = false;
    if (menu_is_open()) draw_settings_menu();

    if (seconds_now() < toast_end_time()) {
        // Top right: twice the normal text size on a dark rounded box.
        const char* text = last_toast().c_str();
        ImFont* font = ImGui::GetFont();
        const float size = ImGui::GetFontSize();
        const ImVec2 t = font->CalcTextSizeA(size, FLT_MAX, 0, text);
        const float x = io.DisplaySize.x - 2 * t.x - 28;
        ImDrawList* draw = ImGui::GetForegroundDrawList();
        draw->AddRectFilled(ImVec2(x - 12, 16), ImVec2(x + 2 * t.x + 12, 2 * t.y + 28), IM_COL32(0, 0, 0, 0xaa), 6);
        draw->AddText(font, size * 2, ImVec2(x, 22), IM_COL32(0x78, 0xff, 0xaa, 0xff), text);
    }

    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool ui_handle_event(const SDL_Event& e) {
    if (!initialised) return false;
    if (with_window) ImGui_ImplSDL2_ProcessEvent(&e);
    if (!menu_is_open()) return false;
    switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING: return true;
    default: return false;
    }
}

void ui_shutdown() {
    if (!initialised) return;
    ImGui_ImplOpenGL3_Shutdown();
    if (with_window) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    initialised = false;
    with_window = false;
}
