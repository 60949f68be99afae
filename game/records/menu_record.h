// `menu_record`: the open memory-card menu (1332 bytes from the game heap;
// its address is in `menu_active`).
#pragma once
#include "game/records/guest_record.h"

struct menu_record : guest_record {
    static constexpr u32 record_size = 1332;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u32, image_buffer, 4);    // save_image being built, listed or checked; 0 none
    GUEST_FIELD(u32, write_copy, 8);      // image_buffer + 8192
    GUEST_ARRAY(u32, read_buffer, 12, 2); // per slot, for loading; 0 none
    GUEST_FIELD(u16, port_code, 1322);    // 16 x slot being worked on
    GUEST_FIELD(u32, page, 1328);
    using guest_record::guest_record;
};
