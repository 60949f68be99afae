// The item socket's private block (object +188): its interaction point, the
// mesh (0 in level 19) and the handle of its held sound. Its entity words are
// the holder's (`held_item_entity`).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"
#include "game/records/item_holder_block.h"

struct item_socket_block : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_SUBRECORD(interact_point, point, 0);
    GUEST_FIELD(u32, mesh, 48);
    GUEST_HELD_SOUND(sound, 52);  // -1 none
    using guest_record::guest_record;
};
