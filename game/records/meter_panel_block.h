// `meter_panel_block`: the private block (object +188) of the meter panel,
// and `meter_panel_entity`, the entity words the class reads.
#pragma once
#include "game/records/entity_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

struct meter_panel_block : guest_record {
    static constexpr u32 record_size = 68;
    static constexpr u16 master_countdown = 0x1;  // countdown_owner: the running countdown is the master's
    GUEST_FIELD(u32, mesh, 0);                    // mesh_instance of the panel
    GUEST_SUBRECORD(interact_point, point, 4);    // on face 0
    GUEST_FIELD(s16, pause, 52);                  // glitch pause, frames
    GUEST_FIELD(u16, phase, 54);                  // 12-bit angle
    GUEST_FIELD(u16, phase_step, 56);
    GUEST_FIELD(s16, countdown, 58);              // frames, 0 idle
    GUEST_FIELD(s16, light, 60);                  // running-light face 0..5
    GUEST_FIELD(u16, countdown_owner, 62);
    GUEST_HELD_SOUND(hum, 64);                    // sound handle, -1 none
    using guest_record::guest_record;
};

struct meter_panel_entity : guest_record {
    static constexpr u32 record_size = entity_record::record_size;
    GUEST_FIELD(s32, id, 12);
    GUEST_FIELD(u32, flags, 40);
    GUEST_FIELD(u32, power_slot, 56);  // its power byte: level_state_table 122 + this
    using guest_record::guest_record;
};
