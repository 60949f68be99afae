// `character_record` (object +176): the state every character shares, the
// hero's and every computer-controlled one. At least 420 bytes; a reset
// clears bytes 0..399 and keeps the look target and the safe position.
#pragma once
#include "game/records/collision_result.h"
#include "game/records/guest_record.h"

constexpr u32 character_reset_bytes = 400;
constexpr u32 no_action_request = 0xffff;  // the whole request word
constexpr u16 action_flag_mask_reset = 0xfff5;

// Hold flags (+4).
namespace character_hold_bits {
constexpr u32 held = 0x2;
}

// Frame events (+8).
namespace character_event {
constexpr u32 guard_holds = 0x1, stagger_86 = 0x800000;
constexpr u32 push = 0x80000, pull = 0x100000, touches_held = 0x800000;
constexpr u32 stop_turn = 0x2, backing = 0x8, edge_safe = 0x10, running = 0x10, walking = 0x20,
              turn_in_place = 0x40, stop = 0x40000, crouching = 0x40000000;
}

// Refused bits (+28).
namespace character_refused {
constexpr u32 zone_refused = 0x400000;  // set by a zone of code 0x8004
}

// State bits (+16).
namespace character_state {
constexpr u32 stagger_33 = 0x4000000, finishing_blow = 0x8000000;
constexpr u32 running = 0x10, walking = 0x20, countdown_stopped = 0x1000, holding = 0x180000,
              ledge_climb = 0x400000, reset = 0x2000000, climbing = 0x4000000,
              scope = 0x8000000, grabbing = 0x10000000, crouching = 0x40000000;
}

// Movement constraints of the frame (+52).
namespace move_limit {
constexpr u32 min_speed = 0x1, max_speed = 0x2, turn_cap = 0x4, acceleration = 0x8, deceleration = 0x10,
              no_speed_scale = 0x20, no_turn_in_place = 0x40, face_aim = 0x80, ignore_brake = 0x100;
}

struct character_record : guest_record {
    static constexpr u32 record_size = 420;
    GUEST_FIELD(u32, hold_flags, 4);
    GUEST_FIELD(u32, events, 8);             // bit 0x10 also: run at full speed in a cutscene walk
    GUEST_FIELD(u32, previous_events, 12);
    GUEST_FIELD(u32, state, 16);
    GUEST_FIELD(u32, mode, 20);
    // The action request (+24) is read two ways. character_request_action,
    // character_control and character_select_animation read and write the
    // whole word (0xffff: no request; the high half travels with the action).
    // character_request_action also reads its low halfword alone, the
    // requested animation id, to rank the pending request against a new one.
    GUEST_FIELD(u32, action_request, 24);
    GUEST_FIELD(u16, requested_action, 24);
    GUEST_FIELD(u32, refused, 28);
    GUEST_FIELD(u32, distance_moved, 32);
    GUEST_FIELD(s16, display_turn, 36);       // total angle, non-zero while a display turn runs
    GUEST_FIELD(s16, display_turn_frames, 38);
    GUEST_FIELD(u16, display_turn_done, 40);
    GUEST_FIELD(s32, display_yaw, 44);        // 16.16
    GUEST_FIELD(s32, countdown, 48);
    GUEST_FIELD(u32, limits, 52);
    GUEST_FIELD(u32, min_speed, 56);
    GUEST_FIELD(u32, max_speed, 60);
    GUEST_FIELD(s32, turn_cap, 64);
    GUEST_FIELD(s32, acceleration, 68);
    GUEST_FIELD(s32, deceleration, 72);
    GUEST_FIELD(s32, desired_heading, 80);
    GUEST_FIELD(u16, desired_heading_low, 80);      // its low halfword alone (the mouse aim writes it)
    GUEST_FIELD(u32, desired_speed, 84);
    GUEST_FIELD(u32, speed_copy, 88);
    GUEST_FIELD(s32, turn_heading, 92);
    GUEST_FIELD(u16, turn_heading_low, 92);
    GUEST_FIELD(u32, control_frame_word, 76); // cleared at the start of every controlled frame
    GUEST_FIELD(u32, idle_frames, 96);
    GUEST_FIELD(u32, moving_frames, 100);
    GUEST_FIELD(u16, heading_copy, 104);
    GUEST_FIELD(s16, current_speed, 106);
    GUEST_FIELD(u32, frames_since_stop, 108);
    GUEST_FIELD(u32, remembered_speed, 112);
    GUEST_FIELD(u32, remembered_heading, 116);
    GUEST_FIELD(u16, remembered_heading_low, 116);
    GUEST_FIELD(u32, peak_speed, 120);
    GUEST_FIELD(u16, frame_turn_rate, 124);
    GUEST_FIELD(u16, action_flag_mask, 126);
    GUEST_FIELD(s16, escape_count, 128);
    GUEST_FIELD(s16, last_direction, 130);  // 0x7fff none
    GUEST_FIELD(s32, heading_override, 132);
    GUEST_FIELD(s32, override_weight, 136);
    GUEST_FIELD(s32, speed_override, 140);
    GUEST_FIELD(u32, running_frames, 144);
    GUEST_FIELD(u32, walking_frames, 148);
    GUEST_FIELD(u32, start_frame, 152);       // input frame of the latest start of movement
    GUEST_FIELD(u32, previous_start_frame, 156);
    GUEST_FIELD(u32, stop_frame, 160);
    GUEST_FIELD(u16, previous_speed, 164);
    GUEST_FIELD(u16, momentum, 166);
    GUEST_FIELD(u16, start_heading, 168);
    GUEST_FIELD(u16, previous_start_heading, 170);
    GUEST_FIELD(u32, weapon_action_id, 172);
    GUEST_FIELD(u16, death_state, 292);
    GUEST_FIELD(u16, death_reason, 294);
    GUEST_ARRAY(s16, climb_normal, 296, 3);
    GUEST_FIELD(u32, copy_source_word, 176);  // copied to +180 by every player update
    GUEST_FIELD(u32, copied_word, 180);
    GUEST_FIELD(u32, zone_count, 196);        // zones found at the character this frame, 0..8
    GUEST_ARRAY(u32, zones, 200, 8);          // the zones found, smallest first
    GUEST_FIELD(u32, event_zone, 232);        // current event zone, 0 none
    GUEST_FIELD(u32, warp_zone, 236);         // current warp zone, 0 none
    GUEST_FIELD(u32, cutscene_zone, 240);     // destination zone of the last zone cutscene
    GUEST_FIELD(u32, previous_event_zone, 244);
    GUEST_SUBRECORD(collision_result, grab_result, 308);  // the grab probe's hit
    GUEST_FIELD(s32, hold_count, 304);
    GUEST_FIELD(u32, held_object, 348);
    GUEST_FIELD(u32, probed_id, 356);         // entity id of the object the grab probe found
    GUEST_FIELD(u32, held_id, 360);
    GUEST_FIELD(s32, hold_keep_alive, 364);
    GUEST_FIELD(u32, grab_ahead, 368);        // 1: a grabbable object ahead
    GUEST_FIELD(s32, push_sound_cooldown, 372);
    GUEST_ARRAY(s16, turn_target, 376, 3);
    GUEST_FIELD(u32, slot_mask, 384);
    GUEST_ARRAY(u8, slot, 388, 7);
    GUEST_FIELD(u16, action_countdown, 396);
    GUEST_ARRAY(s16, look_target, 404, 3);
    GUEST_FIELD(u32, look_target_xy, 404);
    GUEST_ARRAY(s16, safe_position, 412, 3);
    GUEST_ARRAY(s16, held_position, 412, 3); // where a cutscene puts the character back
    GUEST_FIELD(s16, safe_heading, 418);
    using guest_record::guest_record;
};
