// Controller input: the chosen controller record becomes the game's sixteen
// actions with their press history, the held, pressed and released words, two
// smoothed sticks (the left one standing in for the direction buttons), the
// input heading, the idle count and the secret button sequences.
#pragma once
#include "game/records/binding_table.h"
#include "game/records/cheat_record.h"
#include "game/records/guest_global.h"
#include "game/records/input_action.h"
#include "game/records/stick_state.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x80043d54, input_init, () -> void);
GUEST_DECLARE(0x80043dd8, input_bindings_reset, () -> void);
GUEST_DECLARE(0x80043dec, input_update, () -> void);
GUEST_DECLARE(0x80044890, stick_update, (stick_state stick, u8 raw_x, u8 raw_y) -> void);

// The binding table in use: fourteen pointers into the action table; game
// code names an action by its byte offset there.
GUEST_GP_GLOBAL(u32, input_bindings, 340, 0x800efd64);
constexpr u32 binding_cheat_modifier = 6;  // slots of the binding table
constexpr u32 binding_pause = 8;
constexpr u32 binding_inventory = 9;
constexpr u32 binding_confirm = 10;
constexpr u32 binding_back = 11;
GUEST_GP_GLOBAL(u32, input_frame_counter, 2648, 0x800f0668);
// The OR of the masks of the actions held, newly pressed and released this frame.
GUEST_GP_GLOBAL(u16, input_held_bits, 2640, 0x800f0660);
GUEST_GP_GLOBAL(u16, input_pressed_bits, 2644, 0x800f0664);
GUEST_GP_GLOBAL(u16, input_released_bits, 2652, 0x800f066c);

// Tables of the executable.
constexpr u32 input_action_count = 16;
GUEST_GLOBAL_ARRAY(input_action, action_table, 0x800ccd3c, 16);

// The action bound to a slot of the current binding table.
inline input_action bound_action(guest_context& ctx, u32 slot) {
    return input_action(ctx, binding_table(ctx, input_bindings(ctx)).action(slot));
}
constexpr u32 default_bindings = 0x800ccf3c;
GUEST_GLOBAL_ARRAY(u8, stick_response_table, 0x800ccf74, 32);    // by stick length / 4
GUEST_GLOBAL_ARRAY(u16, stick_direction_table, 0x800ccf94, 8);   // by 45-degree sector from up
constexpr u32 cheat_count = 6;
GUEST_GLOBAL_ARRAY(cheat_record, cheat_table, 0x800c8284, 6);
// The letters "D" to "X" jump to one of nine cases that each give a button
// value; the cases are code of the executable, eight bytes apart.
GUEST_GLOBAL_ARRAY(u32, cheat_letter_table, 0x800bdb6c, 21);
constexpr u32 cheat_letter_case_first = 0x800442e8;
constexpr u16 cheat_letter_values[9] = {0, 0x80, 0x10, 0x40, 0x20, 0x4, 0x8, 0x1, 0x2};

constexpr s32 input_history_start = -1000;  // press and release frames after a reset
constexpr u16 cheat_letter_frames = 30;
constexpr u16 stick_settle_frames = 30;
