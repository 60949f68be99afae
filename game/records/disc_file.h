// Records of disc files: the caller's 12-byte record filled by disc_file_find,
// and the disc library's 24-byte search record it is filled from.
#pragma once
#include "game/records/guest_record.h"

struct disc_file : guest_record {
    static constexpr u32 record_size = 12;
    static constexpr u32 position_offset = 0;  // minute, second, sector (BCD), fourth byte
    static constexpr u32 size_offset = 4;      // bytes, rounded up to a word
    static constexpr u32 name_offset = 8;      // the caller's name pointer
    using guest_record::guest_record;
    u32 size() const { return read32(size_offset); }
    u32 name() const { return read32(name_offset); }
};

struct cd_file_record : guest_record {
    static constexpr u32 record_size = 24;
    static constexpr u32 position_offset = 0;
    static constexpr u32 size_offset = 4;
    using guest_record::guest_record;
    u32 size() const { return read32(size_offset); }
};
