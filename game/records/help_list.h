// `help_list`: the help-hint handlers a level image brings (its header word
// 2), entered into consecutive help-hint records from the first with the key.
#pragma once
#include "game/records/guest_record.h"

struct help_list : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, key, 0);
    GUEST_FIELD(u16, count, 2);
    GUEST_FIELD(u32, lists, 4);  // count handler addresses (help-hint handlers of the image)
    using guest_record::guest_record;
    u32 list(u32 i) const { return guest_read32(*ctx, lists() + 4 * i); }
};
