// Level 2d's own hooks: the start hook places the level's class-0 entity at
// zone 1254 and takes the countdown carried from level 2c; the per-frame hook
// keeps the countdown, pulses the screen red, plays the alarm and runs the end
// explosions once it expires; the shutdown hook stops the alarm.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/level_2c/alarm_countdown_decl.h"

GUEST_OVERLAY_DECLARE(tovak2d, 0x24c, tovak2d_level_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak2d, 0x384, tovak2d_alarm_shutdown, () -> void);
GUEST_OVERLAY_DECLARE(tovak2d, 0x3c4, tovak2d_countdown_frame, () -> void);

#define QEL_TOVAK2D_LEVEL_ROWS \
    tovak2d_level_start::offset, tovak2d_alarm_shutdown::offset, tovak2d_countdown_frame::offset

namespace tovak2d_start {
constexpr u32 zone_id = 1254, zone_mode = 2, zone_area = 1;
constexpr u16 start_type = 0;
constexpr u32 id_keep = 0x7ff, id_area = 0x800;
constexpr s32 checkpoint_group = 1, area = 1;
}  // namespace tovak2d_start
