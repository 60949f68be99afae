// `code_module_file`: a file of relocatable code images (the front end and
// every level's code): the image count, one 12-byte entry per image, the image
// area, then the relocation area.
#pragma once
#include "game/records/area_definition.h"
#include "game/records/class_list.h"
#include "game/records/guest_record.h"
#include "game/records/help_list.h"
#include "game/records/level_definition.h"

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
