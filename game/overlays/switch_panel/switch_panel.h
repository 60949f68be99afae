// The switch panel of level 2b: three switch faces with interaction points
// toggle saved switch bits; after each change the panel recolours the
// switches, sets its three bars' targets and tells three objects their power
// (0 off, else 4 - the number of switches on). The bars glide a unit a frame
// and a hum follows their height. (Its level 2d copy has no known offsets and
// runs in the interpreter.)
#pragma once
#include "game/declarations/overlays/image_layout.h"

GUEST_OVERLAY_DECLARE(tovak2b, 0x149d4, switch_panel_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x14b84, switch_panel_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x14c08, switch_panel_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x14d9c, switch_panel_notify, () -> void);

#define QEL_SWITCH_PANEL_ROWS                                                                        \
    switch_panel_create::offset, switch_panel_cleanup::offset, switch_panel_update::offset,          \
        switch_panel_notify::offset

namespace switch_panel {
constexpr u32 panel_asset = 0x1ef60, bar_asset = 0x1effc;
constexpr u32 switch_faces = 0x1f02c;   // u32 face index of switch i
constexpr u32 bar_corners = 0x1f038;    // s16 panel vertex index of bar corner k (0..5)
constexpr u32 switches = 3, corners = 6;
constexpr u32 switch_byte = 121;        // level_state_table: bit i = switch i on
constexpr u32 base_vertex = 13, low_vertex = 12;  // of the panel mesh
constexpr u16 colour_on = 6, colour_off = 5;
constexpr s16 panel_depth = -5, bar_depth = -10;
constexpr u32 toggle_sound = 201, hum_sound = 200;
constexpr s32 pitch_base = 7424, pitch_scale = 8;
}  // namespace switch_panel
static_assert(image_fits<u32>(tovak2b_image, switch_panel::switch_faces, switch_panel::switches) &&
              image_fits<s16>(tovak2b_image, switch_panel::bar_corners, switch_panel::corners) &&
              image_fits<u32>(tovak2b_image, switch_panel::panel_asset) &&
              image_fits<u32>(tovak2b_image, switch_panel::bar_asset));
