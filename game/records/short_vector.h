// `short_vector`: x, y, z as signed halfwords and a spare halfword; unit
// directions (4096 = 1.0), small positions and angle triples.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/guest_record.h"

struct short_vector : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, v, 0, 3);
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, y, 2);
    GUEST_FIELD(s16, z, 4);
    GUEST_FIELD(u16, spare, 6);
    GUEST_FIELD(u32, xy_word, 0);   // x | y << 16, as the coprocessor takes it
    GUEST_FIELD(u32, z_word, 4);    // z with the spare halfword above it
    using guest_record::guest_record;
};

// The squared distance from `a` to `b` over halfword differences, summed as
// an unsigned word (three squares of up to 32768 pass 2^31).
inline u32 halfword_squared_distance(const short_vector& a, const short_vector& b) {
    u32 sum = 0;
    for (u32 k = 0; k < 3; ++k) {
        const s32 d = (s16)(b.v(k) - a.v(k));
        sum += (u32)(d * d);
    }
    return sum;
}

// A point of the game's data that no routine writes (zeros): the local point
// projected as an object's, a mesh instance's or a model item's own origin,
// and the point a grab's facing is measured toward.
GUEST_GP_GLOBAL(short_vector, model_reference_point, 2280, 0x800f04f8);
