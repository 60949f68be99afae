// `gun_machine_block` (496 bytes): the private block of level 4e's gun
// machine, shared by its set-up and clean-up, its hit relay, its five update
// stages, its effects, weapons and flag routines. It holds the six part
// records, the particle groups and lights of the emitters, the turret angles,
// the keyframe tracks of the machine's parts, the effect counters, the two
// tracked shells, the squared ranges, the part gauges and the sound handles.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/gun_shell_record.h"
#include "game/records/held_sound.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"

// Flags word (+0): modes, request bits and marks of the frame.
namespace gun_machine_bits {
constexpr u32 active = 0x1;               // the range stage drives the approach
constexpr u32 state_started = 0x2;        // set by the state set-up; the range stage halts on it
constexpr u32 part_destroyed = 0x4;       // a destroyed part was seen this frame
constexpr u32 yaw_limited = 0x8;
constexpr u32 hit = 0x10;                 // hit this frame; cuts healing short
constexpr u32 wide_pitch = 0x20;          // wide pitch floor and the alternative animations
constexpr u32 tracking = 0x40;            // the turret follows its target angles
constexpr u32 turret_posed = 0x80;        // the effects pose bone 3 from the current angles
constexpr u32 launch_request = 0x100;     // launch an object from the turret
constexpr u32 launching = 0x200;          // launching available; part 2 below half health
constexpr u32 cannon_request = 0x400;
constexpr u32 cannon_running = 0x800;
constexpr u32 cannon_fire = 0x1000;       // fire the cannons
constexpr u32 cannon_a = 0x2000, cannon_b = 0x4000;
constexpr u32 explosion_request = 0x8000; // an explosion at the turret
constexpr u32 beam_request = 0x10000;
constexpr u32 beam_running = 0x20000;
constexpr u32 beams_on = 0x40000;
constexpr u32 beam_a = 0x80000, beam_b = 0x100000;
constexpr u32 shell_request = 0x200000;
constexpr u32 shell_running = 0x400000;
constexpr u32 shell_fire = 0x800000;      // fire a shell
constexpr u32 third_weapon = 0x1000000;   // part 3 below half health
constexpr u32 healing_request = 0x2000000;
constexpr u32 healing_running = 0x4000000;
constexpr u32 healing = 0x8000000;
constexpr u32 wave_request = 0x10000000;  // start a ground wave
constexpr u32 flash_request = 0x20000000; // a ground flash
constexpr u32 state_ranges = 0x40000000;  // the current state's ranges are in force
constexpr u32 pitch_limited = 0x80000000;
constexpr u32 aim_limited = yaw_limited | pitch_limited;
constexpr u32 at_start = cannon_a | cannon_b | beam_a | beam_b;  // 0x186000
}  // namespace gun_machine_bits

// One of the six destructible parts: an object id and what its lookups found.
struct gun_machine_part : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(s32, id, 0);          // object id
    GUEST_FIELD(u32, state, 4);       // the behaviour state a loss of this part selects (its index)
    GUEST_FIELD(u32, object, 8);      // non-zero: looked up again each frame; the object found, 0 once gone
    GUEST_FIELD(u32, destroyed, 12);  // set when a lookup fails, until the choice consumes it
    using guest_record::guest_record;
};

struct gun_machine_block : guest_record {
    static constexpr u32 record_size = 496;
    static constexpr u32 part_count = 6, shell_count = 2;
    static constexpr u32 flash_groups = 2, emitters = 2;
    GUEST_FIELD(u32, flags, 0);                        // gun_machine_bits::
    GUEST_ARRAY(u32, flash_group, 100, 2);             // particle_group, 0 none
    GUEST_ARRAY(u32, emitter_group, 108, 2);
    GUEST_ARRAY(u32, beam_end_group, 116, 2);
    GUEST_ARRAY(u32, light, 124, 2);                   // point_light of emitters A and B, 0 none
    GUEST_SUBRECORD(gte_matrix, light_matrix_a, 132);  // the lights' transforms
    GUEST_SUBRECORD(gte_matrix, light_matrix_b, 164);
    GUEST_SUBRECORD(long_vector, normal_a, 196);       // emitter directions, length 4096
    GUEST_SUBRECORD(long_vector, normal_b, 212);
    GUEST_SUBRECORD(short_vector, point_a, 228);       // emitter points in bone 3's frame (x, y, z)
    GUEST_SUBRECORD(short_vector, point_b, 236);
    GUEST_FIELD(s32, state, 244);                      // behaviour state; choose_state chooses
    GUEST_SUBRECORD(short_vector, turret_target, 248); // pitch, yaw, roll (x, y, z)
    GUEST_FIELD(s16, target_pitch, 248);
    GUEST_FIELD(s16, target_yaw, 250);
    GUEST_SUBRECORD(short_vector, turret_angles, 256);  // current pitch, yaw, roll
    GUEST_FIELD(s16, current_pitch, 256);
    GUEST_FIELD(s16, current_yaw, 258);
    GUEST_FIELD(s16, current_roll, 260);
    GUEST_ARRAY(u32, track, 264, 6);                   // keyframe_track_record of the parts' owner, 0 none
    GUEST_FIELD(u16, cannon_counter, 296);             // C0
    GUEST_FIELD(u16, shell_counter, 298);              // C1
    GUEST_FIELD(u16, beam_counter, 300);               // C2
    GUEST_FIELD(u16, beam_clip_counter, 302);          // C3
    GUEST_FIELD(s16, obstacle_frames, 304);            // frames with flags E 0x2, -1 while clear
    GUEST_FIELD(u16, healing_counter, 306);
    GUEST_FIELD(u32, player_distance, 444);            // horizontal, squared, from the last range stage
    GUEST_FIELD(u32, near_range, 448);                 // squared ranges
    GUEST_FIELD(u32, near_range_held, 452);            // near while the actor holds
    GUEST_FIELD(u32, far_range_moving, 456);           // far while the actor approaches
    GUEST_FIELD(u32, far_range, 460);
    GUEST_ARRAY(s16, gauge, 464, 6);                   // part health shown by the HUD (parts 0 and 3)
    GUEST_HELD_SOUND(beam_sound, 476);                 // sound handles, -1 none
    GUEST_HELD_SOUND(sound, 480);
    GUEST_HELD_SOUND(healing_sound, 484);
    GUEST_FIELD(s32, cooldown, 488);                   // frames until the hit relay plays a sound again
    GUEST_FIELD(u32, ground_wave, 492);                // nearby_cells_record, 0 none
    using guest_record::guest_record;

    gun_machine_part part(u32 i) const { return gun_machine_part(*ctx, at + 4 + gun_machine_part::record_size * i); }
    gun_shell_record shell(u32 i) const { return gun_shell_record(*ctx, at + 308 + gun_shell_record::record_size * i); }
    gte_matrix light_matrix(u32 i) const { return i == 0 ? light_matrix_a() : light_matrix_b(); }
    long_vector normal(u32 i) const { return i == 0 ? normal_a() : normal_b(); }
    short_vector point(u32 i) const { return i == 0 ? point_a() : point_b(); }
    bool has(u32 bits) const { return (flags() & bits) != 0; }
    void set_bits(u32 bits) const { set_flags(flags() | bits); }
    void clear_bits(u32 bits) const { set_flags(flags() & ~bits); }
};
