// `keyframe_track_record`: a keyframe track that an owner object creates and
// plays; other objects ask the owner for it and request frames on it. Two
// tables hold one key entry per frame.
#pragma once
#include "game/records/guest_record.h"

namespace keyframe_track_bits {
constexpr u16 frame_requested = 0x10;  // a frame other than the current one was asked for
constexpr u16 cleared_by_none = 0x20;  // cleared by a request for no frame
constexpr u16 cleared_by_same = 0x40;  // cleared by a request for the current frame
}  // namespace keyframe_track_bits

struct keyframe_track_record : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, keys_a, 4);          // keyframe_key_a per frame
    GUEST_FIELD(u32, keys_b, 8);          // keyframe_key_b per frame
    GUEST_FIELD(s16, current_frame, 12);
    GUEST_FIELD(u16, flags, 14);          // keyframe_track_bits:: and the owner's own bits
    GUEST_FIELD(u16, requested_frame, 16);  // the last request other than the current frame
    GUEST_FIELD(u32, pair, 24);           // keyframe_pair, or 0
    using guest_record::guest_record;
};

// The two per-frame entries; only their leading words move with a request.
struct keyframe_key_a : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, word, 0);
    GUEST_FIELD(u16, half, 4);
    using guest_record::guest_record;
};

struct keyframe_key_b : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_ARRAY(u32, word, 0, 3);
    using guest_record::guest_record;
};

struct keyframe_pair : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_ARRAY(u16, half, 0, 2);
    using guest_record::guest_record;
};
