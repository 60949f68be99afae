// `ring_face`: a 32-byte face record of the ring mesh's face block, as the
// ring builder writes its last three (the first seven come from the main
// executable's fan builder).
#pragma once
#include "game/records/guest_record.h"

struct ring_face : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, kind, 0);            // 3: a triangle
    GUEST_ARRAY(s16, point, 4, 3);        // point numbers of the point block
    GUEST_FIELD(s16, spare, 10);
    GUEST_FIELD(u32, colour_word, 12);
    GUEST_FIELD(u32, texture_word_a, 16);
    GUEST_FIELD(u32, texture_word_b, 20);
    using guest_record::guest_record;
};
