// `anim_list_entry`: one entry of an object's animation list, a run of
// {id, animation} pairs ended by the id -1.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 anim_list_end = 0xffffffffu;

struct anim_list_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, id, 0);
    GUEST_FIELD(u32, anim, 4);  // anim_record, 0 none
    using guest_record::guest_record;
};
