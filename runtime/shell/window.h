// The game window (SDL with an OpenGL 4.5 core context, which the hardware
// renderer shares), its events and hotkeys, full screen and cursor capture.
#pragma once
#include <SDL2/SDL_events.h>
#include <SDL2/SDL_video.h>

#include "runtime/core/types.h"

// Set by the close button, acted on by the frame end.
extern bool quit_requested;
// Held backquote: no pacing and no queued sound.
extern bool fast_forward;
// Set when the client area changed size (read by the presentation).
extern bool window_resized;

constexpr const char* window_title = "Qel: Iron Dusk (recompiled)";
// The smallest client area the window can be given: the settings menu is
// laid out to be read whole at it.
constexpr int window_min_width = 640, window_min_height = 360;

// Starts the clock, reads the input script and, unless headless, opens the
// window, the controllers and the audio output. False only when the window
// cannot be created.
bool window_open();
bool window_exists();
SDL_Window* window_handle();
SDL_GLContext window_gl_context();

// Handles one SDL event (the message table and the hotkeys).
void window_handle_event(const SDL_Event& event);
// Handles every waiting event.
void window_pump_events();

void toggle_fullscreen();
// The window exists, has the keyboard focus and the settings menu is closed.
bool input_allowed();
// Captures the cursor (relative mouse mode) while mouse look is on; called by
// the pacing every frame.
void update_cursor_capture();
// False when there is no window, it is minimised or its client area is empty.
bool window_client_size(int& width, int& height);

// Shows a picture of width x height 0xAARRGGBB pixels, rows top first, scaled
// to the display aspect and centred in the window.
void present_software(const u32* pixels, int width, int height);
// The target rectangle of that picture in a client area of w x h.
struct present_rect {
    int x, y, width, height;
};
present_rect present_target(int client_width, int client_height, double aspect);

// Closes the window (tests; the program keeps it until it ends).
void window_reset();
