// `dial_lock_entity`: the entity record of level 2a's four-dial lock, whose
// state bytes keep the dials' values (saved with the level).
#pragma once
#include "game/records/entity_record.h"

struct dial_lock_entity : guest_record {
    static constexpr u32 record_size = entity_record::record_size;
    static constexpr u32 dials = 4;
    GUEST_ARRAY(u8, dial, 52, 4);  // 1..4 once turned
    using guest_record::guest_record;
};
