// Camera and view: cameras, camera effects, the scope view and the level
// event tasks.
#pragma once
#include "game/records/camera_effects.h"
#include "game/records/camera_state.h"
#include "game/records/guest_global.h"
#include "game/records/scope_state.h"
#include "game/records/view_camera.h"
#include "runtime/core/guest_function.h"

// Level event tasks: the current area's event scripts, and their saved block.
GUEST_DECLARE(0x8001bf18, level_events_update, 0);
GUEST_DECLARE(0x8001c018, level_events_shutdown, 0);
GUEST_DECLARE(0x8001c470, level_events_save, 1);     // a0 520-byte "FEVT" block -> 520
GUEST_DECLARE(0x8001c5d4, level_events_restore, 1);  // a0 block

GUEST_IMPORT(0x800165fc, camera_init, 0);
GUEST_IMPORT(0x80016f78, camera_request_reset, 1);  // a0 camera
GUEST_IMPORT(0x80016f98, camera_find, 1);  // a0 owner -> the owner's active camera or 0

// Shake, bounce and roll of the view (camera_effects.cpp).
GUEST_DECLARE(0x8001acfc, camera_effects_init, 0);
GUEST_DECLARE(0x8001ad28, camera_shake_start, 3);  // a0 on, a1 amplitude, a2 frames (-1 until stopped)
GUEST_DECLARE(0x8001ad58, camera_effects_update, 0);
GUEST_GP_GLOBAL(camera_effects_record, camera_effects, 3400, 0x800f0958);
constexpr u32 roll_scratch = 0x1f800034;  // the roll's rotation, built in the scratchpad

constexpr u32 view_camera = 0x800f0924;  // owner of the main camera
GUEST_GLOBAL(view_camera_record, view_camera_state, 0x800f0924);
GUEST_GP_GLOBAL(u16, scope_view_mode, 6312, 0x800f14b8);  // non-zero while the scope view is on

// Camera services used by cutscenes.
GUEST_IMPORT(0x8001640c, camera_aim_mode_enter, 0);
GUEST_IMPORT(0x8001656c, camera_aim_mode_leave, 0);
GUEST_IMPORT(0x800166c8, camera_create, 7);   // a0 mode block, a1 owner, a2 target area, a3, area, 1, 0 -> camera
GUEST_IMPORT(0x80016bb4, camera_place, 4);    // a0 camera, a1 look-at (3 s16), a2 eye (3 s16), a3 1
GUEST_IMPORT(0x80017078, camera_snap, 2);     // a0 camera, a1 0
GUEST_IMPORT(0x80017134, camera_destroy, 1);  // a0 camera

// Level geometry near a point or in a zone, for object code (geometry_collect.cpp).
// a0 options, a1 centre (3 s16), a2 radius or zone id, a3 texture, sp+16 flag mask,
// sp+20 polygon array, sp+24 its capacity, sp+28 vertex entries, sp+32 their capacity
// -> vertex count << 16 | polygon count
GUEST_DECLARE(0x8001afc0, world_geometry_collect, 9);
// a0 point (3 s32), a1 radius, a2 capacity, a3 entries, sp+16 axis options, sp+20 axis limit -> count
GUEST_DECLARE(0x8001b95c, world_geometry_collect_coarse, 6);
GUEST_DECLARE(0x8001bd4c, coarse_cells_near, 3);  // a0 x, a1 z, a2 radius -> cell offsets written
GUEST_GLOBAL_ARRAY(s16, geometry_cell_list, 0x800f096c, 512);
constexpr u32 coarse_run_limit = 25;  // vertex runs the coarse collector keeps

// The scope view (scope_view.cpp; record game/records/scope_state.h).
GUEST_DECLARE(0x80035d78, scope_view_init, 0);
GUEST_DECLARE(0x80035d9c, scope_view_shutdown, 0);
GUEST_DECLARE(0x80035e2c, scope_view_request, 0);  // per frame: enters the scope while its button is held
GUEST_DECLARE(0x80035e94, scope_view_set, 2);      // a0 mode (0 leaves), a1 object
GUEST_DECLARE(0x800364a8, scope_view_update, 0);   // per frame while a mode is on
GUEST_GP_GLOBAL(scope_state_record, scope_state, 6312, 0x800f14b8);
constexpr u32 scope_sound = 0x800d2cfc;         // two 28-byte sound definitions of the scope
constexpr u32 station_eye_offset = 0x800efcd8;  // s16 x, y, z: the station's eye from its eye bone
