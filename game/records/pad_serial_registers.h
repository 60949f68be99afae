// The registers the controller driver reaches through its words: the
// controller serial port, and the interrupt status register with the mask
// register after it.
#pragma once
#include "game/records/guest_record.h"

struct pad_serial_registers : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u8, data, 0);       // one byte out, one byte in
    GUEST_FIELD(u16, status, 4);
    GUEST_FIELD(u16, mode, 8);
    GUEST_FIELD(u16, control, 10);
    GUEST_FIELD(u16, baud, 14);
    using guest_record::guest_record;
};

struct interrupt_registers : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, status, 0);  // a written 0 bit acknowledges that line
    GUEST_FIELD(u32, mask, 4);
    using guest_record::guest_record;
};
