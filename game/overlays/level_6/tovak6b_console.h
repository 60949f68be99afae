// Level 6b's channel balance console (five channels sharing a pool of units,
// worked through four interaction points, with a gauge drawn over its mesh)
// and the toggle panel (a mesh face showing one of two texture frames). The
// class descriptors in the image's data name these handlers.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"

GUEST_OVERLAY_DECLARE(tovak6b, 0xf650, channel_console_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0xf938, channel_console_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0xfe0c, channel_console_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0xfedc, channel_console_draw, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x1069c, toggle_panel_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x1070c, toggle_panel_show, (game_object panel) -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x1088c, toggle_panel_message, (entity_record entity, u32 object, u32 message) -> u32);

#define QEL_TOVAK6B_CONSOLE_ROWS                                                                              \
    channel_console_create::offset, channel_console_update::offset, channel_console_release::offset,        \
        channel_console_draw::offset, toggle_panel_create::offset, toggle_panel_show::offset,               \
        toggle_panel_message::offset

namespace tovak6b_data {
constexpr u32 console_hum = 0x1b570;       // sound definition
constexpr u32 console_output = 0x20ff4;    // receives the selected channel's value
constexpr u32 console_values = 0x20ff8;    // one word per channel
constexpr u32 console_mesh_asset = 0x2100c;
constexpr u32 console_frames = 0x21098;    // texture frame shown for each channel
constexpr u32 console_defaults = 0x210ac;  // default levels, every fourth byte
constexpr u32 panel_mesh_asset = 0x21158;
}  // namespace tovak6b_data
static_assert(image_fits<u32>(tovak6b_image, tovak6b_data::console_hum, 7) &&
              image_fits<u32>(tovak6b_image, tovak6b_data::console_values, 5) &&
              image_fits<u32>(tovak6b_image, tovak6b_data::console_frames, 5) &&
              image_fits<u32>(tovak6b_image, tovak6b_data::console_defaults, 5) &&
              image_fits<u32>(tovak6b_image, tovak6b_data::panel_mesh_asset));
