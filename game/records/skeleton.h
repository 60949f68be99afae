// An animated model's skeleton: an array of 112-byte bones, each with a local
// matrix (relative to its parent) and a world matrix, an optional table of
// parent indices and offsets, and the bone groups animations bind to.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/quaternion.h"
#include "game/records/skeleton_record.h"

struct bone_offset_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, x, 0);               // offset from the parent, in its frame
    GUEST_FIELD(s16, y, 2);
    GUEST_FIELD(s16, z, 4);
    GUEST_FIELD(u8, parent, 6);
    GUEST_FIELD(u8, bone_flags, 7);       // the bone's flags word when the instance is made
    GUEST_FIELD(u32, xy_word, 0);         // x | y << 16, as the coprocessor takes it
    GUEST_FIELD(u32, z_word, 4);          // z with the parent and flags bytes above it
    using guest_record::guest_record;
};

struct bone_record : guest_record {
    static constexpr u32 record_size = 112;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u32, binding, 4);
    GUEST_FIELD(u32, group, 8);
    GUEST_FIELD(u32, reserved, 12);
    GUEST_SUBRECORD(gte_matrix, local, 16);
    GUEST_SUBRECORD(gte_matrix, world, 48);
    GUEST_ARRAY(s16, rotation_a, 80, 7);  // a quaternion (4096, 0, 0, 0 when made) and a position
    GUEST_ARRAY(s16, rotation_b, 96, 7);
    // As bone animation reads the bone (model_bone): the binding's time
    // pointer, animation and blend marker, the held and current poses.
    GUEST_FIELD(u32, time, 4);             // address of the s32 time (20.12)
    GUEST_FIELD(u32, animation, 8);        // bone_animation, 0 = none
    GUEST_FIELD(u32, blend_marker, 12);    // key-index entry at which blending in ends
    GUEST_SUBRECORD(quaternion, held_pose, 80);
    GUEST_ARRAY(s16, held_translation, 88, 3);
    GUEST_SUBRECORD(quaternion, pose, 96);
    GUEST_ARRAY(s16, pose_translation, 104, 3);
    using guest_record::guest_record;
};
using model_bone = bone_record;

namespace bone_anim_flags {  // bone flags (+0) read by bone animation
constexpr u32 transform_keys = 0x2;  // 16-byte keys, translation evaluated
constexpr u32 scale_keys = 0x4;      // the translation keys scale the joint offset
constexpr u32 skipped = 0x8 | 0x10;  // both: the bone is skipped
constexpr u32 no_rotation = 0x8 | 0x40;
constexpr u32 no_translation = 0x10 | 0x80;
constexpr u32 blend_from_start = 0x100;
constexpr u32 blend_from_end = 0x200;
constexpr u32 blend_take_pose = 0x400;
constexpr u32 accumulate = 0x800;
}  // namespace bone_anim_flags

namespace bone_flags {
constexpr u32 has_parent = 0x01;            // parent from the offset table, else the root matrix
constexpr u32 own_offset = 0x02 | 0x10;     // offset from the local translation
constexpr u32 table_offset_after_all = 0x20;
constexpr u32 keep_rotation = 0x40;
constexpr u32 keep_translation = 0x80;
constexpr u32 binding_bits = 0x100 | 0x200;
}  // namespace bone_flags

struct bone_group : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, first_bone, 8);
    GUEST_FIELD(u16, bone_count, 10);
    using guest_record::guest_record;
};

// Bone `index` of a skeleton's bone records.
inline bone_record skeleton_bone(const skeleton_record& s, u32 index) {
    return bone_record(*s.ctx, s.bones() + bone_record::record_size * index);
}
