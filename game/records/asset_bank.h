// `asset_bank`: one entry (12 bytes) of the player's asset bank table: the
// archive entries of a bank's model data and texture set.
#pragma once
#include "game/records/guest_record.h"

struct asset_bank : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, model_entry, 0);    // archive entry of the model data
    GUEST_FIELD(u32, model_word, 4);     // stored into the player class's model word
    GUEST_FIELD(u32, texture_entry, 8);  // archive entry of the texture set, also its key
    using guest_record::guest_record;
};
