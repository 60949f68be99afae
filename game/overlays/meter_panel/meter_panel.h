// The meter panel of level 2b: a wall panel whose six meter faces swing within
// a band set by its power state (a saved byte per panel), with a hum whose
// pitch rises with the state and random glitches; used at full power it runs
// a 150-frame countdown, and the master panel ends in an objective step. The
// class descriptor names create, cleanup, update and message; the update calls
// the other three. (Its level 2d copy has no known offsets and runs in the
// interpreter.)
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"

GUEST_OVERLAY_DECLARE(tovak2b, 0x1405c, meter_panel_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x141a0, meter_panel_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x14204, meter_panel_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x1481c, meter_panel_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0x148f0, meter_panel_is_master, (entity_record entity) -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0x14904, meter_panel_state, () -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0x14930, meter_panel_countdown_restart, (game_object object) -> u32);

#define QEL_METER_PANEL_ROWS                                                                         \
    meter_panel_create::offset, meter_panel_cleanup::offset, meter_panel_update::offset,             \
        meter_panel_message::offset, meter_panel_is_master::offset, meter_panel_state::offset,       \
        meter_panel_countdown_restart::offset

namespace meter_panel {
constexpr u32 panel_asset = 0x1eb84;
constexpr u32 meter_faces = 0x1ebb4;  // u32 face index per meter face
constexpr u32 colour_list = 0x1ebcc;  // colour_keys
constexpr u32 low_power_scene = 0x1ec78, countdown_scene = 0x1ece4, master_scene = 0x1ed50,
              objective_scene = 0x1ee94;  // cutscene definitions
constexpr u32 faces = 6;
constexpr s32 master_id = 2324;
constexpr u32 power_byte = 122, power_slots = 6;  // level_state_table 122 + slot, slot 0..5
constexpr u32 objective_done_byte = 120, level_byte = 125;
constexpr u32 objective_item = 154;
constexpr u32 activated = 0x10, completed = 0x20;  // flags A, or entity flags
constexpr u16 mode_off = 123, mode_active = 124, mode_completed = 125;  // face 0
constexpr u16 running_light_colour = 121, glitch_colour = 122;
constexpr u32 hum_sound = 194, glitch_sound = 195, start_sound = 198, use_sound = 199, glitch_face_sound = 202;
constexpr s16 countdown_frames = 150, pause_frames = 7;
}  // namespace meter_panel
static_assert(image_fits<u32>(tovak2b_image, meter_panel::meter_faces, meter_panel::faces) &&
              image_fits<u32>(tovak2b_image, meter_panel::colour_list, 4) &&
              image_fits<u32>(tovak2b_image, meter_panel::panel_asset) &&
              image_fits<u32>(tovak2b_image, meter_panel::objective_scene) &&
              meter_panel::power_byte + meter_panel::power_slots <= 128);
