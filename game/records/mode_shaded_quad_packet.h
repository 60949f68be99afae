// `gpu_mode_shaded_quad_packet`: a draw-mode packet followed by a shaded quad,
// 44 bytes (level 6b's console gauge: its background and its fill).
#pragma once
#include "game/records/gpu_packet.h"

struct gpu_mode_shaded_quad_packet : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_SUBRECORD(gpu_mode_packet, mode, 0);
    GUEST_SUBRECORD(gpu_shaded_quad_packet, quad, 8);
    GUEST_FIELD(u8, command, 15);  // the top byte of the first corner's colour word
    using guest_record::guest_record;
};
