// Camera and view: cameras, camera effects, the scope view and the level
// event tasks.
#pragma once
#include "game/records/camera_effects_record.h"
#include "game/records/camera_mode_entry.h"
#include "game/records/camera_state.h"
#include "game/records/cheat_entry.h"
#include "game/records/guest_global.h"
#include "game/records/level_event_slot.h"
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
GUEST_DECLARE(0x8001bf18, level_events_update, () -> void);
// The tests level event scripts poll once a frame (the game's own code).
GUEST_IMPORT(0x8001c0bc, event_condition_test, (u32 condition) -> u32, disc_code);  // non-zero once the level's condition holds
GUEST_IMPORT(0x8001c23c, event_object_test, (s32 id) -> u32, disc_code);            // non-zero once that entity is marked killed
GUEST_IMPORT(0x8001c2c4, entity_busy_test, (s32 id) -> u32, disc_code);             // zero once that entity is no longer busy
GUEST_IMPORT(0x8001c27c, escort_lost_test, (s32 id) -> u32, disc_code);             // non-zero while the escorted entity is lost
GUEST_IMPORT(0x8001c44c, item_trigger_test, (u32 number) -> u32, disc_code);        // non-zero while that level-event test holds
GUEST_DECLARE(0x8001c018, level_events_shutdown, () -> void);
GUEST_DECLARE(0x8001c470, level_events_save, (level_events_block block) -> u32);  // -> 520
GUEST_DECLARE(0x8001c5d4, level_events_restore, (level_events_block block) -> void);

// Shake, bounce and roll of the view (camera_effects.cpp).
GUEST_DECLARE(0x8001acfc, camera_effects_init, () -> void);
GUEST_DECLARE(0x8001ad28, camera_shake_start, (u32 on, s32 amplitude, s32 frames) -> void);  // frames -1: until stopped
GUEST_DECLARE(0x8001ad58, camera_effects_update, () -> void);
GUEST_GP_GLOBAL(camera_effects_record, camera_effects, 3400, 0x800f0958);
constexpr u32 roll_scratch = 0x1f800034;  // the roll's rotation, built in the scratchpad

// Cheat switches: handlers reached through the game's data.
GUEST_DECLARE(0x8001c704, cheat_switch_toggle, (cheat_entry entry) -> void);
GUEST_DECLARE(0x8001c810, cheat_give_weapons, (u32) -> void);
GUEST_DECLARE(0x8001caf0, cheat_items_announce, (u32) -> void);
constexpr u32 cheat_on_sound = 0x800d2e14, cheat_off_sound = 0x800d2e4c;

GUEST_GLOBAL(view_camera_record, view_camera_state, 0x800f0924);  // also the owner of the main camera

// Level geometry near a point or in a zone, for object code (geometry_collect.cpp).
// -> vertex count << 16 | polygon count; `around` is a radius or a zone id as the options say.
GUEST_DECLARE(0x8001afc0, world_geometry_collect,
              (u32 options, short_vector centre, u32 around, u32 texture, u32 flag_mask, u32 polygons,
               u32 polygon_capacity, u32 vertices, u32 vertex_capacity) -> u32);
// -> the number of entries written
GUEST_DECLARE(0x8001b95c, world_geometry_collect_coarse,
              (long_vector point, s32 radius, u32 capacity, u32 entries, u32 axis_options, s32 axis_limit) -> u32);
GUEST_DECLARE(0x8001bd4c, coarse_cells_near, (s32 x, s32 z, s32 radius) -> u32);  // -> cell offsets written
GUEST_GLOBAL_ARRAY(s16, geometry_cell_list, 0x800f096c, 512);
constexpr u32 coarse_run_limit = 25;  // vertex runs the coarse collector keeps

// The scope view (scope_view.cpp; record game/records/scope_state.h).
GUEST_DECLARE(0x80035d78, scope_view_init, () -> void);
GUEST_DECLARE(0x80035d9c, scope_view_shutdown, () -> void);
GUEST_DECLARE(0x80035e2c, scope_view_request, () -> void);  // per frame: enters the scope while its button is held
GUEST_DECLARE(0x80035e94, scope_view_set, (u32 mode, u32 object) -> void);  // mode 0 leaves; its low 16 bits count
GUEST_DECLARE(0x800364a8, scope_view_update, () -> void);  // per frame while a mode is on
GUEST_GP_GLOBAL(scope_state_record, scope_state, 6312, 0x800f14b8);
constexpr u32 scope_sound = 0x800d2cfc;         // two 28-byte sound definitions of the scope
constexpr u32 station_eye_offset = 0x800efcd8;  // s16 x, y, z: the station's eye from its eye bone

// Lookup and fixed points.
GUEST_DECLARE(0x80016f98, camera_find, (u32 owner) -> u32);  // -> the owner's active camera or 0
GUEST_DECLARE(0x80016f04, camera_set_fixed_points, (camera_state camera, u32 look, u32 eye) -> void);  // points or 0

// The per-frame controller: the update callback of camera nodes.
GUEST_DECLARE(0x80018374, camera_control, (camera_state camera) -> void);
GUEST_GLOBAL(long_vector, view_up_vector, 0x800cbe18);  // the view's up direction (game data)

// Lifecycle and the mode stack.
GUEST_DECLARE(0x800165fc, camera_init, () -> void);
// block 0: the default mode; kept is stored in the camera as it is -> the camera
GUEST_DECLARE(0x800166c8, camera_create,
              (u32 block, u32 owner, u32 target, u32 target_offset, u32 angle_source, u32 extra_flags, s16 kept)
                  -> u32);
GUEST_DECLARE(0x80017008, camera_deactivate_owner, (u32 owner) -> void);
// block 0: the default mode; look and eye: fixed points or 0
GUEST_DECLARE(0x800167d4, camera_apply_mode, (camera_state camera, u32 block, u32 extra_flags, u32 look, u32 eye) -> void);
// look, eye: points or 0; rebuild 1: the owner's rotation is built again
GUEST_DECLARE(0x80016bb4, camera_place, (camera_state camera, u32 look, u32 eye, u32 rebuild) -> void);
GUEST_DECLARE(0x80016c24, camera_set_points, (camera_state camera, short_vector look, short_vector eye) -> void);
GUEST_DECLARE(0x80016dec, camera_mode_push, (camera_state camera, u32 block, u32 look, u32 eye) -> void);  // fixed points or 0
GUEST_DECLARE(0x80016ea0, camera_mode_pop, (camera_state camera) -> void);
GUEST_DECLARE(0x80016f78, camera_request_reset, (camera_state camera) -> void);
GUEST_DECLARE(0x80017078, camera_snap, (camera_state camera, u32 keep) -> void);  // keep 1: the current points become the fixed ones
GUEST_DECLARE(0x80017134, camera_destroy, (camera_state camera) -> void);
GUEST_DECLARE(0x8001640c, camera_aim_mode_enter, () -> void);
GUEST_DECLARE(0x8001656c, camera_aim_mode_leave, () -> void);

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
GUEST_DECLARE(0x800193ac, camera_trail_update, (camera_state camera, short_vector point) -> void);  // the newest look-at source
GUEST_DECLARE(0x800194f0, camera_trail_add_slot, (camera_state camera) -> void);
GUEST_DECLARE(0x80019574, camera_trail_set_head, (camera_state camera, short_vector point) -> void);
GUEST_DECLARE(0x800195c8, camera_trail_shift, (camera_state camera, s32 source, s32 destination) -> void);  // slot indexes
GUEST_DECLARE(0x80019840, camera_trail_reset, (camera_state camera) -> void);
GUEST_DECLARE(0x80019654, camera_trail_point_back, (camera_state camera, s32 length, short_vector out) -> u32);  // -> 1 found

// Angles, distance and eye of an orbiting camera.
GUEST_DECLARE(0x800178f0, camera_mode_angle_target, (camera_state camera, u32 axis) -> void);  // axis 0 pitch, 1 yaw
GUEST_DECLARE(0x80018124, camera_angles_approach, (camera_state camera) -> void);
GUEST_DECLARE(0x80017984, camera_drag_follow, (camera_state camera, s32 vertical, s32 horizontal) -> void);  // drag factors
GUEST_DECLARE(0x80017880, camera_distance_approach, (camera_state camera) -> void);
GUEST_DECLARE(0x8001a55c, camera_eye_from_angles, (camera_state camera, u32 angles, short_vector out) -> void);
GUEST_DECLARE(0x8001a5f4, camera_aim_update, (camera_state camera, short_vector angles) -> void);  // angles in and out
GUEST_DECLARE(0x80019040, camera_mode_handler_run, (camera_state camera) -> void);
// Makes `object` the camera's subject (the camera may be 0).
GUEST_IMPORT(0x8001acf4, camera_object_assign, (u32 camera, u32 object) -> void, disc_code);
GUEST_DECLARE(0x8001acb0, camera_target_notify, (u32 owner, u32 target) -> void);  // target: a matrix

// Look-at, path steps and point moves.
GUEST_DECLARE(0x80017198, camera_look_at_update, (camera_state camera) -> void);
GUEST_DECLARE(0x80017ac0, camera_path_follow, (camera_state camera) -> void);
GUEST_DECLARE(0x80017d84, camera_fixed_eye_update, (camera_state camera) -> void);
GUEST_DECLARE(0x800190bc, camera_move_start_if_far,
              (camera_state camera, short_vector to, short_vector from, s32 threshold, point_move move) -> u32);  // squared threshold -> started
GUEST_DECLARE(0x800191a8, camera_move_start,
              (camera_state camera, point_move move, short_vector from, short_vector to, s32 frames) -> void);
GUEST_DECLARE(0x8001920c, camera_move_step, (camera_state camera, point_move move, short_vector target, short_vector out) -> void);
GUEST_DECLARE(0x8001909c, camera_stop_moves, (camera_state camera) -> void);

// The camera against the level.
GUEST_DECLARE(0x8001985c, camera_eye_collide, (camera_state camera, u32 full) -> u32);  // -> eye test flags
GUEST_DECLARE(0x80019d14, camera_eye_collide_steered, (camera_state camera, u32 full) -> u32);  // -> eye test flags
GUEST_DECLARE(0x8001a2f0, camera_eye_height_clamp, (camera_state camera, short_vector point) -> u32);  // point changed in place -> flags
GUEST_DECLARE(0x8001a6b8, camera_view_blocked, (camera_state camera) -> u32);  // -> 1 a wall hides the target
GUEST_DECLARE(0x8001a87c, camera_choose_start_view, (camera_state camera) -> void);

// Zone cameras.
GUEST_DECLARE(0x800159f8, camera_zone_conditions_test, (camera_state camera, u32 zone) -> u32);  // -> 1 the conditions hold
GUEST_DECLARE(0x80016a2c, camera_apply_zone_camera, (camera_state camera, u32 zone) -> u32);  // -> 0 not applied

// Look input and the mode handlers of the handler table.
GUEST_DECLARE(0x80015bb0, camera_update, (camera_state camera) -> void);
GUEST_DECLARE(0x80015e4c, camera_yaw_follow_source, (camera_state camera) -> void);
GUEST_DECLARE(0x80015e60, camera_aim_at_point, (camera_state camera) -> void);
GUEST_DECLARE(0x80015ea4, camera_yaw_at_point, (camera_state camera) -> void);
GUEST_DECLARE(0x80015ee0, camera_close_view, (camera_state camera) -> void);
GUEST_DECLARE(0x800162c4, camera_close_view_points, (camera_state camera) -> void);
GUEST_DECLARE(0x800164d4, camera_aim_follow_weapon, (camera_state camera) -> void);
// Object routines of the camera module.
GUEST_DECLARE(0x8001568c, object_group_link_release, () -> void);  // on current_object
GUEST_DECLARE(0x80015798, object_velocity_set, (short_vector velocity) -> void);  // on current_object
