// `code_module_file`: a file of relocatable code images (the front end and
// every level's code): the image count, one 12-byte entry per image, the image
// area, then the relocation area.
#pragma once
#include "game/records/guest_record.h"

struct code_module_image : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, image_offset, 0);       // from the start of the image area
    GUEST_FIELD(u32, image_size, 4);
    GUEST_FIELD(u32, relocation_offset, 8);  // from the start of the relocation area
    using guest_record::guest_record;
};

struct code_module_file : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, image_count, 0);
    using guest_record::guest_record;
    code_module_image image(u32 i) const { return code_module_image(*ctx, at + 4 + code_module_image::record_size * i); }
    u32 image_area() const { return at + 4 + code_module_image::record_size * image_count(); }
};

// The front-end file: one image, linked so that its first three words are
// its init, run and shutdown routines; the run and shutdown words are read
// from the loaded file at fixed places.
struct frontend_file : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, run, 20);       // entry word 1
    GUEST_FIELD(u32, shutdown, 24);  // entry word 2
    using guest_record::guest_record;
};

// The front end's image after relocation: its routines.
struct frontend_image : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, init, 0);
    using guest_record::guest_record;
};

// The first three words of every image of a level-code file, read after
// relocation (the front end's image holds its init, run and shutdown routines
// there instead).
struct level_code_header : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, level_definition, 0);  // 0 none
    GUEST_FIELD(u32, class_list, 4);        // 0 none
    GUEST_FIELD(u32, help_list, 8);         // 0 none
    using guest_record::guest_record;
};

// What a level image enters into its `level_entry`.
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

// What a level image enters into one `area_entry`.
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

// The classes a level image brings: count pairs {class id, descriptor}.
struct class_list : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, count, 0);
    GUEST_FIELD(u32, pairs, 4);
    using guest_record::guest_record;
    u32 class_id(u32 i) const { return guest_read32(*ctx, pairs() + 8 * i); }
    u32 descriptor(u32 i) const { return guest_read32(*ctx, pairs() + 8 * i + 4); }
};

// The help-hint text lists a level image brings, for consecutive help-hint
// records starting at the one with the key.
struct help_list : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, key, 0);
    GUEST_FIELD(u16, count, 2);
    GUEST_FIELD(u32, lists, 4);  // count addresses of text-id lists
    using guest_record::guest_record;
    u32 list(u32 i) const { return guest_read32(*ctx, lists() + 4 * i); }
};
