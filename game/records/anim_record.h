// `anim_record`: one animation of a class's or level's data, and the
// `transition_entry` list that says how it starts after another one.
#pragma once
#include "game/records/guest_record.h"

// Record flags (+0); the low bits go into the part flags at a start.
namespace anim_bits {
constexpr u32 base = 0x8;        // the track starts at bone 0 (set at part-set creation)
constexpr u32 overlay = 0x10;    // the track covers a bone subset (set at part-set creation)
constexpr u32 no_base = 0x20;    // never marked as a base animation
constexpr u32 exclusive = 0x40;
constexpr u32 restart_stopped = 0x80;
constexpr u32 takes_base = 0x100;
constexpr u32 low_base = 0x400;
}  // namespace anim_bits

struct anim_record : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(u8, kind, 2);          // index of the track in its track set
    GUEST_FIELD(u8, priority, 3);
    GUEST_FIELD(u32, resource, 4);     // archive entry number, or the track-set address
    GUEST_FIELD(u16, track_set, 8);    // index inside the resource
    GUEST_FIELD(u16, default_rate, 10);
    GUEST_FIELD(u32, commands, 12);    // anim_command stream
    GUEST_FIELD(u32, bone_list, 16);   // s16 bone indices ended by -1, 0 none
    GUEST_FIELD(u32, transitions, 20); // transition_entry list, 0 none
    using guest_record::guest_record;
};

// One entry of an animation list: {id, anim_record}, the list ended by id -1.
struct anim_list_pair : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, id, 0);
    GUEST_FIELD(u32, record, 4);  // anim_record
    using guest_record::guest_record;
};

// Transition flags (+0); a list ends at an entry whose flags are 0.
namespace transition_bits {
constexpr u32 deferred = 0x8;       // wait for the master part
constexpr u32 at_frame = 0x20;      // start at frame byte +4
constexpr u32 no_blend = 0x40;
constexpr u32 same_phase = 0x80;    // the part's own phase
constexpr u32 base_phase = 0x100;   // part 0's phase
}  // namespace transition_bits

struct transition_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(s16, kind, 2);          // -1 matches any
    GUEST_FIELD(u8, frame, 4);
    using guest_record::guest_record;
};

// An animation resource as loaded (archive_entry_address of its entry number).
struct anim_resource : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, track_sets, 12);   // track_set_record table
    using guest_record::guest_record;
};

// The 24-byte record of a resource's track-set table: word +20 the track set.
struct track_set_record : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, tracks, 20);       // track_entry array
    using guest_record::guest_record;
};
