// One entry of the sound-RAM block table: address word with its free and end
// flags, and the block's size in bytes.
#pragma once
#include "game/records/guest_record.h"

struct spu_block_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, address_word, 0);
    GUEST_FIELD(u32, size, 4);
    using guest_record::guest_record;

    static constexpr u32 free_flag = 0x80000000;
    static constexpr u32 end_flag = 0x40000000;
    static constexpr u32 address_mask = 0x0fffffff;
    static constexpr u32 empty = 0x2fffffff;  // swept by the tidy
    u32 address() const { return address_word() & address_mask; }
    bool is_free() const { return (address_word() & free_flag) != 0; }
    bool is_end() const { return (address_word() & end_flag) != 0; }
};
