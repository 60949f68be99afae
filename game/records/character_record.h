// `character_record`: the character controller's record of an object (object
// +176), as far as code outside the character controller reads it.
#pragma once
#include "game/records/guest_record.h"

struct character_record : guest_record {
    static constexpr u32 record_size = 420;
    GUEST_FIELD(u32, word_8, 8);             // bit 0x10: run at full speed in a cutscene walk
    GUEST_FIELD(u32, state, 16);
    GUEST_ARRAY(s16, held_position, 412, 3); // where a cutscene puts the character back
    using guest_record::guest_record;
};
