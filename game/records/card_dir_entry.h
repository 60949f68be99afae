// A directory entry as the firmware's first-file and next-file calls fill it
// (40 bytes).
#pragma once
#include "game/records/guest_record.h"

struct card_dir_entry : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_ARRAY(u8, name, 0, 20);
    GUEST_FIELD(u32, attributes, 20);
    GUEST_FIELD(u32, size, 24);
    GUEST_ARRAY(u32, firmware_words, 28, 3);  // further firmware words
    GUEST_ARRAY(u32, name_words, 0, 5);       // the name as words, as the save list clears it
    using guest_record::guest_record;
};
