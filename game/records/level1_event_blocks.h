// The private blocks of level 1's particle emitter, toggle switch and
// breakable object, and the actor words of its script-driven object.
#pragma once
#include "game/records/collision_body.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"
#include "game/records/long_vector.h"

// The emitter's block carries the shape record, the one collision primitive
// and the collision body that its object's collision body points at.
struct emitter_private : guest_record {
    static constexpr u32 record_size = 236;
    GUEST_FIELD(u32, group, 0);            // particle group, 0 none
    GUEST_FIELD(u32, shape_kind, 4);
    GUEST_ARRAY(u16, shape_half, 8, 2);    // +8, +10
    GUEST_FIELD(u16, shape_12, 12);
    GUEST_FIELD(u16, shape_extent, 14);
    GUEST_FIELD(u32, shape_radius_squared, 16);
    GUEST_ARRAY(u16, shape_20, 20, 2);     // +20, +22
    GUEST_FIELD(u16, shape_height, 24);
    GUEST_FIELD(u32, shape_28, 28);
    GUEST_SUBRECORD(collision_prim, prim, 32);
    GUEST_SUBRECORD(collision_body, body, 156);
    GUEST_HELD_SOUND(sound, 232);          // the looping sound's handle and owner word, -1 none
    using guest_record::guest_record;
    u32 shape_address() const { return at + 4; }
};

struct toggle_switch_private : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_SUBRECORD(interact_point, point, 0);
    GUEST_FIELD(u32, mesh, 48);            // mesh_instance, 0 none
    using guest_record::guest_record;
};

// The breakable object keeps where it was last hit (the explosion's centre)
// and the two smoke groups of its destroyed look.
struct breakable_private : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(long_vector, last_hit, 0);  // s32 x, y, z
    GUEST_ARRAY(u32, smoke, 16, 2);             // particle groups, 0 none
    using guest_record::guest_record;
};

// The script-driven object's actor record as its actor script uses it: the
// script writes the state word and reads the command word that the message
// handler stores (two of the script's registers).
struct scripted_toggle_actor : guest_record {
    static constexpr u32 record_size = 156;
    GUEST_FIELD(u32, state, 108);
    GUEST_FIELD(u32, command, 152);
    using guest_record::guest_record;
};
