// The answer of one controller port as the driver publishes it (34 bytes),
// and the 8-byte controller data it holds: for a direct controller at the
// start of the buffer, for a multitap in four slot blocks from +2.
#pragma once
#include "game/records/guest_record.h"

struct pad_controller_data : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u8, status, 0);    // 0 = valid data
    GUEST_FIELD(u8, type, 1);      // controller type in bits 4-7, data length in bits 0-3
    GUEST_FIELD(u16, buttons, 2);  // active low
    GUEST_ARRAY(u8, data, 0, 8);   // data(4) .. data(7): sticks, mouse movement
    using guest_record::guest_record;
    u32 type_nibble() const { return type() >> 4; }
};

struct pad_receive_buffer : guest_record {
    static constexpr u32 record_size = 34;
    static constexpr u32 multitap_type = 8;
    GUEST_FIELD(u8, status, 0);  // 0 = the last exchange delivered valid data; 0xff none
    GUEST_FIELD(u8, type, 1);
    GUEST_ARRAY(u8, bytes, 0, 34);
    using guest_record::guest_record;
    pad_controller_data controller() const { return pad_controller_data(*ctx, at); }
    pad_controller_data slot(u32 i) const { return pad_controller_data(*ctx, at + 2 + 8 * i); }
};
