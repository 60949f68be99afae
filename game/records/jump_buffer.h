// Register buffer of the game's interrupt dispatcher (12 words): what
// jump_buffer_save stores and the firmware's interrupt hook resumes.
#pragma once
#include "game/records/guest_record.h"

struct jump_buffer : guest_record {
    static constexpr u32 record_size = 48;
    static constexpr u32 ra_offset = 0;
    static constexpr u32 sp_offset = 4;
    static constexpr u32 fp_offset = 8;
    static constexpr u32 s0_offset = 12;  // s0-s7 up to +40
    static constexpr u32 gp_offset = 44;
    using guest_record::guest_record;
    u32 ra() const { return read32(ra_offset); }
    u32 sp() const { return read32(sp_offset); }
    void set_sp(u32 v) const { write32(sp_offset, v); }
};
