/*
 * Translates between Windows virtual-key codes and SDL scancodes, and builds key polling, display
 * names and rebinding on that translation. Letters, digits, keypad digits and function keys are
 * computed by ranges; other keys come from vk_table. vk_down asks the mouse first and otherwise
 * checks up to two scancodes in SDL's keyboard state, and capture_rebind_key runs it over the
 * codes to find a pressed one.
 */
#include "runtime/shell/keys.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_mouse.h>

#include <cstdio>

namespace {

// A virtual key has one row, but a scancode may appear in two: left Shift is in both 0x10 and
// 0xa0. scancode_to_vk takes the last match, so a side-specific row must stay below its
// side-neutral one.
struct vk_row {
    int vk;
    SDL_Scancode first;
    SDL_Scancode second;
};

constexpr SDL_Scancode none = SDL_SCANCODE_UNKNOWN;

// Keys that are not letters, digits or function keys (those follow by ranges).
constexpr vk_row vk_table[] = {
    {0x08, SDL_SCANCODE_BACKSPACE, none},
    {0x09, SDL_SCANCODE_TAB, none},
    {0x0c, SDL_SCANCODE_CLEAR, none},
    {0x0d, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER},
    {0x10, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT},
    {0x11, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
    {0x12, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT},
    {0x13, SDL_SCANCODE_PAUSE, none},
    {0x14, SDL_SCANCODE_CAPSLOCK, none},
    {0x1b, SDL_SCANCODE_ESCAPE, none},
    {0x20, SDL_SCANCODE_SPACE, none},
    {0x21, SDL_SCANCODE_PAGEUP, none},
    {0x22, SDL_SCANCODE_PAGEDOWN, none},
    {0x23, SDL_SCANCODE_END, none},
    {0x24, SDL_SCANCODE_HOME, none},
    {0x25, SDL_SCANCODE_LEFT, none},
    {0x26, SDL_SCANCODE_UP, none},
    {0x27, SDL_SCANCODE_RIGHT, none},
    {0x28, SDL_SCANCODE_DOWN, none},
    {0x2c, SDL_SCANCODE_PRINTSCREEN, none},
    {0x2d, SDL_SCANCODE_INSERT, none},
    {0x2e, SDL_SCANCODE_DELETE, none},
    {0x5b, SDL_SCANCODE_LGUI, none},
    {0x5c, SDL_SCANCODE_RGUI, none},
    {0x5d, SDL_SCANCODE_APPLICATION, none},
    {0x6a, SDL_SCANCODE_KP_MULTIPLY, none},
    {0x6b, SDL_SCANCODE_KP_PLUS, none},
    {0x6d, SDL_SCANCODE_KP_MINUS, none},
    {0x6e, SDL_SCANCODE_KP_PERIOD, none},
    {0x6f, SDL_SCANCODE_KP_DIVIDE, none},
    {0x90, SDL_SCANCODE_NUMLOCKCLEAR, none},
    {0x91, SDL_SCANCODE_SCROLLLOCK, none},
    {0xa0, SDL_SCANCODE_LSHIFT, none},
    {0xa1, SDL_SCANCODE_RSHIFT, none},
    {0xa2, SDL_SCANCODE_LCTRL, none},
    {0xa3, SDL_SCANCODE_RCTRL, none},
    {0xa4, SDL_SCANCODE_LALT, none},
    {0xa5, SDL_SCANCODE_RALT, none},
    {0xba, SDL_SCANCODE_SEMICOLON, none},
    {0xbb, SDL_SCANCODE_EQUALS, none},
    {0xbc, SDL_SCANCODE_COMMA, none},
    {0xbd, SDL_SCANCODE_MINUS, none},
    {0xbe, SDL_SCANCODE_PERIOD, none},
    {0xbf, SDL_SCANCODE_SLASH, none},
    {0xc0, SDL_SCANCODE_GRAVE, none},
    {0xdb, SDL_SCANCODE_LEFTBRACKET, none},
    {0xdc, SDL_SCANCODE_BACKSLASH, none},
    {0xdd, SDL_SCANCODE_RIGHTBRACKET, none},
    {0xde, SDL_SCANCODE_APOSTROPHE, none},
    {0xe2, SDL_SCANCODE_NONUSBACKSLASH, none},
};

}  // namespace

// Must accept the same codes that vk_mouse_button gives a nonzero button for; 3 is not a mouse
// button in Windows' numbering.
bool vk_is_mouse_button(int vk) { return vk == 1 || vk == 2 || vk == 4 || vk == 5 || vk == 6; }

int vk_mouse_button(int vk) {
    // SDL numbers its buttons from 1, which leaves 0 free to mean "not a mouse key"; vk_down
    // relies on that to fall through to the keyboard.
    switch (vk) {
    case 1: return SDL_BUTTON_LEFT;
    case 2: return SDL_BUTTON_RIGHT;
    case 4: return SDL_BUTTON_MIDDLE;
    case 5: return SDL_BUTTON_X1;
    case 6: return SDL_BUTTON_X2;
    default: return 0;
    }
}

vk_scancodes vk_to_scancodes(int vk) {
    if (vk >= 'A' && vk <= 'Z') return {SDL_Scancode(SDL_SCANCODE_A + (vk - 'A')), none};
    // SDL orders the digits 1..9 and then 0, so zero can't share the range: '7' becomes
    // SDL_SCANCODE_1 + 6. The keypad digits below are split for the same reason.
    if (vk == '0') return {SDL_SCANCODE_0, none};
    if (vk >= '1' && vk <= '9') return {SDL_Scancode(SDL_SCANCODE_1 + (vk - '1')), none};
    if (vk == 0x60) return {SDL_SCANCODE_KP_0, none};
    if (vk >= 0x61 && vk <= 0x69) return {SDL_Scancode(SDL_SCANCODE_KP_1 + (vk - 0x61)), none};
    if (vk >= 0x70 && vk <= 0x7b) return {SDL_Scancode(SDL_SCANCODE_F1 + (vk - 0x70)), none};
    // F13 does not follow F12 directly among SDL's scancodes, though 0x7c follows 0x7b here, so
    // the function keys need two ranges.
    if (vk >= 0x7c && vk <= 0x87) return {SDL_Scancode(SDL_SCANCODE_F13 + (vk - 0x7c)), none};
    for (const vk_row& row : vk_table)
        if (row.vk == vk) return {row.first, row.second};
    return {none, none};
}

int scancode_to_vk(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
    if (code == SDL_SCANCODE_0) return '0';
    if (code == SDL_SCANCODE_KP_0) return 0x60;
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) return 0x61 + (code - SDL_SCANCODE_KP_1);
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return 0x70 + (code - SDL_SCANCODE_F1);
    if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24) return 0x7c + (code - SDL_SCANCODE_F13);
    // Modifiers map to their side-specific codes, which the table lists last.
    int found = 0;
    // No early exit: left Shift first matches 0x10 and is then overwritten by 0xa0. Both Return
    // and keypad Enter end as 0x0d.
    for (const vk_row& row : vk_table)
        if (row.first == code || row.second == code) found = row.vk;
    return found;
}

bool vk_down(int vk) {
    if (vk <= 0 || vk > 254) return false;
    if (int button = vk_mouse_button(vk)) return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON(button)) != 0;
    vk_scancodes codes = vk_to_scancodes(vk);
    // Codes without an SDL counterpart, such as 3, read as not held.
    if (codes.first == none) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (!state) return false;
    // The bound keeps the index inside SDL's array, and the test for none skips the unused second
    // scancode of most keys.
    auto held = [&](SDL_Scancode c) { return c != none && c < count && state[c]; };
    return held(codes.first) || held(codes.second);
}

std::string key_display_name(int vk) {
    // Mouse codes have no scancode, so without their cases here they would show as "Key 1" and the
    // like. The other cases take precedence over SDL's own names, such as "Return" for Enter.
    switch (vk) {
    case 0x01: return "Mouse Left";
    case 0x02: return "Mouse Right";
    case 0x04: return "Mouse Middle";
    case 0x05: return "Mouse 4";
    case 0x06: return "Mouse 5";
    case 0x08: return "Backspace";
    case 0x0d: return "Enter";
    case 0x20: return "Space";
    case 0x25: return "Left";
    case 0x26: return "Up";
    case 0x27: return "Right";
    case 0x28: return "Down";
    case 0xa0: return "Left Shift";
    case 0xa1: return "Right Shift";
    case 0xa2: return "Left Ctrl";
    case 0xa3: return "Right Ctrl";
    case 0xa4: return "Left Alt";
    case 0xa5: return "Right Alt";
    default: break;
    }
    vk_scancodes codes = vk_to_scancodes(vk);
    if (codes.first != none) {
        const char* name = SDL_GetScancodeName(codes.first);
        // SDL returns an empty string for a scancode it has no name for; the numeric text below
        // then serves.
        if (name && *name) return std::string(name).substr(0, 63);
    }
    char text[32];
    std::snprintf(text, sizeof text, "Key %d", vk);
    return text;
}

// The scan runs upwards, so with several keys held the smallest code wins, and a mouse button
// comes before any keyboard key. The predicate is a parameter, so the scan does not depend on
// SDL's state.
int capture_rebind_key_with(bool (*down)(int vk)) {
    for (int vk = 1; vk <= 254; ++vk) {
        // Left Shift would otherwise be reported as 0x10 before the scan reached 0xa0, losing the
        // side. Escape is not skipped, because rebind_capture_step needs to see it to cancel.
        if (vk == 0x09 || (vk >= 0x10 && vk <= 0x12) || vk == 0x5b || vk == 0x5c || vk == 0x70) continue;
        if (down(vk)) return vk;
    }
    // rebind_capture_step takes 0 as "everything released" and waits for it once before it accepts
    // a key.
    return 0;
}

int capture_rebind_key() { return capture_rebind_key_with(vk_down); }
