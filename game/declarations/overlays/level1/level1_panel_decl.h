// Level 1's control panel: one mesh with three channels, each a bar that
// slides out to a target length, a marker face and two selection faces. One
// interaction point cycles the selection, the other confirms it; when bar 1's
// timer runs out the panel plays its outcome once.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/control_panel_block.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak1, 0x192e4, panel_init, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x19584, panel_destroy, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x19608, panel_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x19748, panel_message, (entity_record entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak1, 0x19764, panel_selection_unlight, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x19820, panel_selection_light, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x198c4, panel_confirm, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1999c, panel_sequence_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x19a48, panel_bars_setup, (control_panel_block block) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x19c2c, panel_bars_step, (control_panel_block block, u32 mode) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1a010, panel_bars_restore, (control_panel_block block) -> void);

#define QEL_TOVAK1_PANEL_ROWS                                                                            \
    panel_init::offset, panel_destroy::offset, panel_update::offset, panel_message::offset,              \
        panel_selection_unlight::offset, panel_selection_light::offset, panel_confirm::offset,           \
        panel_sequence_start::offset, panel_bars_setup::offset, panel_bars_step::offset,                 \
        panel_bars_restore::offset

namespace panel_step {
constexpr u32 setup = 0, update = 1;
}

// Image data.
namespace tovak1_panel {
constexpr u32 mesh_asset = 0x2eac0;
constexpr u32 faces = 0x2eaa4;         // per channel 4 bytes: selection face 0, 1, bar, marker
constexpr u32 targets = 0x2eab0;       // u16 per channel: a confirmed bar's target length
constexpr u32 marker_values = 0x2eab8; // u16 per channel: marker and confirmed selection face value
constexpr u32 cycle_sound = 0x25e74, confirm_sound = 0x25e90, bar_sound = 0x25eac, outcome_sound = 0x25ec8;
constexpr u32 outcome_cutscene = 0x22d2c;
constexpr u32 confirm_place = 12, cycle_place = 13;  // places on the mesh of the two points
constexpr s32 told_first = 1669, told_second = 1658;  // level objects the outcome informs
}  // namespace tovak1_panel
IMAGE_VARIABLE(s32, tovak1_panel_outcome_sound, tovak1_image, 0x225b8);  // -1 none
static_assert(image_fits<u32>(tovak1_image, tovak1_panel::faces, panel_channels) &&
              image_fits<u16>(tovak1_image, tovak1_panel::targets, panel_channels) &&
              image_fits<u16>(tovak1_image, tovak1_panel::marker_values, panel_channels) &&
              image_fits<u32>(tovak1_image, tovak1_panel::mesh_asset) &&
              image_fits<u32>(tovak1_image, tovak1_panel::outcome_cutscene) &&
              image_fits<u32>(tovak1_image, tovak1_panel::outcome_sound));
