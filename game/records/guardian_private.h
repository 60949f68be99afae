// `guardian_private` (object +188 of level 6a's satellite guardian) and its
// three `satellite_record`s: the attack state machine, the moving centre of
// the later attacks, the curve path of the sweep, the field, marker and gauge
// meshes and the guardian's one-primitive collision body.
#pragma once
#include "game/records/collision_body.h"
#include "game/records/collision_shape.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/registered_item.h"

struct satellite_record : guest_record {
    static constexpr u32 record_size = 184;
    static constexpr u32 sounds = 3;
    GUEST_FIELD(u32, mesh, 0);
    GUEST_SUBRECORD(gte_matrix, matrix, 4);  // its translation is the satellite's position
    GUEST_ARRAY(s32, position, 24, 3);
    GUEST_SUBRECORD(registered_item, item_0, 36);
    GUEST_SUBRECORD(registered_item, item_1, 68);
    GUEST_SUBRECORD(gte_matrix, item_0_matrix, 100);
    GUEST_SUBRECORD(gte_matrix, item_1_matrix, 132);
    GUEST_FIELD(u32, animator, 164);          // value_animator or 0
    GUEST_HELD_SOUNDS(sound, 168, 3);          // -1 none
    GUEST_FIELD(u32, launch_sound, 180);      // 1: play it on the first flying frame
    using guest_record::guest_record;
    registered_item item(u32 i) const { return registered_item(*ctx, at + 36 + 32 * (i & 1)); }
    gte_matrix item_matrix(u32 i) const { return gte_matrix(*ctx, at + 100 + 32 * (i & 1)); }
};

namespace guardian_bits {
constexpr u16 motion_mode = 0xf, enter = 0x10, exit = 0x20, signal = 0x40, marker_on = 0x80;
}

struct guardian_private : guest_record {
    static constexpr u32 record_size = 980;
    static constexpr u32 satellites = 3;
    GUEST_FIELD(u16, state, 0);          // 0 idle, 1 sweep, 2 triangle, 3 throw
    GUEST_FIELD(u16, counter, 2);        // the next idle pick, 0..3
    GUEST_FIELD(u16, phase, 4);
    GUEST_FIELD(u16, timer, 6);          // attack 3 phase 2: the flying satellite
    GUEST_FIELD(u16, phase_length, 8);
    GUEST_FIELD(u16, flags, 10);         // guardian_bits::
    GUEST_FIELD(s16, scale, 12);
    GUEST_FIELD(s16, size, 14);
    GUEST_ARRAY(s16, centre, 16, 3);
    GUEST_ARRAY(s16, velocity, 24, 3);
    GUEST_ARRAY(s16, start, 32, 3);
    GUEST_ARRAY(s16, end, 40, 3);
    GUEST_FIELD(u32, path, 48);          // curve item or 0
    GUEST_FIELD(u32, curve, 52);         // segment << 12 | fraction
    GUEST_FIELD(u32, zone, 608);
    GUEST_SUBRECORD(registered_item, field_item, 612);
    GUEST_SUBRECORD(gte_matrix, field_matrix, 644);
    GUEST_HELD_SOUND(field_sound, 676);  // -1 none
    GUEST_FIELD(u32, marker, 680);       // mesh_instance
    GUEST_SUBRECORD(gte_matrix, marker_matrix, 684);
    GUEST_FIELD(u32, gauge, 716);        // mesh_instance
    GUEST_FIELD(u16, signal_timer, 720);
    GUEST_SUBRECORD(collision_body, body, 724);
    GUEST_SUBRECORD(collision_prim, prim, 800);
    GUEST_SUBRECORD(collision_shape, sphere_a, 924);
    GUEST_SUBRECORD(collision_shape, sphere_b, 952);
    using guest_record::guest_record;
    satellite_record satellite(u32 i) const { return satellite_record(*ctx, at + 56 + 184 * (i % 3)); }
};
static_assert(800 - 724 == collision_body::record_size && 924 - 800 == collision_prim::record_size &&
              952 - 924 == collision_shape::record_size && 980 - 952 == collision_shape::record_size);
static_assert(56 + 3 * satellite_record::record_size == 608);
