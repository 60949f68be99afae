// Camera and view: cameras, camera effects, the scope view and the level
// event tasks.
#pragma once
#include "game/records/camera_effects.h"
#include "game/records/camera_mode_entry.h"
#include "game/records/camera_state.h"
#include "game/records/guest_global.h"
#include "game/records/long_vector.h"
#include "game/records/mode_block.h"
#include "game/records/scope_state.h"
#include "game/records/short_vector.h"
#include "game/records/view_camera.h"
#include "runtime/core/guest_function.h"

// Squared distance between two points (wraps as the game's 32-bit sum does).
inline s32 squared_distance(const short_vector& a, const short_vector& b) {
    s32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = (s32)a.v(i) - (s32)b.v(i);
        sum += d * d;
    }
    return sum;
}

// Level event tasks: the current area's event scripts, and their saved block.
GUEST_DECLARE(0x8001bf18, level_events_update, 0);
GUEST_DECLARE(0x8001c018, level_events_shutdown, 0);
GUEST_DECLARE(0x8001c470, level_events_save, 1);     // a0 520-byte "FEVT" block -> 520
GUEST_DECLARE(0x8001c5d4, level_events_restore, 1);  // a0 block

// Shake, bounce and roll of the view (camera_effects.cpp).
GUEST_DECLARE(0x8001acfc, camera_effects_init, 0);
GUEST_DECLARE(0x8001ad28, camera_shake_start, 3);  // a0 on, a1 amplitude, a2 frames (-1 until stopped)
GUEST_DECLARE(0x8001ad58, camera_effects_update, 0);
GUEST_GP_GLOBAL(camera_effects_record, camera_effects, 3400, 0x800f0958);
constexpr u32 roll_scratch = 0x1f800034;  // the roll's rotation, built in the scratchpad

// Cheat switches: handlers reached through the game's data.
GUEST_DECLARE(0x8001c704, cheat_switch_toggle, 1);  // a0 entry record (u16 +8 the bit number)
GUEST_DECLARE(0x8001c810, cheat_give_weapons, 1);   // argument not used
GUEST_DECLARE(0x8001caf0, cheat_items_announce, 1); // argument not used
constexpr u32 cheat_on_sound = 0x800d2e14, cheat_off_sound = 0x800d2e4c;

GUEST_GLOBAL(view_camera_record, view_camera_state, 0x800f0924);  // also the owner of the main camera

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

// Lookup and fixed points.
GUEST_DECLARE(0x80016f98, camera_find, 1);              // a0 owner -> the owner's active camera or 0
GUEST_DECLARE(0x80016f04, camera_set_fixed_points, 3);  // a0 camera, a1 look-at or 0, a2 eye or 0

// The per-frame controller: the update callback of camera nodes.
GUEST_DECLARE(0x80018374, camera_control, 1);  // a0 camera
GUEST_GLOBAL(long_vector, view_up_vector, 0x800cbe18);  // the view's up direction (game data)

// Lifecycle and the mode stack.
GUEST_DECLARE(0x800165fc, camera_init, 0);
GUEST_DECLARE(0x800166c8, camera_create, 7);   // a0 mode block (0 default), a1 owner, a2 target matrix, a3 target offset,
                                              // sp+16 angle source, sp+20 extra mode flags, sp+24 s16 kept at +60 -> camera
GUEST_DECLARE(0x80017008, camera_deactivate_owner, 1);  // a0 owner
GUEST_DECLARE(0x800167d4, camera_apply_mode, 5);  // a0 camera, a1 mode block (0 default), a2 extra flags,
                                                 // a3 fixed look-at or 0, sp+16 fixed eye or 0
GUEST_DECLARE(0x80016bb4, camera_place, 4);       // a0 camera, a1 look-at or 0, a2 eye or 0, a3 rebuild the owner rotation
GUEST_DECLARE(0x80016c24, camera_set_points, 3);  // a0 camera, a1 look-at, a2 eye
GUEST_DECLARE(0x80016dec, camera_mode_push, 4);   // a0 camera, a1 mode block, a2 fixed look-at or 0, a3 fixed eye or 0
GUEST_DECLARE(0x80016ea0, camera_mode_pop, 1);    // a0 camera
GUEST_DECLARE(0x80016f78, camera_request_reset, 1);  // a0 camera
GUEST_DECLARE(0x80017078, camera_snap, 2);        // a0 camera, a1 1: the current points become the fixed ones
GUEST_DECLARE(0x80017134, camera_destroy, 1);     // a0 camera
GUEST_DECLARE(0x8001640c, camera_aim_mode_enter, 0);
GUEST_DECLARE(0x8001656c, camera_aim_mode_leave, 0);

// Tables and tags of the executable.
constexpr u32 camera_heap_tag = 0x800efc3c;
constexpr u32 camera_mode_entry_tag = 0x800bd480;
constexpr u32 eye_candidates_tag = 0x800efc44;
constexpr u32 default_camera_mode = 0x800c8234;
constexpr u32 aim_camera_mode = 0x800c821c;
constexpr u32 aim_mode_number = 5;
constexpr s16 camera_priority = 2;
GUEST_GLOBAL_ARRAY(u32, camera_mode_handlers, 0x800c80bc, 32);  // by mode number; 0 none

// The trail of the look-at source.
GUEST_DECLARE(0x800193ac, camera_trail_update, 2);    // a0 camera, a1 newest look-at source point
GUEST_DECLARE(0x800194f0, camera_trail_add_slot, 1);  // a0 camera
GUEST_DECLARE(0x80019574, camera_trail_set_head, 2);  // a0 camera, a1 point
GUEST_DECLARE(0x800195c8, camera_trail_shift, 3);     // a0 camera, a1 source index, a2 destination index
GUEST_DECLARE(0x80019840, camera_trail_reset, 1);     // a0 camera
GUEST_DECLARE(0x80019654, camera_trail_point_back, 3);  // a0 camera, a1 path length, a2 out point -> 1 found

// Angles, distance and eye of an orbiting camera.
GUEST_DECLARE(0x800178f0, camera_mode_angle_target, 2);  // a0 camera, a1 axis (0 pitch, 1 yaw)
GUEST_DECLARE(0x80018124, camera_angles_approach, 1);    // a0 camera
GUEST_DECLARE(0x80017984, camera_drag_follow, 3);        // a0 camera, a1 vertical factor, a2 horizontal factor
GUEST_DECLARE(0x80017880, camera_distance_approach, 1);  // a0 camera
GUEST_DECLARE(0x8001a55c, camera_eye_from_angles, 3);    // a0 camera, a1 angles, a2 out point
GUEST_DECLARE(0x8001a5f4, camera_aim_update, 2);         // a0 camera, a1 angles (in and out)
GUEST_DECLARE(0x80019040, camera_mode_handler_run, 1);   // a0 camera
GUEST_DECLARE(0x8001acb0, camera_target_notify, 2);      // a0 owner, a1 target matrix

// Look-at, path steps and point moves.
GUEST_DECLARE(0x80017198, camera_look_at_update, 1);    // a0 camera
GUEST_DECLARE(0x80017ac0, camera_path_follow, 1);       // a0 camera
GUEST_DECLARE(0x80017d84, camera_fixed_eye_update, 1);  // a0 camera
GUEST_DECLARE(0x800190bc, camera_move_start_if_far, 5); // a0 camera, a1 to, a2 from, a3 squared threshold, sp+16 move -> started
GUEST_DECLARE(0x800191a8, camera_move_start, 5);        // a0 camera, a1 move, a2 from, a3 to, sp+16 frames
GUEST_DECLARE(0x8001920c, camera_move_step, 4);         // a0 camera, a1 move, a2 target point, a3 out point
GUEST_DECLARE(0x8001909c, camera_stop_moves, 1);        // a0 camera

// The camera against the level.
GUEST_DECLARE(0x8001985c, camera_eye_collide, 2);          // a0 camera, a1 full -> eye test flags
GUEST_DECLARE(0x80019d14, camera_eye_collide_steered, 2);  // a0 camera, a1 full -> eye test flags
GUEST_DECLARE(0x8001a2f0, camera_eye_height_clamp, 2);     // a0 camera, a1 point (changed in place) -> flags
GUEST_DECLARE(0x8001a6b8, camera_view_blocked, 1);         // a0 camera -> 1 a wall hides the target
GUEST_DECLARE(0x8001a87c, camera_choose_start_view, 1);    // a0 camera

// Zone cameras.
GUEST_DECLARE(0x800159f8, camera_zone_conditions_test, 2);  // a0 camera, a1 zone -> 1 the conditions hold
GUEST_DECLARE(0x80016a2c, camera_apply_zone_camera, 2);     // a0 camera, a1 zone -> 0 not applied

// Look input and the mode handlers of the handler table.
GUEST_DECLARE(0x80015bb0, camera_update, 1);              // a0 camera
GUEST_DECLARE(0x80015e4c, camera_yaw_follow_source, 1);   // a0 camera
GUEST_DECLARE(0x80015e60, camera_aim_at_point, 1);        // a0 camera
GUEST_DECLARE(0x80015ea4, camera_yaw_at_point, 1);        // a0 camera
GUEST_DECLARE(0x80015ee0, camera_close_view, 1);          // a0 camera
GUEST_DECLARE(0x800162c4, camera_close_view_points, 1);   // a0 camera
GUEST_DECLARE(0x800164d4, camera_aim_follow_weapon, 1);   // a0 camera
// Object routines of the camera module.
GUEST_DECLARE(0x8001568c, object_group_link_release, 0);  // on current_object
GUEST_DECLARE(0x80015798, object_velocity_set, 1);        // a0 three s16, on current_object
