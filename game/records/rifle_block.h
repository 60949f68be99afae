// `rifle_block`: the rifle's private block (object +188): the muzzle offset
// and hand matrix, the shot, the two cooldowns and the effect parts it creates
// once (each slot a word holding the part or 0). The runtime's shot wrappers
// read the muzzle (+0) and the shot's end point (+56), so both keep their places.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/shot_record.h"
#include "game/records/short_vector.h"

struct rifle_block : guest_record {
    static constexpr u32 record_size = 188;
    GUEST_SUBRECORD(short_vector, muzzle, 0);   // model frame; word +0 x and y, halfword +4 z
    GUEST_FIELD(u32, muzzle_xy, 0);
    GUEST_FIELD(s16, muzzle_z, 4);
    GUEST_SUBRECORD(gte_matrix, hand, 8);       // read by held_weapon_pose_update
    GUEST_ARRAY(s32, glow_point, 40, 3);        // the glow animator's target
    GUEST_SUBRECORD(shot_record, shot, 56);
    GUEST_FIELD(u8, cooldown, 128);             // primary, frames
    GUEST_FIELD(u8, launcher_cooldown, 129);
    GUEST_FIELD(u32, glow, 132);                // value animator
    GUEST_FIELD(u32, tracer, 136);              // mesh slot
    GUEST_FIELD(u32, flash_first, 140);         // mesh slot pair
    GUEST_FIELD(u32, flash_second, 144);
    GUEST_FIELD(u32, cases, 148);               // particle group of the ejected cases
    GUEST_FIELD(u32, light, 152);               // point light of draw list 5
    GUEST_SUBRECORD(gte_matrix, light_matrix, 156);  // identity; translation = the last shot's muzzle
    using guest_record::guest_record;
};

// The rifle model's own data behind its model header (skeleton record +40).
struct rifle_model_data : guest_record {
    static constexpr u32 record_size = 2368;
    GUEST_FIELD(u32, muzzle_xy, 2352);
    GUEST_FIELD(s16, muzzle_z, 2356);
    GUEST_ARRAY(s16, ejection_point, 2360, 3);  // where the cases leave, model frame
    using guest_record::guest_record;
};

// `rifle_grenade_block`: the launcher grenade's private block.
struct rifle_grenade_block : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u16, fuse, 32);        // frames; 0 = explode at the next update
    GUEST_FIELD(u32, trail_near, 36);  // particle group at the grenade
    GUEST_FIELD(u32, trail_mid, 40);   // particle group midway along the last step
    using guest_record::guest_record;
};
