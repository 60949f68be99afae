// `armed_char_record`: the armed character's private block (object +188):
// its state machine, the gun's muzzle, the path walk of the patrol, the
// keep-away point and the held weapon sound.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace armed_char_flags {
constexpr u32 entered = 0x1;        // the current state runs its entry actions
constexpr u32 segment_due = 0x2;    // the patrol sets up a segment this frame
constexpr u32 keep_away = 0x4;      // message 0 gave a point to keep away from
}  // namespace armed_char_flags

struct armed_char_record : guest_record {
    static constexpr u32 record_size = 108;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(s32, state, 4);          // 0..12
    GUEST_FIELD(s32, return_state, 8);   // -1 none
    GUEST_FIELD(s32, requested, 12);     // entered on a due reaction; -1 none
    GUEST_FIELD(s32, counter, 16);       // lowered by the driver while above 0
    GUEST_ARRAY(s16, muzzle, 20, 3);     // in the gun part's frame
    GUEST_FIELD(u32, gun_matrix, 28);    // gte_matrix of the gun part
    GUEST_FIELD(u32, path, 32);          // path_record, 0 none
    GUEST_FIELD(s32, node_index, 36);
    GUEST_FIELD(u32, node, 40);          // path_node
    GUEST_ARRAY(s16, start, 44, 3);      // the segment's start point
    GUEST_ARRAY(s16, walk_point, 52, 3); // the target node's walking point
    GUEST_ARRAY(s32, covered, 60, 3);    // along the segment, 1/4096 units
    GUEST_FIELD(s32, frames_left, 76);
    GUEST_ARRAY(s32, step, 80, 3);       // per frame, 1/4096 units
    GUEST_FIELD(s32, pause_phase, 96);   // 0, 1, 2
    GUEST_FIELD(u32, keep_away_point, 100);  // three s32, 0 none
    GUEST_HELD_SOUND(held_sound, 104);   // -1 none
    using guest_record::guest_record;
};
