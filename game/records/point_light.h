// `point_light`: a coloured light with a radius and a priority, a node of
// draw list 5 whose user word is the transform it sits on (its translation
// is the light's place). The two enabled point lights nearest the camera
// become the world view's scene lights each frame.
#pragma once
#include "game/records/draw_list.h"
#include "game/records/guest_record.h"

constexpr u32 point_light_list_id = 5;
constexpr u32 point_light_disabled = 0x2;  // node flags: the light is passed over

struct point_light : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_SUBRECORD(draw_node, node, 0);  // flags +12, user word +20: the anchor transform
    GUEST_FIELD(u32, colour_rg, 28);
    GUEST_ARRAY(s16, colour, 28, 3);      // red, green, blue
    GUEST_FIELD(u32, radius, 36);         // its low 16 bits, signed, are the far distance
    GUEST_FIELD(s32, priority, 40);
    using guest_record::guest_record;
    u32 anchor() const { return node().user(); }
    bool disabled() const { return (node().flags() & point_light_disabled) != 0; }
};
