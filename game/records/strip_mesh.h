// The mesh tables routines fill with fixed values (the strip tables, the
// armed unit's ground disc): a vertex of 8 bytes and a face record of 32.
#pragma once
#include "game/records/guest_record.h"

struct strip_vertex : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, v, 0, 3);
    GUEST_FIELD(u16, mark, 6);        // the strips' marks, the disc's shade step
    using guest_record::guest_record;
};

struct strip_face : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, kind, 0);        // 3 and 4: that many indices; 5 and 8: two
    GUEST_ARRAY(s16, index, 4, 4);
    GUEST_FIELD(s32, marker, 12);     // -1
    GUEST_FIELD(u32, word_a, 16);
    GUEST_FIELD(u32, word_b, 20);
    using guest_record::guest_record;
};
