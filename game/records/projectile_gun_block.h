// `projectile_gun_block`: the projectile gun's private block (object +188,
// 760 bytes): its muzzle offset, seven projectiles, hand matrix, light, glow
// animator, refire and burst counters and the charge hum.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/projectile.h"

namespace projectile_gun_bits {
constexpr u16 charging = 0x1;  // burst flags (+746): the secondary request is held
}

struct projectile_gun_block : guest_record {
    static constexpr u32 record_size = 760;
    static constexpr u32 projectile_count = 7;
    GUEST_SUBRECORD(short_vector, muzzle, 0);       // model frame; word +0 x and y, halfword +4 z
    GUEST_FIELD(u32, muzzle_xy, 0);
    GUEST_FIELD(s16, muzzle_z, 4);
    GUEST_SUBRECORD(gte_matrix, hand, 652);
    GUEST_FIELD(u32, light, 684);                   // light node or 0; flags +12 bit value 2 = off
    GUEST_SUBRECORD(gte_matrix, light_matrix, 688);
    GUEST_FIELD(u32, glow, 720);                    // value animator or 0
    GUEST_ARRAY(s32, glow_point, 724, 3);
    GUEST_FIELD(u16, refire, 740);                  // primary refire countdown
    GUEST_FIELD(u16, burst_step, 742);              // 0..8
    GUEST_FIELD(u16, burst_count, 744);             // projectiles loaded in this charge
    GUEST_FIELD(u16, burst_flags, 746);             // projectile_gun_bits::
    GUEST_HELD_SOUND(hum, 748);                     // sound handle, -1 none
    GUEST_FIELD(s32, hum_pitch, 752);               // 0..0x300
    GUEST_FIELD(s32, hum_step, 756);
    using guest_record::guest_record;
    projectile shot(u32 i) const { return projectile(*ctx, at + 8 + projectile::record_size * i); }
};

// The projectile gun model's header (word +40 of its skeleton record): the
// muzzle point in model space.
struct projectile_gun_model : guest_record {
    static constexpr u32 record_size = 1416;
    GUEST_FIELD(u32, muzzle_xy, 1408);
    GUEST_FIELD(s16, muzzle_z, 1412);
    using guest_record::guest_record;
};
