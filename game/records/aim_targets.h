// `aim_targets`: the player's weapon state record (private block +264): the
// aiming state machine's flags, targets, counters, aim points and the scored
// auto-aim candidates; `aim_candidate` is one candidate slot and
// `weapon_definition` an entry of the weapon table.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/weapon_definition.h"

namespace aim_bits {
constexpr u16 holds_aim = 0x1;        // an aim point exists this frame
constexpr u16 free_aim = 0x2;
constexpr u16 target_ahead = 0x4;     // inside the owner's forward arc
constexpr u16 hold_heading = 0x8;     // aiming ended this frame
constexpr u16 owner_sees = 0x10;      // the line from the owner's eyes is clear
constexpr u16 camera_sees = 0x20;     // the line from the main camera is clear
constexpr u16 no_reticle = 0x40;      // kept from frame to frame
}

// Candidate flags (+4 of a slot).
namespace candidate_bits {
constexpr u16 distance_class = 0x7;   // 1 in range, 5 within 4000, 7 within 600 on the owner's level
constexpr u16 facing_owner = 0x10;
constexpr u16 marked = 0x20;
constexpr u16 in_cone = 0x40;
}

struct aim_candidate : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, score, 0);
    GUEST_FIELD(u16, flags, 4);
    GUEST_FIELD(u16, distance, 6);
    GUEST_FIELD(u16, ratio, 8);     // distance x 4096 / weapon range
    GUEST_FIELD(s16, angle, 10);    // seen from the owner, 0 straight ahead
    GUEST_FIELD(u32, object, 12);
    using guest_record::guest_record;
};

struct aim_targets : guest_record {
    static constexpr u32 record_size = 1080;
    static constexpr u32 candidate_capacity = 50;
    GUEST_FIELD(u16, flags, 0);               // aim_bits::
    GUEST_FIELD(u16, definition_word, 2);     // the held weapon's definition +4
    GUEST_FIELD(u32, definition, 4);          // weapon_definition
    GUEST_ARRAY(s16, smoothed_point, 8, 3);   // the reticle's world point
    GUEST_FIELD(u32, owner, 16);
    GUEST_FIELD(u32, candidate, 20);          // the current target, 0 none
    GUEST_FIELD(u32, locked_target, 24);
    GUEST_FIELD(u32, sound_armed, 28);        // 1: the next acquisition plays its sound
    GUEST_FIELD(u32, aiming, 32);             // readiness of the previous frame
    GUEST_FIELD(u32, target_locked, 36);      // 1: the previous frame had a target (id at +40)
    GUEST_FIELD(s32, previous_id, 40);
    GUEST_FIELD(u16, grace, 44);              // line-of-sight grace frames
    GUEST_FIELD(u16, acquisition, 46);        // frames since a new target, 15 down to 0
    GUEST_FIELD(u16, held_heading, 48);
    GUEST_FIELD(u16, trail_frames, 50);
    GUEST_ARRAY(s16, aim_point, 52, 3);
    GUEST_ARRAY(s16, aim_angle, 60, 2);       // pitch, yaw of the aim
    GUEST_FIELD(u32, trail_value, 64);        // health x 4096
    GUEST_FIELD(s16, health_seen, 68);
    GUEST_FIELD(u16, change_cleared, 70);   // cleared with +68 and +50 on every target change
    GUEST_FIELD(u32, candidate_count, 72);
    GUEST_FIELD(u16, collect_cleared, 76);  // cleared at every candidate collection
    GUEST_FIELD(u16, close_count, 78);
    GUEST_ARRAY(u32, sorted, 880, 50);        // slot addresses, best score first
    using guest_record::guest_record;
    aim_candidate slot(u32 i) const { return aim_candidate(*ctx, at + 80 + aim_candidate::record_size * i); }
};
