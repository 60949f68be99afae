// `interact_point`: a 48-byte spot the hero can use, embedded in its owner's
// data and linked into the interaction module's list. The list head is laid
// out like the first two words of a point.
#pragma once
#include "game/records/guest_record.h"

// Flags (+8).
namespace interact_bits {
constexpr u32 owner_flag = 0x1;      // read by the player's state routines
constexpr u32 opens_inventory = 0x2; // use opens the inventory screen instead of the callback
constexpr u32 used = 0x4;            // used or took an item; lasts until the point's next update
constexpr u32 local = 0x8;           // position and facing are local to the transform
constexpr u32 any_side = 0x10;       // no test of the point's facing, marker never hidden
constexpr u32 any_heading = 0x20;    // no test of the hero's facing
constexpr u32 prompt_a = 0x40;       // prompt text 840
constexpr u32 in_range = 0x80;
constexpr u32 chosen_once = 0x100;   // passed every test in some frame; never cleared
constexpr u32 current = 0x200;
constexpr u32 prompt_b = 0x400;      // prompt with the point's own text
constexpr u32 disabled = 0x800;
constexpr u32 immediate_use = 0x1000;
constexpr u32 took_item = 0x2000;    // becomes `used` at the next update
constexpr u32 highlight = 0x4000;    // the marker lights up while the point is current
constexpr u32 frame_bits = used | in_range | current;
}  // namespace interact_bits

struct interact_point : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, next, 0);        // 0 while not registered
    GUEST_FIELD(u32, previous, 4);
    GUEST_FIELD(u32, flags, 8);       // interact_bits::
    GUEST_FIELD(s32, range, 12);      // largest distance and height difference
    GUEST_FIELD(u32, callback, 16);   // guest routine (a0 point, a1 -1 or item id) -> non-zero accepts
    GUEST_FIELD(u32, transform, 20);  // gte_matrix, usually the owner's placement
    GUEST_FIELD(u32, marker, 24);     // mesh_instance, 0 none
    GUEST_ARRAY(s16, position, 28, 3);
    GUEST_FIELD(s16, facing_x, 36);
    GUEST_FIELD(s16, facing_z, 38);
    GUEST_FIELD(u32, owner, 40);      // game_object
    GUEST_FIELD(s16, prompt, 44);     // text id, -1 none
    GUEST_FIELD(s16, item, 46);       // accepted item id, -1 none
    using guest_record::guest_record;
};
