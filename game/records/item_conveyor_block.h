// `item_conveyor_block`: the private block of level 4c's item conveyor, the
// belt that carries items (entity type 168) from a spawn zone to an end zone,
// and the 8-byte node of the chain its first frame lists the placed items in.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/texture_scroll_record.h"

namespace item_conveyor_bits {
constexpr u16 running = 0x1, scrolls = 0x2, carries = 0x4, blocked = 0x8, holding = 0x10;
}

struct item_conveyor_block : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_ARRAY(u32, zone, 0, 5);  // belt, spawn, end, stop, carry; 0 none
    GUEST_FIELD(u16, flags, 20);   // item_conveyor_bits::
    GUEST_FIELD(u16, item_variant, 22);
    GUEST_FIELD(s32, spawn_interval, 24);  // a new item every this + 1 moving frames
    GUEST_FIELD(s32, pause, 28);           // frames still paused, 0 not paused
    GUEST_FIELD(s32, spawn_countdown, 32);
    GUEST_FIELD(u16, item_yaw, 36);
    GUEST_FIELD(s16, item_height, 38);     // above the spawn zone's centre
    GUEST_FIELD(u32, held, 40);            // the item that last reached the stop zone
    GUEST_FIELD(u32, spawn_group, 44);     // particle_group, 0 none
    GUEST_SUBRECORD(texture_scroll, scroll, 48);
    using guest_record::guest_record;
};

struct item_conveyor_node : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, object, 4);
    using guest_record::guest_record;
};

// The fields of the spawn particle group's parameter record that the
// conveyor fits to its spawn zone.
struct item_conveyor_spawn_params : guest_record {
    static constexpr u32 record_size = 22;
    GUEST_ARRAY(u16, spread, 8, 3);  // the zone's sizes x 16 (the third x 8)
    GUEST_ARRAY(s16, drift, 16, 3);  // the zone's axis / 8
    using guest_record::guest_record;
};
