/*
 * Checks the tables that carry key bindings between Windows virtual-key codes, which the settings
 * store, and SDL's scancodes and mouse buttons. A code translates to up to two scancodes, and the
 * first of them has to lead back to a code. Mouse buttons share the same number range but go
 * through their own lookup, so they have no scancode. The last test feeds the rebinding capture
 * made-up held keys through a function pointer, so no real keyboard is needed.
 */
#include "runtime/shell/keys.h"

#include <SDL2/SDL_mouse.h>
#include <gtest/gtest.h>

namespace {

TEST(keys, virtual_keys_translate_to_sdl_scancodes) {
    // The second scancode is for codes that stand for two physical keys, such as Enter with keypad
    // Enter or Shift on either side; UNKNOWN means there is none.
    struct row {
        int vk;
        SDL_Scancode first, second;
    } rows[] = {
        {'A', SDL_SCANCODE_A, SDL_SCANCODE_UNKNOWN},        {'Z', SDL_SCANCODE_Z, SDL_SCANCODE_UNKNOWN},
        {'0', SDL_SCANCODE_0, SDL_SCANCODE_UNKNOWN},        {'1', SDL_SCANCODE_1, SDL_SCANCODE_UNKNOWN},
        {'9', SDL_SCANCODE_9, SDL_SCANCODE_UNKNOWN},        {0x0d, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER},
        {0x08, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_UNKNOWN}, {0x20, SDL_SCANCODE_SPACE, SDL_SCANCODE_UNKNOWN},
        {0x25, SDL_SCANCODE_LEFT, SDL_SCANCODE_UNKNOWN},    {0x26, SDL_SCANCODE_UP, SDL_SCANCODE_UNKNOWN},
        {0x27, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UNKNOWN},   {0x28, SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN},
        {0x10, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT},   {0x11, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
        {0x12, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT},       {0xa0, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_UNKNOWN},
        {0xa1, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UNKNOWN},  {0xa5, SDL_SCANCODE_RALT, SDL_SCANCODE_UNKNOWN},
        {0x60, SDL_SCANCODE_KP_0, SDL_SCANCODE_UNKNOWN},    {0x69, SDL_SCANCODE_KP_9, SDL_SCANCODE_UNKNOWN},
        {0x70, SDL_SCANCODE_F1, SDL_SCANCODE_UNKNOWN},      {0x7b, SDL_SCANCODE_F12, SDL_SCANCODE_UNKNOWN},
        {0x7c, SDL_SCANCODE_F13, SDL_SCANCODE_UNKNOWN},     {0x87, SDL_SCANCODE_F24, SDL_SCANCODE_UNKNOWN},
        {0xc0, SDL_SCANCODE_GRAVE, SDL_SCANCODE_UNKNOWN},   {0xba, SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_UNKNOWN},
        {0xde, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_UNKNOWN}, {0x1b, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN},
        // Mouse buttons and unassigned codes have no key.
        {0x01, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN}, {0x07, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN},
        {0xff, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN},
    };
    for (const row& r : rows) {
        vk_scancodes s = vk_to_scancodes(r.vk);
        EXPECT_EQ(s.first, r.first) << "vk " << r.vk;
        EXPECT_EQ(s.second, r.second) << "vk " << r.vk;
    }
}

// Only the first scancode is taken back. Code 0x10 gives left Shift, which returns as 0xa0, so a
// neutral modifier does not survive the round trip.
TEST(keys, every_translated_key_maps_back) {
    for (int vk = 1; vk <= 254; ++vk) {
        vk_scancodes s = vk_to_scancodes(vk);
        // Codes without a key, the mouse buttons among them, have nothing to map back.
        if (s.first == SDL_SCANCODE_UNKNOWN) continue;
        int back = scancode_to_vk(s.first);
        // The side-neutral modifiers come back as their left-side codes.
        int expected = vk == 0x10 ? 0xa0 : vk == 0x11 ? 0xa2 : vk == 0x12 ? 0xa4 : vk;
        EXPECT_EQ(back, expected) << "vk " << vk;
    }
}

TEST(keys, mouse_buttons_are_the_five_mouse_codes) {
    // The two numberings differ: SDL counts left, middle, right as 1, 2, 3, so code 2 must become
    // 3 and code 4 must become 2.
    EXPECT_EQ(vk_mouse_button(1), SDL_BUTTON_LEFT);
    EXPECT_EQ(vk_mouse_button(2), SDL_BUTTON_RIGHT);
    EXPECT_EQ(vk_mouse_button(4), SDL_BUTTON_MIDDLE);
    EXPECT_EQ(vk_mouse_button(5), SDL_BUTTON_X1);
    EXPECT_EQ(vk_mouse_button(6), SDL_BUTTON_X2);
    // Code 3 lies between the mouse codes but is not a button, so a plain range check from 1 to 6
    // would be wrong.
    for (int vk : {0, 3, 7, 0x20}) EXPECT_FALSE(vk_is_mouse_button(vk));
}

TEST(keys, display_names) {
    EXPECT_EQ(key_display_name(0x01), "Mouse Left");
    EXPECT_EQ(key_display_name(0x06), "Mouse 5");
    EXPECT_EQ(key_display_name(0x0d), "Enter");
    EXPECT_EQ(key_display_name(0xa3), "Right Ctrl");
    EXPECT_EQ(key_display_name('W'), "W");
    EXPECT_EQ(key_display_name(0x71), "F2");
    // A code without a name falls back to its decimal number.
    EXPECT_EQ(key_display_name(0x07), "Key 7");
    EXPECT_EQ(key_display_name(0xff), "Key 255");
}

// Tab (0x09) and Shift (0x10) come before Q (0x51) and must be passed over; 0x5b and F1 (0x70)
// come after it.
bool held_tab_shift_f1_and(int vk) { return vk == 0x09 || vk == 0x10 || vk == 0x70 || vk == 0x5b || vk == 'Q'; }
bool held_tab_only(int vk) { return vk == 0x09; }
bool held_mouse_right_and_e(int vk) { return vk == 0x02 || vk == 'E'; }

TEST(keys, rebinding_takes_the_lowest_held_key_but_not_the_reserved_ones) {
    EXPECT_EQ(capture_rebind_key_with(held_tab_shift_f1_and), 'Q');
    // With only a reserved key held the capture returns 0, meaning no key yet.
    EXPECT_EQ(capture_rebind_key_with(held_tab_only), 0);
    // Mouse buttons can be bound too, and 0x02 is lower than E (0x45).
    EXPECT_EQ(capture_rebind_key_with(held_mouse_right_and_e), 0x02);
}

}  // namespace
