// `camera_state` (480 bytes, game heap): a camera controller, a node of the
// process list. Its owner (`view_camera` for the main camera) receives the
// view transform every frame.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/mode_block.h"
#include "game/records/point_move.h"
#include "game/records/process_node.h"
#include "game/records/short_vector.h"

// Camera flags (+24).
namespace camera_flags {
constexpr u32 fresh = 0x1;               // just created, reset or re-activated
constexpr u32 owner_angles = 0x2;        // the owner's rotation from its angles
constexpr u32 target_moving = 0x4;       // the target moved horizontally this frame
constexpr u32 target_left = 0x8;         // the target moves to the left of the view
constexpr u32 path_lost = 0x10;
constexpr u32 no_eye_test = 0x20;        // the eye lies on the camera path this frame
constexpr u32 trail_mode = 0x40;         // the view was blocked: the eye follows the trail
constexpr u32 trail_point_wanted = 0x80;
constexpr u32 probe_hit = 0x100;         // results of this frame's eye test
constexpr u32 height_bound = 0x200;
constexpr u32 squeezed = 0x400;
constexpr u32 eye_test_results = 0x700;
constexpr u32 pitch_input = 0x800;       // the forced pitch came from the player
constexpr u32 yaw_input = 0x1000;        // the forced yaw came from the player
constexpr u32 angles_forced = 0x2000;
constexpr u32 choose_start_view = 0x4000;
constexpr u32 take_orientation = 0x8000; // orientation and distance at once next frame
constexpr u32 path_yaw = 0x10000;        // the yaw target comes from the path direction
constexpr u32 reset_look = 0x20000;      // no look-at moves this frame
constexpr u32 reset_eye = 0x40000;       // no eye move request this frame
constexpr u32 look_move_request = 0x80000;
constexpr u32 eye_move_request = 0x100000;
constexpr u32 no_mode_move = 0x200000;
constexpr u32 mode_change = 0x400000;
constexpr u32 path_flag = 0x800000;
constexpr u32 aim_follow = 0x1000000;    // forced angles follow the player's aim
constexpr u32 per_frame_kept = 0xff78e7c9;  // mask applied at the start of a frame
constexpr u32 end_of_frame_kept = 0xfebffffe;
constexpr u32 move_requests = 0x180000;
constexpr u32 moves_and_mode_change = 0x580000;
constexpr u32 reset_request = 0x864001;
}  // namespace camera_flags
constexpr u16 camera_no_target = 0xffff;  // an angle target of -1
constexpr u32 camera_record_size = 480;
constexpr u32 camera_trail_points = 12;
constexpr s16 camera_trail_max = 10;

struct camera_state : guest_record {
    static constexpr u32 record_size = camera_record_size;
    GUEST_SUBRECORD(process_node, node, 0);
    GUEST_FIELD(u32, flags, 24);              // camera_flags::
    GUEST_ARRAY(s16, start_angle, 28, 2);     // pitch, yaw before this frame's update
    GUEST_ARRAY(s16, angle, 32, 3);           // pitch, yaw, roll; 12-bit, 4096 = one turn
    GUEST_FIELD(u16, pitch, 32);
    GUEST_FIELD(u16, yaw, 34);
    GUEST_ARRAY(s16, mode_target, 40, 2);     // pitch, yaw from the mode; -1 none
    GUEST_ARRAY(s16, forced_target, 44, 2);   // pitch, yaw from input, handlers, aim; -1 none
    GUEST_FIELD(u32, forced_targets, 44);    // both forced targets: 0xffffffff none
    GUEST_FIELD(u16, pitch_target, 44);
    GUEST_FIELD(u16, yaw_target, 46);
    GUEST_FIELD(s16, facing_angle, 52);       // target facing against the view, signed
    GUEST_FIELD(s16, look_ahead_distance, 54);
    GUEST_FIELD(s16, distance, 56);           // look-at to eye
    GUEST_FIELD(s16, handler_request, 58);    // one-shot mode-handler index
    GUEST_FIELD(s16, create_argument, 60);
    GUEST_FIELD(u32, owner, 64);              // receives the view transform
    GUEST_FIELD(u32, target, 68);             // gte_matrix of the followed point
    GUEST_FIELD(u32, angle_source, 72);       // three s16 angles the mode angles are relative to
    GUEST_FIELD(u32, target_offset, 76);      // s16 point in the target's frame, 0 none
    GUEST_FIELD(s16, prev_facing_x, 80);
    GUEST_FIELD(s16, prev_facing_z, 84);
    GUEST_FIELD(u32, turn_blend, 88);         // frames left of the turn-round blend
    GUEST_FIELD(u32, zone, 92);               // camera zone chosen last frame
    GUEST_FIELD(u32, applied_zone, 96);       // zone whose camera was applied last
    GUEST_SUBRECORD(mode_block, mode, 100);   // the applied mode
    GUEST_FIELD(u32, mode_flags, 100);        // mode_bits::
    GUEST_ARRAY(s16, mode_angle, 104, 2);     // pitch, yaw; -1 none
    GUEST_FIELD(u32, mode_angles, 104);       // both mode angles, as the follow pass tests them: 0xffffffff none
    GUEST_FIELD(s16, mode_distance, 108);
    GUEST_FIELD(s16, mode_look_ahead, 110);
    GUEST_ARRAY(s16, drag, 112, 2);           // vertical, horizontal
    GUEST_FIELD(u8, move_frames, 118);
    GUEST_FIELD(u8, mode_number, 119);        // index into the mode handler table
    GUEST_ARRAY(u8, step_limit, 120, 2);      // pitch, yaw
    GUEST_ARRAY(u8, dead_zone, 122, 2);       // pitch, yaw
    GUEST_FIELD(u32, mode_stack, 124);        // newest camera_mode_entry, 0 empty
    GUEST_ARRAY(s16, target_orientation, 128, 4);
    GUEST_ARRAY(s16, current_orientation, 136, 4);
    GUEST_FIELD(s16, orientation_distance, 144);
    GUEST_FIELD(s16, orientation_angle, 146);
    GUEST_ARRAY(s16, fixed_look_at, 148, 3);
    GUEST_ARRAY(s16, fixed_eye, 156, 3);
    GUEST_ARRAY(s16, eye_point, 164, 3);
    GUEST_ARRAY(s16, prev_eye_point, 172, 3);
    GUEST_ARRAY(s16, look_source, 180, 3);
    GUEST_ARRAY(s16, prev_look_source, 188, 3);
    GUEST_ARRAY(s16, target_point, 196, 3);
    GUEST_ARRAY(s16, prev_target_point, 204, 3);
    GUEST_ARRAY(s16, look_ahead_offset, 212, 3);
    GUEST_ARRAY(s16, look_ahead_vector, 220, 3);
    GUEST_ARRAY(s16, look_at_point, 228, 3);
    GUEST_ARRAY(s16, target_velocity, 236, 3);
    GUEST_ARRAY(s16, swept_eye, 244, 3);      // eye after the last collision pass
    GUEST_ARRAY(s16, trail_eye, 252, 3);
    GUEST_ARRAY(s16, aim_point, 260, 3);
    GUEST_ARRAY(s16, path_point, 268, 3);
    GUEST_ARRAY(s16, close_view_offset, 276, 3);
    GUEST_FIELD(s16, close_view_state, 282);
    GUEST_FIELD(u32, path_parameter, 284);
    GUEST_FIELD(s16, path_curve, 288);        // -1 none, bit 15 reversed
    GUEST_FIELD(s16, dolly_yaw, 290);         // -1 unset
    GUEST_FIELD(u32, frame, 292);
    GUEST_FIELD(u32, reset_request, 296);
    GUEST_FIELD(u32, skip_object, 300);       // left out of the camera's world queries
    GUEST_SUBRECORD(point_move, look_move, 304);
    GUEST_SUBRECORD(point_move, eye_move, 320);
    GUEST_FIELD(s16, trail_count, 432);
    GUEST_FIELD(s16, trail_span, 434);
    GUEST_FIELD(u32, path, 436);
    GUEST_FIELD(u32, path_node, 440);
    GUEST_FIELD(u32, path_next_node, 444);
    GUEST_SUBRECORD(gte_matrix, matrix, 448);
    using guest_record::guest_record;
    short_vector trail_point(u32 i) const { return short_vector(*ctx, at + 336 + 8 * i); }
    u32 trail_address() const { return at + 336; }
    u32 orientation_address() const { return at + 448; }
    bool has_flags(u32 f) const { return (flags() & f) != 0; }
    bool has_mode(u32 f) const { return (mode_flags() & f) != 0; }
    void set_flag_bits(u32 f) const { set_flags(flags() | f); }
    void clear_flag_bits(u32 f) const { set_flags(flags() & ~f); }
};
