// Frames of the motion steps: the vectors and angles they hand to the maths
// routines live on the guest stack, above the callees' home slots.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"

// One long vector: a direction, a position or a velocity being worked on.
struct vector_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, vector, 16);
    GUEST_SUBRECORD(short_vector, angles, 16);  // the same room, where a step works angles instead
    using guest_record::guest_record;
};

// A long vector and the angles worked out from it (the move steps' place and turn commands).
struct vector_angles_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + short_vector::record_size;
    GUEST_SUBRECORD(long_vector, vector, 16);
    GUEST_SUBRECORD(short_vector, angles, 28);
    using guest_record::guest_record;
};

// Two long vectors, with `spare` bytes after them that the game reserves too.
template <u32 spare>
struct two_vectors_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size + spare;
    GUEST_SUBRECORD(long_vector, first, 16);
    GUEST_SUBRECORD(long_vector, second, 28);
    GUEST_SUBRECORD(short_vector, angles, 28);  // the second vector's room, where angles are worked
    using guest_record::guest_record;
};

// Angles alone, for a rotation rebuilt from them.
struct angles_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, angles, 16);
    using guest_record::guest_record;
};
