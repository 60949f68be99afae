// Level 3a (`tovak3a`): the cutscene set-up and tear-down routines its
// cutscene definitions name, its entry routine, its event scripts (guest
// tasks) and condition routine, and its level-only classes: the push cart,
// the lift gate and the switchable fixture. Nothing in the image calls them
// by name; the level data and the class descriptors point at them.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/level_event_slot.h"

// Cutscene set-up and tear-down.
GUEST_OVERLAY_DECLARE(tovak3a, 0x60c, tovak3a_setup_pair_begin, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x67c, tovak3a_setup_pair_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x70c, tovak3a_setup_d_begin, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x7d0, tovak3a_setup_d_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x7f4, tovak3a_goal_objects_place, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x864, tovak3a_setup_b_begin, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x8ec, tovak3a_setup_b_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x920, tovak3a_setup_c_begin, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0xa38, tovak3a_setup_c_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0xaec, tovak3a_slot9_shown_set, (u32 shown) -> void);
// Entry routine, event scripts (guest tasks) and the condition routine.
GUEST_OVERLAY_DECLARE(tovak3a, 0xb3c, tovak3a_level_entry, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0xc18, tovak3a_objective_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0xffc, tovak3a_carts_delivered_script, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x1074, tovak3a_trigger_two_script, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x10f4, tovak3a_use_point_script, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x1190, tovak3a_switch_cutscene_script, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x11dc, tovak3a_trio_killed_test, () -> u32);
// The push cart.
GUEST_OVERLAY_DECLARE(tovak3a, 0x12a8, push_cart_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x1580, push_cart_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x1aac, push_cart_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x1b14, push_cart_message, (u32 entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak3a, 0x1bb8, push_cart_constrain, () -> void);
// The lift gate and the switchable fixture.
GUEST_OVERLAY_DECLARE(tovak3a, 0x6874, lift_gate_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x6980, lift_gate_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x6ccc, lift_gate_message, (u32 entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak3a, 0x9238, fixture_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x9350, fixture_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x9458, fixture_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x9498, fixture_message, (u32 entity, u32 object, u32 message) -> u32);

#define QEL_TOVAK3A_LEVEL_ROWS                                                                                  \
    tovak3a_setup_pair_begin::offset, tovak3a_setup_pair_end::offset, tovak3a_setup_d_begin::offset,             \
        tovak3a_setup_d_end::offset, tovak3a_goal_objects_place::offset, tovak3a_setup_b_begin::offset,          \
        tovak3a_setup_b_end::offset, tovak3a_setup_c_begin::offset, tovak3a_setup_c_end::offset,                 \
        tovak3a_slot9_shown_set::offset, tovak3a_level_entry::offset, tovak3a_objective_script::offset,          \
        tovak3a_carts_delivered_script::offset, tovak3a_trigger_two_script::offset,                              \
        tovak3a_use_point_script::offset, tovak3a_switch_cutscene_script::offset,                                \
        tovak3a_trio_killed_test::offset, push_cart_create::offset, push_cart_update::offset,                    \
        push_cart_release::offset, push_cart_message::offset, push_cart_constrain::offset,                       \
        lift_gate_create::offset, lift_gate_update::offset, lift_gate_message::offset, fixture_create::offset,   \
        fixture_update::offset, fixture_release::offset, fixture_message::offset

// The image's data the routines hand on or change (level data).
namespace tovak3a_data {
// Cutscene definitions.
constexpr u32 opening_scene = 0xbd10, cart_scene = 0xbe48, trigger_two_scene = 0xbe90, delivered_scene = 0xbf4c,
              delivery_scene = 0xc074, final_scene = 0xc380, switch_scene = 0xc3c8;
// Position blocks (16 bytes) copied into a local block before use.
constexpr u32 pair_end_place = 0xc, d_begin_place = 0x1c, b_begin_place = 0x2c;
// Position blocks passed by address.
constexpr u32 pair_player_place = 0xbd5c, goal_a_place = 0xbf2c, goal_b_place = 0xbf3c;
constexpr u32 c_places[6] = {0xc320, 0xc330, 0xc340, 0xc350, 0xc360, 0xc370};
// Scene-script call blocks (12 bytes) and the facing block.
constexpr u32 pair_calls[2] = {0xbd44, 0xbd50};
constexpr u32 c_calls[4] = {0xc0a8, 0xc0b4, 0xc0c0, 0xc0cc};
constexpr u32 b_facing = 0xc064;
constexpr u32 flash_explosion = 0x10908;   // explosion_descriptor with the screen flash bit
constexpr u32 use_point = 0x12048;         // the interaction point of object 1563
// The classes' data.
constexpr u32 rolling_sound = 0xca8c;      // sound_definition
constexpr u32 cart_attachment[2] = {0xdfc0, 0xdfc8};
constexpr u32 fixture_attachment[2] = {0x11284, 0x1128c};
}  // namespace tovak3a_data
static_assert(image_fits<u32>(tovak3a_image, tovak3a_data::use_point, 12) &&
              image_fits<u32>(tovak3a_image, tovak3a_data::switch_scene, 13) &&
              image_fits<u32>(tovak3a_image, tovak3a_data::flash_explosion, 4) &&
              image_fits<u32>(tovak3a_image, tovak3a_data::fixture_attachment[1], 2));
