// Level 1's control panel: its private block (object +188, zeroed at
// creation) and the entity parameter words it keeps its selection and
// outcome in.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

constexpr u32 panel_channels = 3;

struct control_panel_block : guest_record {
    static constexpr u32 record_size = 168;
    GUEST_FIELD(u32, mesh, 0);                   // the panel's mesh_instance, 0 none
    GUEST_ARRAY(s16, target, 20, 3);             // bar lengths to reach, 4096 = fully out
    GUEST_ARRAY(s16, length, 26, 3);             // current bar lengths
    GUEST_ARRAY(s16, timer, 32, 3);              // -1 not running
    GUEST_HELD_SOUNDS(sound, 40, 3);              // bar sound handles and owner words, -1 none
    GUEST_ARRAY(s32, extension, 52, 3);          // the bars' full-extension vector dx, dy, dz
    GUEST_SUBRECORD(interact_point, confirm_point, 72);  // place 12 of the mesh
    GUEST_SUBRECORD(interact_point, cycle_point, 120);   // place 13 of the mesh
    using guest_record::guest_record;
};

// The entity record's class words as the panel uses them.
struct control_panel_entity : guest_record {
    static constexpr u32 record_size = 56;
    static constexpr u16 outcome_played = 0x1;
    GUEST_FIELD(s16, selection, 52);  // the channel selected, 0..2
    GUEST_FIELD(u16, state, 54);      // outcome_played
    using guest_record::guest_record;
};
