// `bobbing_machine_block`: the private block (object +188) of level 4b's
// bobbing machine: two meshes (the second one moves), its zone, the moving
// part's direction and its looping sound.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct bobbing_machine_block : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, base_mesh, 0);   // mesh_instance, 0 none
    GUEST_FIELD(u32, part_mesh, 4);   // mesh_instance of the moving part, 0 none
    GUEST_FIELD(u32, zone, 8);        // zone, 0 none
    GUEST_FIELD(s32, falling, 12);    // 1 moving towards -376, 0 towards -24
    GUEST_HELD_SOUND(sound, 16);      // handle, -1 none
    using guest_record::guest_record;
};

