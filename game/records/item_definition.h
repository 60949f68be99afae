// `item_definition`: one entry (36 bytes) of the executable's item table.
#pragma once
#include "game/records/guest_record.h"

struct item_definition : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u16, voice_clip, 10);  // the voice clip of the item's message cue
    using guest_record::guest_record;
};
