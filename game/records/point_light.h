// `point_light`: a coloured light with a radius and a priority, a node of
// draw list 5 whose user word is the transform it sits on (its translation
// is the light's place). The two enabled point lights nearest the camera
// become the world view's scene lights each frame.
#pragma once
#include "game/records/draw_list.h"
#include "game/records/guest_record.h"

constexpr u32 point_light_list_id = 5;
constexpr u32 point_light_disabled = 0x2;  // node flags: the light is passed over

// The colour a light is made with: three s16 components, 8-bit values
// shifted left by 5.
struct light_colour : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_FIELD(u32, red_green, 0);  // read as one word
    GUEST_FIELD(s16, blue, 4);
    using guest_record::guest_record;
};

struct point_light : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_SUBRECORD(draw_node, node, 0);  // flags +12, user word +20: the anchor transform
    GUEST_FIELD(u16, switch_bits, 24);    // bit 0 on: level code switches a lamp with it and node flag 0x1
    GUEST_FIELD(u32, colour_rg, 28);
    GUEST_ARRAY(s16, colour, 28, 3);      // red, green, blue
    GUEST_FIELD(u32, radius, 36);         // its low 16 bits, signed, are the far distance
    GUEST_FIELD(s32, priority, 40);
    using guest_record::guest_record;
    u32 anchor() const { return node().user(); }
    bool disabled() const { return (node().flags() & point_light_disabled) != 0; }
};
