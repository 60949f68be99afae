// The memory-card manager's one record (92 bytes at 0x8010569c): the running
// background operation, its file, the completion callback and the per-slot
// new-card bookkeeping.
#pragma once
#include "game/records/guest_record.h"

namespace card_operation {
constexpr s32 idle = 0, check = 1, load_dir = 2, read = 3, write = 4;
}

// Result codes of the card operations and services.
namespace card_result {
constexpr s32 ok = 0, no_card = 1, error = 2, new_card = 3, changed = 4, no_file = 5, exists = 6, no_room = 7;
constexpr s32 busy = -1;
}  // namespace card_result

struct card_manager_state : guest_record {
    static constexpr u32 record_size = 92;
    static constexpr u32 path_size = 32;
    GUEST_FIELD(s32, operation, 0);
    GUEST_FIELD(s32, result, 4);
    GUEST_FIELD(s32, done, 8);
    GUEST_FIELD(u32, port_seen, 12);
    GUEST_FIELD(s32, port, 16);
    GUEST_FIELD(s32, file_handle, 20);
    GUEST_FIELD(s32, file_offset, 24);
    GUEST_FIELD(s32, file_length, 28);
    GUEST_FIELD(u32, file_buffer, 32);
    GUEST_ARRAY(u8, path, 36, 32);
    GUEST_FIELD(u32, callback, 68);
    GUEST_ARRAY(s32, report_new, 72, 2);
    GUEST_ARRAY(s32, frames_since_check, 80, 2);
    GUEST_FIELD(u32, saved_callback, 88);
    using guest_record::guest_record;
    u32 slot() const { return (u32)port() >> 4; }
    u32 port_bit() const { return 1u << (port() & 31); }
};
