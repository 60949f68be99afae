// Key bindings are stored as Windows virtual-key codes (the qel.ini format the
// game's players already have); this table turns them into SDL's keys.
#pragma once
#include <SDL2/SDL_scancode.h>

#include <string>

// Virtual-key codes 1, 2, 4, 5 and 6 are mouse buttons.
bool vk_is_mouse_button(int vk);
// SDL mouse button (SDL_BUTTON_LEFT ...) of a mouse virtual key, 0 for others.
int vk_mouse_button(int vk);
// The scancodes of a virtual key: `second` is set for the side-neutral Shift,
// Ctrl, Alt codes (either side counts). Both SDL_SCANCODE_UNKNOWN when the key
// has no SDL counterpart.
struct vk_scancodes {
    SDL_Scancode first;
    SDL_Scancode second;
};
vk_scancodes vk_to_scancodes(int vk);
// The virtual key of a scancode (the side-specific one for modifiers); 0 when
// the table has none.
int scancode_to_vk(SDL_Scancode code);

// Whether a virtual key is held, from SDL's keyboard and mouse state (the
// window must exist).
bool vk_down(int vk);

// Text shown for a binding in the settings menu.
std::string key_display_name(int vk);

// The lowest held virtual key 1..254 for rebinding (skipping Tab, the
// side-neutral modifiers, both Windows keys and F1), 0 when none.
int capture_rebind_key();
int capture_rebind_key_with(bool (*down)(int vk));
