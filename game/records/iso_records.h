// The disc's own ISO 9660 records as the file search walks them in its sector
// buffer. Their words are little-endian and unaligned, so they are declared
// as byte arrays and read a byte at a time.
#pragma once
#include "game/records/guest_record.h"

// The primary volume descriptor (sector 16).
struct iso_volume_descriptor : guest_record {
    static constexpr u32 record_size = 2048;
    GUEST_FIELD(u8, type, 0);
    GUEST_ARRAY(u8, identifier, 1, 5);            // "CD001"
    GUEST_ARRAY(u8, path_table_sector, 140, 4);   // little-endian path table location
    using guest_record::guest_record;
};

// One record of the little-endian path table; the next starts
// 8 + L + (L & 1) bytes further on.
struct iso_path_table_entry : guest_record {
    static constexpr u32 record_size = 8 + 255;
    GUEST_FIELD(u8, name_length, 0);  // L; 0 ends the table
    GUEST_ARRAY(u8, extent, 2, 4);    // first sector of the directory
    GUEST_FIELD(u8, parent, 6);       // low byte of the 16-bit parent number
    GUEST_ARRAY(u8, name, 8, 255);
    using guest_record::guest_record;
};

// One directory record; the next starts `length` bytes further on.
struct iso_directory_entry : guest_record {
    static constexpr u32 record_size = 33 + 222;
    GUEST_FIELD(u8, length, 0);  // 0 ends the directory
    GUEST_ARRAY(u8, extent, 2, 4);
    GUEST_ARRAY(u8, size, 10, 4);
    GUEST_FIELD(u8, name_length, 32);
    GUEST_ARRAY(u8, name, 33, 222);
    using guest_record::guest_record;
};
