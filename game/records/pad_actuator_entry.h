// The capability tables a port's configuration fills in its information
// buffer: one actuator entry (5 bytes, from the answer to command 0x46) and
// one combination header (8 bytes, from the answer to command 0x47).
#pragma once
#include "game/records/guest_record.h"

struct pad_actuator_entry : guest_record {
    static constexpr u32 record_size = 5;
    GUEST_FIELD(u8, function, 0);     // answer byte 4
    GUEST_FIELD(u8, sub_function, 1);  // answer byte 5 & 0x7f
    // Byte 2 is read two ways: pad_actuator_enable takes it as the level flag
    // (non-zero: the output byte is an 8-bit level; 0: only bit 0 counts),
    // pad_actuator_align_done as the output positions the actuator asks for
    // (0 counts as 1).
    GUEST_FIELD(u8, full_level, 2);
    GUEST_FIELD(u8, positions, 2);
    GUEST_FIELD(u8, power, 3);        // what it draws, in units of the frame budget
    GUEST_FIELD(u8, sub_flag, 4);     // answer byte 5 >> 7
    using guest_record::guest_record;
};

struct pad_combination_header : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u8, data_count, 0);  // data bytes of the combination
    GUEST_FIELD(u32, data, 4);       // address of its data bytes
    using guest_record::guest_record;
};
