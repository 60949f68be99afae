// `sky_descriptor`: an area's sky as the level data gives it (`area_entry` +68).
#pragma once
#include "game/records/guest_record.h"

struct sky_descriptor : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, flags, 0);          // initial sky flags (bit 1 shown)
    GUEST_FIELD(u16, block_entry, 2);    // archive entry of the "SKYD" block
    GUEST_FIELD(u16, layer_count, 4);
    GUEST_FIELD(s16, centre_offset, 6);
    GUEST_FIELD(u32, layers, 8);         // sky_layer array
    using guest_record::guest_record;
};
