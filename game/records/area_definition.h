// `area_definition`: what a level image hands the level-code loader for one
// `area_entry` (36 bytes, an array in image data).
#pragma once
#include "game/records/guest_record.h"

struct area_definition : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u32, init_hook, 0);      // -> area +40
    GUEST_FIELD(u32, frame_hook, 4);     // -> +44
    GUEST_FIELD(u32, shutdown_hook, 8);  // -> +48
    GUEST_FIELD(u32, level_effects, 12); // -> +64
    GUEST_FIELD(u32, word_60, 16);       // -> +60
    GUEST_FIELD(u32, sky_descriptor, 20);  // -> +68
    GUEST_FIELD(u32, event_slots, 24);   // -> +76
    GUEST_FIELD(u32, ambient_sounds, 28);  // -> +84
    GUEST_FIELD(u32, reverb_preset, 32);   // -> +88
    using guest_record::guest_record;
};
