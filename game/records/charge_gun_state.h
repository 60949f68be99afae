// `charge_gun_state`: the charge gun's private block (544 bytes): the muzzle
// point, the charge rings, the charged shot, five bolt slots and the effect
// parts made once with the gun.
#pragma once
#include "game/records/charge_ring.h"
#include "game/records/charge_shot_record.h"
#include "game/records/guest_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/gun_bolt.h"
#include "game/records/held_sound.h"

struct charge_gun_state : guest_record {
    static constexpr u32 record_size = 544;
    static constexpr u32 ring_count = 15, bolt_count = 5;
    GUEST_FIELD(u32, muzzle_xy, 0);
    GUEST_FIELD(u16, muzzle_z, 4);
    GUEST_ARRAY(s16, muzzle, 0, 3);
    charge_ring ring(u32 k) const { return charge_ring(*ctx, at + 8 + 4 * k); }
    GUEST_FIELD(u32, ring_mesh, 68);
    GUEST_FIELD(u16, refire, 72);           // 4 right after a bolt
    GUEST_FIELD(s16, hum_delay, 74);
    GUEST_HELD_SOUND(hum_a, 76);            // sound handle, -1 none
    GUEST_HELD_SOUND(hum_b, 80);
    GUEST_SUBRECORD(charge_shot, shot, 84);
    gun_bolt bolt(u32 k) const { return gun_bolt(*ctx, at + 172 + 56 * k); }
    GUEST_FIELD(u32, flash, 452);           // mesh_instance
    GUEST_FIELD(u32, light, 456);           // point_light
    GUEST_SUBRECORD(gte_matrix, light_matrix, 460);
    GUEST_FIELD(u32, glow, 492);            // value_animator
    GUEST_ARRAY(s32, glow_point, 496, 3);
    GUEST_SUBRECORD(gte_matrix, hand, 512);
    using guest_record::guest_record;
};
