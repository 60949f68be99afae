// `scroll_window`: the extra block of a texture-scrolling beam mesh: the
// largest row the window's bottom may take and the jump back past it.
#pragma once
#include "game/records/guest_record.h"

struct scroll_window : guest_record {
    static constexpr u32 record_size = 2;
    GUEST_FIELD(u8, limit, 0);
    GUEST_FIELD(u8, step, 1);
    using guest_record::guest_record;
};
