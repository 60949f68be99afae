// Level 2a's four-dial lock: a panel mesh with four interaction points, each
// use turning one dial through 1..4 with a click; the dials showing the
// solution set the object's activation bit. Its release and message handler
// are the shared model-and-points release and activation query.
#pragma once
#include "game/declarations/overlays/image_layout.h"

GUEST_OVERLAY_DECLARE(tovak2a, 0x13190, dial_lock_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x13308, dial_lock_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x13454, dial_lock_refresh, () -> void);

#define QEL_DIAL_LOCK_ROWS dial_lock_create::offset, dial_lock_update::offset, dial_lock_refresh::offset

namespace dial_lock {
constexpr u32 panel_asset = 0x1af64;
constexpr u32 point_faces = 0x1af94;     // u32 per dial: the face of its interaction point
constexpr u32 coloured_faces = 0x1afa4;  // u32 per dial: the face showing its value
constexpr u32 colours = 0x1afb4;         // u8 per dial value (value 0 unused)
constexpr u32 start_values = 0x1afbc, solution = 0x1afc0;  // u8 per dial
constexpr u32 click = 0x145b4;           // sound definition
constexpr u32 dials = 4;
constexpr u8 first_value = 1, last_value = 4;
constexpr s16 fade = 2048;
constexpr s32 pitch_step = 64, pitch_base_value = 120;  // pitch (value + 120) x 64
}  // namespace dial_lock
static_assert(image_fits<u32>(tovak2a_image, dial_lock::point_faces, dial_lock::dials) &&
              image_fits<u32>(tovak2a_image, dial_lock::coloured_faces, dial_lock::dials) &&
              image_fits<u8>(tovak2a_image, dial_lock::colours, dial_lock::last_value + 1) &&
              image_fits<u8>(tovak2a_image, dial_lock::start_values, dial_lock::dials) &&
              image_fits<u8>(tovak2a_image, dial_lock::solution, dial_lock::dials) &&
              image_fits<u32>(tovak2a_image, dial_lock::panel_asset) && image_fits<u32>(tovak2a_image, dial_lock::click));
