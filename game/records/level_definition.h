// `level_definition`: what a level image's header word 0 hands the level-code
// loader for the image's `level_entry` (44 bytes, image data).
#pragma once
#include "game/records/guest_record.h"

struct level_definition : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u32, level_index, 0);
    GUEST_FIELD(u32, resource_sets, 4);  // -> level_entry +20
    GUEST_FIELD(u32, pointer_table, 8);  // -> +60
    GUEST_FIELD(u32, word_64, 12);       // -> +64
    GUEST_FIELD(u32, load_hook, 16);     // -> +72
    GUEST_FIELD(u32, frame_hook, 20);    // -> +76
    GUEST_FIELD(u32, unload_hook, 24);   // -> +80
    GUEST_FIELD(u32, area_count, 28);
    GUEST_FIELD(u32, areas, 32);         // area_definition array
    GUEST_FIELD(u32, area_load_hook, 36);    // -> +84
    GUEST_FIELD(u32, area_unload_hook, 40);  // -> +88
    using guest_record::guest_record;
};
