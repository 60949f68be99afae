// One 36-byte entry of the resource archive's table (the table belongs to the
// game executable). The loader writes the load and unpacked addresses.
#pragma once
#include "game/records/guest_record.h"

struct archive_entry : guest_record {
    static constexpr u32 record_size = 36;
    static constexpr u32 flags_offset = 4;
    static constexpr u32 type_offset = 8;
    static constexpr u32 sector_offset = 12;
    static constexpr u32 load_address_offset = 16;
    static constexpr u32 unpacked_address_offset = 20;
    static constexpr u32 size_offset = 24;
    static constexpr u32 unpacked_offset = 28;  // bits 0-23 unpacked size, byte 31 margin in words
    static constexpr u32 checksum_offset = 32;

    // Flag bits (the loader tests the low byte of the flags word).
    static constexpr u32 flag_container = 0x04;
    static constexpr u32 flag_compressed = 0x10;
    static constexpr u32 flag_no_handler = 0x20;

    archive_entry(guest_context& c, u32 table, u32 index) : guest_record(c, table + record_size * index) {}
    u32 flags() const { return read32(flags_offset) & 0xff; }
    bool container() const { return flags() & flag_container; }
    bool compressed() const { return flags() & flag_compressed; }
    bool no_handler() const { return flags() & flag_no_handler; }
    u32 type() const { return read32(type_offset); }
    u32 sector() const { return read32(sector_offset); }
    u32 load_address() const { return read32(load_address_offset); }
    u32 unpacked_address() const { return read32(unpacked_address_offset); }
    u32 size() const { return read32(size_offset); }
    u32 unpacked_size() const { return read32(unpacked_offset) & 0xffffff; }
    u32 margin_words() const { return read8(unpacked_offset + 3); }
    u32 checksum() const { return read32(checksum_offset); }
    void set_load_address(u32 v) const { write32(load_address_offset, v); }
    void set_unpacked_address(u32 v) const { write32(unpacked_address_offset, v); }
};

// Header of one record inside a container entry's data; the data follows it.
struct archive_record : guest_record {
    static constexpr u32 header_size = 16;
    static constexpr u32 end_marker = 0xffffffffu;
    using guest_record::guest_record;
    u32 entry_index() const { return read32(0); }
    u32 type() const { return read32(4); }
    u32 data_size() const { return read32(8); }
    u32 data() const { return at + header_size; }
    // The next record starts after the data, rounded up to a word.
    u32 following() const { return data() + ((data_size() + 3) & ~3u); }
};
