// `area_entry`: 92 bytes describing one area of a level (the array at
// `level_entry` +16, by area number). Words +40..+48, +60..+68, +76, +84 and
// +88 are filled from the level's code module; the rest is the game's data,
// laid out as the disc's tables have it.
#pragma once
#include "game/records/guest_record.h"

struct area_entry : guest_record {
    static constexpr u32 record_size = 92;
    GUEST_FIELD(s16, archive_entry, 0);    // map and area data, resident while the area is
    GUEST_FIELD(s16, texture_entry, 2);    // the area's texture set
    GUEST_FIELD(u32, texture_remap, 4);
    GUEST_FIELD(u16, render_cell_count, 8);  // words of the world renderer's per-cell table for the area
    GUEST_FIELD(u32, render_word, 8);        // kept whole by the world renderer
    GUEST_ARRAY(s16, light_colour, 12, 3);     // vectors of the session's light node
    GUEST_ARRAY(s16, light_direction, 20, 3);
    GUEST_FIELD(u32, background, 28);      // main view background: red and green
    GUEST_FIELD(s16, background_b, 32);    // blue
    GUEST_FIELD(u16, buffer_size, 36);     // area_object_buffer bytes, 0 none
    GUEST_FIELD(u32, init_hook, 40);
    GUEST_FIELD(u32, frame_hook, 44);
    GUEST_FIELD(u32, shutdown_hook, 48);
    // Area loading leaves +52 alone; the object manager's spawn pass reads it
    // as the near distance squared, beside the far one at +56.
    GUEST_FIELD(s32, near_squared, 52);
    GUEST_FIELD(s32, far_squared, 56);
    GUEST_FIELD(u32, word_60, 60);
    GUEST_FIELD(u32, word_64, 64);
    GUEST_FIELD(u32, effects, 64);         // level_effects_descriptor, 0 none
    GUEST_FIELD(u32, sky_descriptor, 68);   // 0: an area without sky
    GUEST_FIELD(u16, music_track, 72);     // 0 none
    GUEST_FIELD(u32, music_word, 72);      // the track and the half-word after it
    GUEST_FIELD(u32, event_slots, 76);
    GUEST_FIELD(u32, packet_buffer_size, 80);  // bytes of the area's primitive packet buffer
    GUEST_FIELD(u32, ambient_sounds, 84);  // 0 none
    GUEST_FIELD(u32, reverb_preset, 88);   // 0 none
    using guest_record::guest_record;
};
