// The in-game settings menu, opened and closed with Esc or F1: the settings
// record and a few single settings edited directly (most act at once), the
// save-state slot controls, key bindings with click-to-rebind, the mods'
// settings. While it is open the controller input is not read and, with
// `pause_in_menu`, the frame end holds the guest.
#pragma once
#include "runtime/core/types.h"

extern bool menu_open;
bool menu_is_open();
// Esc and F1: opens or closes the menu (only where the UI exists) and cancels
// a running rebind capture.
void toggle_menu();
// Esc: in the open menu it first ends a rebind capture (the old key kept), or
// is left to the UI to close an open list or end a change made with the
// keys; otherwise it opens or closes the menu as toggle_menu.
void menu_escape();
void menu_reset();

// The menu window's contents; called by ui_draw_frame while the menu is open.
void draw_settings_menu();
// One row of the key-binding table: name, first key, second key.
void binding_row(int button);

// Rebind capture: the button (-1 = none), the key slot (0 or 1) and whether
// every key has been let go since the capture began.
struct rebind_capture_state {
    s32 button = -1;
    s32 slot = 0;
    bool keys_released = false;
};
extern rebind_capture_state rebind_capture;
// One step of the capture (from ui_draw_frame): until every key was let go once
// nothing is taken; then the first key ends it, binding it unless it is Esc.
void rebind_capture_step(int key);
// Where the capture reads the held key (capture_rebind_key; tests replace it).
extern int (*rebind_key_source)();

// Display names of the 16 buttons in bit order, and the table's row order.
extern const char* const button_display_names[16];
extern const int binding_row_order[16];
extern const char* const aspect_names[5];
// The menu's keys, one line at its foot.
extern const char* const menu_keys_line;
// The aspect combo's preview for the current settings.
const char* aspect_preview(char* buffer, int size);
// The aspect combo's item i: 4:3 turns wide screen off, the others on with
// their ratio (0 = fill the window).
void aspect_choose(int item);
// The CPU overclock slider: shows 2.0 / cpu_bias, sets cpu_bias = 2.0 / value.
float cpu_overclock_value();
void cpu_overclock_set(float value);
