// `model_kind_record`: the record a skeleton's word +32 names, as far as the
// grid effect's toggle uses it.
#pragma once
#include "game/records/guest_record.h"

struct model_kind_record : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u16, variant_mark, 2);  // set by the effect rig from its entity variant
    GUEST_FIELD(u16, flags, 48);
    using guest_record::guest_record;
};
