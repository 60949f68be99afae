// Private blocks (game_object +188) of the spawn controller, the spawn door
// and the two source kinds of the level overlays, and the class words of the
// controller's and the door's entity records.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/interact_point.h"

struct spawn_controller_private : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, acknowledge, 0);  // written into the group's change counter after each look; -1
    GUEST_FIELD(s16, refresh, 2);   // 1: the controller's task looks at its group again
    GUEST_FIELD(u32, source, 4);    // entity record of the spawn source it waits for
    using guest_record::guest_record;
};

struct spawn_door_private : guest_record {
    static constexpr u32 record_size = 72;
    GUEST_FIELD(u32, member, 0);        // entity record a controller handed over, 0 none
    GUEST_FIELD(u32, created, 4);       // the object made for it, 0 none
    GUEST_FIELD(u32, controller, 8);    // the controller object that claimed the door, 0 none
    GUEST_ARRAY(s16, door_point, 12, 3);  // home position + the entity's offset
    GUEST_FIELD(s32, radius, 20);   // proximity radius squared, -1 off
    GUEST_SUBRECORD(interact_point, point, 24);  // the key item's point
    using guest_record::guest_record;
};

// The claim slots of the spawn sources of types 29 (a) and 69, 110 (b).
struct spawn_source_a_private : guest_record {
    static constexpr u32 record_size = 136;
    GUEST_FIELD(u32, member, 128);
    GUEST_FIELD(u32, controller, 132);
    using guest_record::guest_record;
};
struct spawn_source_b_private : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, member, 0);
    GUEST_FIELD(u32, controller, 4);
    using guest_record::guest_record;
};

// The spawn door's words in its entity record.
struct spawn_door_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u16, key_item, 52);     // item index, 0 none
    GUEST_FIELD(s32, proximity, 56);    // > 0 radius, 0 default, < 0 none
    GUEST_ARRAY(s16, point_offset, 60, 3);
    GUEST_FIELD(u16, door_flags, 66);   // spawn_door_bits
    using guest_record::guest_record;
};

// The spawn controller's words in its entity record (type 9).
struct spawn_controller_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u32, params, 52);       // low byte: 0x2 paced, 0x4 finish rule
    GUEST_FIELD(u32, most_active, 56);  // normal mode: members active at once
    GUEST_FIELD(s32, delay, 60);        // frames after each change
    using guest_record::guest_record;
};
