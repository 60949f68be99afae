// `hud_armed_unit_turret_block` (object +188 of an armed turret): the rest
// pose of its gun bone, where the carrier mounts it, its aim, its effect
// meshes and groups, and the frame counters of its three weapon cycles. The
// carrier's set-up fills the mount words (+40 to +52, +104, +106) right
// after it spawns the turret; a turret no carrier made keeps them 0.
#pragma once
#include "game/records/guest_record.h"

struct hud_armed_unit_turret_block : guest_record {
    static constexpr u32 record_size = 116;
    GUEST_ARRAY(s16, rest_rotation, 0, 9);  // bone 1's local rotation at set-up
    GUEST_ARRAY(u32, rest_word, 0, 4);      // the same as the set-up copies it: four words ...
    GUEST_FIELD(u16, rest_last, 16);        // ... and a halfword
    GUEST_FIELD(u32, gun_bone, 32);         // bone_record 1 of the turret's skeleton
    GUEST_FIELD(u32, carrier, 36);          // game_object, 0 none
    GUEST_FIELD(u32, carrier_slot, 40);     // the carrier's word holding this turret; 0 none
    GUEST_FIELD(u32, carrier_bones, 44);    // the carrier's bone records: bone 0's world matrix is the mount frame
    GUEST_ARRAY(s16, mount, 48, 3);         // mount point in that frame
    GUEST_FIELD(s16, yaw, 56);              // relative to the carrier, 12-bit
    GUEST_FIELD(s16, pitch, 58);            // of bone 1 about x
    GUEST_FIELD(u32, beam, 60);             // mesh_instance (variant 0)
    GUEST_FIELD(u32, projectile, 64);       // particle_group (variant 2) while one flies
    GUEST_FIELD(u32, blast, 68);            // mesh_instance (variant 2)
    GUEST_ARRAY(u32, flash, 72, 3);         // mesh_instance x 3 (variant 2)
    GUEST_FIELD(u32, flare, 84);            // mesh_instance (variant 0)
    GUEST_FIELD(s32, beam_frame, 88);       // cycle frame counters
    GUEST_FIELD(s32, burst_frame, 92);
    GUEST_FIELD(s32, projectile_frame, 96);
    GUEST_FIELD(u32, blast_kind, 100);      // flags word of the blast's hit: 8 object hit, 11 floor hit
    GUEST_FIELD(s16, yaw_low, 104);         // yaw limits relative to the carrier
    GUEST_FIELD(s16, yaw_high, 106);
    GUEST_FIELD(u32, impact_glow, 108);     // particle_group (variant 0) while the beam shows
    GUEST_FIELD(u32, light, 112);           // light node handle (draw_node_free clears it)
    using guest_record::guest_record;
};
