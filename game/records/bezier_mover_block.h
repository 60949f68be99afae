// `bezier_mover_block`: the private block (object +188) of the Bezier path
// mover: its path, curve position, speed and travel sound.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace bezier_mover_bits {
constexpr u8 snap = 0x1;         // the next update places the object exactly on the curve
constexpr u8 halt = 0x2;         // stands for this frame
constexpr u8 halt_report = 0x4;  // a halt for the group controller, which clears it
}  // namespace bezier_mover_bits

struct bezier_mover_block : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, path, 0);    // type-2 level item, 0 none
    GUEST_FIELD(s32, curve, 4);   // segment number << 12 | position in the segment
    GUEST_FIELD(s16, speed, 8);   // added to the curve position each frame
    GUEST_FIELD(u8, node, 10);    // the node found at creation
    GUEST_FIELD(u8, flags, 11);   // bezier_mover_bits::
    GUEST_HELD_SOUND(sound, 12);  // travel sound handle, -1 none
    using guest_record::guest_record;
};
