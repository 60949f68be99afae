// Expanding puff particles, a particle type: its element `puff_particle` (a
// point of the shell at full size), its parameter block `puff_params` and its
// state area `puff_state`.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"

// Group flags of this type (besides the particle_group_bits).
namespace puff_bits {
constexpr u32 fade_with_progress = 0x10000;    // colour toward the effect far colour
constexpr u32 shrink_with_progress = 0x20000;  // quads to nothing at full size
}  // namespace puff_bits

struct puff_particle : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, offset, 0, 3);  // from the centre at full size, world units
    using guest_record::guest_record;
};

struct puff_params : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u16, radius_min, 0);
    GUEST_FIELD(u16, radius_max, 2);
    GUEST_FIELD(s16, duration, 4);       // frames from a point to full size
    GUEST_FIELD(s16, depth_bias, 6);
    GUEST_ARRAY(s16, drift, 8, 3);       // 1/16 unit per frame, in the group's local frame
    GUEST_ARRAY(s16, acceleration, 16, 3);  // added to the drift every frame, world frame
    GUEST_FIELD(u16, texture_frame, 24);
    GUEST_FIELD(s8, blending, 26);       // negative opaque, else the GPU semi-transparency mode
    GUEST_FIELD(u8, size, 27);           // quad half-size; 0: half the texture frame's
    GUEST_FIELD(u32, colour_keys, 28);
    GUEST_FIELD(s16, first_frame, 32);   // negative: back from the ramp's last frame
    GUEST_FIELD(s16, last_frame, 34);
    GUEST_FIELD(u32, flags, 36);         // ORed into the group flags
    using guest_record::guest_record;
};

struct puff_state : guest_record {
    static constexpr u32 record_size = 72;
    GUEST_ARRAY(s32, centre, 0, 3);        // 1/16 world unit
    GUEST_SUBRECORD(gte_matrix, matrix, 16);  // progress on the diagonal, centre / 16
    GUEST_ARRAY(s16, drift, 48, 3);        // world frame
    GUEST_FIELD(u16, progress, 56);        // 0 a point, 4096 full size
    GUEST_FIELD(s16, progress_step, 58);
    GUEST_FIELD(u32, colour_table, 64);
    GUEST_FIELD(s16, colour, 68);          // ramp frame x 128
    GUEST_FIELD(s16, colour_step, 70);
    using guest_record::guest_record;
};
