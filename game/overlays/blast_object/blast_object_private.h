// The private block of a blast object (object +188, allocated zero-filled
// with the object).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct blast_object_private : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, model, 0);          // mesh_instance of the object's own model
    GUEST_FIELD(s32, armed, 4);          // 1 while the player is within 200 units
    GUEST_FIELD(s32, stepped_on, 8);     // 1 while the player is within 100 units
    GUEST_FIELD(s32, countdown, 12);     // 30 when armed, down to -91
    GUEST_HELD_SOUND(warning_sound, 16); // handle of the warning sound, -1 none; its owner word
    GUEST_FIELD(s32, beep_delay, 20);    // frames until the next countdown beep
    GUEST_FIELD(u32, slot, 24);          // blast_slot this object's blast runs in, 0 none
    using guest_record::guest_record;
};
