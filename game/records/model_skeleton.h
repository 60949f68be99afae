// A model instance: one heap block holding a draw node of list 2 that points
// at the loaded model, a state and a work buffer per part and a record per
// bone; and the model's 76-byte item in a view.
#pragma once
#include "game/records/draw_list.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/render_view.h"

struct model_part_state : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_ARRAY(u16, words, 0, 4);
    GUEST_FIELD(u16, current, 8);      // 0xffff when made
    GUEST_FIELD(u16, buffer_entries, 10);
    GUEST_FIELD(u32, buffer, 12);      // 8 bytes per entry
    using guest_record::guest_record;
};

struct model_bone : guest_record {
    static constexpr u32 record_size = 112;
    GUEST_FIELD(u32, link, 0);
    GUEST_ARRAY(u32, words, 4, 3);
    GUEST_SUBRECORD(gte_matrix, local, 16);
    GUEST_SUBRECORD(gte_matrix, world, 48);
    GUEST_ARRAY(s16, rotation_a, 80, 7);  // a quaternion (4096, 0, 0, 0) and a position
    GUEST_ARRAY(s16, rotation_b, 96, 7);
    using guest_record::guest_record;
};

struct model_skeleton : guest_record {
    static constexpr u32 record_size = 52;  // part states, bones and buffers follow
    GUEST_SUBRECORD(draw_node, node, 0);
    GUEST_FIELD(u16, part_count, 28);
    GUEST_FIELD(u16, bone_count, 30);
    GUEST_FIELD(u32, parts, 32);
    GUEST_FIELD(u32, bones, 36);
    GUEST_FIELD(u32, model, 40);
    GUEST_FIELD(u32, skeleton_file, 44);
    GUEST_FIELD(u32, bound, 48);
    // Node flags taken from the model header.
    static constexpr u32 flag_own_skeleton = 0x2;
    using guest_record::guest_record;
    model_part_state part(u32 i) const { return model_part_state(*ctx, parts() + model_part_state::record_size * i); }
    model_bone bone(u32 i) const { return model_bone(*ctx, bones() + model_bone::record_size * i); }
};

struct model_item : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_SUBRECORD(view_item, head, 0);  // +24 is the item's draw function, set by the object code
    GUEST_FIELD(u32, renderers, 48);      // the model primitive renderer table
    GUEST_FIELD(u16, sub_table_order, 52);  // 0: no private ordering sub-table
    GUEST_FIELD(u16, sub_table_shift, 54);
    static constexpr u32 lighting_offset = 28;  // +28..+47 cleared when made
    static constexpr u32 lighting_bytes = 20;
    using guest_record::guest_record;
};
