// `redirector_face`: one of the four faces a beam redirector keeps in its
// private block: two points of the face and its outward normal, in the
// redirector's own axes.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"

struct redirector_face : guest_record {
    static constexpr u32 record_size = 48;
    static constexpr u32 count = 4;
    GUEST_SUBRECORD(short_vector, p0, 0);
    GUEST_SUBRECORD(short_vector, p1, 16);
    GUEST_SUBRECORD(long_vector, normal, 32);  // 4096 long
    using guest_record::guest_record;
};
