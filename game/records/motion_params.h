// `motion_params`: the constant motion parameters of a class (class +72), one
// record per variant when the entity asks for it. The layout depends on the
// motion type; fields are named for the types that read them.
#pragma once
#include "game/records/guest_record.h"

// Flags of type 3 (+0).
namespace flyer_flags {
constexpr u32 bob = 0x1, rotation_yxz = 0x2, point_mode = 0x4;
}
// Flags of type 4 (+0).
namespace projectile_flags {
constexpr u32 spinning = 0x1, lands = 0x2;
}

struct motion_params : guest_record {
    static constexpr u32 record_size = 36;  // the largest (type 3)
    // Type 1, and type 4's spin rates: named after the motion record fields
    // object creation copies them into.
    GUEST_FIELD(u32, spin_velocity_xy, 0);  // type 1: angular velocity x and y
    GUEST_FIELD(s16, flags, 0);             // type 4: bit 0 spin blocks
    GUEST_FIELD(u16, spin_velocity_z, 4);   // type 1: angular velocity z
    GUEST_FIELD(u32, spin_rates_xy, 8);     // type 4: spin rates x and y
    GUEST_FIELD(u16, spin_extra, 8);        // type 1
    GUEST_FIELD(u16, spin_rate_z, 12);      // type 4: spin rate z
    GUEST_FIELD(u16, walker_extra, 24);     // type 2
    // Types 2 and 5.
    GUEST_FIELD(s16, forward_speed, 0);
    GUEST_FIELD(s16, backward_speed, 2);
    GUEST_FIELD(s16, side_speed, 4);
    GUEST_FIELD(s16, turn_rate, 6);
    GUEST_FIELD(s32, scale_factor, 8);      // speed factor of command 0x80
    GUEST_FIELD(s16, acceleration, 12);     // largest speed change per frame
    GUEST_FIELD(s32, jump_speed, 16);
    // Type 2.
    GUEST_FIELD(s16, walker_push_scale, 22);
    // Type 3.
    GUEST_FIELD(s16, flyer_speed, 4);            // also the arrival distance in free flight
    GUEST_FIELD(s16, flyer_alternate_speed, 6);
    GUEST_FIELD(s16, flyer_dead_zone, 10);       // vertical dead zone of the track steering
    GUEST_FIELD(s32, flyer_scale, 16);           // speed factor of the track's scaled speed
    bool free_flight() const { return (flags() & 0x4) != 0; }
    // Type 5.
    GUEST_FIELD(s16, arc_speed, 14);        // arc-jump horizontal speed
    GUEST_FIELD(s16, arc_angle, 20);        // arc-jump elevation angle
    GUEST_FIELD(s16, climb_speed, 22);
    GUEST_FIELD(s16, push_scale, 24);
    // Type 3.
    GUEST_FIELD(u16, flyer_flags, 0);          // flyer_flags::
    GUEST_FIELD(s16, flyer_push_scale, 2);
    GUEST_FIELD(s16, flyer_forward_speed, 4);  // also the speed toward a point
    GUEST_FIELD(s16, flyer_backward_speed, 6);
    GUEST_FIELD(s16, flyer_side_speed, 8);
    GUEST_FIELD(s16, flyer_vertical_speed, 10);
    GUEST_FIELD(s16, flyer_acceleration, 12);
    GUEST_FIELD(s16, flyer_turn_rate, 14);
    GUEST_FIELD(s32, flyer_scale_factor, 16);  // speed factor of command 0x80
    GUEST_ARRAY(u16, bob_step, 20, 3);         // phase steps x, y, z (12-bit)
    GUEST_ARRAY(s16, bob_amplitude, 28, 3);
    // Type 4.
    GUEST_FIELD(s16, ballistic, 2);            // non-zero: ballistic flight under gravity
    GUEST_FIELD(s16, straight_speed, 4);
    GUEST_ARRAY(s16, spin_rate, 8, 3);
    using guest_record::guest_record;
};
