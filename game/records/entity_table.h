// `entity_table`: the level file's chunk of object definitions (the type-1
// level table), one flat array of 68-byte `entity_record`s for the level.
#pragma once
#include "game/records/guest_record.h"

struct entity_table : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, count, 8);
    GUEST_FIELD(u32, records, 12);
    using guest_record::guest_record;
};
