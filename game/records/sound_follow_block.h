// `sound_follow_block`: the private block (object +188) of a class whose one
// sound follows the object once its movement starts.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct sound_follow_block : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_HELD_SOUND(sound, 0);  // handle, -1 none
    using guest_record::guest_record;
};
