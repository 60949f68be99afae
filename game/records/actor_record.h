// `actor_record` (object +180, component 0x4000): a scripted object's
// behaviour state. Its size depends on the class: 100 bytes with a level
// script and an embedded task (class +12 bit 0x80000), 44 without a script
// (bit 0x40000), 164 otherwise.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 actor_record_scripted_size = 100;
constexpr u32 actor_record_short_size = 44;
constexpr u32 actor_record_full_size = 164;
constexpr u32 actor_no_target = 0x7ffffffd;

struct actor_record : guest_record {
    static constexpr u32 record_size = actor_record_scripted_size;
    GUEST_FIELD(s16, half_0, 0);          // -1 at creation
    GUEST_FIELD(s16, half_2, 2);          // -1 at creation
    GUEST_FIELD(u32, target, 8);          // current target object, 0 none
    GUEST_FIELD(s32, target_distance, 12);
    GUEST_FIELD(s32, word_28, 28);        // -1 after creation
    GUEST_FIELD(u32, task_entry, 96);     // scripted actors: the level script run as a task
    u32 task() const { return at + 44; }  // scripted actors: their embedded task_record
    using guest_record::guest_record;
};
