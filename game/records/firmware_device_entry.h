// An entry of the firmware's device table (firmware data in low RAM): the
// device's name and its routines.
#pragma once
#include "game/records/guest_record.h"

struct firmware_device_entry : guest_record {
    static constexpr u32 record_size = 80;
    GUEST_FIELD(u32, name, 0);        // address of the device name, 0 for an unused entry
    GUEST_FIELD(u32, first_file, 52); // the device's first-file routine
    using guest_record::guest_record;
};
