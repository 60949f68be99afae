// `area4_projectile_block`: the private block (object +188, 52 bytes) of the
// area-4 beam emitter: its particle group, programme and step, the measured
// far point and reach, the current step's end point and length, the beam
// sound and the knock-back flag.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct area4_projectile_block : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u32, group, 0);          // particle_group, 0 none
    GUEST_FIELD(u32, programme, 4);      // first beam_step
    GUEST_FIELD(s16, step, 8);           // -1 before the first
    GUEST_FIELD(s16, step_count, 10);
    GUEST_FIELD(s32, frames_left, 12);
    GUEST_ARRAY(s16, far_point, 16, 3);  // where the full reach ends
    GUEST_ARRAY(s16, end_point, 24, 3);  // the beam's end in the current step
    GUEST_FIELD(s32, reach, 32);         // -1 until measured
    GUEST_HELD_SOUND(sound, 36);         // -1 none; the sound's owner word
    GUEST_FIELD(s32, length, 40);        // of the current step
    GUEST_FIELD(s32, spare_7680, 44);    // written at set-up, read by nothing here
    GUEST_FIELD(s32, knock_back, 48);    // 1: hits carry the knock-back
    using guest_record::guest_record;
};
