// `sound_list_entry`: one pair of a resource set's sound list, which enters
// sound ids into the sound-id table; the list ends with a sound id of -1.
#pragma once
#include "game/records/guest_record.h"

struct sound_list_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s32, sound_id, 0);    // -1 ends the list
    GUEST_FIELD(u32, definition, 4);  // the sound's definition
    using guest_record::guest_record;
};
