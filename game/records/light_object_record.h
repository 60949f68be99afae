// The light object: its private block and the light parameters of its entity.
#pragma once
#include "game/records/guest_record.h"

struct light_object : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, light, 0);       // point light draw node
    GUEST_FIELD(u32, params, 4);      // light_object_params
    GUEST_FIELD(u32, model, 8);       // model node, 0 none
    GUEST_FIELD(u32, view_item, 12);  // the model node's view item
    using guest_record::guest_record;
};

// At entity +52.
struct light_object_params : guest_record {
    static constexpr u32 record_size = 12;
    static constexpr u32 entity_offset = 52;
    GUEST_ARRAY(u8, colour, 0, 3);     // red, green, blue
    GUEST_FIELD(u32, colour_word, 0);  // the model node's colour
    GUEST_FIELD(u8, colour_pad, 3);
    GUEST_FIELD(u32, radius, 4);
    GUEST_FIELD(u16, flags, 8);        // bit 0: also a model node
    GUEST_FIELD(u16, size, 10);
    using guest_record::guest_record;
};
