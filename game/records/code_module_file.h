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
