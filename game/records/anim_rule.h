// `anim_rule`: one rule of a weapon's animation rule list (game data). A list
// ends at a rule whose animation id is 0xff.
#pragma once
#include "game/records/guest_record.h"
constexpr u16 anim_rule_end = 0xff;
namespace anim_rule_bits {
constexpr u16 speed_zero = 0x1, speed_run = 0x4, no_entry = 0x8, go_on = 0x10, replace_last = 0x20;
}
struct anim_rule : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, test, 0);     // index into anim_rule_tests
    GUEST_FIELD(u16, anim_id, 4);
    GUEST_FIELD(u16, flags, 6);
    using guest_record::guest_record;
    bool has(u16 bits) const { return (flags() & bits) != 0; }
};
