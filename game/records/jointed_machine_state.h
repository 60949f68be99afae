// `jointed_machine_state`: the private block (object +188) of the jointed
// machine, a chain of five joints (a base turning about y, three hinged
// links, a swivelling tool head): each joint's angle, velocity, world matrix
// and started flag, the tool's alignment error, the freeze, death and sound
// counters, and the registered item of its tool effect.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace jointed_machine_bits {
constexpr u32 within_reach = 0x4;  // flags (+0): the tool tip is within the reach radius
constexpr u32 effect_on = 0x2;     // item flags (+84): the tool effect is shown
}  // namespace jointed_machine_bits

struct jointed_machine_state : guest_record {
    static constexpr u32 record_size = 88;
    static constexpr u32 joints = 5;
    GUEST_FIELD(u32, flags, 0);
    GUEST_ARRAY(s16, angle, 4, 5);           // 12-bit angles
    GUEST_ARRAY(s16, velocity, 14, 5);       // sixteenths of an angle unit per frame
    GUEST_ARRAY(u32, world_matrix, 24, 5);   // gte_matrix of each joint; 0 until the first update
    GUEST_ARRAY(u32, started, 44, 5);        // 1: the joint began to move in its last step
    GUEST_FIELD(s16, joint4_error, 64);      // angle 4 minus its target, before the step
    GUEST_FIELD(s16, effect_hold, 66);       // frames
    GUEST_FIELD(s16, freeze_timer, 68);      // -1 running
    GUEST_FIELD(s16, freeze_token, 70);      // answered by message 201
    GUEST_FIELD(s16, sound_cooldown, 72);
    GUEST_FIELD(s16, death_timer, 74);       // -1 alive
    GUEST_HELD_SOUND(held_sound, 76);        // -1 none; the sound's owner word
    GUEST_FIELD(u32, item_object, 80);       // registered item: the tracked object
    GUEST_FIELD(u32, item_flags, 84);        // jointed_machine_bits::effect_on
    using guest_record::guest_record;
    u32 item() const { return item_object_address(); }  // the item record handed to the services
};
