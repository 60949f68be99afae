// `channel_console_block`: the private block (object +188) of level 6b's
// channel balance console: its mesh, four interaction points, the selected
// channel, five channel levels sharing a pool of units, the hum and the
// completion bits; and `channel_console_saved`, the same state as the
// console's entity record keeps it between creations (entity +52).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

struct channel_console_block : guest_record {
    static constexpr u32 record_size = 228;
    static constexpr u32 channels = 5, points = 4;
    GUEST_FIELD(u32, mesh, 0);             // mesh_instance
    GUEST_FIELD(s16, selected, 200);       // channel 0..4
    GUEST_FIELD(s16, pulse, 202);          // the over-range colour's red, 160..255
    GUEST_ARRAY(u8, level, 204, 5);        // units held by each channel
    GUEST_FIELD(s32, pool, 212);           // units held by no channel
    GUEST_HELD_SOUND(hum, 216);            // sound handle, -1 none
    GUEST_FIELD(s32, hum_linger, 220);     // frames the hum plays on once locked
    GUEST_FIELD(s16, done, 224);           // bit 0: channel 0 over range, bit 1: channel 1
    GUEST_FIELD(s16, zone_timer, 226);     // frames before zone 167's flag is set again
    using guest_record::guest_record;
    // 0 next channel, 1 previous channel, 2 draw units, 3 feed units.
    interact_point point(u32 i) const { return interact_point(*ctx, at + 8 + interact_point::record_size * (i & 3)); }
};

struct channel_console_saved : guest_record {
    static constexpr u32 record_size = 8;
    static constexpr u32 entity_offset = 52;
    GUEST_ARRAY(u8, level, 0, 5);
    GUEST_FIELD(u8, selected, 5);
    GUEST_FIELD(s16, done, 6);
    using guest_record::guest_record;
};
