// Level 6d's attached part: its private block (object +188), which begins
// with its one-sphere collision body, and what it reads of its entity record
// (the spawn template carries the same words while the part is created).
#pragma once
#include "game/records/collision_body.h"
#include "game/records/collision_shape.h"
#include "game/records/guest_record.h"

namespace attached_part_bits {
constexpr u32 pass_hits = 0x1;    // hits go on to the parent
constexpr u32 double_hits = 0x2;  // a passed hit's amount doubled (at most 255)
}  // namespace attached_part_bits

struct attached_part_block : guest_record {
    static constexpr u32 record_size = 256;
    GUEST_SUBRECORD(collision_body, body, 0);
    GUEST_SUBRECORD(collision_prim, prim, 76);
    GUEST_SUBRECORD(collision_shape, shape, 200);
    GUEST_SUBRECORD(collision_shape, follow_shape, 228);  // tail: the followed matrix
    using guest_record::guest_record;
};

struct attached_part_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(s32, radius, 52);   // of the collision sphere (read from the spawn template)
    GUEST_FIELD(u32, matrix, 56);   // the gte_matrix the part follows
    GUEST_FIELD(u32, offset, 60);   // short_vector: the part's point in that matrix's frame
    GUEST_FIELD(u32, flags, 64);    // attached_part_bits::
    using guest_record::guest_record;
};
