// `chain_sound_block`: the private block (object +188) words the small
// level 2c modules use: a mesh instance chain at +0 and a sound handle at
// +104.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct chain_sound_block : guest_record {
    static constexpr u32 record_size = 108;
    GUEST_FIELD(u32, chain, 0);   // mesh_instance chain, 0 none
    GUEST_HELD_SOUND(sound, 104); // handle, -1 none
    using guest_record::guest_record;
};
