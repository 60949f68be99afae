// `zone_barrier_block`: the zone barrier's private block (object +188).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace zone_barrier_bits {
constexpr u32 closed = 0x1;  // state: the polygons collide and block sight
}

struct zone_barrier_block : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, zone_item, 0);      // the level item (zone) that names the zone
    GUEST_FIELD(u32, polygons, 4);       // heap list of the gathered map_polygon addresses
    GUEST_FIELD(u32, mesh, 8);           // mesh_instance holding the gathered polygons
    GUEST_FIELD(u32, state, 12);         // zone_barrier_bits::
    GUEST_FIELD(u16, scroll_phase, 16);  // sixteenths of a texel row
    GUEST_FIELD(u16, scroll_period, 18); // sixteenths; 0 does not scroll
    GUEST_HELD_SOUND(sound, 20);         // looping sound's handle, -1 none
    using guest_record::guest_record;
};
