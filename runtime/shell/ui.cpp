#include "runtime/shell/ui.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>

#include "runtime/graphics/hw_renderer.h"
#include "runtime/shell/keys.h"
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

// Keys reach the UI as events and are handed on at the next frames, a change
// of a key at most once a frame: the library reads held keys once a frame, so
// a key pressed and let go between two frames would otherwise not count.
struct key_event {
    SDL_Scancode code;
    bool down;
    Uint16 mods;
};
constexpr int key_queue_size = 64;
key_event key_queue[key_queue_size];
int key_queue_count = 0;
// During a rebind capture keys go to the capture, not to the menu's items (a
// bound Space or Enter would press the key button again): the first key that
// went down in this frame, as a virtual key.
int capture_tapped_key = 0;
bool is_tapped_key(int vk) { return vk == capture_tapped_key; }

void key_apply(ImGuiIO& io, const key_event& e) {
    io.KeysDown[e.code] = e.down;
    io.KeyShift = (e.mods & KMOD_SHIFT) != 0;
    io.KeyCtrl = (e.mods & KMOD_CTRL) != 0;
    io.KeyAlt = (e.mods & KMOD_ALT) != 0;
    io.KeySuper = (e.mods & KMOD_GUI) != 0;
}

// The queued key changes for this frame: in order, up to the first key that
// changed already in it; the rest wait for the next frame.
void keys_for_frame(ImGuiIO& io) {
    SDL_Scancode changed[key_queue_size];
    int n = 0, used = 0;
    for (; used < key_queue_count; ++used) {
        const key_event& e = key_queue[used];
        bool again = false;
        for (int i = 0; i < n; ++i) again |= changed[i] == e.code;
        if (again) break;
        changed[n++] = e.code;
        if (e.down && rebind_capture.button >= 0) {
            if (capture_tapped_key == 0) capture_tapped_key = scancode_to_vk(e.code);
            continue;
        }
        key_apply(io, e);
    }
    for (int i = used; i < key_queue_count; ++i) key_queue[i - used] = key_queue[i];
    key_queue_count -= used;
}

void key_queue_push(const SDL_KeyboardEvent& k, bool down) {
    // Tab is the classic-view hotkey at all times, not a move between items.
    if (k.repeat || k.keysym.scancode <= SDL_SCANCODE_UNKNOWN || k.keysym.scancode >= SDL_NUM_SCANCODES ||
        k.keysym.scancode == SDL_SCANCODE_TAB)
        return;
    if (key_queue_count == key_queue_size) {
        // No frame took them (a long pause): their end state at once.
        ImGuiIO& io = ImGui::GetIO();
        for (int i = 0; i < key_queue_count; ++i) key_apply(io, key_queue[i]);
        key_queue_count = 0;
    }
    key_queue[key_queue_count++] = {k.keysym.scancode, down, k.keysym.mod};
}

// Controller buttons reach the UI as events too, while the window's back end
// reads the buttons held once a frame: a button pressed and let go between two
// frames is handed on as held for one frame, and a second such tap waits for a
// frame with it up, so that each tap counts once.
struct pad_nav {
    SDL_GameControllerButton button;
    ImGuiNavInput nav, nav_also;  // nav_also: -1 for none
};
// As the back end maps them.
constexpr pad_nav pad_navs[] = {
    {SDL_CONTROLLER_BUTTON_A, ImGuiNavInput_Activate, -1},
    {SDL_CONTROLLER_BUTTON_B, ImGuiNavInput_Cancel, -1},
    {SDL_CONTROLLER_BUTTON_X, ImGuiNavInput_Menu, -1},
    {SDL_CONTROLLER_BUTTON_Y, ImGuiNavInput_Input, -1},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, ImGuiNavInput_DpadLeft, -1},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, ImGuiNavInput_DpadRight, -1},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, ImGuiNavInput_DpadUp, -1},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, ImGuiNavInput_DpadDown, -1},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ImGuiNavInput_FocusPrev, ImGuiNavInput_TweakSlow},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ImGuiNavInput_FocusNext, ImGuiNavInput_TweakFast},
};
constexpr int pad_nav_count = int(sizeof pad_navs / sizeof pad_navs[0]);
constexpr Uint8 pad_taps_kept = 16;
Uint8 pad_taps_pending[pad_nav_count];
bool pad_tap_shown[pad_nav_count];

void pad_taps_clear() {
    for (int i = 0; i < pad_nav_count; ++i) pad_taps_pending[i] = 0, pad_tap_shown[i] = false;
}

void pad_button_down(Uint8 button) {
    for (int i = 0; i < pad_nav_count; ++i)
        if (pad_navs[i].button == button && pad_taps_pending[i] < pad_taps_kept) ++pad_taps_pending[i];
}

void pad_nav_set(ImGuiIO& io, const pad_nav& p, float value) {
    io.NavInputs[p.nav] = value;
    if (p.nav_also >= 0) io.NavInputs[p.nav_also] = value;
}

// After the back end's reading of the held buttons (`polled`: it has read
// them this frame; without a window nothing reads them, and what was handed
// on is taken back here).
void pad_taps_for_frame(ImGuiIO& io, bool polled) {
    for (int i = 0; i < pad_nav_count; ++i) {
        const pad_nav& p = pad_navs[i];
        if (!polled && pad_tap_shown[i]) pad_nav_set(io, p, 0.0f);
        if (polled && io.NavInputs[p.nav] > 0) {
            pad_taps_pending[i] = 0;  // still held: the reading shows the press
            pad_tap_shown[i] = false;
        } else if (pad_taps_pending[i] > 0 && !pad_tap_shown[i]) {
            pad_nav_set(io, p, 1.0f);
            --pad_taps_pending[i];
            pad_tap_shown[i] = true;
        } else {
            pad_tap_shown[i] = false;
        }
    }
}

// The library's keys for navigation, as its SDL back end maps them (the UI
// without a window reads the same keys).
void key_map_set(ImGuiIO& io) {
    const struct {
        ImGuiKey key;
        SDL_Scancode code;
    } keys[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},         {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},   {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},     {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},   {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},             {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},             {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},             {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (const auto& k : keys) io.KeyMap[k.key] = k.code;
}
}  // namespace

bool ui_init(SDL_Window* window, void* (*gl_proc)(const char* name)) {
    if (initialised) return true;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keyboard navigation; the controller's comes with the window's back
    // end, which reads it.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    if (window) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    key_map_set(io);
    key_queue_count = 0;
    capture_tapped_key = 0;
    pad_taps_clear();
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

void ui_draw_frame() {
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
    keys_for_frame(io);
    pad_taps_for_frame(io, with_window);
    // The library activates the focused item with Space alone (Enter starts
    // typing into a slider); Enter and keypad Enter activate it as Space
    // does. Not with Alt: Alt+Enter is full screen.
    if ((io.KeysDown[SDL_SCANCODE_RETURN] || io.KeysDown[SDL_SCANCODE_KP_ENTER]) && !io.KeyAlt)
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    ImGui::NewFrame();

    if (rebind_capture.button >= 0) {
        // A key tapped between two frames is not held when the capture looks.
        int key = rebind_key_source();
        if (key == 0 && capture_tapped_key != 0) key = capture_rebind_key_with(is_tapped_key);
        rebind_capture_step(key);
    }
    capture_tapped_key = 0;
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
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
        key_queue_push(e.key, e.type == SDL_KEYDOWN);
    else if (e.type == SDL_CONTROLLERBUTTONDOWN)
        pad_button_down(e.cbutton.button);
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP && with_window)
        ImGui_ImplSDL2_ProcessEvent(&e);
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
    key_queue_count = 0;
    pad_taps_clear();
}
