// Level 5a's own small object classes: the item receptacle (armed by message
// 0, it takes one unit of its item when the player comes near carrying it),
// the two-state panel (textures, vertex shades and an edge colour ramp by
// state), the sum display (two digit faces showing a weighted sum of three
// objects' answers, with a hum that rises with it), four single handlers and
// the keyed receptacle (an interaction point that accepts one item, then a
// hum every 64 frames). The object manager reaches them through the class
// descriptors the image registers; tovak6b carries a copy of the receptacle's
// message handler.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/interact_point.h"
#include "game/records/mesh_asset.h"

// ---- item receptacle, two-state panel, sum display, single handlers ---------

GUEST_OVERLAY_DECLARE(tovak5a, 0x10e10, receptacle_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x10ec8, receptacle_run, () -> void);  // a behaviour task
GUEST_OVERLAY_DECLARE(tovak5a, 0x11028, model_release_c_tovak5a, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x1105c, area5_small_handler,
                      (entity_record entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak5a, 0x11090, panel_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x112a4, panel_sound_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x112fc, panel_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x113a0, panel_state_set, (entity_record entity, u32 object, u32 state) -> u32);
GUEST_OVERLAY_DECLARE(tovak5a, 0x115c0, flags_b_collision_set, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x115fc, activation_toggle_message,
                      (entity_record entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak5a, 0x11644, sum_display_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x11710, sum_display_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x118bc, sum_display_message,
                      (entity_record entity, u32 object, u32 message, s32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak5a, 0x11918, halfword_pairs_swap, (mesh_asset asset) -> void);  // the asset's prepare step
GUEST_OVERLAY_DECLARE(tovak5a, 0x11978, model_flags_set, () -> void);
// The routine at +0x116a4 between them is a copy of a grid character routine;
// it runs in the interpreter.

// tovak6b's copy of the receptacle's message handler.
GUEST_OVERLAY_DECLARE(tovak6b, 0x10b2c, area5_small_handler_tovak6b,
                      (entity_record entity, u32 object, u32 message) -> u32);

// ---- keyed receptacle --------------------------------------------------------

GUEST_OVERLAY_DECLARE(tovak5a, 0x18de8, keyed_receptacle_key_check, (interact_point point, s32 item) -> u32);
GUEST_OVERLAY_DECLARE(tovak5a, 0x18e70, keyed_receptacle_hum_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x18ecc, keyed_receptacle_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x19050, keyed_receptacle_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak5a, 0x190a4, keyed_receptacle_pose_set, () -> void);

#define QEL_TOVAK5A_OBJECT_ROWS                                                                             \
    receptacle_create::offset, receptacle_run::offset, model_release_c_tovak5a::offset,                     \
        area5_small_handler::offset, panel_create::offset, panel_sound_start::offset, panel_release::offset, \
        panel_state_set::offset, flags_b_collision_set::offset, activation_toggle_message::offset,          \
        sum_display_create::offset, sum_display_update::offset, sum_display_message::offset,                \
        halfword_pairs_swap::offset, model_flags_set::offset, keyed_receptacle_key_check::offset,           \
        keyed_receptacle_hum_update::offset, keyed_receptacle_setup::offset,                                \
        keyed_receptacle_cleanup::offset, keyed_receptacle_pose_set::offset
#define QEL_TOVAK6B_OBJECT_ROWS area5_small_handler_tovak6b::offset

// Image data.
namespace tovak5a_objects {
constexpr u32 receptacle_asset = 0x29c30;
constexpr u32 receptacle_ramps[3] = {0x29bf4, 0x29c08, 0x29c1c};  // idle, armed, done
constexpr u32 panel_asset = 0x29cf8;
constexpr u32 panel_mark = 0x29cf4;                              // 0x206 once the panel is active
constexpr u32 panel_ramp_inactive = 0x29dc0, panel_ramp_active = 0x29e0c;
constexpr u32 panel_shards[2] = {0x29d28, 0x29d74};
constexpr u32 panel_sound = 0x20c24;                             // sound definition
constexpr u32 sum_display_asset = 0x2a0d8;
}  // namespace tovak5a_objects
static_assert(image_fits<mesh_asset>(tovak5a_image, tovak5a_objects::receptacle_asset) &&
              image_fits<mesh_asset>(tovak5a_image, tovak5a_objects::panel_asset) &&
              image_fits<mesh_asset>(tovak5a_image, tovak5a_objects::sum_display_asset) &&
              image_fits<u32>(tovak5a_image, tovak5a_objects::receptacle_ramps[2], 5) &&
              image_fits<u32>(tovak5a_image, tovak5a_objects::panel_ramp_active, 5) &&
              image_fits<u32>(tovak5a_image, tovak5a_objects::panel_ramp_inactive, 5) &&
              image_fits<u32>(tovak5a_image, tovak5a_objects::panel_shards[1]) &&
              image_fits<u32>(tovak5a_image, tovak5a_objects::panel_sound, 7) &&
              image_fits<u32>(tovak5a_image, tovak5a_objects::panel_mark));
