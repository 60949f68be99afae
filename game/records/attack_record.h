// `attack_record`: how a contact attack reaches (owned by the attacker), the
// `hit_list` its tests fill and the 20-byte `hit_entry` of one hit.
#pragma once
#include "game/records/guest_record.h"

// Attack flags (+22).
namespace attack_bits {
constexpr u16 sphere = 0x4, half_space = 0x8, cone = 0x10, line_of_sight = 0x20, keep_player = 0x80,
              no_close_range = 0x200, record_zone = 0x1000, hits_guarded = 0x2000, hits_guarded_open = 0x4000;
}

struct attack_record : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, range, 8);         // squared: from it on the target is out of reach
    GUEST_FIELD(u32, close_range, 12);  // squared: below it a clear line is a hit
    GUEST_FIELD(u16, cone_width, 18);   // 12-bit angle; the test uses half
    GUEST_FIELD(u16, cone_height, 20);
    GUEST_FIELD(u16, flags, 22);        // attack_bits::
    using guest_record::guest_record;
};

struct hit_list : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, attack, 0);    // the attack_record of an actor's hit list (object +168)
    GUEST_FIELD(u32, matrix, 4);    // gte_matrix placing the attack, 0 the object's own
    GUEST_FIELD(u32, capacity, 8);
    GUEST_FIELD(u32, count, 12);
    GUEST_FIELD(u32, entries, 16);  // hit_entry array
    using guest_record::guest_record;
};

struct hit_entry : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, target, 0);
    GUEST_FIELD(u32, distance, 4);   // squared, from the attack origin
    GUEST_FIELD(u32, zone_code, 8);  // the zone segment test's answer, 0 none
    GUEST_FIELD(u32, zone_hit, 12);  // written by the zone segment test
    GUEST_FIELD(u16, zone_hit_b, 16);
    GUEST_ARRAY(u32, word, 0, 5);    // the whole entry, as hit_list_insert copies it into a list
    using guest_record::guest_record;
};
