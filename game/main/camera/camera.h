// Camera and view: cameras, camera effects, the scope view and the level
// event tasks.
#pragma once
#include "game/records/camera_state.h"
#include "game/records/guest_global.h"
#include "game/records/view_camera.h"
#include "game/records/weapon_entry.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8001c470, level_events_save, 1);     // a0 520-byte "FEVT" block
GUEST_IMPORT(0x8001c5d4, level_events_restore, 1);  // a0 block

GUEST_IMPORT(0x800165fc, camera_init, 0);
GUEST_IMPORT(0x80016f78, camera_request_reset, 1);  // a0 camera
GUEST_IMPORT(0x80016f98, camera_find, 1);  // a0 owner -> the owner's active camera or 0
GUEST_IMPORT(0x8001acfc, camera_effects_init, 0);
GUEST_IMPORT(0x8001ad58, camera_effects_update, 0);
GUEST_IMPORT(0x8001bf18, level_events_update, 0);
GUEST_IMPORT(0x8001c018, level_events_shutdown, 0);
GUEST_IMPORT(0x80035d78, scope_view_init, 0);
GUEST_IMPORT(0x80035d9c, scope_view_shutdown, 0);

// Cheat switches: handlers reached through the game's data.
GUEST_DECLARE(0x8001c704, cheat_switch_toggle, 1);  // a0 entry record (u16 +8 the bit number)
GUEST_DECLARE(0x8001c810, cheat_give_weapons, 1);   // argument not used
GUEST_DECLARE(0x8001caf0, cheat_items_announce, 1); // argument not used
constexpr u32 cheat_on_sound = 0x800d2e14, cheat_off_sound = 0x800d2e4c;
GUEST_GLOBAL_ARRAY(weapon_entry, weapon_table, 0x800d8a40, 32);

constexpr u32 view_camera = 0x800f0924;  // owner of the main camera
GUEST_GLOBAL(view_camera_record, view_camera_state, 0x800f0924);
GUEST_GP_GLOBAL(u16, scope_view_mode, 6312, 0x800f14b8);  // non-zero while the scope view is on

// Camera services used by cutscenes.
GUEST_IMPORT(0x8001656c, camera_aim_mode_leave, 0);
GUEST_IMPORT(0x800166c8, camera_create, 7);   // a0 mode block, a1 owner, a2 target area, a3, area, 1, 0 -> camera
GUEST_IMPORT(0x80016bb4, camera_place, 4);    // a0 camera, a1 look-at (3 s16), a2 eye (3 s16), a3 1
GUEST_IMPORT(0x80017078, camera_snap, 2);     // a0 camera, a1 0
GUEST_IMPORT(0x80017134, camera_destroy, 1);  // a0 camera
GUEST_IMPORT(0x80035e94, scope_view_set, 2);  // a0 mode (0 leaves), a1 object
