// `rail_car_record`: the private block (object +188, 148 bytes) of level
// 4a's rail car: its mesh, the points of the four nodes around its segment
// and their indices, its speed, its running sound with pitch and pitch step,
// and its two interaction points. `rail_node_word`: one node of the rail
// path in the image's node table.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

struct rail_car_record : guest_record {
    static constexpr u32 record_size = 148;
    GUEST_FIELD(u32, mesh, 0);                           // mesh_instance chain, 0 none
    GUEST_FIELD(u32, spare, 4);                          // 0 from creation
    GUEST_FIELD(u32, previous_point, 8);                 // node points (s16 x, y, z)
    GUEST_FIELD(u32, current_point, 12);
    GUEST_FIELD(u32, next_point, 16);
    GUEST_FIELD(u32, after_point, 20);
    GUEST_ARRAY(u32, point, 8, 4);                       // the four above in path order
    GUEST_FIELD(s32, speed, 24);                         // segment units a frame, -80..80
    GUEST_FIELD(s32, previous_node, 28);
    GUEST_FIELD(s32, next_node, 32);
    GUEST_FIELD(s32, after_node, 36);                    // the node after next
    GUEST_HELD_SOUND(sound, 40);                         // running sound handle, -1 none
    GUEST_FIELD(s32, pitch, 44);                         // 7680 at rest
    GUEST_FIELD(s32, pitch_step, 48);                    // 256 at rest, 1 driven, 2..32 rolling out
    GUEST_SUBRECORD(interact_point, forward_point, 52);
    GUEST_SUBRECORD(interact_point, back_point, 100);
    using guest_record::guest_record;
};

// A node's links: previous and next, each on the normal and the alternate
// route, and the junction field that picks the route.
struct rail_node_word {
    u32 word;
    u32 previous() const { return word & 0x3f; }
    u32 previous_alternate() const { return (word >> 6) & 0x3f; }
    u32 next() const { return (word >> 12) & 0x3f; }
    u32 next_alternate() const { return (word >> 18) & 0x3f; }
    u32 junction() const { return (word >> 24) & 0xf; }
};
