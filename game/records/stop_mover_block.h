// `stop_mover_block`: the private block of level 4c's three-stop mover: the
// two objects it carries with their offsets, the rest poses of its three
// moving bones, the swing and push counters, its stop, particle groups and
// sounds. `stop_panel_block`: the private block of its three-button panel.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

// Flags (+144).
namespace stop_mover_bits {
constexpr u16 swinging = 0x1, pair_picked = 0x2, carrying = 0x4, pushing_out = 0x8, pulling_in = 0x10;
}

struct stop_mover_block : guest_record {
    static constexpr u32 record_size = 176;
    GUEST_FIELD(u32, carried_b, 0);       // found at the next stop
    GUEST_FIELD(u32, carried_a, 4);       // found at the current stop
    GUEST_ARRAY(s16, offset_b, 8, 3);     // from bone 4 while carried
    GUEST_ARRAY(s16, offset_a, 16, 3);    // from bone 3 while carried
    GUEST_ARRAY(s16, rest_1, 24, 9);      // bone 1's rest rotation
    GUEST_ARRAY(s16, rest_4, 56, 9);
    GUEST_ARRAY(s16, rest_3, 88, 9);
    GUEST_FIELD(u32, bone_1, 120);        // bone records
    GUEST_FIELD(u32, bone_4, 124);
    GUEST_FIELD(u32, bone_3, 128);
    GUEST_FIELD(u32, rest_translation_4, 132);  // s16 triples in the model's data
    GUEST_FIELD(u32, rest_translation_3, 136);
    GUEST_FIELD(s16, swing_angle, 140);   // 4096 a turn
    GUEST_FIELD(u16, swing_frame, 142);   // 0..60
    GUEST_FIELD(u16, flags, 144);         // stop_mover_bits::
    GUEST_FIELD(s16, swing_from, 146);
    GUEST_FIELD(s16, swing_to, 148);
    GUEST_FIELD(s16, stop, 150);          // 0..2
    GUEST_FIELD(s16, push_frame, 152);    // 0..30
    GUEST_ARRAY(u32, group, 156, 3);      // particle groups at bones 1, 4 and 3
    GUEST_HELD_SOUND(loop_sound, 168);    // -1 none
    GUEST_HELD_SOUND(swing_sound, 172);   // -1 none
    using guest_record::guest_record;
};

struct stop_panel_block : guest_record {
    static constexpr u32 record_size = 148;
    GUEST_FIELD(u32, mesh, 0);
    GUEST_SUBRECORD(interact_point, button_0, 4);
    GUEST_SUBRECORD(interact_point, button_1, 52);
    GUEST_SUBRECORD(interact_point, button_2, 100);
    using guest_record::guest_record;
};
