// `sweeping_beam_block` (object +188 of the sweeping beam): its state bits,
// its place in the point sequence and the spline, the beam mesh, the sweep
// sound, the resume point, the sector its points span and the hold.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/short_vector.h"

namespace beam_state_bits {
constexpr u32 contact = 0x2;    // set at the first contact, cleared once contact is lost
constexpr u32 following = 0x4;  // following the player, or the lost-contact timer runs
}

struct sweeping_beam_block : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u32, state, 0);             // beam_state_bits::
    GUEST_FIELD(s32, sequence, 4);          // 0 .. period - 1
    GUEST_FIELD(s32, point_count, 12);      // n, 0 = no group
    GUEST_FIELD(s32, period, 16);
    GUEST_FIELD(s32, timer, 20);            // sweeping: t 0 .. 4032; following: frames left
    GUEST_FIELD(u32, beam, 24);             // mesh_instance
    GUEST_FIELD(u32, point_list, 28);       // u16 point indices
    GUEST_HELD_SOUND(sound, 32);            // -1 none
    GUEST_FIELD(s32, pitch_toggle, 36);     // 0 or 1
    GUEST_FIELD(u32, spline_p1, 40);        // short_vector
    GUEST_FIELD(u32, spline_p2, 44);        // short_vector
    GUEST_SUBRECORD(short_vector, resume, 48);
    GUEST_FIELD(u16, home_heading, 56);     // 0 .. 4095
    GUEST_FIELD(s16, sector_min, 58);       // relative to the home heading
    GUEST_FIELD(s16, sector_max, 60);
    GUEST_FIELD(s16, hold, 62);             // frames (message 200)
    GUEST_FIELD(s16, held_value, 64);       // answered by message 201, -1 at creation
    using guest_record::guest_record;
};
