// `shatter_piece_entry`: one primitive entry of the shatter object's piece
// mesh in the image's data (disc data, read only).
#pragma once
#include "game/records/guest_record.h"

struct shatter_piece_entry : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, kind, 0);              // 3: a triangle, which becomes a piece
    GUEST_ARRAY(s16, vertex_index, 4, 3);   // into the piece vertex list
    GUEST_FIELD(u16, colour_lookup, 12);    // 0: no texture words
    GUEST_FIELD(u32, texture_word_a, 16);
    GUEST_FIELD(u32, texture_word_b, 20);
    GUEST_ARRAY(u16, colour_key, 24, 3);
    using guest_record::guest_record;
};
