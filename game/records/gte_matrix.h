// `gte_matrix`: a 3 x 3 rotation of signed 16-bit values (4096 = 1.0, row by
// row) with a 32-bit translation.
#pragma once
#include "game/records/guest_record.h"

struct gte_matrix : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_ARRAY(s16, m, 0, 9);
    GUEST_FIELD(u16, spare, 18);
    GUEST_ARRAY(s32, t, 20, 3);
    // The 3 x 3 part as the five words the geometry coprocessor takes
    // (element 2,2 in the low half of the last, the spare halfword above it).
    GUEST_ARRAY(u32, rotation_word, 0, 5);
    using guest_record::guest_record;
    s16 at_rc(u32 r, u32 c) const { return m(3 * r + c); }
    void set_rc(u32 r, u32 c, s32 v) const { set_m(3 * r + c, (s16)v); }
    // The 3 x 3 part to the identity; the translation is left as it is.
    void set_rotation_identity() const {
        for (u32 i = 0; i < m_count; ++i) set_m(i, i % 4 == 0 ? 4096 : 0);
    }
    // The identity with no translation.
    void set_identity() const {
        set_rotation_identity();
        for (u32 i = 0; i < t_count; ++i) set_t(i, 0);
    }
};
