// Level 2c's beacon lamp and link switch. The lamp pulses its mesh and point
// light for 960 frames after message 0 along a 96-frame triangle wave,
// scrolls a texture window with the wave and starts a sound sequence at the
// start of each half period; message 1 darkens it. The switch is a usable
// mesh that counts the type-63 entities whose link word names it, keeps the
// balance of the messages 0 and 1 it gets, answers whether its point was used
// and can send message 1 to every linked object.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak2c, 0xd7a0, beacon_lamp_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xd8d4, beacon_lamp_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xd918, beacon_lamp_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xd964, beacon_lamp_message,
                      (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2c, 0xd9b0, beacon_lamp_animate, (u32 object, u32 timer) -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xdc34, link_switch_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xdd28, link_switch_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xdd68, link_switch_message,
                      (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2c, 0xde0c, link_switch_used, () -> u32);
GUEST_OVERLAY_DECLARE(tovak2c, 0xde2c, link_switch_fire, () -> void);

#define QEL_BEACON_LAMP_ROWS                                                                             \
    beacon_lamp_create::offset, beacon_lamp_cleanup::offset, beacon_lamp_update::offset,                \
        beacon_lamp_message::offset, beacon_lamp_animate::offset, link_switch_create::offset,           \
        link_switch_cleanup::offset, link_switch_message::offset, link_switch_used::offset,             \
        link_switch_fire::offset

namespace beacon_lamp {
constexpr u32 lamp_mesh = 0x18dc4, sound_sequence = 0x13a2c;
constexpr u32 variant_count = 2;
constexpr u32 ramps[variant_count] = {0x18df4, 0x18e18};  // colour_keys records
constexpr u8 colours[variant_count][3] = {{0, 240, 0}, {128, 0, 0}};
constexpr u32 material_entry = 1400;
constexpr s32 light_scale_shift = 5, light_radius = 1000, light_priority = 1;
constexpr s16 depth_bias = -20;
constexpr u16 pulse_frames = 960;
constexpr u32 period = 96, half_period = 48;
constexpr s32 wave_top = 4096, brightness_top = 256, window_height = 10;
constexpr u8 page_kept = 0x60;
constexpr u32 switch_mesh = 0x18eec;
constexpr u16 link_type = 63;
constexpr u32 off_bit = 0x10;
constexpr u32 balance_reg = 0, links_reg = 1;  // actor registers (+80, +84)
}  // namespace beacon_lamp
static_assert(image_fits<u32>(tovak2c_image, beacon_lamp::switch_mesh) &&
              image_fits<u32>(tovak2c_image, beacon_lamp::ramps[1] + 8));
