// `process_node`: the 24-byte header of an entry of the process list, a
// circular list kept in priority order with its head as its own node.
#pragma once
#include "game/records/guest_record.h"

namespace process_kind {
constexpr u32 head = 1;
constexpr u32 developer_menu = 2;
constexpr u32 camera = 3;
}  // namespace process_kind
namespace process_bits {
constexpr u32 run_while_paused = 0x1;
}

struct process_node : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, next, 0);      // toward higher priority
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, update, 8);    // callbacks: guest addresses, 0 none
    GUEST_FIELD(u32, draw, 12);
    GUEST_FIELD(u32, destroy, 16);
    GUEST_FIELD(s16, priority, 20);
    GUEST_FIELD(u8, kind, 22);
    GUEST_FIELD(u8, flags, 23);
    using guest_record::guest_record;
};
