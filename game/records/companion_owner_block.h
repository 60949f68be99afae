// `companion_owner_block`: the private block (object +188) of an object that
// carries a companion object between two points of its own model.
#pragma once
#include "game/records/guest_record.h"

struct companion_owner_block : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, companion, 0);  // game_object, 0 when the spawn gave none
    using guest_record::guest_record;
};
