// The part states of a model instance (skeleton_record) and the model's
// 76-byte item in a view.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/item_lighting.h"
#include "game/records/view_item.h"

namespace model_part_draw_bits {
constexpr u16 own_word = 0x1;  // with draw_word: drawn another way
constexpr u16 hidden = 0x2;
constexpr u16 unlit = 0x20;
}  // namespace model_part_draw_bits

struct model_part_state : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_ARRAY(u16, words, 0, 4);
    GUEST_FIELD(u16, current, 8);      // 0xffff when made
    GUEST_FIELD(u16, buffer_entries, 10);
    GUEST_FIELD(u32, buffer, 12);      // 8 bytes per entry
    // Part state 0 as the animation step writes it for models without an
    // animation resource: the key pair and the blend between them.
    GUEST_FIELD(u16, key_a, 2);
    GUEST_FIELD(u16, key_b, 4);
    GUEST_FIELD(u16, blend, 6);        // 0..4095 towards key_b
    GUEST_FIELD(u16, previous_blend, 8);
    // The same halfword +2 as the collision tests read it: the mesh of group 0
    // that holds the list-sphere vertices.
    GUEST_FIELD(u16, sphere_mesh, 2);
    // The same halfword +2 as level objects with two looks set it: the model
    // variant shown (a breakable object: 1 intact, 0 destroyed).
    GUEST_FIELD(u16, model_variant, 2);
    // The same words as the model renderer reads them.
    GUEST_FIELD(u16, draw_flags, 0);   // model_part_draw_bits::
    GUEST_FIELD(u16, frame, 2);        // the part's frame (model_mesh) to draw
    GUEST_FIELD(s16, draw_word, 6);
    GUEST_FIELD(u32, vertex_source, 12);
    // The morph as the model renderer reads it.
    GUEST_FIELD(u16, morph_target, 4);  // mesh index of the target
    GUEST_FIELD(u16, morph_factor, 6);  // 0 none .. 4096 the target
    using guest_record::guest_record;
};

struct model_item : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_SUBRECORD(view_item, head, 0);  // draw_routine is set by the object code
    GUEST_FIELD(u32, renderers, 48);      // the model primitive renderer table
    GUEST_FIELD(u16, sub_table_order, 52);  // 0: no private ordering sub-table
    GUEST_FIELD(u16, sub_table_shift, 54);
    GUEST_SUBRECORD(item_lighting, lighting, 28);
    static constexpr u32 flag_whole_on_screen = 0x80;  // item flags: no screen test
    static constexpr u32 lighting_offset = 28;  // +28..+47 cleared when made
    static constexpr u32 lighting_bytes = 20;
    using guest_record::guest_record;
};
