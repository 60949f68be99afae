// The first level's code image `tovak1`: its header hands the level
// definition, the class list and the help list to the level-code loader;
// everything else of the image is reached through addresses in that data
// (hooks, event scripts, cutscene callbacks, help-hint handlers, classes).
//
// Every function and data word is the image's base plus an offset. Functions
// without a native body yet run from the image in the interpreter.
#pragma once
#include "game/overlays/aiming_gun/aiming_gun.h"
#include "game/overlays/image_layout.h"
#include "game/overlays/level_buffers.h"
#include "game/overlays/overlay_list.h"
#include "game/records/code_module_file.h"
#include "game/records/resource_set.h"

static_assert(tovak1_image.size == level_buffers_in_tovak1.image.size);

// ---- Functions -----------------------------------------------------------------

// Level and area hooks and their routines.
GUEST_OVERLAY_DECLARE(tovak1, 0x17e4, area_resource_set_load, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x189c, area_resource_set_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1954, level_first_visit, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x19c0, music_silence_watch, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1a54, player_zone_kind_find, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1ab8, player_zone_kind_get, () -> u32);
GUEST_OVERLAY_DECLARE(tovak1, 0x1ac8, actor_zone_choice_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1bb8, level_buffers_alloc_hook, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1bd8, level_buffers_free_hook, () -> void);

// Every native row of the image, ascending (the work buffers' are
// level_buffers.h's).
inline constexpr u32 tovak1_rows[] = {
    area_resource_set_load::offset,  area_resource_set_release::offset, level_first_visit::offset,
    music_silence_watch::offset,     player_zone_kind_find::offset,     player_zone_kind_get::offset,
    actor_zone_choice_update::offset, level_buffers_alloc_hook::offset, level_buffers_free_hook::offset,
    level_buffers_in_tovak1.alloc,   level_buffers_in_tovak1.free,
    // The aiming gun's (aiming_gun.h).
    aiming_gun_create_tovak1::offset, aiming_gun_release_tovak1::offset, aiming_gun_update_tovak1::offset,
    aiming_gun_frame_start_tovak1::offset, gun_fire_shot_tovak1::offset, aiming_gun_flag_toggle_tovak1::offset,
    aiming_gun_flag_test_tovak1::offset, aiming_gun_reload_tovak1::offset, aiming_gun_target_far_tovak1::offset,
    aiming_gun_message_tovak1::offset, aiming_gun_is_variant_1_tovak1::offset,
};
static_assert(image_rows_ordered(tovak1_image, tovak1_rows));

// ---- Image data ------------------------------------------------------------------

IMAGE_VARIABLE(level_code_header, tovak1_header, tovak1_image, 0x00);
// The area switches: eight relocated case targets each, by area index.
inline constexpr u32 tovak1_area_count = 8;
inline constexpr u32 tovak1_load_switch = 0xf4, tovak1_release_switch = 0x114;
static_assert(image_fits<u32>(tovak1_image, tovak1_load_switch, tovak1_area_count) &&
              image_fits<u32>(tovak1_image, tovak1_release_switch, tovak1_area_count));
// The six case targets of each switch and the resource set each one names.
struct tovak1_area_case {
    u32 load, release, set;
};
inline constexpr tovak1_area_case tovak1_area_cases[] = {
    {0x181c, 0x18d4, 0x4ca0}, {0x1830, 0x18e8, 0x5254}, {0x1844, 0x18fc, 0x4ec0},
    {0x1858, 0x1910, 0x5ba8}, {0x186c, 0x1924, 0x56f4}, {0x1880, 0x1938, 0x5ba8},
};
IMAGE_VARIABLE(u32, tovak1_zone_kind_found, tovak1_image, 0x600);  // 0 none
IMAGE_VARIABLE(s16, tovak1_music_countdown, tovak1_image, 0x25bc);
inline constexpr u32 tovak1_opening_cutscene = 0x273c;  // cutscene_definition
IMAGE_VARIABLE(u32, tovak1_choice_toggle, tovak1_image, 0x6330);
inline constexpr u32 tovak1_zone_choices = 0x6334;  // two 8-byte entries, by the toggle
inline constexpr u32 tovak1_inner_choice = 0x6344;
static_assert(image_fits<u32>(tovak1_image, tovak1_zone_choices, 6));
