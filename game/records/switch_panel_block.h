// `switch_panel_block`: the private block (object +188) of the switch panel,
// and `switch_panel_entity`, the entity words naming the objects it powers.
#pragma once
#include "game/records/entity_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

struct switch_panel_block : guest_record {
    static constexpr u32 record_size = 172;
    static constexpr u32 switches = 3;
    GUEST_FIELD(u32, panel_mesh, 0);  // mesh_instance: switch faces and bar slots
    GUEST_FIELD(u32, bar_mesh, 4);    // mesh_instance: the three bars
    GUEST_FIELD(s32, base, 152);      // y of panel vertex 13
    GUEST_FIELD(s32, span, 156);      // y of vertex 13 - y of vertex 12
    GUEST_ARRAY(s16, target, 160, 3); // bar target heights
    GUEST_HELD_SOUND(hum, 168);       // sound handle, -1 none
    using guest_record::guest_record;
    interact_point point(u32 i) const { return interact_point(*ctx, at + 8 + interact_point::record_size * i); }
};

struct switch_panel_entity : guest_record {
    static constexpr u32 record_size = entity_record::record_size;
    GUEST_ARRAY(s32, receiver, 52, 3);  // object told the power of switch i
    using guest_record::guest_record;
};
