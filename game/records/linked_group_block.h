// `linked_group_block`: the linked group controller's private block: how
// many linked objects answered the latest poll and six `link_entry` records,
// each naming a linked object by its entity id.
#pragma once
#include "game/records/guest_record.h"

struct link_entry : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, active, 0);      // 1 while linked; 0 once dropped (never polled again)
    GUEST_FIELD(u32, answer, 4);      // its answer to message 1 in the latest poll, 0 none
    GUEST_FIELD(s32, entity_id, 8);
    GUEST_FIELD(u32, object, 12);     // the live object found in the latest poll, 0 none
    GUEST_FIELD(u16, entity_type, 16);
    GUEST_FIELD(u32, word_20, 20);    // 0 when linked; not read
    GUEST_FIELD(u32, word_24, 24);    // 1 when linked; not read
    using guest_record::guest_record;
};

struct linked_group_block : guest_record {
    static constexpr u32 record_size = 188;
    static constexpr u32 link_capacity = 6;
    GUEST_FIELD(u32, word_0, 0);      // 1 at set-up; not read
    GUEST_FIELD(u32, word_4, 4);      // 19 at set-up; not read
    GUEST_FIELD(s32, answered, 8);    // links that answered message 0 in the latest poll (at set-up: links made)
    GUEST_FIELD(u32, changed, 12);    // set when a poll's count differs; never cleared here
    GUEST_FIELD(u32, word_16, 16);    // 0 at set-up; not read
    link_entry link(u32 i) const { return link_entry(*ctx, at + 20 + link_entry::record_size * i); }
    using guest_record::guest_record;
};

// The two status words a controller's image keeps: the outcome of the last
// link it drove.
struct linked_group_status : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, driven, 0);   // 1 when the link was sent into target mode or to follow
    GUEST_FIELD(u32, settled, 4);  // 1 when the link was found idle and left so
    using guest_record::guest_record;
};
