// `level_entry`: 92 bytes describing one level (the level table). Words +20,
// +60, +64, +72..+88 are filled from the level's code module.
#pragma once
#include "game/records/guest_record.h"

struct level_entry : guest_record {
    static constexpr u32 record_size = 92;
    GUEST_FIELD(u32, code_file_name, 0);  // name of the level's code-module file
    GUEST_FIELD(s16, textures_entry, 4);  // archive entry of the level's texture set
    GUEST_FIELD(s16, data_entry, 6);      // second archive entry, kept until unload
    GUEST_FIELD(u16, name_text, 10);
    GUEST_FIELD(u16, ot_order, 12);       // ordering-table size order of the main view
    GUEST_FIELD(u8, asset_bank, 14);
    GUEST_FIELD(u8, area_count, 15);
    GUEST_FIELD(u32, areas, 16);          // area_entry array
    GUEST_FIELD(u32, resource_sets, 20);  // resource_set addresses ended by 0, or 0
    GUEST_FIELD(u16, depth_shift, 48);
    GUEST_FIELD(s16, full_fog_distance, 50);
    GUEST_FIELD(s16, no_fog_distance, 52);
    GUEST_FIELD(u16, next_level, 54);
    GUEST_FIELD(u16, loading_text, 56);   // bits 0-13 text id, 14-15 heading variant; 0 no loading screen
    GUEST_FIELD(u16, start_prompt, 58);   // 0 none
    GUEST_FIELD(u32, pointer_table, 60);
    GUEST_FIELD(u32, word_64, 64);
    GUEST_FIELD(u32, segment_chains, 64); // the same word as the segmented body reads it: segment_chain_entry list
    GUEST_FIELD(u32, load_hook, 72);
    GUEST_FIELD(u32, frame_hook, 76);
    GUEST_FIELD(u32, unload_hook, 80);
    GUEST_FIELD(u32, area_load_hook, 84);    // before an area is loaded, 0 none
    GUEST_FIELD(u32, area_unload_hook, 88);  // after an area is released, 0 none
    using guest_record::guest_record;
    // The 24 bytes of world render settings.
    u32 world_settings_address() const { return at + 24; }
};
