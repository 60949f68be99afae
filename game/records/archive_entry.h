// The resource archive's records: the 36-byte entries of its table (the table
// belongs to the game executable; the loader writes the load and unpacked
// addresses), the records inside a container entry's data, and the slots of
// the type handler table.
#pragma once
#include "game/records/guest_record.h"

struct archive_entry : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u8, flags, 4);  // low byte of the flags word: the loader tests only this byte
    GUEST_FIELD(u32, type, 8);
    GUEST_FIELD(u32, sector, 12);  // counted from the archive's first sector
    GUEST_FIELD(u32, load_address, 16);
    GUEST_FIELD(u32, unpacked_address, 20);
    GUEST_FIELD(u32, size, 24);            // bytes on the disc (packed size when compressed)
    GUEST_FIELD(u32, unpacked_word, 28);   // bits 0-23 unpacked size, byte 31 margin in words
    GUEST_FIELD(u8, margin_words, 31);
    GUEST_FIELD(u32, checksum, 32);

    static constexpr u8 flag_container = 0x04;
    static constexpr u8 flag_compressed = 0x10;
    static constexpr u8 flag_no_handler = 0x20;

    using guest_record::guest_record;
    bool container() const { return flags() & flag_container; }
    bool compressed() const { return flags() & flag_compressed; }
    bool no_handler() const { return flags() & flag_no_handler; }
    u32 unpacked_size() const { return unpacked_word() & 0xffffff; }
};

// Header of one record inside a container entry's data; the data follows it.
struct archive_record : guest_record {
    static constexpr u32 record_size = 16;
    static constexpr u32 end_marker = 0xffffffffu;  // in place of the next header
    GUEST_FIELD(u32, entry_index, 0);
    GUEST_FIELD(u32, type, 4);
    GUEST_FIELD(u32, data_size, 8);
    using guest_record::guest_record;
    u32 data() const { return at + record_size; }
    // The next record starts after the data, rounded up to a word.
    u32 following() const { return data() + ((data_size() + 3) & ~3u); }
};

// One slot of the type handler table; the loader calls only through the handler.
struct archive_type_handler : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, set, 0);
    GUEST_FIELD(u32, handler, 4);
    using guest_record::guest_record;
};
