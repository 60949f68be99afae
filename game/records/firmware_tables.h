// The firmware's own records that the card set-up patches: a function table
// (the B(57h) and B(56h) calls return the B0 and C0 tables), the exception
// handler's code with the instruction pair that loads the address of its
// hook site, that site, and the pad routine's code. They are console code and
// tables in low RAM, described only as far as the patches reach.
#pragma once
#include "game/records/guest_record.h"

struct firmware_function_table : guest_record {
    static constexpr u32 record_size = 4 * 0x5c;
    static constexpr u32 c0_exception_handler = 6, b0_pad_routine = 0x5b;
    GUEST_ARRAY(u32, function, 0, 0x5c);  // routine addresses
    using guest_record::guest_record;
};

struct firmware_exception_handler : guest_record {
    static constexpr u32 record_size = 120;
    GUEST_FIELD(u32, site_upper_load, 112);  // upper-immediate load of the hook site's address
    GUEST_FIELD(u32, site_lower_or, 116);    // the OR with its low 16 bits
    using guest_record::guest_record;
    u32 site() const { return (site_upper_load() << 16) + (site_lower_or() & 0xffff); }
};

struct firmware_hook_site : guest_record {
    static constexpr u32 record_size = 60;
    GUEST_ARRAY(u32, hook, 40, 5);  // the five words copied in
    using guest_record::guest_record;
    u32 end() const { return at + record_size; }  // the address after the last copied word
};

struct firmware_pad_routine : guest_record {
    static constexpr u32 record_size = 6540;
    GUEST_ARRAY(u32, patched, 2504, 5);  // the five words copied in
    GUEST_FIELD(u32, nop_slot, 6536);    // an instruction replaced by a no-operation
    using guest_record::guest_record;
};
