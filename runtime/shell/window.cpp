/*
 * Owns the SDL window and its OpenGL context, and turns SDL events into flags, summed mouse
 * movement and hotkey actions. window_pump_events drains the queue into window_handle_event, which
 * offers each event to the UI before acting on it. The two handles are the shared state: they stay
 * null in a headless run, so the functions that need a window test for it first. window_open
 * builds window, context and presentation in that order, and window_reset takes them down in
 * reverse.
 */
#include "runtime/shell/window.h"

#include <SDL2/SDL.h>

#include "runtime/core/game_hook_links.h"
#include "runtime/core/log.h"
#include "runtime/graphics/gpu_links.h"
#include "runtime/shell/eye_view_seam.h"
#include "runtime/shell/audio_out.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/ui.h"
#include "runtime/shell/gl_present.h"
#include "runtime/devices/pad_input.h"
#include "runtime/shell/input.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/clock.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/state_requests.h"

bool quit_requested = false;
bool fast_forward = false;
bool window_resized = false;

namespace {
SDL_Window* window = nullptr;
SDL_GLContext gl_context = nullptr;

// Refreshes the stored client size from window_client_size. A minimised or empty window is stored
// as 0 x 0, so an old size never outlives it.
void note_client_size() {
    int w = 0, h = 0;
    if (window_client_size(w, h)) {
        window_client_width = w;
        window_client_height = h;
    } else {
        window_client_width = window_client_height = 0;
    }
}

// Gets fresh key presses without Alt only. Backquote just switches fast forward on here; the key's
// release or the loss of focus switches it off.
void hotkey(SDL_Scancode key) {
    switch (key) {
    case SDL_SCANCODE_TAB:
        if (present_callback_installed())
            show_toast("Tab (classic view) is off while VR is on");
        else
            toggle_classic_view();
        break;
    case SDL_SCANCODE_ESCAPE: menu_escape(); break;
    case SDL_SCANCODE_F1: toggle_menu(); break;
    case SDL_SCANCODE_F5: request_state_save(slot_file_path()); break;
    case SDL_SCANCODE_F6: state_slot_previous(); break;
    case SDL_SCANCODE_F7: state_slot_next(); break;
    case SDL_SCANCODE_F9: request_slot_load(); break;
    case SDL_SCANCODE_F11: toggle_fullscreen(); break;
    case SDL_SCANCODE_GRAVE: fast_forward = true; break;
    default: break;
    }
}
}  // namespace

bool window_open() {
    // The clock and the input script come before the headless return because a run without a
    // window uses them too.
    pacing_clock_start();
    if (!settings.input.empty()) load_input_script(settings.input.c_str());
    if (settings.headless) return true;

    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        log_printf("window: %s\n", SDL_GetError());
        return false;
    }
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Each dimension falls back by itself: a setting of 1920 x 0 opens 1920 x 720.
    int w = settings.width > 0 ? settings.width : 1280, h = settings.height > 0 ? settings.height : 720;
    window = SDL_CreateWindow(window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!window) {
        log_printf("window: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(window, window_min_width, window_min_height);
    gl_context = SDL_GL_CreateContext(window);
    // gl_present_init needs the context that SDL_GL_CreateContext has just made current, so it is
    // tried only when there is one. On failure the handles return to null and window_exists stays
    // false.
    if (!gl_context || !gl_present_init()) {
        log_printf("window: no OpenGL 4.5 core context (%s)\n", SDL_GetError());
        if (gl_context) SDL_GL_DeleteContext(gl_context);
        SDL_DestroyWindow(window);
        window = nullptr;
        gl_context = nullptr;
        return false;
    }
    // The pacing holds the frame rate; a swap that also waits for the
    // display would halve it on a 60 Hz monitor.
    SDL_GL_SetSwapInterval(0);
    note_client_size();
    input_open_controllers();
    if (settings.fullscreen) {
        // toggle_fullscreen decides from the window's flags, not from this setting. The new window
        // is not full screen, so the toggle enters it and sets the setting back to 1.
        settings.fullscreen = 0;
        toggle_fullscreen();
    }
    if (!audio_open()) log_error("audio init failed (continuing silent)\n");
    return true;
}

bool window_exists() { return window != nullptr; }
SDL_Window* window_handle() { return window; }
SDL_GLContext window_gl_context() { return gl_context; }

void window_handle_event(const SDL_Event& e) {
    // The UI sees every event first; mouse and text events are its alone
    // while the menu is open. Keys go on to the hotkeys by their type, not by
    // what the UI says it handled, so Esc, F1, Tab and F5 .. F11 keep working.
    if (ui_handle_event(e)) return;
    switch (e.type) {
    case SDL_QUIT: quit_requested = true; break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        // SDL sends this for size changes made by the user and by the program alike.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window_resized = true;
            note_client_size();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_RESTORED: note_client_size(); break;
        // Ends fast forward without relying on a release event for a key let go in another window.
        case SDL_WINDOWEVENT_FOCUS_LOST: fast_forward = false; break;
        case SDL_WINDOWEVENT_CLOSE: quit_requested = true; break;
        default: break;
        }
        break;
    case SDL_MOUSEMOTION:
        // Adds up between readings: movements of 3 and -1 leave 2.
        mouse_input.raw_dx += e.motion.xrel;
        mouse_input.raw_dy += e.motion.yrel;
        break;
    // preciseY catches a fine wheel's part step, for which the whole-number y is still 0. Another
    // step restarts the countdown at 3 instead of adding to it.
    case SDL_MOUSEWHEEL:
        // The vertical wheel only: a sideways tilt is not a wheel step.
        if (mouse_look && (e.wheel.y != 0 || e.wheel.preciseY != 0)) mouse_input.wheel_countdown = 3;
        break;
    case SDL_KEYDOWN:
        // A held key repeats its press; without this, holding F11 would flip full screen back and
        // forth.
        if (e.key.repeat) break;
        if (e.key.keysym.mod & KMOD_ALT) {
            // Alt combinations are system keys: only Alt+Enter is ours.
            if (e.key.keysym.scancode == SDL_SCANCODE_RETURN || e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER)
                toggle_fullscreen();
            break;
        }
        hotkey(e.key.keysym.scancode);
        break;
    case SDL_KEYUP:
        // Tested without regard to Alt, so a release with Alt down still ends fast forward.
        if (e.key.keysym.scancode == SDL_SCANCODE_GRAVE) fast_forward = false;
        break;
    // `which` is a device index when a controller is added but an instance id when one is removed;
    // the two are not interchangeable.
    case SDL_CONTROLLERDEVICEADDED: input_controller_added(e.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: input_controller_removed(e.cdevice.which); break;
    default: break;
    }
}

void window_pump_events() {
    if (!window) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) window_handle_event(e);
}

void toggle_fullscreen() {
    if (!window) return;
    // The desktop mode's flag contains the plain full screen bit, so the whole mask is compared,
    // not just tested for non-zero.
    bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    // SDL keeps the windowed placement and restores it on the way back.
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    settings.fullscreen = full ? 0 : 1;
    note_client_size();
}

bool input_allowed() {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) && !menu_is_open();
}

void update_cursor_capture() {
    bool active = settings.mouse && input_allowed();
    // Only a change goes further, so the call every frame costs SDL nothing while the state holds.
    if (active == mouse_look) return;
    mouse_look = active;
    // Relative mode hides the cursor, keeps it in the window and reports raw
    // movement.
    SDL_SetRelativeMouseMode(active ? SDL_TRUE : SDL_FALSE);
    // Drops movement gathered before the capture, which would otherwise count as mouse look.
    if (active) mouse_input.raw_dx = mouse_input.raw_dy = 0;
}

bool window_client_size(int& width, int& height) {
    if (!window || (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)) return false;
    // The drawable size is in pixels and can exceed the window's size on a high-DPI display.
    SDL_GL_GetDrawableSize(window, &width, &height);
    return width > 0 && height > 0;
}

// Fits to the width first, then to the height if that is too tall. With aspect 2, 640 x 640 gives
// 640 x 320 at y 160; 1000 x 400 would need height 500, so it becomes 800 x 400 at x 100. The
// aspect must be above zero.
present_rect present_target(int w, int h, double a) {
    int th = int(w / a), tw = w;
    if (th > h) {
        th = h;
        tw = int(h * a);
    }
    return {(w - tw) / 2, (h - th) / 2, tw, th};
}

void present_software(const u32* pixels, int width, int height) {
    int w = 0, h = 0;
    if (!window || !window_client_size(w, h) || width <= 0 || height <= 0) return;
    present_rect r = present_target(w, h, chosen_display_aspect());
    gl_present_picture(pixels, width, height, w, h, r.x, r.y, r.width, r.height);
    SDL_GL_SwapWindow(window);
}

void window_reset() {
    // The UI and the presentation go while their context still exists, and the context goes before
    // its window.
    ui_shutdown();
    if (gl_context) {
        gl_present_shutdown();
        SDL_GL_DeleteContext(gl_context);
    }
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    gl_context = nullptr;
    quit_requested = false;
    fast_forward = false;
    window_resized = false;
}
