// `world_render_settings` (24 bytes): how the world is drawn: projection and
// far distance, far colour, fog and depth-cue ranges, world flags. The level
// entry holds the level's own; render settings zones name override records;
// the live copy sits in `world_render_params`.
#pragma once
#include "game/records/guest_record.h"

// Flags (+0): in the live copy, the fields still to be taken up; in an
// override record, the fields it replaces.
namespace render_setting_bits {
constexpr u16 world_flags = 0x1, projection = 0x2, far_distance = 0x4, fog = 0x8, depth_cue = 0x10,
              far_colour = 0x20, all = 0x3f;
}
// World flags (+4).
namespace world_flag_bits {
constexpr u16 depth_cue = 0x1, sky_shown = 0x8;
}

struct world_render_settings : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u16, flags, 0);         // render_setting_bits::
    GUEST_FIELD(u16, blend_steps, 2);   // frames over which pending changes blend
    GUEST_FIELD(u16, world_flags, 4);   // world_flag_bits::
    GUEST_FIELD(s16, projection, 8);
    GUEST_FIELD(s16, far_distance, 10);
    GUEST_ARRAY(u8, far_colour, 12, 3); // red, green, blue; also the screen's clear colour
    GUEST_FIELD(s16, fog_near, 16);
    GUEST_FIELD(s16, fog_far, 18);
    GUEST_FIELD(s16, depth_cue_start, 20);
    GUEST_FIELD(s16, depth_cue_end, 22);
    GUEST_ARRAY(u32, word, 0, 6);       // the record as six words, for copies
    using guest_record::guest_record;
    void copy_from(const world_render_settings& s) const {
        for (u32 i = 0; i < 6; ++i) set_word(i, s.word(i));
    }
};
