// `text_mesh`: a laid-out text made by the font code.
#pragma once
#include "game/records/guest_record.h"

struct text_mesh : guest_record {
    static constexpr u32 record_size = 84;
    GUEST_FIELD(u8, char_count, 82);
    using guest_record::guest_record;
};
