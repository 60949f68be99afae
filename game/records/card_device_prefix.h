// `card_device_prefix`: the six bytes that start every memory card path: the
// executable's template text (it ends at its first NUL within the six) with
// the port's two digits in bytes 2 and 3 ('0' + port / 16, '0' + port % 16).
#pragma once
#include "game/records/guest_record.h"

struct card_device_prefix : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_ARRAY(u8, text, 0, 6);
    GUEST_FIELD(u8, port_high_digit, 2);
    GUEST_FIELD(u8, port_low_digit, 3);
    using guest_record::guest_record;
};
