// `hover_machine_record`: the one record of level 6d's hovering machine. It
// lies in the image's data (not on the heap), so at most one machine exists
// while the image is loaded; the machine's handlers, its homing projectiles,
// its arc fields and its small flag services all share it.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

// Flags A (+0).
namespace hover_a {
constexpr u32 near_target = 0x2, shielded = 0x4, no_arc_fields = 0x8, parts_lost = 0x10, action_lock = 0x20,
              timed_attack = 0x40, timed_attack_glow = 0x80, alarm = 0x200, salvo = 0x400, item_2_loop = 0x800,
              item_1_hold = 0x1000, shock_wave = 0x2000, homing_salvo = 0x4000, launch_point_b = 0x8000,
              aim_bone_7 = 0x10000, aim_bone_4 = 0x20000, aim_lock = 0x40000, bone_groups = 0x80000,
              guards_alive = 0x100000, dying = 0x200000, death_burst = 0x800000;
}
// Flags B (+4): the action table's bits, and those the damage logic sets.
namespace hover_b {
constexpr u32 died_unshielded = 0x1, arc_fields_low = 0x2;
}
// Motion flags (+82).
namespace hover_motion {
constexpr u16 entered = 0x1, aim_pitch = 0x40;
}

// An entry of the machine's part table (8 bytes, image data).
struct hover_part_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, starting_hit_points, 0);
    GUEST_ARRAY(s8, model_part, 2, 2);
    GUEST_FIELD(s16, hurt_while_shielded, 4);
    GUEST_FIELD(s16, hit_points, 6);  // -1 destroyed
    using guest_record::guest_record;
};

// An entry of the shimmer mesh's phase table (8 bytes, image data).
struct hover_phase_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, phase, 6);  // 0..63
    using guest_record::guest_record;
};

// A salvo slot (64 bytes at +332, +396, +460).
struct hover_salvo_slot : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, flags, 0);          // 0x1 launch request, 0x2 flying, 0x4 hit
    GUEST_SUBRECORD(gte_matrix, matrix, 4);  // its translation is the shot's position
    GUEST_FIELD(u32, mesh, 36);
    GUEST_FIELD(u32, group, 40);         // particle group
    GUEST_ARRAY(s32, velocity, 44, 3);
    GUEST_FIELD(s32, life, 60);
    using guest_record::guest_record;
};

struct hover_machine_record : guest_record {
    static constexpr u32 record_size = 732;
    static constexpr u32 salvo_slots = 3, projectiles = 4, sounds = 6;
    GUEST_FIELD(u32, flags_a, 0);
    GUEST_FIELD(u32, flags_b, 4);
    GUEST_FIELD(u32, object, 8);
    GUEST_FIELD(u32, previous_flags_a, 12);
    GUEST_FIELD(u32, previous_flags_b, 16);
    GUEST_FIELD(u16, lost_parts, 22);     // bit i: part i's hit points ran out
    GUEST_FIELD(u32, created, 24);        // 1 from creation
    GUEST_ARRAY(u32, damage_ring, 28, 10);
    GUEST_FIELD(s32, damage_sum, 68);
    GUEST_FIELD(u32, ring_slot, 72);
    GUEST_FIELD(s32, frames_since_reset, 76);
    GUEST_FIELD(u16, motion_state, 80);
    GUEST_FIELD(u16, motion_flags, 82);   // hover_motion::
    GUEST_FIELD(u16, previous_motion_state, 84);
    GUEST_FIELD(u16, previous_motion_flags, 86);
    GUEST_FIELD(s32, motion_timer, 88);
    GUEST_ARRAY(s32, velocity, 92, 3);
    GUEST_FIELD(s32, horizontal_speed, 108);
    GUEST_ARRAY(s32, acceleration, 112, 3);
    GUEST_FIELD(s32, speed_limit, 128);
    GUEST_FIELD(s32, up_limit, 132);
    GUEST_FIELD(s32, down_limit, 136);
    GUEST_FIELD(s32, vertical_decay, 140);
    GUEST_FIELD(s32, horizontal_decay, 144);
    GUEST_ARRAY(s32, target, 148, 3);
    GUEST_ARRAY(s32, facing, 164, 3);
    GUEST_FIELD(s32, preferred_range, 180);
    GUEST_FIELD(s32, strafe_heading, 184);
    GUEST_FIELD(s32, reference_distance, 188);  // arena points 2 to 5, horizontally
    GUEST_FIELD(s32, arena_radius, 192);        // arena points 4 to 6, horizontally
    GUEST_FIELD(s32, player_distance, 196);
    GUEST_FIELD(s32, centre_distance, 200);
    GUEST_FIELD(s32, target_distance, 204);
    GUEST_ARRAY(s32, player_to_point, 208, 4);
    GUEST_ARRAY(s32, machine_to_point, 224, 4);
    GUEST_FIELD(s16, point_nearest_player, 240);
    GUEST_FIELD(s16, point_nearest_machine, 242);
    GUEST_ARRAY(u32, mesh, 244, 3);       // shield, shimmer, lightning beam
    GUEST_FIELD(s32, beam_angle, 256);
    GUEST_HELD_SOUND(repair_sound, 260);
    GUEST_FIELD(s32, repair_countdown, 264);
    GUEST_ARRAY(s8, bolt_countdown, 268, 4);
    GUEST_ARRAY(s8, bolt_start, 272, 4);
    GUEST_FIELD(u8, arc_fields, 276);
    GUEST_FIELD(s32, action_timer, 280);
    GUEST_FIELD(u32, item_1, 284);        // registered_item records (32 bytes) start here
    GUEST_FIELD(u32, item_1_flags, 288);
    GUEST_FIELD(s32, alarm_countdown, 324);
    GUEST_HELD_SOUND(alarm_sound, 328);
    GUEST_FIELD(s8, salvo_active, 524);
    GUEST_FIELD(s8, salvo_interval, 525);
    GUEST_FIELD(s8, salvo_index, 526);
    GUEST_ARRAY(s16, model_point_b, 528, 3);
    GUEST_FIELD(u32, item_3, 536);
    GUEST_FIELD(u32, item_3_flags, 540);
    GUEST_HELD_SOUND(attack_sound_a, 576);
    GUEST_HELD_SOUND(attack_sound_b, 580);
    GUEST_FIELD(s32, attack_timer, 584);
    GUEST_FIELD(s32, attack_cooldown, 588);
    GUEST_FIELD(u32, item_2, 592);
    GUEST_FIELD(u32, item_2_flags, 596);
    GUEST_HELD_SOUND(item_2_sound, 616);
    GUEST_FIELD(s32, shock_lockout, 620);
    GUEST_FIELD(u32, shock_cells, 624);   // nearby_cells record, 0 none
    GUEST_FIELD(s8, registered_projectiles, 628);
    GUEST_FIELD(s8, projectiles_flying, 629);
    GUEST_FIELD(s8, homing_interval, 630);
    GUEST_FIELD(s8, homing_index, 631);
    GUEST_ARRAY(u32, projectile, 632, 4);        // objects, in the order they registered
    GUEST_ARRAY(u32, projectile_block, 648, 4);  // their private blocks
    GUEST_ARRAY(s16, launch_point_a, 664, 3);
    GUEST_ARRAY(s16, launch_point_b, 672, 3);
    GUEST_ARRAY(s32, launch_velocity_a, 680, 3);
    GUEST_ARRAY(s32, launch_velocity_b, 696, 3);
    GUEST_ARRAY(u32, group, 712, 3);      // particle groups: bone 4, bone 7, free
    GUEST_HELD_SOUND(lift_sound, 724);
    GUEST_FIELD(s16, burst_countdown, 728);
    using guest_record::guest_record;

    hover_salvo_slot salvo(u32 i) const { return hover_salvo_slot(*ctx, at + 332 + hover_salvo_slot::record_size * i); }
    // The held sounds in the order the release stops them.
    held_sound sound(u32 i) const {
        const held_sound order[sounds] = {attack_sound_a(), repair_sound(), item_2_sound(),
                                          alarm_sound(), attack_sound_b(), lift_sound()};
        return order[i];
    }
    u32 sound_address(u32 i) const { return sound(i).at; }
};
static_assert(hover_machine_record::record_size >= 332 + 3 * hover_salvo_slot::record_size);

// Bits the per-frame driver, the action and the weapons steps read.
namespace hover_a {
constexpr u32 opening = 0x1;  // set by the action rows; the damage and choice rules change with it
}
namespace hover_b {
constexpr u32 range_close = 0x200;  // the player is beyond the preferred range at a shared arena point
}
