// `span_actor_block`: the private block (object +188) of the cycling span
// (`area6_actor`): its zone, up to four members (an item record and a mesh
// each), the two end frames, the cycle timers and four sound handles.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/registered_item.h"

struct span_actor_block : guest_record {
    static constexpr u32 record_size = 236;
    static constexpr u32 members = 4;
    GUEST_FIELD(u32, zone, 0);                 // level reference of the trigger zone, 0 none
    GUEST_ARRAY(u32, mesh, 132, 4);            // member meshes, 0 none
    GUEST_SUBRECORD(gte_matrix, end_a, 148);
    GUEST_SUBRECORD(gte_matrix, end_b, 180);
    GUEST_FIELD(s16, regrow, 212);             // frames left of the regrow, 60 down to 0
    GUEST_FIELD(s16, collapse, 214);           // frames left of the collapse, 30 down to 0
    GUEST_FIELD(s16, flicker, 216);            // 12-bit angle
    GUEST_FIELD(u16, count, 218);              // members in use
    GUEST_HELD_SOUNDS(steady_sound, 220, 2);    // ends A and B, -1 none
    GUEST_HELD_SOUNDS(collapse_sound, 228, 2);  // ends A and B, -1 none
    using guest_record::guest_record;
    registered_item member(u32 i) const { return registered_item(*ctx, at + 4 + registered_item::record_size * (i & 3)); }
    gte_matrix end(u32 i) const { return i == 0 ? end_a() : end_b(); }
};

// The span's far end as its entity record holds it (entity +52): x, y, z.
struct span_target : guest_record {
    static constexpr u32 record_size = 6;
    static constexpr u32 entity_offset = 52;
    GUEST_ARRAY(s16, v, 0, 3);
    using guest_record::guest_record;
};
