// `fade_block`: the user block of a fading mesh instance (mesh instance +76).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace fade_block_bits {
constexpr u32 fading_out = 0x40000000;  // in the word `flag_word` names: the level goes down
}

struct fade_block : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, flag_word, 0);   // address of the word tested for fade_block_bits::fading_out
    GUEST_FIELD(u32, owner_word, 4);  // not read here (the mounted gun keeps its object +112)
    GUEST_HELD_SOUND(sound, 8);       // sound handle, -1 none
    using guest_record::guest_record;
};
