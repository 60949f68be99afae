// `help_hint`: one of the 16 records of the help-hint table (24 bytes); the
// level code fills the text-id list of the records its help list names.
#pragma once
#include "game/records/guest_record.h"

struct help_hint : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u8, key, 0);
    GUEST_FIELD(u32, text_list, 8);  // list of help text ids, 0 none
    using guest_record::guest_record;
};
