// The conversion settings of one format_string directive (12 bytes): reset from the
// executable's default at every "%", then filled from the format.
#pragma once
#include "game/records/guest_record.h"

struct format_spec : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u8, flags, 0);
    GUEST_FIELD(u8, sign, 1);  // sign character, 0 = none
    GUEST_FIELD(s32, width, 4);
    GUEST_FIELD(s32, precision, 8);
    using guest_record::guest_record;
};
