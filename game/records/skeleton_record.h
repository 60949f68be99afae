// `skeleton_record`: word 0 of an object's model instance, made by
// model_instance_create.
#pragma once
#include "game/records/guest_record.h"

// Flags (+12).
constexpr u32 skeleton_idle = 0x20;          // not animated while the model is not drawn
constexpr u32 skeleton_full_bright = 0x600;

struct skeleton_record : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u32, flags, 12);
    GUEST_FIELD(u32, draw_matrix, 20);  // a matrix the model is drawn with instead, or 0
    GUEST_FIELD(u16, bone_count, 30);
    GUEST_FIELD(u32, key_record, 32);
    GUEST_FIELD(u32, bones, 36);        // 112-byte bone records
    GUEST_FIELD(u32, model_header, 40);
    using guest_record::guest_record;
};
