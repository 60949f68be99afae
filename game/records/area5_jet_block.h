// `area5_jet_block`: the own block (mesh instance +76) of the area-5
// character's jet, a fan-shaped sheet mesh (100 bytes): its state and length,
// the phases of its eleven rings, its matrix, the bone matrix it follows, its
// direction, owner and running sound.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace area5_jet_bits {
constexpr u16 growing = 0x1, retracting = 0x2;
constexpr u16 moving = growing | retracting;
}

struct area5_jet_block : guest_record {
    static constexpr u32 record_size = 100;
    static constexpr u32 rings = 11;
    GUEST_FIELD(u16, state, 0);           // area5_jet_bits::
    GUEST_FIELD(s16, length, 2);          // 0 at creation, then 273..4096 (4096 full)
    GUEST_ARRAY(s32, phase, 4, rings);    // per ring; the low 12 bits are an angle
    GUEST_SUBRECORD(gte_matrix, sheet, 48);  // rotation +48..+65, origin +68, +72, +76
    GUEST_FIELD(u32, source, 80);         // gte_matrix of the bone the sheet follows
    GUEST_ARRAY(s16, direction, 84, 3);   // length 4096
    GUEST_FIELD(u32, owner, 92);          // the character's game_object
    GUEST_HELD_SOUND(sound, 96);          // handle of the running sound, -1 none
    using guest_record::guest_record;
};
