// `actor_record` (object +180, component 0x4000): a scripted object's
// behaviour state. Its size depends on the class: 100 bytes with a level
// script and an embedded task (class +12 bit 0x80000), 44 without a script
// (bit 0x40000), 164 otherwise (an actor script with its registers).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

constexpr u32 actor_record_scripted_size = 100;
constexpr u32 actor_record_short_size = 44;
constexpr u32 actor_record_full_size = 164;
constexpr u32 actor_no_target = 0x7ffffffd;
constexpr u32 actor_ref_current = 0x7ffffffe, actor_ref_player = 0x7fffffff;
constexpr u32 script_register_count = 21, script_return_slots = 6;

// Flags E (object +128) of actors.
namespace actor_flag_e {
constexpr u32 count_events = 0x1, hit_player = 0x8, hit_target = 0x10, count_damage = 0x40, carried = 0x88,
              carry_mark = 0x400, track_active = 0x10000, turn_to_aim = 0x20000, primary_done = 0x80000,
              secondary_done = 0x100000, mover_holds = 0x200000, turn_cancel = 0x400000,
              events_passed = 0x800000, damage_passed = 0x1000000, wait_ran_out = 0x8000000,
              turn_to_heading = 0x10000000, target_list = 0x20000000, mover_moves = 0x100;
}
// Behaviour flags of an actor (its script header's word 0, or +42).
namespace actor_behaviour {
constexpr u32 attack_player = 0x1, player_distance = 0x2, player_flat_distance = 0x4, attack_target = 0x8,
              target_flat_distance = 0x10, target_distance = 0x20;
}

// The ranged attacker's words: what its aim and shot steps found (+152) and
// the fire mode its behaviour data ask for (+156).
namespace ranged_attacker_bits {
constexpr u32 struck_target = 0x10000;  // aim_status: the latest shot struck the target
constexpr u32 tracking = 0x20000;       // aim_status: the turning part follows the target
constexpr u32 in_range = 0x40000;       // aim_status: the target lies within range
constexpr u32 beam = 0x1, burst = 0x2, new_shot = 0x8;  // fire_mode
}  // namespace ranged_attacker_bits

// Path flags (+16).
namespace actor_path_bits {
constexpr u16 following = 0x1;  // the actor has a path
constexpr u16 route = 0x2;      // a route through several zones lies on the track
constexpr u16 backward = 0x4;   // that route runs against the ring order
}
// Mover state (+40).
namespace mover_state_bits {
constexpr u8 hold_mode = 0x3;   // 1 steps right, 2 steps left while holding
constexpr u8 step_right = 1, step_left = 2;
constexpr u8 following = 0x4, backing = 0x8;
}

struct actor_record : guest_record {
    static constexpr u32 record_size = actor_record_full_size;
    GUEST_FIELD(s16, primary_request, 0);    // animation id, -1 none (and at creation)
    GUEST_FIELD(s16, secondary_request, 2);  // -1 none (and at creation)
    GUEST_FIELD(s32, distance, 4);        // squared distance of the frame, 0x7fffffff none
    GUEST_FIELD(u32, target, 8);          // current target object, 0 none
    GUEST_FIELD(s32, target_distance, 12);
    GUEST_FIELD(u32, target_ref, 12);     // an object reference, or a list of them (flags E target_list)
    GUEST_FIELD(u16, path_flags, 16);
    GUEST_FIELD(u16, path_segment, 18);
    GUEST_FIELD(u32, path, 20);
    GUEST_FIELD(u32, path_zone, 24);
    GUEST_HELD_SOUND(held_sound, 28);     // -1 none (and after creation)
    GUEST_FIELD(u32, mover, 32);          // mover_params, 0 off
    GUEST_FIELD(u32, track_flags, 36);
    GUEST_FIELD(u8, mover_state, 40);
    GUEST_FIELD(u8, call_depth, 41);
    GUEST_FIELD(s16, wait_counter, 42);   // scripted; native and plain actors: the behaviour flags
    GUEST_FIELD(u32, script, 44);         // actor_script header, 0 none
    GUEST_FIELD(u16, task_flags, 44);     // native actors: the embedded task's flags
    GUEST_FIELD(u32, script_param, 48);
    GUEST_FIELD(u32, position, 52);       // next instruction, 0 the main code has ended
    GUEST_ARRAY(u32, return_slot, 56, script_return_slots);
    GUEST_ARRAY(s32, reg, 80, script_register_count);
    GUEST_FIELD(u32, task_entry, 96);     // native actors: the routine run as a task
    GUEST_FIELD(u32, zone_choice, 100);   // level code: an 8-byte entry of its image data, or 0
    GUEST_FIELD(u32, script_answer_a, 104);  // yes/no states of the running script, read by class messages
    GUEST_FIELD(u32, script_answer_b, 108);
    // The ranged attacker's two class words (ranged_attacker_bits::).
    GUEST_FIELD(u32, aim_status, 152);
    GUEST_FIELD(u32, control_word, 152);  // level classes: their actor script's mode bits
    GUEST_FIELD(u32, fire_mode, 156);
    using guest_record::guest_record;
    u32 task() const { return at + 44; }  // native actors: their embedded task_record
};
