// `linked_switch_block`: the private block (object +188) of level 4c's linked
// switch: its meshes, the heads of its two id lists, its state word and its
// interaction point. `id_list_node` is one node of such a list; the heads
// live in the block, later nodes are heap blocks in link order.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/interact_point.h"

struct id_list_node : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, next, 0);  // id_list_node, 0 ends the list
    GUEST_FIELD(s32, id, 4);    // entity id, 0 in an empty head
    using guest_record::guest_record;
};

// State word (+24), kept in the entity record's +52 between lives.
namespace linked_switch_bits {
constexpr u32 second_list_follows = 0x1;  // a kind-128 record of variant 0 was linked
constexpr u32 latched = 0x2;              // the second list got message 2 (not yet 3)
}  // namespace linked_switch_bits

struct linked_switch_block : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_FIELD(u32, mesh, 0);   // mesh_instance
    GUEST_FIELD(u32, shard, 4);  // mesh_instance of the other variants, else 0
    GUEST_SUBRECORD(id_list_node, first_list, 8);   // kind 128
    GUEST_SUBRECORD(id_list_node, second_list, 16); // kinds 127 and 131
    GUEST_FIELD(u32, state, 24);  // linked_switch_bits::
    GUEST_SUBRECORD(interact_point, point, 28);
    using guest_record::guest_record;
};
