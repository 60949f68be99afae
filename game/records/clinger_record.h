// `clinger_record`: the clinging creature's private block (object +188): its
// state machine, the path walk, the leap and the cling, and its own
// one-primitive collision body (shape, primitive and body header), which the
// object's collision body pointer (+148) refers to.
#pragma once
#include "game/records/collision_body.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/model_data.h"

namespace clinger_flags {
constexpr u32 entry = 0x1;          // the current state runs its entry actions
constexpr u32 segment_due = 0x2;    // the patrol sets up a segment this frame
constexpr u32 hop = 0x4;            // the current segment is hopped
constexpr u32 sight_blocked = 0x8;  // the last line-of-sight test met something
constexpr u32 rescale = 0x10;       // the late update draws the model scaled
constexpr u32 holds_slot = 0x100;   // this clinger counts in the engaged count
}  // namespace clinger_flags

struct clinger_record : guest_record {
    static constexpr u32 record_size = 320;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(s32, state, 4);          // 0..6
    GUEST_FIELD(u32, path, 8);           // path_record, 0 none
    GUEST_FIELD(s32, node_index, 12);
    GUEST_FIELD(u32, node, 16);          // path_node, 0 none
    GUEST_ARRAY(s16, start, 20, 3);      // segment or leap start; clinging: the attach offset
    GUEST_ARRAY(s16, target, 28, 3);     // segment target; clinging: the rotation offsets
    GUEST_ARRAY(s32, velocity, 36, 3);   // 4096 = one unit per frame
    GUEST_FIELD(s32, velocity_y, 40);
    GUEST_ARRAY(s32, travelled, 52, 3);  // since the start, 4096 = one unit
    GUEST_FIELD(s32, travelled_y, 56);
    GUEST_FIELD(s32, steps_left, 68);
    GUEST_FIELD(s32, timer, 72);         // lowered by the dispatcher while above 0
    GUEST_ARRAY(s16, scale, 76, 3);      // 4096 = 1.0
    GUEST_FIELD(s32, delay, 84);         // re-engage delay, lowered while above 0
    GUEST_SUBRECORD(model_face, shape, 88);
    GUEST_SUBRECORD(collision_prim, prim, 116);
    GUEST_SUBRECORD(collision_body, body, 240);
    GUEST_HELD_SOUND(held_sound, 316);   // -1 none
    using guest_record::guest_record;
};
static_assert(clinger_record::record_size == 240 + collision_body::record_size + 4);
static_assert(model_face::record_size == 116 - 88 && collision_prim::record_size == 240 - 116);
