// `texture_scroll_pair`: a 4-byte entry of a level's texture-scroll table
// (disc data): the two materials handed to texture_scroll_init.
#pragma once
#include "game/records/guest_record.h"

struct texture_scroll_pair : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, destination, 0);  // material numbers
    GUEST_FIELD(u16, source, 2);
    using guest_record::guest_record;
};
