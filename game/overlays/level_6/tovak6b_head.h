// Level 6b's script head: a blast at a random point (which can also place
// the cutscene camera), waking five objects, its music cycle (tracks 52 and
// 53; no routine here turns it on), the once-per-game gift of items 206 and
// 207, the resource sets by game progress, and two event scripts, which run
// as guest tasks.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/level_event_slot.h"

GUEST_OVERLAY_DECLARE(tovak6b, 0x508, level6b_random_blast, (u32 mode) -> void);  // 1: also the camera point
GUEST_OVERLAY_DECLARE(tovak6b, 0x6a4, level6b_wake_objects, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x70c, level6b_music_cycle_stop, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x724, level6b_music_cycle_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x7a8, level6b_gift_items_206_207, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x810, level6b_resources_load, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x894, level6b_resources_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x918, level6b_script_wait_117, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak6b, 0xa20, level6b_script_item_208, (level_event_slot slot) -> void);

#define QEL_TOVAK6B_LEVEL_ROWS                                                                                  \
    level6b_random_blast::offset, level6b_wake_objects::offset, level6b_music_cycle_stop::offset,              \
        level6b_music_cycle_update::offset, level6b_gift_items_206_207::offset,                                \
        level6b_resources_load::offset, level6b_resources_release::offset, level6b_script_wait_117::offset,    \
        level6b_script_item_208::offset

namespace tovak6b_data {
constexpr u32 blast_points = 0x1aca4, blast_point_count = 15;  // s16 x, y, z and two spare bytes
constexpr u32 blast_explosion = 0x1ad1c;
constexpr u32 gift_scene = 0x1ac70, item_208_scene = 0x1b064;
constexpr u32 resource_sets[3] = {0x1b2e0, 0x1b5fc, 0x1b8a4};  // game progress 0, 1, 2
}  // namespace tovak6b_data
static_assert(image_fits<u32>(tovak6b_image, tovak6b_data::blast_points, 2 * tovak6b_data::blast_point_count) &&
              image_fits<u32>(tovak6b_image, tovak6b_data::blast_explosion) &&
              image_fits<u32>(tovak6b_image, tovak6b_data::item_208_scene) &&
              image_fits<u32>(tovak6b_image, tovak6b_data::resource_sets[2]));
// The music cycle: on (1) and the countdown of the calls made while the
// stream is busy.
IMAGE_VARIABLE(s32, tovak6b_music_cycle_on, tovak6b_image, 0x1abe4);
IMAGE_VARIABLE(s32, tovak6b_music_cycle_countdown, tovak6b_image, 0x1abe8);
