// `mounted_gun_block`: the mounted gun's private block (object +188), shared
// by its set-up, turret, senses and weapon routines. It starts zero-filled.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 mounted_gun_projectiles = 2;

struct mounted_gun_block : guest_record {
    static constexpr u32 record_size = 288;
    GUEST_FIELD(u32, control, 0);            // address of the mounted_gun_control word (actor +152)
    GUEST_ARRAY(s16, move_point, 4, 3);      // move-to point x, y, z; the actor's word +108 names it
    GUEST_FIELD(u16, sense_countdown, 12);   // 1..10 at set-up, then 10
    GUEST_FIELD(s16, fire_countdown, 14);    // 1..30 at set-up, then 15..29
    GUEST_FIELD(u16, fire_reload, 16);       // the last reload of +14 (kept, never read)
    GUEST_FIELD(s16, turret_yaw, 18);        // relative to the body
    GUEST_FIELD(s16, barrel_pitch, 20);
    GUEST_FIELD(s16, run_counter, 22);       // frames of flag E bit 0x2, -1 when clear
    GUEST_FIELD(u32, part_instance_a, 24);   // variant 0: first piece on part 10; variant 1: the piece on part 16
    GUEST_FIELD(u32, part_instance_b, 28);   // variant 0: second piece on part 10
    GUEST_FIELD(u32, effect_instance, 32);   // on part 16; its user block is a fade_block
    GUEST_FIELD(u32, trail_strip, 36);       // mesh_instance of the trail strip (variant 1), 0 none
    GUEST_FIELD(u32, bind_zero, 224);        // never written: the word the model parts keep as their binding (holds 0)
    GUEST_FIELD(u32, yaw_part, 272);         // model part 9 record
    GUEST_FIELD(u32, pitch_part, 276);       // model part 10 record
    GUEST_FIELD(u32, release_flags, 280);    // bit 0: hand the entity record back on release
    GUEST_FIELD(u32, handle, 284);           // variant 0: the handle from main 0x800279e8, 0 released
    using guest_record::guest_record;
    // The two 92-byte projectile records at +40.
    u32 projectile_address(u32 i) const { return at + 40 + 92 * i; }
};
