// The words of an `actor_record` (object +180) that the armed turrets and
// their carrier share with their actor scripts and with each other.
#pragma once
#include "game/records/guest_record.h"

namespace hud_armed_unit_actor_bits {
// A turret's cycle bits (+152).
constexpr u32 beam_cycle = 0x10000, burst_cycle = 0x20000, projectile_cycle = 0x40000;
// The carrier's (+152).
constexpr u32 wreck_settled = 0x20000, hud_open = 0x100000;
}  // namespace hud_armed_unit_actor_bits

namespace hud_armed_unit_carrier_state {
constexpr s32 running = 3, finished = 4;
}

struct hud_armed_unit_actor : guest_record {
    static constexpr u32 record_size = 156;
    GUEST_FIELD(s32, firing_chance, 88);  // turret: per frame, against a draw of 0..32767
    GUEST_FIELD(u32, target_point, 100);  // carrier: short_vector the turrets aim at, 0 the player
    GUEST_FIELD(s32, state, 108);         // carrier: hud_armed_unit_carrier_state::
    GUEST_FIELD(u32, bits, 152);          // hud_armed_unit_actor_bits::
    using guest_record::guest_record;
};
