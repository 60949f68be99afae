// `push_cart_block`: the push cart's private block (object +188): its two
// wheel bones with their rest rotations, the roll angle, the rolling sound,
// the pushing and quiet flags, its attachment and its interaction point.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

struct push_cart_block : guest_record {
    static constexpr u32 record_size = 100 + interact_point::record_size;
    GUEST_FIELD(u32, wheel_a, 0);             // bone_record 2 of the skeleton
    GUEST_FIELD(u32, wheel_b, 4);             // bone_record 4
    GUEST_ARRAY(u16, rest_a, 8, 9);           // bone A's rotation at creation (3 x 3 s16)
    GUEST_ARRAY(u16, rest_b, 40, 9);          // bone B's
    GUEST_FIELD(s16, roll, 72);               // 4096 = one turn
    GUEST_HELD_SOUND(sound, 76);              // rolling sound handle, -1 none
    GUEST_FIELD(s32, pitch, 80);              // the last pitch given to it
    GUEST_FIELD(u32, pushing, 84);            // 1 while pushed
    GUEST_FIELD(u32, quiet, 88);              // 1 after message 4, never cleared
    GUEST_ARRAY(u32, attachment, 92, 2);      // the attachment record
    GUEST_SUBRECORD(interact_point, point, 100);
    using guest_record::guest_record;
};
