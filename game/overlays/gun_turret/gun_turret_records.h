// The guest records of the gun turret and the scope station: the private
// blocks, the turret's view of its entity record and of its controller, and
// the record a tracer keeps in its mesh instance.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"
#include "game/records/short_vector.h"

// Flags of the turret (private +52).
namespace turret_bits {
constexpr u32 on_target = 0x1;       // both aiming errors below 128
constexpr u32 out_of_limits = 0x2;   // the target left the yaw limits
constexpr u32 in_range = 0x4;        // target within 5800 units
constexpr u32 close = 0x8;           // target within 5600 units
constexpr u32 disengaged = 0x10;
constexpr u32 gunner = 0x20;         // manned by the gunner
constexpr u32 hold = 0x40;           // no target-loss report
constexpr u32 player = 0x80;         // manned by the player
constexpr u32 facing_known = 0x100;  // base facing computed
constexpr u32 sweep_down = 0x400;    // the idle sweep runs toward the low yaw limit
}  // namespace turret_bits

// The turret model's own data behind its model header (skeleton record +40),
// as far as the turret reads it as a record.
struct hud_linked_actor_model_data : guest_record {
    static constexpr u32 record_size = 4946;
    static constexpr u32 aim_distance_offset = 4944;
    GUEST_FIELD(u16, aim_distance, aim_distance_offset);  // the reticle point's distance along the barrels
    using guest_record::guest_record;
};

// `hud_linked_actor_block` (object +188): the turret's state. +18, +20 and
// +68 are also the three values the object-anchored scope view reads and
// writes back every frame, +88 the value it drives as the loop's pitch.
struct hud_linked_actor_block : guest_record {
    static constexpr u32 record_size = 100;
    GUEST_FIELD(u32, controller_id, 0);    // 0: the first live object of entity type 20
    GUEST_FIELD(s32, disengage_mark, 4);   // 120 whenever the turret disengages; not read
    GUEST_FIELD(s16, heat, 8);             // 0..50; its address is HUD element 8's value
    GUEST_FIELD(s16, yaw_low, 10);         // negative
    GUEST_FIELD(s16, yaw_high, 12);
    GUEST_FIELD(s16, pitch_high, 14);
    GUEST_FIELD(s16, pitch_low, 16);       // negative
    GUEST_FIELD(s16, pitch, 18);           // bone 2
    GUEST_FIELD(s16, yaw, 20);             // bone 1
    GUEST_FIELD(s16, roll, 22);            // barrel cluster, bone 4, 0..4095
    GUEST_FIELD(s16, spin, 24);            // 0..585 a frame
    GUEST_FIELD(s16, shot_reference, 26);  // the roll at the last shot
    GUEST_FIELD(s16, target_yaw, 28);      // relative to the base facing
    GUEST_FIELD(s16, target_pitch, 30);
    GUEST_SUBRECORD(short_vector, base_facing, 32);  // pitch, yaw, roll 0 of the object's z axis
    GUEST_FIELD(s16, base_pitch, 32);
    GUEST_FIELD(s16, base_yaw, 34);
    GUEST_FIELD(u32, yaw_bone, 40);        // bone_record 1
    GUEST_FIELD(u32, pitch_bone, 44);      // bone_record 2
    GUEST_FIELD(u32, barrel_bone, 48);     // bone_record 4
    GUEST_FIELD(u32, flags, 52);           // turret_bits::
    GUEST_FIELD(u32, barrel_mesh, 56);     // mesh_instance
    GUEST_FIELD(u32, smoke_a, 60);         // particle_group
    GUEST_FIELD(u32, smoke_b, 64);
    GUEST_FIELD(s16, scope_value, 68);     // 4096 at creation; only the scope view uses it
    GUEST_FIELD(u32, fire_request, 72);    // 1: fire in this frame's firing step
    GUEST_HELD_SOUND(loop_sound, 76);      // sound 120, -1 none
    GUEST_FIELD(s32, shot_sound_a, 80);    // -1 none
    GUEST_FIELD(s32, shot_sound_b, 84);
    GUEST_FIELD(s32, loop_pitch, 88);
    GUEST_FIELD(u32, word_92, 92);         // 0; not read
    GUEST_FIELD(u32, next_shot_slot, 96);  // 1: A, 0: B
    using guest_record::guest_record;
};

// The turret's class words of its entity record: limits in degrees.
struct hud_linked_actor_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u32, yaw_low_degrees, 52);
    GUEST_FIELD(u32, yaw_high_degrees, 56);
    GUEST_FIELD(u32, pitch_high_degrees, 60);
    GUEST_FIELD(u32, pitch_low_degrees, 64);
    using guest_record::guest_record;
};

// The two words of the controller's private block that the turret uses.
// Request bits 0-1 are the handshake (1: a request waits; the turret clears
// bit 0 and answers a manning request with bit 1).
namespace turret_request_bits {
constexpr u32 waiting = 0x1, answered = 0x2, lost_target = 0x4;  // 0x4 doubles as "gunner"
constexpr u32 gunner = 0x4, player = 0x8, gunner_hold = 0x10;
}  // namespace turret_request_bits
struct turret_controller_block : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, request, 8);
    GUEST_FIELD(s32, timer, 12);  // 150 when the turret reports a lost target
    using guest_record::guest_record;
};

// The record a tracer keeps in its mesh instance (+76).
struct turret_tracer : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_ARRAY(s16, velocity, 0, 3);
    GUEST_ARRAY(s16, hit_point, 8, 3);  // written only when the world ray hit
    GUEST_FIELD(s16, world_hit, 14);
    GUEST_FIELD(u32, shooter, 16);      // the turret object
    GUEST_FIELD(u32, flags_copy, 20);   // the turret's flags at the shot
    using guest_record::guest_record;
};

// Flags of a scope station (private +8); idle while the low four are clear.
namespace station_bits {
constexpr u32 spent = 0x1, cooling = 0x2, held = 0x4, in_use = 0x8, marked = 0x10;
constexpr u32 busy = 0xf;
}  // namespace station_bits

// `scope_station_block` (object +188).
struct scope_station_block : guest_record {
    static constexpr u32 record_size = 84;
    GUEST_FIELD(u32, target_id, 0);            // 0: the first live object of entity type 17
    GUEST_FIELD(s32, step_count, 4);           // alternates 1, 0
    GUEST_FIELD(u32, flags, 8);                // station_bits::
    GUEST_FIELD(s32, cool_down, 12);           // -1 not running
    GUEST_FIELD(u32, mesh, 16);                // mesh_instance, 0 after release
    GUEST_ARRAY(s32, saved_position, 20, 3);   // the player's position on entering
    GUEST_SUBRECORD(interact_point, point, 36);
    using guest_record::guest_record;
};

// The private block of the two tovak2b classes whose set-up follows the
// station's: the mesh at +0, an interaction point at +4.
struct model_point_block : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u32, mesh, 0);
    GUEST_SUBRECORD(interact_point, point, 4);
    using guest_record::guest_record;
};

// One entry of a turret's muzzle table (module data).
struct turret_muzzle : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, bone, 0);
    GUEST_FIELD(u16, point, 2);  // byte offset into the model's point data
    using guest_record::guest_record;
};

// The words of the player's motion record that a scope station stops on
// entering the scope view.
struct station_motion_words : guest_record {
    static constexpr u32 record_size = 136;
    GUEST_FIELD(u32, word_100, 100);
    GUEST_FIELD(u32, word_104, 104);
    GUEST_FIELD(u32, word_108, 108);
    GUEST_FIELD(u32, word_116, 116);
    GUEST_FIELD(u32, word_120, 120);
    GUEST_FIELD(u32, word_124, 124);
    GUEST_FIELD(u32, word_132, 132);
    using guest_record::guest_record;
};
