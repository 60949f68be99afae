// Private blocks (game_object +188) of the activation area, the group watch,
// the item point and the save point, and the class words of the area's
// entity record.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

struct activation_area_private : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, radius_squared, 0);
    GUEST_FIELD(s32, restart, 4);     // duration x 30 frames, -1 no limit
    GUEST_FIELD(s32, time_left, 8);   // frames; below 0 stopped
    GUEST_FIELD(u8, on, 12);          // 1 while on: edge detector of the broadcasts
    using guest_record::guest_record;
};

struct activation_area_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u16, area_flags, 52);  // activation_area_bits
    GUEST_FIELD(s16, duration, 54);    // seconds, 0 or less no limit
    GUEST_FIELD(s16, radius, 56);
    GUEST_ARRAY(u8, groups, 58, 3);    // further groups, 0 none
    using guest_record::guest_record;
};
namespace activation_area_bits {
constexpr u16 by_group = 0x1, by_distance = 0x2, everything = 0x4, drives_controllers = 0x8, no_restart = 0x10;
}

struct group_watch_private : guest_record {
    static constexpr u32 record_size = 2;
    GUEST_FIELD(s16, seen_counter, 0);  // the group's change counter as last seen, -1 at first
    using guest_record::guest_record;
};

struct item_point_private : guest_record {
    static constexpr u32 record_size = 60;
    GUEST_SUBRECORD(interact_point, point, 0);
    GUEST_FIELD(u32, mesh, 48);      // the item's mesh instance (variant 0), else 0
    GUEST_ARRAY(u32, shards, 52, 2);
    using guest_record::guest_record;
};

struct item_point_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u16, item, 52);
    GUEST_FIELD(s32, radius, 56);    // 0 or less: 400
    using guest_record::guest_record;
};

struct save_point_private : guest_record {
    static constexpr u32 record_size = 72;
    GUEST_FIELD(u32, outer_mesh, 0);   // always shown
    GUEST_FIELD(u32, inner_mesh, 4);   // shown while opening
    GUEST_FIELD(u32, light, 8);        // point_light node
    GUEST_FIELD(s32, level, 12);       // opening level 0..16
    GUEST_SUBRECORD(interact_point, point, 16);
    GUEST_HELD_SOUND(sound, 64);       // looping sound handle, -1 none
    GUEST_FIELD(u32, menu_request, 68);  // non-zero: open the menu at the next update
    using guest_record::guest_record;
};
