// The targeting display: the target element's record and handlers, the pick
// along the aim line and the tracking of the acquired target, the info box,
// the status warning line and the station panel.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/screen_point.h"
#include "game/records/target_lock.h"
#include "runtime/core/guest_function.h"

// Element handlers (reached through the element table; no arguments).
GUEST_DECLARE(0x80041184, target_hud_init, () -> void);
GUEST_DECLARE(0x80041288, target_hud_open, () -> void);
GUEST_DECLARE(0x80041268, target_hud_hide, () -> void);
GUEST_DECLARE(0x8004130c, target_hud_draw, () -> void);  // the update handler
// The nearest object on the aim line into the word at found_slot (0 none):
// 1 when `current` was met in the object list. Also sets the aim distance.
GUEST_DECLARE(0x80041980, target_pick, (u32 current, u32 found_slot) -> u32);
GUEST_DECLARE(0x8004170c, target_track, () -> void);          // view modes 0 and 1
GUEST_DECLARE(0x80041f08, target_track_station, () -> void);  // view mode 2
GUEST_DECLARE(0x80042ce4, target_info_update, () -> void);
GUEST_DECLARE(0x80043488, target_info_box_draw, () -> void);
GUEST_DECLARE(0x800437d8, status_warning_draw, () -> void);
GUEST_DECLARE(0x80041fe0, station_panel_draw, (screen_point panel) -> void);  // target_lock +4

GUEST_GP_GLOBAL(target_lock_record, target_lock, 14336, 0x800f3410);
// The aim: its z axis the direction, its translation the origin. The held
// weapon's pose writes it; the target element writes it with an empty hand.
GUEST_GLOBAL(gte_matrix, aim_matrix, 0x800f9fc0);
// The integer half of the world renderer's blended projection distance.
GUEST_GLOBAL_VIEW(s16, world_projection_distance, 0x800f921e, world_render_params);
// The word after the common segment result that the pick keeps its nearest object in.
GUEST_GLOBAL_VIEW(u32, target_pick_nearest, 0x800f91dc, common_collision_result);  // its +40, the object hit

// Settings of the game data.
GUEST_GP_GLOBAL(s16, target_flash_frames, 312, 0x800efd48);
GUEST_GP_GLOBAL(s32, target_flash_period, 316, 0x800efd4c);
GUEST_GP_GLOBAL(u16, target_station_release, 320, 0x800efd50);
GUEST_GP_GLOBAL(s16, target_hold_frames, 324, 0x800efd54);
constexpr u32 target_flash_colours = 0x800ccc94;  // 8-byte colour records by the class's flash index
constexpr u32 target_up_vector = 0x800cbe28;
constexpr u32 target_font = 0x800cc4bc;           // both texts of the info box
constexpr u16 target_text_none = 403, target_text_profiled = 404, target_text_plain = 405,
              target_text_station = 395;
constexpr u32 target_no_weapon = 6;
constexpr s16 target_aim_distance_min = 380;
constexpr u32 target_aim_exclude = 0x4000000;
constexpr u32 target_bone = 4;                    // the sighting object's aim bone
constexpr u32 target_colour = 42;                 // reticle and text colour number

// Image slots of the station panel.
namespace station_image {
constexpr u32 frame = 108, sight = 109, arrow_right = 110, arrow_down = 111, arrow_left = 112, arrow_up = 113,
              column_foot = 114, column_head = 115, column_middle = 116;
}
GUEST_GLOBAL(u32, health_colour_table, 0x800dbb2c);  // address of 65 colour words

// The info box's value strings (up to four digits and a NUL).
constexpr u32 health_text = 0x800f0624, distance_text = 0x800f062c, threat_text = 0x800f0634;
constexpr u32 threat_text_default = 0x800efd58, threat_text_default_bytes = 5;
constexpr u32 target_chatter_sounds = 0x800d3300, target_chatter_count = 5;
// The colour rule of each "#C" code of a profiled target's template: the case
// labels of the game's switch, by code number.
GUEST_GLOBAL_ARRAY(u32, info_colour_cases, 0x800bdb50, 7);

// The status warning line.
constexpr u32 warning_font = 0x800cccdc, warning_beep = 0x800d2d34;
constexpr u16 warning_low_health = 399, warning_event = 400, warning_flag_0 = 401, warning_flag_1 = 402;
constexpr u32 warning_element = 10;  // its data record holds warning_flags_record
