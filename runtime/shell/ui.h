// The settings UI (Dear ImGui with its SDL2 and OpenGL 3 back ends): started
// with the hardware renderer, drawn by its presentation after the game picture
// and before the swap. Without it (software renderer, headless) there is no
// menu, and notices are stored but never drawn.
#pragma once
#include <SDL2/SDL_events.h>
#include <SDL2/SDL_video.h>

// Starts the UI in the current OpenGL context: `window` may be null (no
// window: the display size then comes from ui_set_display_size), `gl_proc`
// looks up GL functions in that context. False when a back end cannot start.
bool ui_init(SDL_Window* window, void* (*gl_proc)(const char* name));
bool ui_initialised();
// Builds and draws the UI of one frame into the framebuffer bound now.
void ui_frame();
// Every window event goes to the UI first. True when it belongs to the UI
// alone: mouse and text events while the menu is open. Keys always reach the
// hotkeys as well, so Esc, F1, Tab, F5 ... keep working with the menu open;
// the UI takes them at its next frames, one change of a key a frame, so that
// a key pressed and let go between two frames still counts (Tab, the classic
// view's key, is not a key of the UI).
bool ui_handle_event(const SDL_Event& event);
// The display size of a UI without a window (headless pictures, tests).
void ui_set_display_size(int width, int height);
// The UI scale: max(1, window DPI / 96) x 1.25.
extern float ui_scale;
// Ends the UI (tests end their GL context with it).
void ui_shutdown();
