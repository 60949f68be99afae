// `hud_armed_unit_carrier_block` (object +188 of the armed carrier): engine
// voices, the four-point path queue and its progress, the turning top part
// (bone 1), the wreck state, the three turret links with their hit points
// (HUD element 5 shows them), the cargo links and the wreck's sounds.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

// One entry of the path queue: x and y as one word, z, and an extra value.
struct hud_armed_unit_path_point : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, v, 0, 3);
    GUEST_FIELD(u32, xy, 0);
    GUEST_FIELD(u16, z, 4);
    GUEST_FIELD(u16, extra, 6);
    using guest_record::guest_record;
};

// The turrets' links in the order the set-up spawns them: the beam turret
// (variant 0), the projectile launcher (2), the burst gun (1).
namespace hud_armed_unit_turret_slot {
constexpr u32 beam = 0, projectile = 1, burst = 2, count = 3;
}

struct hud_armed_unit_carrier_block : guest_record {
    static constexpr u32 record_size = 156;
    static constexpr u32 path_points = 4;
    GUEST_HELD_SOUND(engine_voice_a, 0);       // sound 123, -1 none
    GUEST_HELD_SOUND(engine_voice_b, 4);       // sound 124, -1 none
    GUEST_ARRAY(u32, path_word, 8, 8);         // the queue as words: point k at 2k, 2k + 1
    GUEST_FIELD(s32, path_progress, 40);       // 0..4096 along the segment +24 to +32
    GUEST_FIELD(s32, path_speed, 44);
    GUEST_FIELD(s32, path_top_speed, 48);
    GUEST_FIELD(u32, top_bone, 56);            // bone_record 1 of the carrier
    GUEST_FIELD(s16, top_step, 60);            // 0..36
    GUEST_FIELD(s16, top_yaw, 62);
    GUEST_ARRAY(s16, top_rest_rotation, 64, 9);
    GUEST_ARRAY(u32, top_rest_word, 64, 4);    // the same as the set-up copies it: four words ...
    GUEST_FIELD(u16, top_rest_last, 80);       // ... and a halfword
    GUEST_FIELD(s16, word_98, 98);             // cleared at set-up
    GUEST_FIELD(s32, wreck_floor, 100);
    GUEST_FIELD(s32, wreck_fall_speed, 104);
    GUEST_FIELD(s32, wreck_bounces, 108);
    GUEST_ARRAY(u32, turret, 116, 3);          // by hud_armed_unit_turret_slot::, 0 gone
    GUEST_FIELD(u32, cargo_entity, 128);       // entity_record, 0 none
    GUEST_FIELD(u32, cargo_object, 132);       // game_object, 0 none
    GUEST_ARRAY(s16, turret_health, 136, 3);   // HUD element 5's three values
    GUEST_FIELD(u32, wreck_particles, 144);    // particle_group
    GUEST_HELD_SOUND(wreck_voice_a, 148);      // -1 none
    GUEST_HELD_SOUND(wreck_voice_b, 152);
    using guest_record::guest_record;
    hud_armed_unit_path_point path_point(u32 k) const {
        return hud_armed_unit_path_point(*ctx, at + 8 + hud_armed_unit_path_point::record_size * k);
    }
};
