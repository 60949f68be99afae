// `sound_definition`: one sound effect of a loaded bank (28 bytes, arrays of
// them inside resource sets, also reached through the sound-id table).
#pragma once
#include "game/records/guest_record.h"

struct sound_definition : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, flags, 0);            // ORed with the request flags into the instance flags
    GUEST_FIELD(s8, echo_pitch_step, 4);   // semitones added per echo number
    GUEST_FIELD(u8, priority, 5);          // an instance starts at 4 x this + 1
    GUEST_FIELD(u8, sample, 6);            // sample index within the bank
    GUEST_FIELD(s8, bank_slot, 7);         // -1 while the bank is not loaded
    GUEST_FIELD(u8, note, 8);              // semitones
    GUEST_FIELD(u8, fine, 9);              // 1/128 semitone
    GUEST_FIELD(u16, pitch_range, 10);     // random pitch range, 0 none
    GUEST_FIELD(u16, volume_range, 12);    // random volume reduction in percent, 0 none
    GUEST_FIELD(u8, distance_shift, 14);   // listener distance >> this
    GUEST_FIELD(u8, volume, 15);           // 0..127
    GUEST_FIELD(u8, rumble, 16);           // vibration effect, 0 none; 0x80: only at the player
    GUEST_FIELD(s8, echo_count, 17);       // 0 none; non-zero also means top priority
    GUEST_FIELD(s8, echo_volume_step, 18);
    GUEST_FIELD(u8, echo_delay, 19);       // frames; 0: every echo at once
    GUEST_FIELD(u32, pitch_envelope, 20);  // sound_envelope or 0
    GUEST_FIELD(u32, volume_envelope, 24);
    using guest_record::guest_record;
    static constexpr u8 rumble_at_player_only = 0x80;
};

// `sound_envelope` (20 bytes, game data): a curve over the position 0..4095.
struct sound_envelope : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u8, kind, 0);               // curve kind 1..6, 0 none
    GUEST_ARRAY(u16, halfword, 2, 9);       // +2..+18 as the state copies them
    GUEST_ARRAY(s16, control, 2, 4);        // P0..P3
    GUEST_FIELD(u16, step, 10);             // added to the position every frame
    GUEST_FIELD(s16, amplitude, 12);
    GUEST_FIELD(s16, range_low, 14);
    GUEST_FIELD(s16, range_high, 16);
    GUEST_FIELD(s16, tension, 18);          // curve kind 5, 4096 = 1.0
    using guest_record::guest_record;
};

// `sound_envelope_state` (22 bytes inside a sound_voice): the envelope's
// values with the instance's own position.
struct sound_envelope_state : guest_record {
    static constexpr u32 record_size = 22;
    GUEST_FIELD(u8, kind, 0);
    GUEST_ARRAY(u16, halfword, 2, 9);
    GUEST_ARRAY(s16, control, 2, 4);
    GUEST_FIELD(u16, step, 10);
    GUEST_FIELD(s16, amplitude, 12);
    GUEST_FIELD(s16, range_low, 14);
    GUEST_FIELD(s16, range_high, 16);
    GUEST_FIELD(s16, tension, 18);
    GUEST_FIELD(u16, position, 20);  // 0..4095, 4096 = 1.0
    using guest_record::guest_record;
};
