// `skeleton_record`: word 0 of an object's model instance, made by
// model_instance_create in one heap block: a draw node of list 2 that points
// at the loaded model, then the part states, the 112-byte bone records
// (bone_record, game/records/skeleton.h) and the part work buffers.
#pragma once
#include "game/records/draw_list.h"
#include "game/records/guest_record.h"
#include "game/records/model_skeleton.h"

// Flags (+12), as the object passes use them.
constexpr u32 skeleton_idle = 0x20;          // not animated while the model is not drawn
constexpr u32 skeleton_full_bright = 0x600;

struct skeleton_record : guest_record {
    static constexpr u32 record_size = 52;  // part states, bones and buffers follow
    GUEST_SUBRECORD(draw_node, node, 0);
    GUEST_FIELD(u32, flags, 12);
    GUEST_FIELD(u32, draw_matrix, 20);  // the node's user word: the transform the model is drawn with,
                                        // parent of every bone without bone_flags::has_parent
    GUEST_FIELD(u16, part_count, 28);
    GUEST_FIELD(u16, bone_count, 30);
    GUEST_FIELD(u32, parts, 32);        // the part states (16 bytes each)
    GUEST_FIELD(u32, bones, 36);
    GUEST_FIELD(u32, model_header, 40);
    GUEST_FIELD(u32, source, 44);       // the skeleton file, or 0; its word +8: the bone offset table
    GUEST_FIELD(u32, bound, 48);        // the model's bound record, or 0
    using guest_record::guest_record;
    static constexpr u32 has_offset_table = 0x02;  // the bones come from the skeleton file
    static constexpr u32 frozen = 0x20;            // matrices not updated (skeleton_idle)
    static constexpr u32 morph_at_draw = 0x80;     // the vertex stage blends morphing parts
    // Bone animation and the deform pass (the draw lists' pre/post functions).
    static constexpr u32 list_animated = 0x04;     // animated by model_list_animate
    static constexpr u32 skin_shortcut = 0x04;     // deform: the conjugate pose as the relative rotation
    static constexpr u32 skin_pass = 0x08;
    static constexpr u32 deform_pass = 0x10;       // morph step (skin too with skin_pass)
    static constexpr u32 alternative_skin = 0x40;
    model_part_state part(u32 i) const { return model_part_state(*ctx, parts() + model_part_state::record_size * i); }
};
