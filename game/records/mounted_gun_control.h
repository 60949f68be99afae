// `mounted_gun_control`: the mounted gun's control word, the actor record's
// script register at +152. The actor script sets the request bits and reads
// the report bits; the gun's routines do the rest.
#pragma once
#include "game/records/guest_record.h"

namespace mounted_gun_control {
constexpr u32 register_index = 18;     // actor register (+80 + 4 x 18 = +152)
constexpr u32 point_register = 7;      // actor register +108: the address of the move-to point
constexpr u32 flag_c_seen = 0x1;       // report: flag C 0x800 seen outside animations 16 and 20
constexpr u32 point_ahead = 0x4;       // report: a move-to point past an obstacle is stored
constexpr u32 launch = 0x8;            // request: launch a projectile
constexpr u32 near = 0x10000, middle = 0x20000, far = 0x40000;  // report: target distance band
constexpr u32 bands = near | middle | far;
constexpr u32 blocked = 0x80000;       // report: the way ahead is blocked
constexpr u32 mover_parked = 0x100000; // the object's mover bit, parked while halted
constexpr u32 armed = 0x200000;        // request: aim and decide to fire
constexpr u32 shot_cleared = 0x400000; // report: a shot is cleared to fire
constexpr u32 alerted = 0x800000;      // report: message 1, or flag E 0x2 lasted too long
constexpr u32 trail_shown = 0x1000000, trail_tracked = 0x2000000;  // requests (variant 1)
constexpr u32 beam = 0x4000000;        // request: fire the beam (variant 1)
}  // namespace mounted_gun_control
